// The live-reading packet parser and the line collector that feeds it.
#include "devicelink/RealTime.h"
#include "platform/DataPacket.h"
#include "recording/VKTDate.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
QString Hex(const std::vector<int>& bytes)
{
    QString s;
    for (int b : bytes)
        s += QStringLiteral("%1").arg(b & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return s;
}
std::vector<int> Word(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return {int(w >> 24), int((w >> 16) & 0xFF), int((w >> 8) & 0xFF), int(w & 0xFF)};
}
// A full packet for format 0xFF and channels 0..3: length, type, serial,
// date, time, count, four words, checksum.
std::vector<int> FullPacket(float c0, float c1)
{
    std::vector<int> b = {0, 0x41, 0x12, 0x34, 0x15, 0x03, 0x24, 0x56, 0x34, 0x12, 0x01, 0x02, 0x03};
    for (float f : {c0, c1, 0.0f, 2.5f})
        for (int x : Word(f))
            b.push_back(x);
    b[0] = static_cast<int>(2 * (b.size() + 1) - 2);
    int sum = 0;
    for (int x : b)
        sum += x;
    b.push_back(sum & 0xFF);
    return b;
}
}  // namespace

TEST(RealTime, FormatAndChannelLayout)
{
    struct Case { int format, mask, mode, length; uint8_t stored; };
    const Case cases[] = {
        {0xFF, 0x0F, 2, 60, 0xFF},  // all fields, channels 0..3: 30 bytes
        {0x00, 0x01, 1, 5, 0x00},   // text-line mode: type byte and channel 0
        {0x80, 0x01, 3, 8, 0x82},   // time forced on, bit 1 added
        {0xC0, 0x80, 2, 2 * (1 + 3 + 4 + 8), 0xC2},
    };
    for (const Case& c : cases) {
        RealTime rt;
        rt.SetFormat(c.format);
        rt.SetChannels(c.mask);
        EXPECT_EQ(rt.Mode, c.mode);
        EXPECT_EQ(rt.Format, c.stored);
        EXPECT_EQ(rt.PacketLength(), c.length) << c.format;
    }
    RealTime rt;
    rt.SetChannels(0x00);
    EXPECT_EQ(rt.ChannelMask, 0x01);
    rt.SetChannels(0x80);
    std::vector<int> slotList;
    for (int s = 0; s < 13; ++s)
        if (rt.SlotFlags[s])
            slotList.push_back(s);
    EXPECT_EQ(slotList, (std::vector<int>{0, 11, 12}));
    rt.SetMode(2);
    rt.SetMode(300);  // out of range: kept
    EXPECT_EQ(rt.Mode, 2);
}

TEST(RealTime, ParsesAFullPacket)
{
    RealTime rt;
    rt.SetFormat(0xFF);
    rt.SetChannels(0x0F);
    const QString text = Hex(FullPacket(123456.0f, 75.25f));
    ASSERT_EQ(text.size(), 60);
    ASSERT_EQ(text.left(2), "3A");
    ASSERT_TRUE(rt.ParsePacket(text));
    EXPECT_EQ(rt.TypeByte, 0x41);
    EXPECT_EQ(rt.SerialNumber, 1234);
    EXPECT_EQ(rt.Date, DMYToDate(15, 3, 2024));
    EXPECT_EQ(rt.Time, 56 * 3600 / 56 * 0 + 12 * 3600 + 34 * 60 + 56);
    EXPECT_EQ(rt.Count, 197121);
    EXPECT_FLOAT_EQ(rt.FloatValue(0), 123456.0f);
    EXPECT_FLOAT_EQ(rt.FloatValue(1), 75.25f);
    EXPECT_FLOAT_EQ(rt.FloatValue(3), 2.5f);
}

