/*
 * Checks the 26-byte frames of PS1786B, the decoders for its replies, the receiver that finds a
 * reply in a stream of bytes, and the parser and output command for the 9130. A command is built
 * in a set order: NewCommand, then the setters for a byte or value, then SealCommand, which puts
 * the checksum in byte 25. A reply goes the other way: PS1786BReceiver picks a frame out of the
 * appended bytes, and DecodeStatus and DecodeInfo read fields at set offsets.
 */
#include "service/PS1786B.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// toHex writes lowercase digits, so toUpper is needed to match the uppercase strings the tests
// compare with.
QByteArray hexFrame(const PS1786B::Frame& f)
{
    return QByteArray(reinterpret_cast<const char*>(f.data()), PS1786B::kFrameSize).toHex(' ').toUpper();
}

// Bytes after the given head stay zero. The checksum goes in last because it depends on the bytes
// before it: AA 00 26 10 gives 0xE0.
PS1786B::Frame sealed(std::initializer_list<int> head)
{
    PS1786B::Frame f{};
    int i = 0;
    for (int v : head)
        f[size_t(i++)] = uint8_t(v);
    f[25] = PS1786B::Checksum(f);
    return f;
}

}  // namespace

TEST(PS1786B, CommandFramesOfTheWorkedExamples)
{
    // The checksum is the byte sum cut to eight bits. For the voltage row 0xAA + 0x23 + 0x34 +
    // 0x30 is 0x131, which leaves 0x31.
    struct Case {
        uint8_t command;
        int byte3;        // -1: none
        int32_t value;    // -1: none
        uint8_t checksum;
    } cases[] = {
        {PS1786B::CmdStatus, -1, -1, 0xD0},
        {PS1786B::CmdInfo, -1, -1, 0xDB},
        {PS1786B::CmdPcControl, 1, -1, 0xCB},
        {PS1786B::CmdVoltage, -1, 12340, 0x31},
    };
    for (const Case& c : cases) {
        PS1786B s;
        s.NewCommand(c.command);
        if (c.byte3 >= 0)
            s.SetCommandByte(3, uint8_t(c.byte3));
        if (c.value >= 0)
            s.SetCommandValue(3, c.value);
        EXPECT_EQ(s.SealCommand(), c.checksum) << int(c.command);
        EXPECT_EQ(s.CommandFrame()[25], c.checksum);
        EXPECT_EQ(s.CommandFrame()[0], 0xAA);
        EXPECT_EQ(s.CommandFrame()[1], 0x00);
    }
    PS1786B s;
    s.NewCommand(PS1786B::CmdVoltage);
    // 12340 is 0x3034 and goes in low byte first, so byte 3 holds 34 and byte 4 holds 30.
    s.SetCommandValue(3, 12340);
    s.SealCommand();
    EXPECT_EQ(hexFrame(s.CommandFrame()),
              QByteArray("AA 00 23 34 30 00 00") + QByteArray(" 00").repeated(18) + " 31");
    // The same object is used again: NewCommand has to clear the 34 30 of the voltage command, or
    // the status frame and its checksum would carry them.
    s.NewCommand(PS1786B::CmdStatus);
    s.SealCommand();
    EXPECT_EQ(hexFrame(s.CommandFrame()), QByteArray("AA 00 26") + QByteArray(" 00").repeated(22) + " D0");
}

TEST(PS1786B, EntryValuesBecomeMilliUnits)
{
    // 1.005 has no exact binary form and must still give 1005, while 2.0009 gives 2000: what lies
    // beyond the third decimal is dropped, not rounded. Negative, too large and non-finite entries
    // are refused.
    struct Case {
        double entry;
        bool ok;
        int32_t milli;
    } cases[] = {{12.34, true, 12340}, {0.29, true, 290}, {0.0, true, 0}, {32.0, true, 32000},
                 {1.005, true, 1005}, {2.0009, true, 2000}, {-0.5, false, 0}, {33.0, false, 0}, {NAN, false, 0}, {INFINITY, false, 0}};
    for (const Case& c : cases) {
        int32_t m = -7;
        EXPECT_EQ(MilliUnits(c.entry, &m), c.ok) << c.entry;
        if (c.ok) {
            EXPECT_EQ(m, c.milli) << c.entry;
        }
    }
}

