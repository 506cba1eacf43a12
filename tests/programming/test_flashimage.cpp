// The firmware image: checksum, size test, configuration and RTD bytes,
// coefficient validity, voltage defaults, checked loads, page files; the
// factor rows; the chain's command tables.
#include "flash_test_images.h"

#include "programming/FactorRows.h"
#include "programming/FlashChain.h"
#include "programming/FlashImage.h"
#include "programming/ProgressSteps.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace flash;

namespace {
// Splits a file into its lines for exact comparison, without the CR of a CR LF pair. Text after
// the last line feed is dropped, so "a\r\nb" gives just "a", and a last record without its line
// end would be missing from the result.
std::vector<std::string> Lines(const std::string& file)
{
    std::vector<std::string> out;
    std::string all = testsupport::ReadFileBytes(file), line;
    for (char c : all) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return out;
}
}  // namespace

TEST(FlashImage, ChecksumStoredLittleEndianAndOnlyCodeCounts)
{
    FlashImage f;
    XModemArray& im = f.Image();
    // Fresh image bytes read 0xFF. Zeroing the 56 KB first makes the sum depend on nothing but the
    // bytes written below.
    for (int32_t p = 0; p <= 0xDFFF; ++p)
        im.WriteByte(p, 0);
    // 0x123456 = 1193046 from bytes in the code ranges.
    uint32_t want = 0x123456, p = 0x0200;
    // The sum is built from the largest bytes possible: 4678 bytes of 255 give 1192890 and one of
    // 156 brings it to 1193046. They fill 0x0200-0x1446, clear of the factor area and of both
    // checksum places.
    while (want > 0) {
        const uint8_t b = static_cast<uint8_t>(std::min<uint32_t>(want, 255));
        im.WriteByte(int32_t(p++), b);
        want -= b;
    }
    // LargeImage has to be set before StoreChecksum, as it decides where the three bytes go:
    // 0xDFFC here, 0x7EFC for the small image below.
    f.LargeImage = true;
    EXPECT_EQ(f.StoreChecksum(), 0x123456u);
    EXPECT_EQ(im.ReadByte(0xDFFC), 0x56);
    EXPECT_EQ(im.ReadByte(0xDFFD), 0x34);
    EXPECT_EQ(im.ReadByte(0xDFFE), 0x12);
    EXPECT_TRUE(f.ChecksumValid());
    im.WriteByte(0x0100, 0x77);  // factor area
    EXPECT_TRUE(f.ChecksumValid());
    // The edges of what counts: the first byte, the last before the factor area (0x0080-0x01A8),
    // the first after it, and the last before the stored checksum. Each byte is put back
    // afterwards, so every address is tried against an otherwise valid image.
    for (int32_t a : {0x0000, 0x007F, 0x01A9, 0xDFFB}) {
        im.WriteByte(a, uint8_t(im.ReadByte(a) + 1));
        EXPECT_FALSE(f.ChecksumValid()) << a;
        im.WriteByte(a, uint8_t(im.ReadByte(a) - 1));
    }
    // A 32 KB image's checksum lives at 0x7EFC.
    f.LargeImage = false;
    const uint32_t small = f.StoreChecksum();
    EXPECT_EQ(im.ReadAddress24(0x7EFC), small);
}

