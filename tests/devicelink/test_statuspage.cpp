// The status page decode over a made image, without a port.
#include "devicelink/StatusQuery.h"
#include "recording/HexArray.h"
#include "recording/XModemArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Packs two decimal digits into one byte, tens in the high nibble: 24 becomes 0x24. Hundreds are
// dropped, so only 0 to 99 survive.
uint8_t Bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// Starts as 768 zero bytes, so a field no test writes reads as zero. The writers index without a
// bounds check: offset plus width must stay within 768.
struct PageMaker {
    std::string p = std::string(768, '\0');
    void Byte(int at, int v) { p[static_cast<std::size_t>(at)] = static_cast<char>(v); }
    // Lowest byte first, n bytes wide; higher bytes of v are dropped. 0x80000 in 4 bytes gives 00
    // 00 08 00.
    void LE(int at, uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            Byte(at + i, (v >> (8 * i)) & 0xFF);
    }
    void FloatBE(int at, float f)
    {
        // The bits are copied unchanged, then shifted out from the top, so the order does not
        // depend on the host: 12.5 gives 41 48 00 00.
        uint32_t w;
        std::memcpy(&w, &f, 4);
        for (int i = 0; i < 4; ++i)
            Byte(at + i, (w >> (24 - 8 * i)) & 0xFF);
    }
    // second, minute, hour, -, day, month, year of the century, in BCD.
    void Stamp(int at, int y, int mo, int d, int h, int mi, int s)
    {
        const int v[7] = {s, mi, h, 0, d, mo, y % 100};
        for (int i = 0; i < 7; ++i)
            Byte(at + i, Bcd(v[i]));
    }
    // The image as the status query holds it after loading the reply's lines.
    XModemArray Loaded(int bytes = 768) const
    {
        // The bytes pass through hex lines and back, so the text loader is exercised too. A count
        // above 768 would read past the page.
        XModemArray src(bytes);
        for (int i = 0; i < bytes; ++i)
            src.WriteByte(i, static_cast<uint8_t>(p[static_cast<std::size_t>(i)]));
        const std::vector<std::string> lines = src.HexLines(false);
        // Stays 768 bytes long even when fewer are loaded, which is how a short reply is made.
        XModemArray img(768);
        EXPECT_TRUE(img.LoadHexLines(lines, true, 0));
        return img;
    }
};

PageMaker Typical()
{
    PageMaker m;
    m.p.replace(0, 4, "7412");
    m.Byte(8, Bcd(11));
    m.Byte(9, Bcd(20));
    // The low bits differ from byte 11 on purpose: taking them from here would decode as 0x65
    // instead of the expected 0x63.
    m.Byte(10, 0x60 | 0x05);  // programmed, recording; low bits not from here
    m.Byte(11, 0x03);         // channels 0 and 1; its low bits are the status's
    m.Byte(12, 0x04);         // needs a download
    m.Byte(13, 0);
    m.LE(14, 0x80000, 4);
    m.LE(18, 1234, 4);
    m.FloatBE(22, 5000.0f);   // 50.00 % free
    m.FloatBE(34, 3.05f);
    m.LE(40, 1000, 2);
    m.Stamp(46, 2024, 3, 15, 8, 0, 0);
    // Clock, end and alarm differ in time from the start, so a stamp read from a neighbour's
    // offset shows up.
    m.Stamp(53, 2024, 3, 15, 10, 30, 5);
    m.Stamp(60, 2024, 3, 15, 10, 29, 0);
    m.Stamp(67, 2024, 3, 16, 9, 0, 0);
    m.FloatBE(74, 12.5f);
    m.Byte(78, Bcd(30));
    m.Byte(79, Bcd(2));
    m.Byte(80, Bcd(1));
    m.Byte(209, 'K');
    m.LE(224, 2703, 2);
    m.LE(236, 2539, 2);
    return m;
}

}  // namespace