TEST(PS1786B, ReplyValidity)
{
    PS1786B s;
    s.NewCommand(PS1786B::CmdStatus);
    s.SealCommand();
    s.ReplyFrame().fill(0);
    EXPECT_FALSE(s.ReplyValid()) << "26 zero bytes match their checksum but are no reply";
    s.ReplyFrame() = sealed({0xAA, 0x00, 0x26, 0x10});
    EXPECT_TRUE(s.ReplyValid());
    EXPECT_TRUE(s.ReplyMatches());
    // One flipped bit in the checksum byte is enough to make the frame invalid.
    s.ReplyFrame()[25] ^= 0x01;
    EXPECT_FALSE(s.ReplyValid());
    // ReplyValid judges the frame by itself. ReplyMatches also compares address (byte 1) and
    // command (byte 2) with the command last built, here 0x00 and 0x26.
    s.ReplyFrame() = sealed({0xAA, 0x00, 0x31});
    EXPECT_TRUE(s.ReplyValid());
    EXPECT_FALSE(s.ReplyMatches()) << "an answer to another command";
    s.ReplyFrame() = sealed({0xAA, 0x05, 0x26});
    EXPECT_FALSE(s.ReplyMatches()) << "an answer from another address";
}

TEST(PS1786B, StatusDecode)
{
    // 1.234 A, 12.345 V, output on, CC, PC control; 2.000 A set, 30 V max,
    // 12.5 V set, keys enabled.
    PS1786B::Frame f = sealed({0xAA, 0, 0x26, 0xD2, 0x04, 0x39, 0x30, 0, 0, 0x89, 0xD0, 0x07,
                               0x30, 0x75, 0, 0, 0xD4, 0x30, 0, 0, 0x01});
    // Fields are low byte first: current in bytes 3-4 (0x04D2 is 1234), voltage from byte 5,
    // current setting in 10-11, maximum voltage from 12, voltage setting from 16, keys in byte 20.
    const PS1786BStatus s = DecodeStatus(f);
    EXPECT_EQ(s.outputCurrentMa, 1234);
    EXPECT_EQ(s.outputVoltageMv, 12345);
    EXPECT_TRUE(s.OutputOn());
    EXPECT_EQ(s.Mode(), 2);
    EXPECT_TRUE(s.PcControl());
    EXPECT_EQ(s.currentSettingMa, 2000);
    EXPECT_EQ(s.maxVoltageMv, 30000);
    EXPECT_EQ(s.voltageSettingMv, 12500);
    EXPECT_TRUE(s.KeysEnabled());
    for (int mode = 0; mode < 4; ++mode) {
        // Byte 9 holds the output state in bit 0 and the mode in bits 2-3; 0x89 above is on, mode
        // 2, with bit 7 for PC control. The checksum is now stale, which the decoder does not
        // mind.
        f[9] = uint8_t(mode << 2);
        EXPECT_EQ(DecodeStatus(f).Mode(), mode);
        EXPECT_FALSE(DecodeStatus(f).OutputOn());
    }
}

TEST(PS1786B, InfoDecode)
{
    struct Case {
        const char* model;
        const char* serial;
        const char* wantModel;
        const char* wantSerial;
    } cases[] = {
        {"1786B", "SN12345", "1786B", "SN12345"},
        {"17", "A", "17", "A"},
        {"1786B", "0123456789", "1786B", "0123456789"},  // ten characters: ends at byte 19
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        PS1786B::Frame f{};
        f[0] = 0xAA;
        f[2] = 0x31;
        for (int i = 0; c.model[i] && i < 5; ++i)
            f[size_t(3 + i)] = uint8_t(c.model[i]);
        // The firmware bytes become hex text with a space after each one, the last included.
        f[8] = 0x01;
        f[9] = 0x23;
        for (int i = 0; c.serial[i] && i < 10; ++i)
            f[size_t(10 + i)] = uint8_t(c.serial[i]);
        f[20] = 'X';  // byte 20 ends every text
        f[21] = 'Y';
        const PS1786BInfo info = DecodeInfo(f);
        EXPECT_EQ(info.model, QString::fromLatin1(c.wantModel));
        EXPECT_EQ(info.serial, QString::fromLatin1(c.wantSerial));
        EXPECT_EQ(info.firmware, QStringLiteral("01 23 "));
    }
    // A model of five characters runs into the firmware bytes no further.
    PS1786B::Frame f{};
    // No zero byte follows the model here, so only the five-byte limit (bytes 3 to 7) can end it.
    for (int i = 3; i < 10; ++i)
        f[size_t(i)] = 'M';
    EXPECT_EQ(DecodeInfo(f).model, QStringLiteral("MMMMM"));
}