TEST(FlashImage, ConfigurationAndRtdBytes)
{
    FlashOptions o;
    EXPECT_EQ(ConfigByte(o), 0x80);
    o.boardIndex = 2, o.xdcrIndex = 1, o.speedEnabled = true, o.speedIndex = 1, o.rs232Enabled = true, o.rs232Index = 1;
    o.vmAfterIn = true, o.scada = true;
    EXPECT_EQ(ConfigByte(o), 0xBF);
    FlashOptions r;
    // Enabled, the byte starts from 0x80 and the high and range settings add 27 together: 0x80 +
    // 27 = 0x9B. Disabled, the same 27 is added to 0xFF and the carry is lost.
    r.rtd = true, r.rtdHigh = true, r.rtdRangeIndex = 1;
    EXPECT_EQ(RTDByte(r), 0x9B);
    r.rtd = false;
    EXPECT_EQ(RTDByte(r), 0x1A);  // 0xFF + 18 + 9, low 8 bits

    // Read back: 0xB4 checks SCADA and VM, RS-232 "Normal", speed "No-Plug".
    const auto c = ParseConfigReply(":01DDFF00B46F\r\n");
    // The reply is one Intel HEX record: one data byte (B4) at 0xDDFF, the address StoreConfigByte
    // writes. 01 + DD + FF + 00 + B4 is 0x291, and 0x6F brings the low byte to zero.
    ASSERT_TRUE(c);
    FlashOptions back;
    ApplyConfigByte(back, *c);
    EXPECT_TRUE(back.scada);
    EXPECT_TRUE(back.vmAfterIn);
    EXPECT_EQ(back.rs232Index, 0);
    EXPECT_EQ(back.speedIndex, 1);
    // Refused are an error word, an empty reply, noise, a record that stops before its data and
    // one whose data is not hex digits.
    for (const char* bad : {"ERROR", "", "#*GARBLED*#", ":01DDFF00", ":01DDFF00ZZ00"})
        EXPECT_FALSE(ParseConfigReply(bad)) << bad;

    // What one reply must give. A reply can parse and still match no known range; index -1 stands
    // for that. The fields after parses are not looked at when it is false.
    struct Rtd {
        const char* reply;
        bool parses = false, matches = false, enabled = false, high = false;
        int index = -1;
    };
    // "91" is the case between: it is a valid hex byte, so the enabled and high settings are taken
    // over from it, but no range fits. ApplyRTDByte then returns false and leaves the index at -1.
    for (const Rtd& t : {Rtd{"80", true, true, true, false, 0}, Rtd{"9B", true, true, true, true, 1},
                         Rtd{"91", true, false, true, false, -1}, Rtd{"ERROR", false}, Rtd{"G7", false}, Rtd{"", false}}) {
        SCOPED_TRACE(t.reply);
        const auto d = ParseRtdReply(t.reply);
        ASSERT_EQ(d.has_value(), t.parses);
        if (!d)
            continue;
        FlashOptions o2;
        EXPECT_EQ(ApplyRTDByte(o2, *d), t.matches);
        EXPECT_EQ(o2.rtd, t.enabled);
        EXPECT_EQ(o2.rtdHigh, t.high);
        EXPECT_EQ(o2.rtdRangeIndex, t.index);
    }
}

TEST(FlashImage, StoresRefusedOverABadChecksum)
{
    FlashImage f;
    f.Image().WriteByte(0xDFFC, 0x01);
    ASSERT_FALSE(f.ChecksumValid());
    EXPECT_FALSE(f.StoreConfigByte(0xB4));
    EXPECT_FALSE(f.StoreRTDByte(0x80));
    // Still the erased value, so the refused store wrote nothing before it returned false.
    EXPECT_EQ(f.Image().ReadByte(0xDDFF), 0xFF);
    // Once the checksum holds again the same store is accepted, and it leaves the checksum valid,
    // so a second store would not be refused because of the first.
    f.StoreChecksum();
    EXPECT_TRUE(f.StoreConfigByte(0xB4));
    EXPECT_EQ(f.Image().ReadByte(0xDDFF), 0xB4);
    EXPECT_TRUE(f.ChecksumValid());
}

