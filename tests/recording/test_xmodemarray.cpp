// The download image: .FX and raw files, small patches, 16-bit decoders.
#include "recording/XModemArray.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

// Builds an .FX file: six head bytes, then the data. As the cases below show, the first two give
// the address and the fourth and fifth the length, each with the low byte first.
std::string fx(std::initializer_list<int> head, const std::vector<uint8_t>& data) {
    std::string s;
    for (int b : head) s.push_back(char(b));
    s.append(data.begin(), data.end());
    return s;
}

// Bytes counting up from first, wrapping after 255, so a misplaced byte shows by its value. With
// 0x100 bytes from 1, the last one is 0.
std::vector<uint8_t> counting(size_t n, uint8_t first = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i);
    return v;
}

class XModemFiles : public ::testing::Test {
protected:
    std::string write(const char* name, const std::string& bytes) {
        std::string f = dir.filePath(name).toStdString();
        EXPECT_TRUE(testsupport::WriteFileBytes(f, bytes));
        return f;
    }
    QTemporaryDir dir;
};

TEST_F(XModemFiles, FxImagePlacesItsDataAndMarksTheEnd) {
    struct Case { std::initializer_list<int> head; int32_t at; };
    // The second head has the address 0x8006 and still loads at 6, so the top address bit is
    // ignored, although 0x8006 would fit in the 64 KB image. The third has a 5 in its third byte,
    // which does not move the data from 0x100.
    for (const Case& c : {Case{{0x06, 0x00, 0x00, 0x10, 0x00, 0x00}, 6}, Case{{0x06, 0x80, 0x00, 0x10, 0x00, 0x00}, 6},
                          Case{{0x00, 0x01, 0x05, 0x10, 0x00, 0x00}, 0x100}}) {
        const std::string f = write("a.fx", fx(c.head, counting(16)));
        XModemArray x(64 * 1024);
        x.Buffer[1] = 0x77;  // the old contents go
        ASSERT_TRUE(x.LoadImageFile(f));
        EXPECT_EQ(x.ReadByte(1), 0);
        EXPECT_EQ(x.ReadByte(c.at - 1), 0);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(x.ReadByte(c.at + i), 1 + i);
        // The end mark is three bytes of 0xFF directly after the data; the fourth byte stays 0.
        EXPECT_EQ(x.HexText(c.at + 16, 4), "FF FF FF 00");
        EXPECT_EQ(x.FirstDataIndex, c.at);
        EXPECT_EQ(x.Cursor, c.at);
        EXPECT_TRUE(x.LoadError.empty());
    }
}

TEST_F(XModemFiles, FxImageNeverReachesPastTheImage) {
    // The head claims 0x100 bytes at 0x7FF0 of a 0x8000-byte image.
    const std::string f = write("big.fx", fx({0xF0, 0x7F, 0x00, 0x00, 0x01, 0x00}, counting(0x100)));
    XModemArray x(0x8000);
    ASSERT_TRUE(x.LoadImageFile(f));
    EXPECT_EQ(x.ReadByte(0x7FF0), 1);
    // 0x7FF0 + 0x100 would end at 0x80F0, so 16 of the 256 bytes fit and the last one lands on the
    // final byte of the image.
    EXPECT_EQ(x.ReadByte(0x7FFF), 16);
    // Fewer bytes than the head announces: what is there is loaded, the end
    // mark follows it, and the shortfall is reported.
    const std::string g = write("short.fx", fx({0x10, 0x00, 0x00, 0x20, 0x00, 0x00}, counting(5)));
    XModemArray y(0x100);
    ASSERT_TRUE(y.LoadImageFile(g));
    EXPECT_EQ(y.HexText(0x10, 8), "01 02 03 04 05 FF FF FF");
    EXPECT_NE(y.LoadError.find("5 of the 32"), std::string::npos) << y.LoadError;
}

TEST_F(XModemFiles, UnreadableFxFilesChangeNothing) {
    XModemArray x(64);
    // Filled with a value that loading would clear, so a reader that empties the image before it
    // has checked the file is caught at either end.
    x.Fill(0x42);
    EXPECT_FALSE(x.LoadImageFile(dir.filePath("absent.fx").toStdString()));
    EXPECT_FALSE(x.LoadImageFile(write("head.fx", std::string("\x06\x00\x00", 3))));
    EXPECT_NE(x.LoadError.find("head"), std::string::npos);
    EXPECT_FALSE(x.LoadImageFile(dir.path().toStdString()));  // a folder
    EXPECT_EQ(x.ReadByte(0), 0x42);
    EXPECT_EQ(x.ReadByte(63), 0x42);
}