TEST(PS1786B, BytesToHex)
{
    const uint8_t b[] = {0xAA, 0x00, 0x26};
    EXPECT_EQ(BytesToHex(b, 3), QStringLiteral("AA 00 26 "));
    EXPECT_EQ(BytesToHex(b, 0), QString());
}

TEST(PS1786BReceiver, PicksTheMatchingFrame)
{
    const PS1786B::Frame status = sealed({0xAA, 0, 0x26, 0x11});
    const PS1786B::Frame info = sealed({0xAA, 0, 0x31, 0x22});
    const QByteArray statusBytes(reinterpret_cast<const char*>(status.data()), 26);
    const QByteArray infoBytes(reinterpret_cast<const char*>(info.data()), 26);
    // A stray 0xAA must not cost the real frame behind it, and a valid frame for another command
    // must be passed over. The all-zero input has a matching checksum but no start byte.
    struct Case {
        const char* name;
        QByteArray in;
        bool found;
    } cases[] = {
        {"whole", statusBytes, true},
        {"leading junk with a stray start byte", QByteArray("\x00\x55\xAA\x13", 4) + statusBytes, true},
        {"a late reply first", infoBytes + statusBytes, true},
        {"only a late reply", infoBytes, false},
        {"short", statusBytes.left(20), false},
        {"all zero", QByteArray(26, '\0'), false},
        {"bad checksum", statusBytes.left(25) + char(status[25] + 1), false},
    };
    for (const Case& c : cases) {
        PS1786BReceiver r;
        PS1786B::Frame got{};
        r.Append(c.in);
        EXPECT_EQ(r.Take(0, 0x26, &got), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(got, status) << c.name;
        }
    }
    // Split across writes.
    PS1786BReceiver r;
    PS1786B::Frame got{};
    // The frame comes in pieces of 7, 9 and 10 bytes. A Take that finds nothing must keep what has
    // arrived, or the last piece could not complete it.
    r.Append(statusBytes.left(7));
    EXPECT_FALSE(r.Take(0, 0x26, &got));
    r.Append(statusBytes.mid(7, 9));
    EXPECT_FALSE(r.Take(0, 0x26, &got));
    r.Append(statusBytes.mid(16));
    EXPECT_TRUE(r.Take(0, 0x26, &got));
    // The cap.
    r.Append(QByteArray(100000, '\x55'));
    // Input without any start byte must not let the buffer grow past its limit.
    EXPECT_LE(r.Size(), PS1786BReceiver::kCap);
}

TEST(Parse9130Numbers, Table)
{
    // Parsing stops at the first text that is no number or does not fit a float, and returns how
    // many values came before it. "1.0; 2.0" gives 1, since only a comma separates values.
    struct Case {
        QByteArray line;
        int count;
        float v[3];
    } cases[] = {
        {"1.500, 2.000, 0.000", 3, {1.5f, 2.0f, 0.0f}},
        {"1.500,2.000,0.000\r", 3, {1.5f, 2.0f, 0.0f}},
        {"  31.000 , 31.000 , 6.000", 3, {31.0f, 31.0f, 6.0f}},
        {"\n", 0, {9, 9, 9}},
        {"", 0, {9, 9, 9}},
        {"1.500, 2.000", 2, {1.5f, 2.0f, 9}},
        {"1.5e1, -2, +3", 3, {15.0f, -2.0f, 3.0f}},
        {"abc, 1, 2", 0, {9, 9, 9}},
        {"1.0; 2.0", 1, {1.0f, 9, 9}},
        {"1e999, 2, 3", 0, {9, 9, 9}},
    };
    for (const Case& c : cases) {
        // The preset 9 shows which entries were left unwritten.
        float out[3] = {9, 9, 9};
        EXPECT_EQ(Parse9130Numbers(c.line, out), c.count) << c.line.constData();
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(out[i], c.v[i]) << c.line.constData() << " #" << i;
    }
    EXPECT_EQ(Output9130Command(0, 0, 0), QByteArray("APP:OUT 0, 0, 0"));
    EXPECT_EQ(Output9130Command(1, 0, 1), QByteArray("APP:OUT 1, 0, 1"));
}
