/*
 * Checks the helpers behind the service windows with fixed inputs and exact expected output: A/D
 * statistics, the A/D setup command, command-test log lines, clock register writes and the fields
 * of a radio module's memory image. The cases call plain functions, with no simulated gauge or
 * window involved. Within a case the same row, setup or image is often changed step by step, so
 * later expectations rest on earlier writes and the order of the lines matters. Two cases also
 * switch the process-wide default locale and set it to the system one again afterwards.
 */
#include "service/ServiceLogic.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace service;

TEST(ADRow, StatisticsStartAtTheFirstSample)
{
    auto rows = MakeADRows();
    EXPECT_EQ(rows[0].name, QStringLiteral("Channel 1"));
    EXPECT_EQ(rows[11].name, QStringLiteral("Temperature"));
    EXPECT_EQ(rows[15].name, QStringLiteral("Isns3 - xdcre"));
    ADRow& r = rows[3];
    // The first sample has to replace the starting values: minimum, maximum, average and latest
    // all become 2.5.
    AddADSample(r, 2.5f);
    EXPECT_EQ(r.minimum, 2.5f);
    EXPECT_EQ(r.maximum, 2.5f);
    EXPECT_EQ(r.average, 2.5f);
    EXPECT_EQ(r.latest, 2.5f);
    // With 1.5 and 5.0 added, the sum is 2.5 + 1.5 + 5.0 = 9.0, and 9.0 over 3 samples gives the
    // average 3.0.
    AddADSample(r, 1.5f);
    AddADSample(r, 5.0f);
    EXPECT_EQ(r.minimum, 1.5f);
    EXPECT_EQ(r.maximum, 5.0f);
    EXPECT_EQ(r.count, 3.0f);
    EXPECT_FLOAT_EQ(r.average, 3.0f);
    // Negative first sample: the minimum is not held at 0.
    ADRow& n = rows[4];
    AddADSample(n, -4.0f);
    AddADSample(n, -2.0f);
    EXPECT_EQ(n.minimum, -4.0f);
    EXPECT_EQ(n.maximum, -2.0f);
    EXPECT_EQ(ADPassText(1), QStringLiteral("1 measurement"));
    EXPECT_EQ(ADPassText(2), QStringLiteral("2 measurements"));
}

TEST(AdcSetup, Commands)
{
    AdcSetup d;
    EXPECT_EQ(BuildAdcCommand(d), QStringLiteral("AD0080000000000000"));
    AdcSetup s;
    s.channel = 3;
    s.scan = 2;
    s.temperature = true;
    s.average = 1;
    s.clock = 0;
    s.reference = 2;
    s.nscan = 3;
    s.resetMain = s.resetMainFifoOnly = true;
    s.resetEnd = s.resetEndFifoOnly = true;
    s.timing = {10, 20, 30, 40, 255};
    // After "AD" come 3B27, the setup word, then E8, the flag byte, then the five timing values
    // 10, 20, 30, 40 and 255 as 0A 14 1E 28 FF. Every value is zero-padded hex, so the length
    // stays at 18 characters.
    EXPECT_EQ(BuildAdcCommand(s), QStringLiteral("AD3B27E80A141E28FF"));
    EXPECT_EQ(BuildAdcCommand(s).size(), 18);

    struct Flags {
        bool resetEnd, resetLoop, endFifo, mainFifo;
        uint8_t flags;
    } flags[] = {
        {false, false, true, false, 0x00},  // the second "Clear FIFO only" alone sets nothing
        {false, true, true, false, 0x18},   // with reset at loop it sets bit 3
        {true, false, true, false, 0x28},
        {false, false, false, true, 0x00},  // the first "Clear FIFO only" needs reset at start
    };
    // Reset at end contributes 0x20, reset at loop 0x10, and the second "Clear FIFO only" 0x08
    // once one of those two is set: 0x20 + 0x08 = 0x28.
    for (const Flags& f : flags) {
        AdcSetup a;
        a.resetEnd = f.resetEnd;
        a.resetLoop = f.resetLoop;
        a.resetEndFifoOnly = f.endFifo;
        a.resetMainFifoOnly = f.mainFifo;
        EXPECT_EQ(AdcFlagByte(a), f.flags);
    }
    // No averaging leaves bits 8 and 2-3 clear whatever else is set.
    AdcSetup n;
    // An average of 4 means no averaging here. The other fields are set high so that a field
    // spilling into the averaging bits would show up under the mask 0x010C.
    n.average = 4;
    n.channel = 15;
    n.scan = 3;
    n.clock = 3;
    n.reference = 3;
    n.nscan = 3;
    n.temperature = true;
    EXPECT_EQ(AdcSetupWord(n) & 0x010C, 0);
    // Averaging on sets bit 8 and puts the choice into bits 2-3: 3 gives 0x0100 + 0x000C. The
    // choice 1 in setup word 3B27 above gives 0x0104 under the same mask.
    n.average = 3;
    EXPECT_EQ(AdcSetupWord(n) & 0x010C, 0x010C);
}