TEST(FlashImage, CoefficientValidity)
{
    FlashImage f;
    XModemArray& im = f.Image();
    // Builds a coefficient page whose bytes before the last add up to sum255 modulo 256. The fixed
    // bytes give 282, which is 26; for 0x37 (55) the byte at 0xDE10 becomes 29. The last byte is
    // the check byte and is passed separately, so that it can be right or wrong.
    auto block = [&](int sum255, int last) {
        for (int32_t p = 0xDE00; p <= 0xDEFF; ++p)
            im.WriteByte(p, 0);
        im.WriteByte(0xDE00, 0x0D), im.WriteByte(0xDE01, 0x01), im.WriteByte(0xDE04, 0x0D);
        im.WriteByte(0xDEFC, 0xFF);
        const int fixed = (0x0D + 0x01 + 0x0D + 0xFF) % 256;
        im.WriteByte(0xDE10, uint8_t((sum255 - fixed + 256) % 256));
        im.WriteByte(0xDEFF, uint8_t(last));
    };
    // The check byte is the two's complement of the sum: 0x37 + 0xC9 = 0x100, low byte zero. With
    // 0xC8 the total is 0xFF and the block is refused.
    block(0x37, 0xC9);
    EXPECT_TRUE(f.CoefficientsValid());
    block(0x37, 0xC8);
    EXPECT_FALSE(f.CoefficientsValid());
    // For a sum of zero, 0x00 would satisfy the complement rule. It is refused all the same, so a
    // page of plain zeros cannot pass as coefficients.
    for (int last : {0x00, 0xFF}) {
        block(0x00, last);
        EXPECT_FALSE(f.CoefficientsValid()) << last;  // a zero-sum block is never valid
    }
    block(0x37, 0xC9);
    // One more in the block makes the sum 0x38, and 0x38 + 0xC9 leaves 0x01.
    im.WriteByte(0xDEFD, 0x01);
    EXPECT_FALSE(f.CoefficientsValid());
}

TEST(FlashImage, VoltageDefaultsOnlyOverErasedWords)
{
    struct Case {
        uint8_t lo, hi;
        bool written;
    };
    // The word is judged as a whole: 0x0000 and 0xFFFF count as erased, while FF 00 is the value
    // 255 and is kept although one of its bytes looks erased.
    for (const Case& c : {Case{0x00, 0x00, true}, Case{0xFF, 0xFF, true}, Case{0xFF, 0x00, false}, Case{0x34, 0x12, false}}) {
        FlashImage f;
        f.Image().WriteByte(0xE4, c.lo), f.Image().WriteByte(0xE5, c.hi);
        f.ApplyVoltageDefaults();
        EXPECT_EQ(f.Image().ReadUInt16(0xE4), c.written ? 2130u : uint32_t(c.lo | c.hi << 8)) << int(c.lo) << " " << int(c.hi);
    }
    FlashImage g;
    // The return value tells whether anything was written. The first call fills the erased words
    // of a new image; the second finds values in them and returns false.
    EXPECT_TRUE(g.ApplyVoltageDefaults());
    EXPECT_EQ(g.Image().ReadUInt16(0x130), 2867u);
    EXPECT_FALSE(g.ApplyVoltageDefaults());
}

