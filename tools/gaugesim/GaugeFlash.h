// The simulated gauge's memory spaces and flash commands, installed on a
// GaugeSim (after the recording side, whose status it shares):
//   - code flash "EE" (64 KB; the configuration byte at 0xDDFF, the RTD
//     byte at 0xDDFD, the transducer coefficients at 0xDE00), the 32 KB
//     code space "44", the transducer block read through space "FF"
//     (0x6000 on old boards, rev level 6 and below; 0x8100 on newer ones),
//     the XRAM that receives one page at a time, the staging EEPROM and the
//     staging flash 8000-FFFF of the 32 KB path;
//   - "UH" reads of those spaces with "/offset" (added to the record
//     addresses), "DH" as an input filter that takes an Intel HEX stream to
//     its end record and answers OK or ERROR, "DP" copies, "CM" compares
//     (ERROR on a mismatch), "FL" fills, "LF", "CE", "EI", "FC", "FD",
//     "FD1", "IN", "DI2F:04", "BP6" (answers "CHECKSUM ALREADY STORED" when
//     the staged image's checksum matches), "XCE06B" / "XC806E" (put the
//     staged code into the code space and answer "NEW CODE ACTIVE" without
//     OK), "XXR", "RD", "UFDDFD", "SN0", and "MS" (plain: a value in its
//     10-20 range; "MS5" the battery).
//
// How the gauge keeps the staged image (its own business): "CE" erases
// the EEPROM to 0xFF, "EI" inverts it in place, "LF" erases it to 0x00;
// a space "88" intake (32 KB pages, which come without a fill command)
// starts from an erased window 0xFF; "DP82"/"DPFD" copy the XRAM window
// into it, space "AA" (whose pages
// come complemented) writes straight into it; "DPDA", "DP24", "CM…" and the
// execute commands read it inverted.
//
// The board's code layout decides which of these it takes: a 56 KB board
// (the default, "JC") knows "UHEE", "DHFF", "DHAA", "DPFD", "DPDA",
// "CMDB", "FL" and "XCE06B"; a 32 KB board ("JH") knows "UH44", "DH88",
// "DP82", "DP24", "CM24" and "XC806E". The other layout's commands are
// answered ERROR.
//
// An execute command runs what it put into the code space: when that is
// not valid code (first byte 0x02 and its stored checksum holding) the
// gauge is dead: it answers nothing, not even the wake byte, until
// Restart().
//
// The code spaces hold valid running code from the start: the firmware of
// the gauge's version for each layout (CodeImageBuilder), with the gauge's
// serial number and its factor rows, its configuration and RTD bytes, the
// transducer's coefficient block at 0xDE00 and the stored checksum.
//
// Faults: ERROR after the end record of page k, a line lost in the intake
// of page k, no answer at all after page k.
#pragma once

#include <QByteArray>
#include <QObject>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace gaugesim {

class GaugeSim;
class GaugeDevice;

struct FlashFaults {
    int errorOnPage = -1;     // "ERROR" after the end record of page k (0-based)
    int loseLineOnPage = -1;  // the third record line of page k is lost
    int silentOnPage = -1;    // nothing after the end record of page k
};

enum class CodeLayout { Code56, Code32 };

class GaugeFlash : public QObject {
    Q_OBJECT
public:
    GaugeFlash(GaugeSim& sim, GaugeDevice* device, QObject* parent = nullptr);
    ~GaugeFlash() override;

    // The spaces (all 64 KB; "44" uses the first 32 KB).
    std::vector<uint8_t> Code;        // "EE": the running code flash
    std::vector<uint8_t> Code44;      // "44": code of the 32 KB boards
    std::vector<uint8_t> Eeprom;      // staging EEPROM
    std::vector<uint8_t> Xram;        // page buffer
    std::vector<uint8_t> Flash32;     // staging flash 8000-FFFF (32 KB path)
    std::array<uint8_t, 256> XdcrBlock{};
    // The staged image (read plainly) that the last execute command put
    // into the code space; empty before.
    std::vector<uint8_t> ExecutedImage;

    // Reply of plain "MS" (default 14.5) and of "MS5" (unset: the
    // recording side's battery).
    double MsValue = 14.5;
    std::optional<double> Ms5Value;
    // Reply of "UFDDFD" instead of the RTD byte (unset: the byte).
    std::optional<QByteArray> UfReply;
    // Reply of "UHEE:DDFF-DDFF..." without the record (garbage).
    bool ConfigReplyBroken = false;
    QByteArray XdcrSerial = "XD0042";

    FlashFaults Faults;
    // Pages received by "DH" (every DH command counts, from 0).
    int PagesReceived() const { return pages_; }
    // Pages whose stream ended with OK.
    int PagesAccepted() const { return accepted_; }
    bool Executed() const { return executed_; }

    // Rev level of the board (from the recording side's model, 9 without).
    int RevLevel() const;

    // The board's code layout (default 56 KB). Setting it also makes "VR"
    // name the board of that layout ("JC" or "JH"), with the recording
    // side's revision letter and firmware version.
    void SetLayout(CodeLayout layout);
    CodeLayout Layout() const { return layout_; }
    // A 32 KB board that runs `image` (0x0000-0x7FFF): its code space and
    // the staging flash it was copied from hold it.
    void SetRunningCode32(const std::vector<uint8_t>& image);
    // Puts the running code of the gauge's firmware into the code spaces
    // (both layouts: "EE" and "44" with its staging copy), built from the
    // recording side's version, the serial number, the transducer serial
    // and block, and the configuration and RTD bytes of this board.
    void InstallRunningCode();
    // Whether the code space holds valid code of the layout.
    bool CodeValid() const;
    // An execute ran invalid code: nothing answers until Restart().
    bool Dead() const { return dead_; }
    void Restart();

private:
    void Install();
    void StartIntake(const QByteArray& space, uint32_t offset);
    bool Intake(QByteArray& bytes);
    void IntakeLine(const QByteArray& line);
    void EndIntake();
    QByteArray UploadText(const std::vector<uint8_t>& mem, uint32_t first, uint32_t last, uint32_t offset) const;

    bool takes(CodeLayout layout, GaugeSim& sim);

    GaugeSim& sim_;
    GaugeDevice* dev_ = nullptr;
    CodeLayout layout_ = CodeLayout::Code56;
    bool dead_ = false;
    int pages_ = 0;
    int accepted_ = 0;
    bool executed_ = false;
    // The running intake.
    int filterId_ = 0;
    bool intakeOn_ = false;
    bool intakeBad_ = false;
    int intakePage_ = -1;
    int intakeLines_ = 0;
    QByteArray intakeSpace_;
    uint32_t intakeOffset_ = 0;
    QByteArray intakeBuf_;
};

// Installs the flash side on the simulator (owned by it); it finds the
// recording side when one is installed.
GaugeFlash* InstallGaugeFlash(GaugeSim& sim);

}  // namespace gaugesim