TEST(CmdTestLog, Lines)
{
    const QString st = QStringLiteral("S");
    EXPECT_EQ(CmdTestHeadLine(st, "CR/OC0S Commands"), QStringLiteral("S  Test of CR/OC0S Commands"));
    // Control characters are logged as visible escapes: the expected text holds a backslash and an
    // "n", not a line feed, so one log entry stays on one line.
    EXPECT_EQ(CmdTestCommandLine(st, "CR"), QStringLiteral("S  Output to QUELD:  CR\\n"));
    EXPECT_EQ(CmdTestReplyLine(st, "ERASING FLASH...", true),
              QStringLiteral("S  Input from QUELD: ERASING FLASH...  PASSED"));
    EXPECT_EQ(CmdTestReplyLine(st, "1.\r\n", false), QStringLiteral("S  Input from QUELD: 1.\\r\\n  FAILED"));
    EXPECT_EQ(CmdTestEndLine(st, "CR/OC0S Commands", false), QStringLiteral("S  CR/OC0S Commands: FAILED"));
    EXPECT_EQ(CmdTestRunEndLine(st, true), QStringLiteral("S  Test of Commands: PASSED"));
    // The AM/PM text follows the default locale, so it is pinned to C to give the same stamp on
    // every machine.
    QLocale::setDefault(QLocale::c());
    const QString stamp = CmdTestStamp(QDateTime(QDate(2026, 12, 14), QTime(13, 5, 9, 42)));
    // 13:05:09 and 42 ms become 1:05:09.042 PM: the hour is not padded, the milliseconds are
    // padded to three digits. Only the tail is compared, which leaves the date format open.
    EXPECT_TRUE(stamp.endsWith(QStringLiteral(" 1:05:09.042 PM"))) << stamp.toStdString();
    QLocale::setDefault(QLocale::system());
}

TEST(RtcRegisters, WritesOnlyChangedFields)
{
    EXPECT_EQ(MakeRtcWriteCommand(0x81, 0x59), QStringLiteral("CK81:59"));
    EXPECT_EQ(MakeRtcWriteCommand(0x91, 0xA5), QStringLiteral("CK91:A5"));
    // The image holds 1, 2, 3 and so on, so no two registers share a value and a mixed-up index
    // cannot pass unnoticed.
    std::array<uint8_t, kRtcRegisters> image{};
    for (int i = 0; i < kRtcRegisters; ++i)
        image[size_t(i)] = uint8_t(i + 1);
    auto fields = image;
    EXPECT_TRUE(RtcChangedWrites(image, fields, 0, 6).isEmpty());
    // Register index i is written at address 0x80 + i: index 1 goes to 81, and index 17 further
    // down to 91. The last two arguments are the first and last index of the group, both included.
    fields[1] = 0x59;
    EXPECT_EQ(RtcChangedWrites(image, fields, 0, 6), QStringList{"CK81:59"});
    EXPECT_TRUE(RtcChangedWrites(image, fields, 7, 14).isEmpty()) << "only the group's own fields";
    fields[17] = 0xA5;
    EXPECT_EQ(RtcChangedWrites(image, fields, 15, 17), QStringList{"CK91:A5"});
    const auto t = RtcSystemTime(QDateTime(QDate(2026, 12, 14), QTime(13, 5, 9)));
    // Seconds, minutes, hours, weekday, day, month and two-digit year, in BCD: 13 hours is 0x13,
    // not 0x0D. The weekday counts from Sunday = 1, so this Monday is 2, whereas Qt's own count
    // starts with Monday = 1.
    const std::array<uint8_t, 7> want{0x09, 0x05, 0x13, 2, 0x14, 0x12, 0x26};
    EXPECT_EQ(t, want);
    EXPECT_EQ(RtcSystemTime(QDateTime(QDate(2026, 12, 13), QTime(0, 0))).at(3), 1) << "Sunday";
    EXPECT_EQ(RtcSystemTime(QDateTime(QDate(2026, 12, 19), QTime(0, 0))).at(3), 7) << "Saturday";
    EXPECT_STREQ(kRtcRegisterTable[1].field, "MinutesField");
}