// Bad files leave the image as it was; a good code file replaces the
// whole image, so two files never mix.
TEST(FlashImage, LoadsAreChecked)
{
    QTemporaryDir dir;
    const std::string code = dir.filePath("code.hex").toStdString();
    flashtest::WriteCodeFile(code, {});
    FlashImage f;
    ASSERT_EQ(f.LoadCodeFile(code), FlashImage::Load::Code);
    EXPECT_TRUE(f.CodeLoaded);
    EXPECT_TRUE(f.LargeImage);
    EXPECT_TRUE(f.ChecksumValid());
    const std::vector<uint8_t> before = f.Image().Buffer;
    struct Bad {
        const char* name;
        std::string text;
    };
    // Each text has one fault. In the first the check byte for AA BB would be 99, not CC. In the
    // third every check byte is right, but the segment record moves the base to 0x10000, one past
    // the last address of the image.
    const Bad bads[] = {
        {"bad line", ":02000000AABBCC\n:00000001FF\n"},
        {"no end record", ":0100000002FD\n"},
        {"data past 64 KB", ":020000021000EC\n:0100000002FD\n:00000001FF\n"},
    };
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.name);
        const std::string file = dir.filePath("bad.hex").toStdString();
        testsupport::WriteFileBytes(file, b.text);
        EXPECT_EQ(f.LoadCodeFile(file), FlashImage::Load::Failed);
        EXPECT_FALSE(f.LoadError.empty());
        EXPECT_TRUE(f.Image().Buffer == before);
        // The factor loader gets the same files and has to leave the whole image alone too, not
        // just the bytes outside the factor area.
        EXPECT_FALSE(f.LoadFactorsFile(file));
        EXPECT_TRUE(f.Image().Buffer == before);
    }
    // A 32 KB code file after the 56 KB one: nothing of the first stays.
    const std::string small = dir.filePath("small.hex").toStdString();
    flashtest::WriteCodeFile(small, {.large = false, .osMajor = 7, .seed = 9});
    ASSERT_EQ(f.LoadCodeFile(small), FlashImage::Load::Code);
    EXPECT_FALSE(f.LargeImage);
    EXPECT_EQ(f.Image().ReadByte(0xDFFC), 0xFF);
    EXPECT_EQ(f.Image().ReadByte(0x9000), 0xFF);
    // An empty refusal means the image may be programmed; otherwise the text is the reason.
    EXPECT_TRUE(f.ProgramRefusal(false).empty());
    // OS 7 with 56 KB checksum bytes: LargeImage false, the size test true.
    const std::string odd = dir.filePath("odd.hex").toStdString();
    flashtest::WriteCodeFile(odd, {.large = false, .osMajor = 7, .largeChecksumBytes = true});
    ASSERT_EQ(f.LoadCodeFile(odd), FlashImage::Load::Code);
    EXPECT_FALSE(f.LargeImage);
    EXPECT_TRUE(f.SizeTest());
    EXPECT_FALSE(f.ProgramRefusal(false).empty());
    // Not a code file: its bytes load, CodeLoaded stays false.
    const std::string data = dir.filePath("data.hex").toStdString();
    flashtest::WriteCodeFile(data, {.firstByte = 0x00});
    EXPECT_EQ(f.LoadCodeFile(data), FlashImage::Load::NotCode);
    EXPECT_FALSE(f.CodeLoaded);
    EXPECT_FALSE(f.ProgramRefusal(false).empty());
    EXPECT_NE(f.ProgramRefusal(false).find("first byte"), std::string::npos) << f.ProgramRefusal(false);
    // An OS revision that is not known: the refusal names it.
    const std::string old = dir.filePath("old.hex").toStdString();
    flashtest::WriteCodeFile(old, {.large = false, .osMajor = 5});
    EXPECT_EQ(f.LoadCodeFile(old), FlashImage::Load::NotCode);
    EXPECT_NE(f.ProgramRefusal(false).find("OS revision (5)"), std::string::npos) << f.ProgramRefusal(false);
    // Factors only: 0x0080-0x01A8 changes, nothing else.
    FlashImage g;
    ASSERT_EQ(g.LoadCodeFile(small), FlashImage::Load::Code);
    const std::vector<uint8_t> g0 = g.Image().Buffer;
    ASSERT_TRUE(g.LoadFactorsFile(code));
    for (int32_t p = 0; p < 0x10000; ++p) {
        const bool inArea = p >= 0x80 && p <= 0x1A8;
        if (!inArea) {
            ASSERT_EQ(g.Image().Buffer[size_t(p)], g0[size_t(p)]) << p;
        }
    }
    // The two files differ in the factor area, so this shows that the load did something. The loop
    // above would also pass if nothing had been copied.
    EXPECT_NE(g.Image().ReadByte(0x90), g0[0x90]);
    // Update Checksum cannot make an empty image programmable.
    FlashImage empty;
    empty.StoreChecksum();
    EXPECT_FALSE(empty.ProgramRefusal(false).empty());
}

