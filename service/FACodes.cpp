/*
 * Holds a fixed table of anomaly codes and serves it in two ways: as a shared array of FAstruct
 * entries, and through lookups by code. Both rest on kRows, whose order FACodeTable keeps, so an
 * index from IndexOf fits the returned array. That array has one more entry than kRows, and code 0
 * maps to it. EventName reads kRows directly, because the event names aren't copied into the
 * FAstruct entries, and so has to keep that extra index out.
 */
#include "service/FACodes.h"

#include <cstdio>

namespace {

// One row of the compile-time source table. The pointers refer to string literals, so they stay
// valid for the whole run and nobody frees them; event is null in the 0xFF row.
struct Row {
    int code;
    const char* name;
    const char* description;
    const char* event;
};

// Code, name, description, event name.
constexpr Row kRows[] = {
    {0x11, "FA_XD_NTFND", "Transducer not found", "XDCR NOT FOUND"},
    {0x12, "FA_XD_BSINFO", "Digital transducer bus/speed", "DIGITAL XDCR BUS/SPEED"},
    {0x13, "FA_XD_TRNON", "Too long to turn transducer on", "XDCR TURN-ON DELAY"},
    {0x14, "FA_XD_TMPXTAL", "Temperature crystal error", "TEMP CRYSTAL ERROR"},
    {0x15, "FA_XD_PRSXTAL", "Pressure crystal error", "PRESSURE CRYSTAL ERROR"},
    {0x16, "FA_XD_NODCOM", "No digital transducer communication", "NO DIGITAL XDCR COMM"},
    {0x17, "FA_XD_COEFF", "Coefficient checksum error", "COEFFICIENT CHECKSUM ERROR"},
    {0x18, "FA_XD_STATUS", "Digital transducer status register error", "XDCR STATUS ERROR"},
    {0x19, "FA_XD_OSCSTRT", "Analog transducer oscillator error at start", "ANALOG XDCR START ERROR"},
    {0x1A, "FA_XD_OSCMSMT", "Analog transducer oscillator error during measurement", "ANALOG XDCR MEASUREMENT ERROR"},
    {0x1B, "FA_XD_TOGGLED", "Toggle transducer bit to try alternate", "XDCR BIT TOGGLED"},
    {0x1C, "FA_XD_COEFF_ROM", "Coefficient checksum error from ROM", "ROM COEFF CHECKSUM ERROR"},
    {0x1D, "FA_XD_ANLG_ERR", "Error reading analog from bisexual transducer", "BI-XDCR ANALOG ERROR"},
    {0x1E, "FADP_XD_CKSUM1", "Checksum error (1st pass) in bisexual transducer", "BI-XDCR PASS1 CHECKSUM"},
    {0x1F, "FADP_XD_CKSUM2", "Checksum error (2nd pass) in bisexual transducer", "BI-XDCR PASS2 CHECKSUM"},
    {0x21, "FA_FL_CMDERASE", "Flash command error during erase", "FLASH ERASE COMMAND ERROR"},
    {0x22, "FABDP_FL_CMDWRITE", "Flash command error during write", "FLASH WRITE COMMAND ERROR"},
    {0x23, "FABDP_FL_DTERASE", "Detected flash erase error during check", "FLASH ERASE CHECK ERROR"},
    {0x24, "FA_FL_DTWRITE", "Detected flash write error during check", "FLASH WRITE CHECK ERROR"},
    {0x25, "FABDP_FL_CMDTOUT", "Flash command timeout error", "FLASH COMMAND TIMEOUT"},
    {0x26, "FA_FL_ABORT", "Flash operation aborted manually", "FLASH COMMAND USER ABORT"},
    {0x27, "FABDP_FL_BADDATA", "Data already present in current location", "DATA ALREADY PRESENT IN FLASH"},
    {0x28, "FABDP_FL_DTABLKSKP", "Skip block of potentially bad flash", "SKIP BLOCK OF POTENTIALLY BAD FLASH"},
    {0x29, "FABDP_FL_UPDTRDNG", "Update reading addresses due to error", "UPDATE READING ADDRESSES DUE TO ERROR"},
    {0x2A, "FADP_FL_ERRADDR", "Address (16-bit) of operation error", "ADDRESS (16-BIT) OF OPERATION ERROR"},
    {0x2B, "FADP_FL_DTABLKADR", "Skip block of potentially bad flash (address)", "SKIP BLOCK OF POTENTIALLY BAD FLASH (ADDRESS)"},
    {0x2C, "FADP_FL_DTABLKPG", "Skip block of potentially bad flash (pages)", "SKIP BLOCK OF POTENTIALLY BAD FLASH (PAGES)"},
    {0x31, "FA_EE_CMDERASE", "EEPROM command error during erase", "EEPROM ERASE COMMAND ERROR"},
    {0x32, "FABDP_EE_ABORT", "EEPROM command error during write", "EEPROM WRITE COMMAND ERROR"},
    {0x33, "FA_EE_DTERASE", "Detected EEPROM erase error during check", "EEPROM ERASE CHECK ERROR"},
    {0x34, "FA_EE_DTWRITE", "Detected EEPROM write error during check", "EEPROM WRITE CHECK ERROR"},
    {0x35, "FA_EE_CMDTOUT", "EEPROM command timeout error", "EEPROM COMMAND TIMEOUT"},
    {0x38, "FA_OTP_BITLOW", "Attempt to write OTP bit high when it's low", "OTP BIT NOT ERASED"},
    {0x39, "FA_OTP_BAD_SN", "SN stored in OTP is invalid", "OTP SN IS INVALID"},
    {0x3A, "FADP_OTP_BAD_ADR", "OTP address is invalid", "OTP ADDRESS IS INVALID"},
    {0x41, "FA_AD_CMDTOUT", "A/D command timeout error", "A/D COMMAND TIMEOUT"},
    {0x42, "FA_AD_OUTRANGE", "A/D out-of-range error", "A/D VALUE OUT-OF-RANGE"},
    {0x43, "FA_AD_TMPXTRM", "A/D temperature extreme detected", "A/D TEMPERATURE OUT-OF-RANGE"},
    {0x44, "FA_AD_ALLZERO", "A/D all zeros in FIFO", "A/D ALL ZEROS IN FIFO"},
    {0x51, "FA_RTC_MEMERR", "RTC internal memory error", "RTC INTERNAL MEMORY ERROR"},
    {0x52, "FA_RTC_TIMEERR", "RTC time register error", "RTC TIME REGISTER ERROR"},
    {0x53, "FA_RTC_STUSERR", "RTC status register error", "RTC STATUS REGISTER ERROR"},
    {0x54, "FA_RTC_COMERR", "RTC communication error", "RTC COMMUNICATION ERROR"},
    {0x55, "FA_RTC_ROLLOVER", "RTC rollover error", "RTC ROLLOVER ERROR"},
    {0x56, "FA_RTC_READBACK", "RTC readback error", "RTC READBACK ERROR"},
    {0x57, "FA_RTC_ALARM", "RTC alarm error", "RTC ALARM ERROR"},
    {0x58, "FA_RTC_WPERR", "RTC write-protect error", "RTC WRITE-PROTECT ERROR"},
    {0x59, "FA_RTC_INTERR", "RTC interrupt reset error", "RTC INTERRUPT RESET ERROR"},
    {0x5A, "FA_RTC_HMS_SPRS", "RTC spurious HMS bits set", "RTC HMS SPURIOUS BITS"},
    {0x5B, "FA_RTC_HMS_INV", "RTC invalid HMS (key present)", "RTC HMS INVALID W/KEY"},
    {0x5C, "FA_RTC_DMY_SPRS", "RTC spurious DMY bits set", "RTC DMY SPURIOUS BITS"},
    {0x5D, "FA_RTC_DMY_INV", "RTC invalid DMY (key present)", "RTC DMY INVALID W/KEY"},
    {0x5E, "FASTR_SMRTC_UPD", "SmaRTClock value at update", "SMARTCLOCK VALUE AT UPDATE"},
    {0x61, "FADP_SV_VBATNOM", "Battery voltage 'nominal' error", "BATTERY VOLTAGE NOMINAL ERROR"},
    {0x62, "FADP_SV_VBATLOW", "Battery voltage 'low' error", "BATTERY VOLTAGE LOW ERROR"},
    {0x63, "FADP_SV_VCAP", "Capacitor voltage error", "CAPACITOR VOLTAGE ERROR"},
    {0x64, "FADP_SV_VCC", "Vcc (CPU) voltage error", "CPU VOLTAGE ERROR"},
    {0x65, "FADP_SV_VXDCRI", "Internal transducer voltage error", "INTERNAL XDCR VOLTAGE ERROR"},
    {0x66, "FADP_SV_VXDCRE", "External transducer voltage error", "EXTERNAL XDCR VOLTAGE ERROR"},
    {0x67, "FADP_SV_VUSB", "USB voltage error", "USB VOLTAGE ERROR"},
    {0x68, "FA_SV_LPD", "Abnormal power-down event", "ABNORMAL POWER-DOWN"},
    {0x69, "FA_SV_PFI", "Power-fail interrupt event", "POWER-FAIL INTERRUPT"},
    {0x6A, "FA_SV_PFIRTC", "Power-fail interrupt event with RTC wakeup", "PFI W/ RTC WAKEUP"},
    {0x6B, "FA_SV_PFICOM", "Power-fail interrupt event with COM wakeup", "PFI W/ COM WAKEUP"},
    {0x6C, "FA_SV_PFIERR", "Power-fail, false trigger", "PFI FALSE TRIGGER"},
    {0x6D, "FA_SV_PRI2SEC", "Primary to secondary power switch", "SECONDARY POWER ACTIVE"},
    {0x6E, "FA_SV_SEC2PRI", "Secondar to primary power switch", "PRIMARY POWER ACTIVE"},
    {0x71, "FA_COM_INBUF", "Input buffer overflow error", "INPUT BUFFER OVERFLOW"},
    {0x72, "FA_COM_OUTBUF", "Output buffer overflow error", "OUTPUT BUFFER OVERFLOW"},
    {0x73, "FA_COM_FRAMING", "RS232 framing error", "RS232 FRAMING ERROR"},
    {0x74, "FA_COM_BAUD", "RS232 baud rate error", "RS232 BAUD RATE ERROR"},
    {0x75, "FA_COM_INFIFO", "USB FIFO read error", "USB INPUT READ ERROR"},
    {0x76, "FA_COM_OUTFIFO", "USB FIFO write error", "USB OUTPUT WRITE ERROR"},
    {0x77, "FA_COM_CRCTBL", "CRC table error", "CRC TABLE ERROR"},
    {0x78, "FA_COM_USBCON", "USB Connected", "USB CONNECTED"},
    {0x79, "FA_COM_USBDIS", "USB Removed", "USB REMOVED"},
    {0x81, "FA_SYS_IRAM", "Internal RAM error detected", "IRAM TEST ERROR"},
    {0x82, "FA_SYS_CPU", "CPU error detected", "CPU TEST ERROR"},
    {0x83, "FA_SYS_XRAM", "External RAM error detected", "XRAM TEST ERROR"},
    {0x84, "FA_SYS_HPENBL", "Recording started from high-pressure", "HIGH-PRESSURE START"},
    {0x85, "FA_SYS_MEMFULL", "Memory full event", "MEMORY FULL"},
    {0x86, "FADP_SYS_TEMPHR", "Hourly Temperature reading", "TEMPERATURE"},
    {0x87, "FADP_SYS_TEMPXD", "Digital XDCR Temperature", "DIG XD TEMP"},
    {0x88, "FABDP_SYS_VAR", "System variable incorrect", "SYSTEM VARIABLE INCORRECT"},
    {0x91, "FA_POR_START", "POR reset detected (step 1)", "POR RESET"},
    {0x98, "FA_SPI_HAENSET", "SPI HAEN bit not set", "SPI HAEN NOT SET"},
    {0x99, "FA_SPI_HAENERR", "SPI HAEN bit error", "SPI HAEN ERROR"},
    {0xA1, "FA_CPU_START", "CPU reset detected (step 1)", "CPU-ONLY RESET"},
    {0xB1, "FA_WD_START", "Watchdog reset detected (step 1)", "WATCHDOG RESET"},
    {0xC1, "FA_MAN_START", "Manual reset detected (step 1)", "MANUAL RESET"},
    {0xC8, "FA_USB_START", "USB state - insertion detected", "USB INSERTED"},
    {0xC9, "FA_USB_DSCNCT", "USB state- removal detected", "USB REMOVED"},
    {0xCA, "FA_USB_TXERST", "USB state - *TXE lockup reset", "USB *TXE RESET"},
    {0xCB, "FA_USB_CNCTRST", "USB state - connection reset", "USB CONNECT RESET"},
    {0xCC, "FA_USB_WTDSCN", "USB state - waiting for disconnect", "USB WAIT FOR DISCONNECT"},
    {0xD1, "FA_DBG_EVENT1", "Debug event 1", "DEBUG EVENT 1"},
    {0xD2, "FA_DBG_EVENT2", "Debug event 2", "DEBUG EVENT 2"},
    {0xD3, "FA_DBG_EVENT3", "Debug event 3", "DEBUG EVENT 3"},
    {0xD4, "FA_DBG_EVENT4", "Debug event 4", "DEBUG EVENT 4"},
    {0xD5, "FA_DBG_EVENT5", "Debug event 5", "DEBUG EVENT 5"},
    {0xD6, "FA_DBG_EVENT6", "Debug event 6", "DEBUG EVENT 6"},
    {0xD7, "FA_DBG_EVENT7", "Debug event 7", "DEBUG EVENT 7"},
    {0xD8, "FA_DBG_EVENT8", "Debug event 8", "DEBUG EVENT 8"},
    {0xD9, "FA_DBG_EVENT9", "Debug event 9", "DEBUG EVENT 9"},
    {0xDA, "FA_XD_JMPRON", "Transducer jumper detected", "XDCR JUMPER DETECTED"},
    {0xDB, "FA_XD_JMPROFF", "Transducer jumper removed", "XDCR JUMPER REMOVED"},
    {0xFF, "FA_COUNTER", "Total field anomalies", nullptr},
};
// Ties the row count to FACodeCount, which must be one larger: 107 rows need 108. The loops below
// run to FACodeCount - 1 without looking at the size of kRows, so a missing row would make them
// read past its end. Adding a code means raising FACodeCount too.
static_assert(sizeof kRows / sizeof kRows[0] == FACodeCount - 1, "107 codes");

}  // namespace