TEST(RadioDecode, Fields)
{
    uint8_t img[384] = {};
    // The date is BCD: month, day, then the year in two bytes, 0x20 and 0x12 for 2012. Leading
    // zeros of month and day are dropped.
    img[224] = 0x07;
    img[225] = 0x15;
    img[226] = 0x20;
    img[227] = 0x12;
    EXPECT_EQ(RadioBirthText(img), QStringLiteral("7/15/2012"));
    img[224] = 0x12;
    img[225] = 0x01;
    EXPECT_TRUE(RadioBirthText(img).startsWith(QStringLiteral("12/1/")));
    const char pn[] = "345678901234567";  // positions 144-158
    for (int i = 0; i < 15; ++i)
        img[144 + i] = uint8_t(pn[i]);
    // The stored order is not the shown one: positions 148-149 ("78") come first, then 144-147
    // ("3456"), 150-153, 154-156 and 157-158.
    EXPECT_EQ(RadioPartNumberText(img), QStringLiteral("783456-9012-345-67"));
    img[65] = 1;
    EXPECT_EQ(RadioModeText(img), QStringLiteral("Server"));
    img[65] = 0;
    EXPECT_EQ(RadioModeText(img), QStringLiteral("Client"));
    // Only 1 reads as "Server"; a value outside 0 and 1 falls back to "Client".
    img[65] = 2;
    EXPECT_EQ(RadioModeText(img), QStringLiteral("Client"));
    const char* rates[] = {"1200", "2400", "4800", "9600", "14400", "19200", "28800", "38400", "57600", "115200", "230400"};
    for (int i = 0; i <= 10; ++i) {
        img[66] = uint8_t(i);
        EXPECT_EQ(RadioBaudText(img), QString::fromLatin1(rates[i]));
    }
    img[66] = 11;
    EXPECT_TRUE(RadioBaudText(img).startsWith("Unknown"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(RadioTemperatureText(25), QStringLiteral("67.00 Farenheit"));
    // The temperature is a signed byte, so 0xF6 goes in as -10, not 246.
    EXPECT_EQ(RadioTemperatureText(int8_t(0xF6)), QStringLiteral("18.00 Farenheit"));
    QLocale::setDefault(QLocale::system());
    img[128] = 0x00;
    img[129] = 0x12;
    img[130] = 0xAB;
    EXPECT_EQ(RadioHexText(img, 128, 130), QStringLiteral("00 12 AB "));
    const char fw[] = "v1.2.3A";
    for (int i = 0; i < 7; ++i)
        img[29 + i] = uint8_t(fw[i]);
    EXPECT_EQ(RadioFirmwareText(img), QStringLiteral("v1.2.3A"));
}

// An unprogrammed module pads its strings with NUL bytes and leaves its date
// at zero: the window shows the text trimmed and the date unknown, never
// control characters or "0/0/0000".
TEST(RadioDecode, PaddedAndUnsetFields)
{
    uint8_t img[384] = {};
    EXPECT_EQ(RadioFirmwareText(img), QStringLiteral("unknown"));
    EXPECT_EQ(RadioPartNumberText(img), QStringLiteral("unknown"));
    EXPECT_EQ(RadioBirthText(img), QStringLiteral("unknown"));
    const char fw[] = "v5.4";
    for (int i = 0; i < 4; ++i)
        img[29 + i] = uint8_t(fw[i]);
    EXPECT_EQ(RadioFirmwareText(img), QStringLiteral("v5.4"));
    const char pn[] = "345678901";  // positions 144-152, the rest NUL
    for (int i = 0; i < 9; ++i)
        img[144 + i] = uint8_t(pn[i]);
    // The nine characters fill the first two pieces and three places of the next. The dashes stay
    // even where the pieces after them are empty.
    EXPECT_EQ(RadioPartNumberText(img), QStringLiteral("783456-901--"));
    img[224] = 0x13;  // month 13: no date
    img[225] = 0x01;
    EXPECT_EQ(RadioBirthText(img), QStringLiteral("unknown"));
    img[224] = 0x1A;  // no BCD digit
    EXPECT_EQ(RadioBirthText(img), QStringLiteral("unknown"));
    // 0x20 is the space, the first printable character, so a NUL left in a text fails here.
    for (const QString& t : {RadioFirmwareText(img), RadioPartNumberText(img), RadioBirthText(img)})
        for (QChar c : t)
            EXPECT_GE(c.unicode(), 0x20) << t.toStdString();
}