TEST(FlashImage, PageFiles)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    // The page number is one hex digit in the file name; the string index picks the digit expected
    // for each of the four pages tried.
    for (int k : {0, 9, 10, 13})
        EXPECT_EQ(PageFileName(k), std::string("QL3DNLD") + "09AD"[k == 0 ? 0 : k == 9 ? 1 : k == 10 ? 2 : 3] + ".HEX");
    FlashImage f;
    flashtest::WriteCodeFile(folder + "c.hex", {});
    ASSERT_EQ(f.LoadCodeFile(folder + "c.hex"), FlashImage::Load::Code);
    const std::vector<uint8_t> before = f.Image().Buffer;
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast);
        std::string error;
        const auto names = f.WritePageFiles(folder, fast, &error);
        // 14 pages of 0x1000 bytes cover 0x0000-0xDFFF. The 32 KB image below gives 8.
        ASSERT_EQ(names.size(), 14u) << error;
        EXPECT_TRUE(f.Image().Buffer == before);  // FastFlash complements a copy
        // 0x4000-0x4FFF is erased: page 4 holds only the end record.
        EXPECT_EQ(Lines(folder + "QL3DNLD4.HEX"), std::vector<std::string>{":00000001FF"});
        const auto page1 = Lines(folder + "QL3DNLD1.HEX");
        ASSERT_GT(page1.size(), 2u);
        // A record of 0x20 bytes at 0x1000: the page files keep the addresses of the image and do
        // not start again from zero.
        EXPECT_EQ(page1.front().substr(0, 7), ":201000");
        EXPECT_EQ(page1.back(), ":00000001FF");
        // The records' bytes are the image's (complemented with FastFlash).
        XModemArray back(0x10000);
        // Erased stretches have no records, so the array must start with what an erased byte
        // becomes: 0xFF, or its complement 0x00 with FastFlash. With the wrong fill, page 4 would
        // fail the comparison.
        back.Fill(fast ? 0x00 : 0xFF);
        back.SetAddressMask(0xFFFF);
        for (const std::string& n : names)
            ASSERT_TRUE(back.LoadHexFile(n, false, 0));
        for (int32_t p = 0; p <= 0xDFFF; ++p)
            ASSERT_EQ(fast ? uint8_t(~back.Buffer[size_t(p)]) : back.Buffer[size_t(p)], before[size_t(p)]) << p;
    }
    FlashImage small;
    flashtest::WriteCodeFile(folder + "s.hex", {.large = false, .osMajor = 7});
    ASSERT_EQ(small.LoadCodeFile(folder + "s.hex"), FlashImage::Load::Code);
    EXPECT_EQ(small.WritePageFiles(folder, false, nullptr).size(), 8u);
}

TEST(FactorRows, TableAndEntries)
{
    FactorTable rows = InitFactorRows();
    EXPECT_EQ(rows[1][2].Caption, "Factor B2");
    EXPECT_EQ(rows[1][2].Address, 0xF9);
    EXPECT_EQ(rows[0][0].Hint, "Current Factor A0|Value of Factor A0, select User Entered to edit");
    EXPECT_EQ(rows[5][1].Caption, "Vbatlow Default");
    EXPECT_EQ(rows[6][3].Hint, "Minimum for Vcc low|Minimum value for Vcc low, select User Entered to edit");
    XModemArray im(0x10000);
    im.Fill(0xFF);

    // Floats are stored with the high byte first (1.5 is 3F C0 00 00), unlike the 16-bit words,
    // which are stored low byte first.
    EXPECT_EQ(StoreFactorEntry(rows, 0, 0, "1.5", im), "");
    EXPECT_EQ(im.HexText(0xDC, 4), "3F C0 00 00");
    // Short text is padded with spaces to 8 characters and closed with a zero byte. The FF after
    // it shows that the store ends there. Longer text is cut to 8.
    EXPECT_EQ(StoreFactorEntry(rows, 3, 0, "ABC", im), "");
    EXPECT_EQ(im.HexText(0x80, 10), "41 42 43 20 20 20 20 20 00 FF");
    EXPECT_EQ(StoreFactorEntry(rows, 3, 0, "ABCDEFGHIJK", im), "");
    EXPECT_EQ(im.ReadText(0x80, 8), "ABCDEFGH");
    // The fraction is dropped, not rounded: 300.9 is stored as 300, 0x012C.
    EXPECT_EQ(StoreFactorEntry(rows, 5, 1, "300.9", im), "");
    EXPECT_EQ(im.HexText(0xE6, 2), "2C 01");

    // Refused entries leave the image as it was.
    struct Bad {
        int tab, row;
        const char* text;
    };
    // The range limits are those of the stored type: 255 for the byte, 65535 for the word, and for
    // the float about 3.4e38, which 1e39 exceeds. A decimal comma is refused, not read as 1.
    for (const Bad& b : {Bad{5, 1, "ABC"}, Bad{4, 2, "256"}, Bad{4, 2, "-1"}, Bad{5, 1, "70000"}, Bad{0, 1, "inf"},
                         Bad{0, 1, "nan"}, Bad{0, 1, "1e39"}, Bad{0, 1, "1,5"}, Bad{5, 0, ""}}) {
        SCOPED_TRACE(b.text);
        const std::vector<uint8_t> before = im.Buffer;
        EXPECT_NE(StoreFactorEntry(rows, b.tab, b.row, b.text, im), "");
        EXPECT_TRUE(im.Buffer == before);
    }
    EXPECT_EQ(StoreFactorEntry(rows, 4, 2, "255", im), "");
    EXPECT_EQ(im.ReadByte(0xEC), 255);

    // Showing a tab: the defaults 25 and 10, texts with ".".
    im.WriteByte(0xEC, 0), im.WriteByte(0xED, 0);
    // Showing a tab can change the image: zero bytes at 0xEC and 0xED are replaced by their
    // defaults in the image itself, not just in the text shown.
    ShowFactorTab(rows, 4, im);
    EXPECT_EQ(im.ReadByte(0xEC), 25);
    EXPECT_EQ(im.ReadByte(0xED), 10);
    EXPECT_EQ(rows[4][2].Text, "25");
    ShowFactorTab(rows, 0, im);
    EXPECT_EQ(rows[0][0].Text, "1.5");
    ShowFactorTab(rows, 3, im);
    EXPECT_EQ(rows[3][0].Text, "ABCDEFGH");
    StoreFactorEntry(rows, 3, 1, "XD", im);
    ShowFactorTab(rows, 3, im);
    EXPECT_EQ(rows[3][1].Text, std::string("XD") + std::string(19, ' '));  // the padding shows
    // Neither an exponent for seven digits nor the float's inexact tail (0.100000001) may appear
    // in the text.
    EXPECT_EQ(FormatFactorFloat(1234567.0f), "1234567");
    EXPECT_EQ(FormatFactorFloat(0.1f), "0.1");
}