// Builds the array on the first call and returns the same one afterwards, so callers can keep the
// reference without copying.
const std::array<FAstruct, FACodeCount>& FACodeTable()
{
    // A lambda called on the spot fills the array, which lets the finished table be const. The
    // initialisation of a local static runs once, even when several threads make the first call
    // together.
    static const std::array<FAstruct, FACodeCount> table = [] {
        // The braces value-initialise all 108 entries. The loop fills 0 to 106, so entry 107, the
        // one IndexOf gives for code 0, keeps these initial values.
        std::array<FAstruct, FACodeCount> t{};
        for (int i = 0; i < FACodeCount - 1; ++i) {
            char value[8];
            // The X format wants an unsigned argument, hence the cast. Code 0x1A becomes the text
            // "0x1A"; the largest code here, 0xFF, needs 5 of the 8 bytes with its terminating
            // null.
            std::snprintf(value, sizeof value, "0x%02X", unsigned(kRows[i].code));
            // Index i is the same in both tables, which makes an IndexOf result usable here. The
            // first row gives entry 0 with the text "0x11" and the number 17.
            t[size_t(i)] = FAstruct{value, kRows[i].code, kRows[i].name, kRows[i].description};
        }
        return t;
    }();
    return table;
}

namespace facodes {

// Turns a code into its index in the array from FACodeTable, or -1 for a code that isn't listed.
// For example 0x11 gives 0, 0x21 gives 15 and 0xFF gives 106, while 0x20 falls in a gap and gives
// -1. Test for -1 before indexing.
int IndexOf(int code)
{
    // Code 0 has no row, so the search couldn't find it. It gets the last index, 107, which is
    // valid in the FACodeTable array but one past the end of kRows.
    if (code == 0)
        return FACodeCount - 1;
    // The codes have gaps, such as the one from 0x2C to 0x31, so the rows are compared in turn.
    // The first match wins, and the search doesn't need the rows sorted.
    for (int i = 0; i < FACodeCount - 1; ++i)
        if (kRows[i].code == code)
            return i;
    return -1;
}

// Finds the event name through IndexOf. Null comes back in three cases: code 0, a code without a
// row, and 0xFF, whose row holds a null name. The result alone doesn't tell them apart, and
// callers must test it before printing.
const char* EventName(int code)
{
    // Must come before the lookup: IndexOf(0) returns 107, and kRows ends at 106, so the read
    // below would go out of bounds.
    if (code == 0)
        return nullptr;
    const int i = IndexOf(code);
    // With 0 already handled, i is -1 or 0 to 106, so testing the sign is enough to keep the
    // access inside kRows.
    return i < 0 ? nullptr : kRows[i].event;
}

}  // namespace facodes