TEST(RealTime, RejectsDamagedPackets)
{
    RealTime rt;
    rt.SetFormat(0xFF);
    rt.SetChannels(0x0F);
    const QString good = Hex(FullPacket(1.0f, 2.0f));
    QString offByOne = good;
    const int last = RealTime::HexPair(good, 59);
    offByOne.replace(58, 2, QStringLiteral("%1").arg((last + 1) & 0xFF, 2, 16, QLatin1Char('0')).toUpper());
    QString lower = good;
    lower[20] = lower[20].toLower() == lower[20] ? QChar('g') : lower[20].toLower();
    QString badLength = good;
    badLength.replace(0, 2, "3B");
    for (const QString& t : {offByOne, lower, badLength, good.left(58), good + "00"})
        EXPECT_FALSE(rt.ParsePacket(t)) << t.toStdString();
    // an invalid BCD date does not fail the parse
    std::vector<int> b = FullPacket(1.0f, 2.0f);
    b[4] = 0x1A;
    int sum = 0;
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
        sum += b[i];
    b.back() = sum & 0xFF;
    EXPECT_TRUE(rt.ParsePacket(Hex(b)));
    EXPECT_EQ(rt.Date, -1);
}

// Without a checksum a pair that is no hex does not fail the parse: it
// counts as -1 wherever it stands, in the count as in a value word (word =
// b0 * 2^24 + b1 * 2^16 + b2 * 2^8 + b3, low 32 bits).
TEST(RealTime, BadPairsWithoutAChecksumCountAsMinusOne)
{
    RealTime rt;
    rt.SetFormat(0xDF);  // every field but the checksum
    rt.SetChannels(0x0F);
    std::vector<int> b = FullPacket(123456.0f, 75.25f);
    b.pop_back();  // no checksum byte
    b[0] = static_cast<int>(2 * b.size() - 2);
    const QString good = Hex(b);
    ASSERT_TRUE(rt.ParsePacket(good));
    const uint32_t c1 = rt.Values[1];
    auto wordWith = [&](int k) {
        int64_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w * 256 + (i == k ? -1 : int((c1 >> (8 * (3 - i))) & 0xFF));
        return static_cast<uint32_t>(w);
    };
    constexpr int kCount = 10, kChannel1 = 17;  // byte indexes
    const struct {
        int byte;
        const char* pair;
        int count;
        uint32_t value1;
    } cases[] = {
        {kCount, "G1", -1 + 256 * 2 + 65536 * 3, c1},
        {kCount + 2, "0g", 1 + 256 * 2 - 65536, c1},
        {kChannel1, "ZZ", 197121, wordWith(0)},
        {kChannel1 + 1, "1z", 197121, wordWith(1)},
        {kChannel1 + 2, "--", 197121, wordWith(2)},
        {kChannel1 + 3, "a0", 197121, wordWith(3)},
    };
    for (const auto& c : cases) {
        QString text = good;
        text.replace(2 * c.byte, 2, QString::fromLatin1(c.pair));
        ASSERT_TRUE(rt.ParsePacket(text)) << c.byte << " " << c.pair;
        EXPECT_EQ(rt.Count, c.count) << c.byte << " " << c.pair;
        EXPECT_EQ(rt.Values[1], c.value1) << c.byte << " " << c.pair;
        EXPECT_FLOAT_EQ(rt.FloatValue(0), 123456.0f) << c.byte << " " << c.pair;
        EXPECT_FLOAT_EQ(rt.FloatValue(3), 2.5f) << c.byte << " " << c.pair;
    }
}

TEST(DataPacket, CutsLinesBetweenLfAndCr)
{
    platform::DataPacket dp;
    std::vector<QByteArray> got;
    dp.SetOnPacket([&](const QByteArray& p) { got.push_back(p); });
    dp.Feed("\n 1 2\r");  // off: ignored
    dp.SetEnabled(true);
    dp.Feed("noise\n 123456");
    dp.Feed(" 75.2\r\r\n");
    dp.Feed("ABCD\r");
    dp.Feed("\n" + QByteArray(600, 'x') + "\r\n ok\r");  // too long: dropped
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], " 123456 75.2");
    EXPECT_EQ(got[1], "ABCD");
    EXPECT_EQ(got[2], " ok");
    EXPECT_EQ(dp.DroppedCount(), 1);
    dp.Feed("\n" + QByteArray(512, 'y') + "\r");  // exactly the limit: kept
    EXPECT_EQ(got.size(), 4u);
}