TEST(FlashChain, CommandTables)
{
    EXPECT_EQ(FlashChain::PageCommand(0, false, true, false), "DH88:-/1000\n");
    EXPECT_EQ(FlashChain::PageCommand(1, false, false, true), "DH88:-/0000\n");
    EXPECT_EQ(FlashChain::PageCommand(7, false, false, false), "DH88:-/A000\n");
    EXPECT_EQ(FlashChain::PageCommand(0, true, false, false), "DHFF:-/1000\n");
    EXPECT_EQ(FlashChain::PageCommand(13, true, false, false), "DHFF:-/4000\n");
    // With the second and third arguments true the address counts down from 0xF000 by 0x1000 for
    // each page: page 1 gives E000, page 7 gives 8000, page 13 gives 2000.
    EXPECT_EQ(FlashChain::PageCommand(1, true, true, false), "DHFF:-/E000\n");
    EXPECT_EQ(FlashChain::PageCommand(7, true, true, false), "DHFF:-/8000\n");
    EXPECT_EQ(FlashChain::PageCommand(13, true, true, false), "DHFF:-/2000\n");
    EXPECT_EQ(FlashChain::PageCommand(5, true, true, true), "DHAA:-/0000\n");
    // The target is the page number times 0x1000. The page commands above carry their line feed;
    // the copy commands come without one, so whoever sends them has to add it.
    EXPECT_EQ(FlashChain::CopyCommand(7, false, true), "DP82:1000-1FFF/7000");
    EXPECT_EQ(FlashChain::CopyCommand(13, true, false), "DPFD:1000-1FFF/D000");
    EXPECT_EQ(FlashChain::CopyCommand(10, true, true), "DPFD:F000-FFFF/A000");
    // Parity: equal, or an odd image on an even gauge.
    EXPECT_TRUE(FlashChain::ParityAllows(11, 9));
    EXPECT_TRUE(FlashChain::ParityAllows(10, 8));
    EXPECT_TRUE(FlashChain::ParityAllows(11, 10));
    EXPECT_FALSE(FlashChain::ParityAllows(10, 11));
    EXPECT_FALSE(FlashChain::ParityAllows(-1, 0));  // -1 % 2 is -1
}