TEST(StatusPage, DecodesTheFieldsTheQueryUses)
{
    XModemArray img = Typical().Loaded();
    ASSERT_TRUE(mainroad::IsStatusPage(img));
    const mainroad::StatusPage s = mainroad::DecodeStatusPage(img);
    EXPECT_EQ(s.RevLevel, 9);
    EXPECT_EQ(s.MajorVersion, 11);
    EXPECT_EQ(s.MinorVersion, 20);
    EXPECT_TRUE(s.NeedsDownload);
    EXPECT_EQ(s.StatusByte, 0x60 | 0x03);
    EXPECT_EQ(s.MemorySize, 0x80000u);
    EXPECT_EQ(s.Serial, "7412");
    EXPECT_FLOAT_EQ(s.MemoryFree, 50.0f);
    EXPECT_FLOAT_EQ(s.BackupBattery, 3.05f);
    EXPECT_FLOAT_EQ(s.OvlValue, 1831.0f);
    EXPECT_NEAR(s.Vcc, 2703 * 5.0 / 4096.0, 1e-9);
    // The factor 5 belongs to rev level 9 (letter K): 2539 gives about 3.10 V. Another letter in
    // the page may need another factor.
    EXPECT_NEAR(s.BackupVoltage, 2539 * 5.0 / 4096.0, 1e-6);
    EXPECT_EQ(s.StartDate, HexArray::DayNumber(2024, 3, 15));
    EXPECT_EQ(s.StartTime, 8 * 3600 * 100);
    EXPECT_EQ(s.ClockDate, HexArray::DayNumber(2024, 3, 15));
    EXPECT_EQ(s.ClockTime, (10 * 3600 + 30 * 60 + 5) * 100);
    EXPECT_EQ(s.EndTime, (10 * 3600 + 29 * 60) * 100);
    EXPECT_FALSE(s.Alarm.empty());
    EXPECT_EQ(s.RecordCount, 1234);
    // The page holds 12.5 here, yet 120 is expected, not 125.
    EXPECT_EQ(s.SampleWindow, 120);
    // Hundredths of a second: 30 s, 2 min and 1 h make 3750 s, so 375000.
    EXPECT_EQ(s.SampleRate, (30 + 2 * 60 + 3600) * 100);
    EXPECT_NE(s.Channels.find('0'), std::string::npos);
    EXPECT_NE(s.Channels.find('1'), std::string::npos);
}

TEST(StatusPage, FiguresOutsideTheirRangeAreCapped)
{
    struct Case {
        const char* what;
        // Plain function pointers, so the lambdas in the table cannot capture anything.
        void (*edit)(PageMaker&);
        void (*check)(const mainroad::StatusPage&);
    };
    // With a size of zero the count's limit falls back to 16 Mi. The sub-second byte is already in
    // hundredths, so 25 stays 25. In the large memory cases the size at offset 14 is still
    // 0x80000, but byte 13 overrides it, and byte 210 makes the difference between 5 and 9 MiB.
    const Case cases[] = {
        {"count above the memory size", [](PageMaker& m) { m.LE(18, 0x90000, 4); },
         [](const mainroad::StatusPage& s) { EXPECT_EQ(s.RecordCount, 0x80000); }},
        {"count above 16 Mi without a size", [](PageMaker& m) { m.LE(14, 0, 4); m.LE(18, 0xFFFFFFFF, 4); },
         [](const mainroad::StatusPage& s) { EXPECT_EQ(s.RecordCount, 16 * 1024 * 1024); }},
        {"not-a-number window", [](PageMaker& m) { m.FloatBE(74, std::numeric_limits<float>::quiet_NaN()); },
         [](const mainroad::StatusPage& s) { EXPECT_EQ(s.SampleWindow, 0); }},
        {"no interval: the sub-second rate", [](PageMaker& m) { m.Byte(78, 0); m.Byte(79, 0); m.Byte(80, 0); m.Byte(251, Bcd(25)); },
         [](const mainroad::StatusPage& s) { EXPECT_EQ(s.SampleRate, 25); }},
        {"unknown rev letter", [](PageMaker& m) { m.Byte(209, 'Z'); },
         [](const mainroad::StatusPage& s) { EXPECT_EQ(s.RevLevel, -1); }},
        {"large memory, 9 MiB", [](PageMaker& m) { m.Byte(13, 3); m.Byte(210, 4); },
         [](const mainroad::StatusPage& s) { EXPECT_EQ(s.MemorySize, 0x900000u); }},
        {"large memory, 5 MiB", [](PageMaker& m) { m.Byte(13, 3); },
         [](const mainroad::StatusPage& s) { EXPECT_EQ(s.MemorySize, 0x500000u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh page for each case, so one edit cannot leak into the next.
        PageMaker m = Typical();
        c.edit(m);
        XModemArray img = m.Loaded();
        // An out-of-range figure must not make the page itself be refused; a failure here also
        // ends the remaining cases.
        ASSERT_TRUE(mainroad::IsStatusPage(img));
        c.check(mainroad::DecodeStatusPage(img));
    }
}

TEST(StatusPage, AShortReplyIsNoPage)
{
    // The lines load without error and the array is still 768 bytes long, so its length alone
    // cannot reveal the missing 256 bytes.
    XModemArray img = Typical().Loaded(512);
    EXPECT_FALSE(mainroad::IsStatusPage(img));
}