TEST_F(XModemFiles, RawFilesFillFromTheStart) {
    const std::string f = write("raw.bin", std::string("\x01\x02\x03", 3));
    XModemArray x(8);
    x.Fill(0x99);
    x.SetCursor(5);
    ASSERT_TRUE(x.LoadRawFile(f));
    // The bytes beyond the file are set to 0, not left at 0x99, so nothing of an earlier image
    // remains.
    EXPECT_EQ(x.HexText(0, 8), "01 02 03 00 00 00 00 00");
    EXPECT_EQ(x.Cursor, 0);
    // Longer than the image: as much as fits.
    XModemArray small(2);
    ASSERT_TRUE(small.LoadRawFile(f));
    EXPECT_EQ(small.HexText(0, 2), "01 02");
    // An image without memory gets 1 MB, its flags with it.
    XModemArray none(0);
    ASSERT_TRUE(none.LoadRawFile(f));
    EXPECT_EQ(none.Size, 0x100000);
    EXPECT_EQ(none.Written.size(), size_t(0x100000));
    // The window has to grow with the new memory; its end is the last valid index, Size - 1.
    EXPECT_EQ(none.WindowEnd, 0xFFFFF);
    EXPECT_EQ(none.ReadByte(2), 3);
    // A missing file leaves the image alone.
    EXPECT_FALSE(x.LoadRawFile(dir.filePath("absent.bin").toStdString()));
    EXPECT_EQ(x.ReadByte(0), 1);
}

TEST(XModemArray, FindFirstData) {
    XModemArray x(16);
    // An image without data yields its size, one past the last index, so a caller must compare the
    // result with the size before using it as an index.
    EXPECT_EQ(x.FindFirstData(), 16);
    x.Buffer[9] = 4;
    EXPECT_EQ(x.FindFirstData(), 9);
    EXPECT_EQ(x.FirstDataIndex, 9);
}

TEST(XModemArray, WriteWordIfErased) {
    struct Case { int a, b; bool writes; };
    // Both bytes have to be 0x00 or both 0xFF to count as erased; one of each is refused like
    // data. 0xBEEF is stored low byte first, as EF BE.
    for (const Case& c : {Case{0x00, 0x00, true}, Case{0xFF, 0xFF, true}, Case{0x00, 0xFF, false},
                          Case{0x12, 0x00, false}}) {
        XModemArray x(8);
        x.Buffer[2] = uint8_t(c.a);
        x.Buffer[3] = uint8_t(c.b);
        EXPECT_EQ(x.WriteWordIfErased(2, 0xBEEF), c.writes);
        if (c.writes) {
            EXPECT_EQ(x.HexText(2, 2), "EF BE");
        } else {
            EXPECT_EQ(x.ReadByte(2), c.a);
            EXPECT_EQ(x.ReadByte(3), c.b);
        }
    }
    XModemArray x(8);
    EXPECT_FALSE(x.WriteWordIfErased(7, 1));  // the second byte is outside
    EXPECT_FALSE(x.WriteWordIfErased(-1, 1));
}

TEST(XModemArray, AppendEndMarker) {
    struct Case { std::vector<std::pair<int, int>> bytes; int32_t at; bool writes; };
    const Case cases[] = {
        {{{10, 5}}, 100, true},
        {{{98, 0xFF}}, 100, false},          // a 0xFF among the three bytes before
        {{{97, 0xFF}}, 100, false},
        {{{96, 0xFF}}, 100, true},
        {{{150, 1}}, 100, false},            // data at or above the position
        {{}, 2, false},                      // below 3
        {{}, 198, false},                    // the mark would leave the image
    };
    // For position 100 the bytes 97 to 99 are searched for 0xFF, so one at 96 does not matter. At
    // 198 the mark would need byte 200 of a 200-byte image.
    for (const Case& c : cases) {
        XModemArray x(200);
        for (auto [p, b] : c.bytes) x.Buffer[size_t(p)] = uint8_t(b);
        EXPECT_EQ(x.AppendEndMarker(c.at), c.writes) << c.at;
        if (c.writes) {
            EXPECT_EQ(x.HexText(c.at, 3), "FF FF FF");
        } else if (c.at + 2 < 200) {
            // A refusal must not leave part of the mark behind.
            EXPECT_NE(x.ReadByte(c.at + 1), 0xFF);
        }
    }
}

TEST(XModemArray, SixteenBitDecoders) {
    XModemArray x(8);
    x.Buffer[0] = 0x38;
    x.Buffer[1] = 0xFF;
    // The bytes 38 FF, low byte first, are 0xFF38: 65336 unsigned, or 65336 - 65536 = -200 signed.
    // Divided by 8 that is -25, and with the flag set it is turned from Celsius to Fahrenheit: -25
    // * 1.8 + 32 = -13.
    EXPECT_FLOAT_EQ(x.DecodeSigned16(0, false, 8.0f), -25.0f);
    EXPECT_FLOAT_EQ(x.DecodeSigned16(0, true, 8.0f), -13.0f);
    EXPECT_FLOAT_EQ(x.DecodeUnsigned16(0), 65336.0f);
}

TEST(XModemArray, RoleLabels) {
    EXPECT_STREQ(ByteRoleLabel(17), "CH0 byte 1");
    EXPECT_STREQ(ByteRoleLabel(44), "Voltage5 byte");
    // A role without a label gives an empty string, not null.
    EXPECT_STREQ(ByteRoleLabel(2), "");
    EXPECT_STREQ(XFRoleLabel(0xFC), "count indicator");
    EXPECT_STREQ(XFRoleLabel(0xC5), "stack/rdng/date indicator");
}

}  // namespace