TEST(FlashEditor, ChecksumTextAndSave)
{
    XModemArray im(0x10000);
    im.Fill(0);
    // 703,710 = 0x0ABCDE in the code range; stored the same.
    uint32_t want = 0x0ABCDE, p = 0x0200;
    // 2759 bytes of 255 and one of 165 make 703710. They end at 0x0CC7, so 0x7000 is still zero
    // when it is changed below.
    while (want > 0) {
        const uint8_t b = static_cast<uint8_t>(std::min<uint32_t>(want, 255));
        im.WriteByte(int32_t(p++), b);
        want -= b;
    }
    im.WriteByte(0xDFFC, 0xDE), im.WriteByte(0xDFFD, 0xBC), im.WriteByte(0xDFFE, 0x0A);
    EXPECT_EQ(EditorChecksumText(im), "Flash Checksum is 0ABCDE S/B 0ABCDE (OK)");
    im.WriteByte(0x0100, 0x55);
    EXPECT_EQ(EditorChecksumText(im), "Flash Checksum is 0ABCDE S/B 0ABCDE (OK)");
    im.WriteByte(0x7000, 1);
    // The first number is the stored checksum, the second the sum just computed. The byte in the
    // factor area changed neither; this one raises the sum by 1, and "(OK)" goes.
    EXPECT_EQ(EditorChecksumText(im), "Flash Checksum is 0ABCDE S/B 0ABCDF");
    // A 32 KB image (0xFF at 0xDFFC-0xDFFE) saves up to 0x7FFF only.
    QTemporaryDir dir;
    XModemArray small(0x10000);
    small.Fill(0x11);
    small.WriteByte(0xDFFC, 0xFF), small.WriteByte(0xDFFD, 0xFF), small.WriteByte(0xDFFE, 0xFF);
    const std::string f = dir.filePath("s.hex").toStdString();
    ASSERT_TRUE(SaveCodeHex(small, f));
    const auto lines = Lines(f);
    ASSERT_GE(lines.size(), 2u);
    // The last line is the end record, so the one before it holds the last data: 0x20 bytes at
    // 0x7FE0, ending at 0x7FFF.
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 7), ":207FE0");
}

TEST(ProgressSteps, CurrentStepStatusAndButton)
{
    ProgressSteps s;
    EXPECT_EQ(s.Caption(3), "  Downloading Code 0000-0FFF to XRAM at 1000-1FFF");
    EXPECT_EQ(s.ItemImage(0), ProgressSteps::NotDone);
    // Zero bytes moved is shown as synchronizing; the byte count appears once something has gone
    // through.
    s.TransferStatus(0, 4096);
    EXPECT_EQ(s.StatusText(), "Synchronizing Transfer");
    s.TransferStatus(1024, 4096);
    EXPECT_EQ(s.StatusText(), "Bytes Transferred:  1024 of 4096");
    // A page of a flash: which of the pages, and the whole image.
    s.PageTransferStatus(2, 14, 0, 9638, 19276, 134932, 9000);
    EXPECT_EQ(s.StatusText(), "Synchronizing Transfer (page 3 of 14)");
    // The page index counts from 0. The total is the 19276 bytes of the earlier pages plus 573,
    // 19849 or 14.7%, shown cut to 14%. At 19849 bytes in 20000 ms the other 115083 take about 116
    // s, hence 1:56.
    s.PageTransferStatus(2, 14, 573, 9638, 19276, 134932, 20000);
    EXPECT_EQ(s.StatusText(), "Bytes Transferred:  573 of 9638 (page 3 of 14); in all 19849 of 134932 (14%), 1:56 left");
    s.SetCurrentStep(10);
    s.SetCurrentStep(11);  // beyond the last: item 10 stays current
    EXPECT_EQ(s.Current(), 10);
    EXPECT_EQ(s.StatusText(), "");  // cleared from item 5 on
    s.SetBlinking(true);
    s.SetItemImage(10, ProgressSteps::Done);
    // Each tick flips the current item between Done and NotDone, so two ticks bring back the image
    // that was set.
    s.BlinkTick();
    EXPECT_EQ(s.ItemImage(10), ProgressSteps::NotDone);
    s.BlinkTick();
    EXPECT_EQ(s.ItemImage(10), ProgressSteps::Done);
    EXPECT_EQ(s.ButtonCaption(), "&Cancel");
    s.ShowFinished();
    EXPECT_EQ(s.ButtonCaption(), "&Close");
}
