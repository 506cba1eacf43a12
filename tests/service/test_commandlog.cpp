// The command and event log decoder: stamps, record kinds and lengths, the
// texts of the Input, Output and Options columns, the voltage text, the
// history lists, the rev marker and the wrapping walk.
#include "service/CommandLog.h"
#include "tools/gaugesim/ServiceLog.h"

#include <gtest/gtest.h>

using gaugesim::LogFlags;
using gaugesim::LogRecordBuilder;
using gaugesim::LogStamp;

namespace {

// Writes the image from position 0 and leaves the bytes beyond its end as they are. The cast keeps
// bytes from 0x80 up positive where char is signed; stamp bytes have bit 7 set, so this concerns
// each record.
void Load(VKTCommandLog& log, const std::string& image)
{
    for (size_t i = 0; i < image.size(); ++i)
        log.SetByte(int64_t(i), uint8_t(image[i]));
}

// Date and hour come from LogStamp's defaults, which the expected texts below show as 15 March
// 2024, 10 o'clock. Changing those defaults breaks the texts in several tests.
LogStamp At(int minute, int second = 0)
{
    LogStamp s;
    s.minute = minute;
    s.second = second;
    return s;
}

}  // namespace

TEST(VKTCommandLog, StampValidity)
{
    struct Case {
        const char* what;
        uint8_t b[6];
        bool zero;
        bool valid;
        int year, month, day;
    };
    // The six bytes are year, month, day, hour, minute and second, each with bit 7 set and the
    // value below it: 0xE3 is 0x80 + 99. The month, day and second bytes can also carry flags in
    // bits 5 and 6, and the last three rows hold combinations that are refused. A refused stamp
    // must read as 1 January 2000, not as leftovers of its bytes.
    const Case cases[] = {
        {"year 99", {0xE3, 0x81, 0x81, 0x80, 0x80, 0x80}, false, true, 2099, 1, 1},
        {"year 100", {0xE4, 0x81, 0x81, 0x80, 0x80, 0x80}, false, false, 2000, 1, 1},
        {"29 Feb 2024", {0x80 | 24, 0x82, 0x80 | 29, 0x80, 0x80, 0x80}, false, true, 2024, 2, 29},
        {"29 Feb 2023", {0x80 | 23, 0x82, 0x80 | 29, 0x80, 0x80, 0x80}, false, false, 2000, 1, 1},
        {"31 April", {0x80 | 24, 0x84, 0x80 | 31, 0x80, 0x80, 0x80}, false, false, 2000, 1, 1},
        {"30 April", {0x80 | 24, 0x84, 0x80 | 30, 0x80, 0x80, 0x80}, false, true, 2024, 4, 30},
        {"month 13", {0x80 | 24, 0x8D, 0x81, 0x80, 0x80, 0x80}, false, false, 2000, 1, 1},
        {"zero month and day", {0x80 | 24, 0x80, 0x80, 0x80, 0x80, 0x80}, false, false, 2000, 1, 1},
        {"zero month and day allowed", {0x80 | 24, 0x80, 0x80, 0x80, 0x80, 0x80}, true, true, 2024, 1, 1},
        {"zero month, day 5", {0x80 | 24, 0x80, 0x85, 0x80, 0x80, 0x80}, true, false, 2000, 1, 1},
        {"zero day in March allowed", {0x80 | 24, 0x83, 0x80, 0x80, 0x80, 0x80}, true, true, 2024, 3, 1},
        {"hour 24", {0x80 | 24, 0x81, 0x81, 0x80 | 24, 0x80, 0x80}, false, false, 2000, 1, 1},
        {"minute 60", {0x80 | 24, 0x81, 0x81, 0x80, 0x80 | 60, 0x80}, false, false, 2000, 1, 1},
        {"bit 7 clear", {0x80 | 24, 0x81, 0x01, 0x80, 0x80, 0x80}, false, false, 2000, 1, 1},
        {"single byte with empty", {0x80 | 24, 0xC1, 0x81, 0x80, 0x80, 0xC0}, false, false, 2000, 1, 1},
        {"wake-up with SN", {0x80 | 24, 0xA1, 0xA1, 0x80, 0x80, 0x80}, false, false, 2000, 1, 1},
        {"power-down with empty", {0x80 | 24, 0x81, 0xC1, 0x80, 0x80, 0xC0}, false, false, 2000, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VKTCommandLog log;
        log.SetZeroStamp(c.zero);
        // The length is passed because the array has no terminating zero.
        Load(log, std::string(reinterpret_cast<const char*>(c.b), 6));
        EXPECT_EQ(log.ParseStamp(0), c.valid);
        EXPECT_EQ(log.Year, c.year);
        EXPECT_EQ(log.Month, c.month);
        EXPECT_EQ(log.Day, c.day);
        if (!c.valid) {
            EXPECT_EQ(log.DateTime, 0.0);
        }
    }
    // The date and time number: 15 March 2024 10:30 is day 45366.4375.
    VKTCommandLog log;
    Load(log, LogRecordBuilder(0, 0xFF).Output(At(30), "X").Image());
    ASSERT_TRUE(log.ParseStamp(0));
    // The fraction is the time of day: 10:30 is 10.5 / 24 = 0.4375. The text below ends in two
    // spaces, which separate the stamp from the value in the history lists.
    EXPECT_DOUBLE_EQ(log.DateTime, 45366.4375);
    EXPECT_EQ(VKTCommandLog::StampText(log.DateTime), "03/15/2024 10:30:00  ");
}

TEST(VKTCommandLog, RecordLengths)
{
    struct Case { const char* what; std::function<void(LogRecordBuilder&)> add; int64_t length; };
    // A length counts the 6 stamp bytes and what follows. Event 30 has a code byte and two data
    // bytes, 6 + 1 + 2 = 9; the command has "NR", "42" and a closing status byte, 6 + 2 + 2 + 1 =
    // 11; the voltage record has six raw bytes and no code, 12.
    const Case cases[] = {
        {"event 30", [](LogRecordBuilder& b) { b.Event(At(1), 30, {1, 2}); }, 9},
        {"event 94", [](LogRecordBuilder& b) { b.Event(At(1), 94, {1, 2, 3, 4, 5}); }, 12},
        {"event 34", [](LogRecordBuilder& b) { b.Event(At(1), 34, {1, 2, 3}); }, 10},
        {"unlisted event", [](LogRecordBuilder& b) { b.Event(At(1), 0x11); }, 7},
        {"voltage", [](LogRecordBuilder& b) { const uint8_t v[6] = {64, 32, 64, 32, 64, 32}; b.Voltage(At(1), v); }, 12},
        {"single byte", [](LogRecordBuilder& b) { b.SingleByte(At(1), 3, 'A'); }, 8},
        {"command and reply", [](LogRecordBuilder& b) { b.Command(At(1), "NR", "42"); }, 11},
        {"QS data", [](LogRecordBuilder& b) { b.QSData(At(1), 0x7F, {4, 1, 2, 3}); }, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at 100 and not at 0 keeps a position apart from a length, so NextRecord cannot
        // pass by returning the length alone.
        LogRecordBuilder b(100, 0xFF);
        c.add(b);
        b.Output(At(2), "NEXT");
        VKTCommandLog log;
        Load(log, b.Image());
        // RecordLength takes no position: it works on the record that ParseStamp read last, so
        // this call has to come first.
        ASSERT_TRUE(log.ParseStamp(100));
        EXPECT_EQ(log.RecordLength(), c.length);
        EXPECT_EQ(log.NextRecord(100), 100 + c.length);
    }
}

TEST(VKTCommandLog, InputTexts)
{
    struct Case { const char* what; std::function<void(LogRecordBuilder&)> add; std::string text; };
    // The two sides of the limit: 32 characters are shown as they are, while 33 give the overflow
    // text in place of the input.
    const std::string s32(32, 'A'), s33(33, 'A');
    // The row with trailing zeros passes an explicit length of 4, since a plain literal would end
    // at its first zero byte and test nothing. One kind of control byte repeated is described by
    // its count, but a control byte mixed with text gives an empty text.
    const Case cases[] = {
        {"ctrl-c", [](LogRecordBuilder& b) { b.SingleByte(At(1), 0x03, 0x90); }, "<CTRL-C>"},
        {"null", [](LogRecordBuilder& b) { b.SingleByte(At(1), 0x00, 0x90); }, "<NULL>"},
        {"ctrl-c and zero bytes", [](LogRecordBuilder& b) { b.SingleByte(At(1), 0x03, 0x00).Raw({0x00, 0x00}); },
         "<CTRL-C>"},
        {"null and zero bytes", [](LogRecordBuilder& b) { b.SingleByte(At(1), 0x00, 0x00).Raw({0x00}); }, "<NULL>"},
        {"four escapes", [](LogRecordBuilder& b) { b.Command(At(1), std::string(4, '\x1b'), "", 0); }, "ARRAY OF 4 <CTRL-[> BYTES"},
        {"32 characters", [s32](LogRecordBuilder& b) { b.Command(At(1), s32, "", 0); }, s32},
        {"33 characters", [s33](LogRecordBuilder& b) { b.Command(At(1), s33, "", 0); }, "INBUF OVERFLOW"},
        {"trailing zeros dropped", [](LogRecordBuilder& b) { b.Command(At(1), std::string("NR\0\0", 4), "", 0); }, "NR"},
        {"mixed control bytes", [](LogRecordBuilder& b) { b.Command(At(1), "A\x01", "", 0); }, ""},
        {"event name", [](LogRecordBuilder& b) { b.Event(At(1), 0xC9); }, "USB REMOVED"},
        {"event without a name", [](LogRecordBuilder& b) { b.Event(At(1), 0xFF); }, ""},
        {"QS data", [](LogRecordBuilder& b) { b.QSData(At(1), 0x51, {0x7F}); }, "QS DATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogRecordBuilder b(0, 0xFF);
        c.add(b);
        // A second record follows directly, so the text has to stop at the next stamp and must not
        // take in "NEXT".
        b.Output(At(2), "NEXT");
        VKTCommandLog log;
        Load(log, b.Image());
        EXPECT_EQ(log.RecordText(0), c.text);
    }
}

TEST(VKTCommandLog, OutputTexts)
{
    struct Case { const char* what; std::function<void(LogRecordBuilder&)> add; std::string text; };
    // Multi-byte values are stored low byte first: 0x34, 0x12 reads as 1234, and 0x10, 0x01 as
    // 0x0110 = 272 counts. Event 94 skips its first data byte. The two temperatures differ in
    // scale: 200 is in eighths of a degree Celsius, so 25 C or 77 F, while the transducer's -1000
    // is in hundredths, so -10 C or 14 F.
    const Case cases[] = {
        {"reply and OK", [](LogRecordBuilder& b) { b.Command(At(1), "NR", "42", 1); }, "42 OK"},
        {"reply and ERROR", [](LogRecordBuilder& b) { b.Command(At(1), "XX", "BAD", 2); }, "BAD ERROR"},
        {"lone 0x81", [](LogRecordBuilder& b) { b.Output(At(1), "", 1); }, "OK"},
        {"lone 0x82", [](LogRecordBuilder& b) { b.Output(At(1), "", 2); }, "ERROR"},
        {"multi-line reply", [](LogRecordBuilder& b) { b.Command(At(1), "XR", "A\r\nB", 1); }, "A\r\nB OK"},
        {"single byte", [](LogRecordBuilder& b) { b.SingleByte(At(1), 0x03, 'Z'); }, "Z"},
        {"bank and pointer", [](LogRecordBuilder& b) { b.Event(At(1), 34, {0x02, 0x34, 0x12}); }, "B = 02 DP = 1234"},
        {"pointer", [](LogRecordBuilder& b) { b.Event(At(1), 42, {0x34, 0x12}); }, "DP = 1234"},
        {"event 94", [](LogRecordBuilder& b) { b.Event(At(1), 94, {0, 0x11, 0x22, 0x33, 0x44}); }, "44332211"},
        {"counts", [](LogRecordBuilder& b) { b.Event(At(1), 97, {0x10, 0x01}); }, "272.00 counts"},
        {"temperature", [](LogRecordBuilder& b) { b.Temperature(At(1), false, 200); }, "77.00 F"},
        {"transducer temperature", [](LogRecordBuilder& b) { b.Temperature(At(1), true, -1000); }, "14.00 F"},
        {"QS data", [](LogRecordBuilder& b) { b.QSData(At(1), 0x51, {0x7F}); }, "QS DATA OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogRecordBuilder b(0, 0xFF);
        c.add(b);
        b.Output(At(2), "NEXT");
        VKTCommandLog log;
        Load(log, b.Image());
        EXPECT_EQ(log.OutputText(0), c.text);
    }
    // "ES" with a reply counts as input only.
    LogRecordBuilder b(0, 0xFF);
    // Lower case on purpose: the command has to be recognised in either case. The reply "X" is in
    // the log, yet the flags and the options text must show input alone.
    b.Command(At(1), "es", "X", 1);
    VKTCommandLog log;
    Load(log, b.Image());
    ASSERT_TRUE(log.ParseStamp(0));
    EXPECT_FALSE(log.OUTPUT);
    EXPECT_TRUE(log.IsInputText);
    EXPECT_FALSE(log.IsOutputText);
    EXPECT_EQ(log.OptionsText(0), "IN ");
}

TEST(VKTCommandLog, OptionsTexts)
{
    LogRecordBuilder b(0, 0xFF);
    const uint8_t v[6] = {64, 32, 64, 32, 64, 32};
    b.Voltage(At(1), v).Event(At(2), 0x11).Command(At(3), "NR", "42", 1, true).SingleByte(At(4), 3, 'A');
    VKTCommandLog log;
    Load(log, b.Image());
    // The builder notes where each record starts, so the test need not repeat the record lengths.
    // The options texts end in a space because several can stand in a row, as in "USB IO ".
    const auto& p = b.Positions();
    EXPECT_EQ(log.OptionsText(int32_t(p[0])), "VOLT ");
    EXPECT_EQ(log.OptionsText(int32_t(p[1])), "FA ");
    EXPECT_EQ(log.OptionsText(int32_t(p[2])), "USB IO ");
    EXPECT_EQ(log.OptionsText(int32_t(p[3])), "BYTE ");
}

TEST(VKTCommandLog, VoltageTextByBoardLevel)
{
    const uint8_t c[6] = {0x40, 0x20, 0x40, 0x20, 0x40, 0x20};
    struct Case { int level; const char* text; };
    // The same six bytes give other voltages as the board level changes: from 8 to 10 just Vb
    // differs, and at 11 the three scales are equal. A record's text has to use the level set on
    // the log, so both ways of getting the text are compared.
    const Case cases[] = {
        {8, "Vb=0.059 Vx=0.078 Vc=0.039"},
        {10, "Vb=0.039 Vx=0.078 Vc=0.039"},
        {11, "Vb=0.029 Vx=0.029 Vc=0.029"},
    };
    for (const Case& k : cases) {
        VKTCommandLog log;
        log.SetBoardLevel(k.level);
        EXPECT_EQ(log.VoltageText(c), k.text) << k.level;
        LogRecordBuilder b(0, 0xFF);
        b.Voltage(At(1), c);
        Load(log, b.Image());
        EXPECT_EQ(log.RecordText(0), k.text);
    }
}

TEST(VKTCommandLog, HistoryLists)
{
    LogRecordBuilder b(0, 0xFF);
    const uint8_t v[6] = {0x40, 0x20, 0x40, 0x20, 0x40, 0x20};
    b.Temperature(At(1), false, 200)
        .Temperature(At(1), true, 2500)
        .Temperature(At(1), false, 400)  // same stamp: adds nothing
        .Temperature(At(2), false, 240)
        .Voltage(At(3), v)
        .Command(At(4), "NR", "42");
    VKTCommandLog log;
    Load(log, b.Image());
    const int32_t oldest = log.FindOldest();
    EXPECT_EQ(oldest, 0);
    // Mode 3 fills the gauge temperatures and the voltages; mode 7 adds the transducer list and
    // the combined one. All six records are listed in either case, also the one whose repeated
    // stamp adds no temperature.
    log.BuildLists(oldest, 3);
    EXPECT_EQ(log.Records().size(), 6u);
    EXPECT_EQ(log.Temperatures(),
              (std::vector<std::string>{"03/15/2024 10:01:00  77.00", "03/15/2024 10:02:00  86.00"}));
    EXPECT_TRUE(log.XdcrTemperatures().empty());  // not asked for by mode 3
    EXPECT_TRUE(log.BothTemperatures().empty());
    EXPECT_EQ(log.Voltages(), (std::vector<std::string>{"03/15/2024 10:03:00  Vb=0.039 Vx=0.078 Vc=0.039"}));
    log.BuildLists(oldest, 7);
    EXPECT_EQ(log.XdcrTemperatures(), (std::vector<std::string>{"03/15/2024 10:01:00  77.00"}));
    // A combined line needs both temperatures under one stamp. 10:01 has them, while 10:02 has the
    // gauge's alone and is left out.
    EXPECT_EQ(log.BothTemperatures(), (std::vector<std::string>{"03/15/2024 10:01:00  77.00   77.00"}));
}

TEST(VKTCommandLog, LastRevMarkerWins)
{
    LogRecordBuilder b(0, 0xFF);
    b.RevMarker(At(1), 'H').Command(At(2), "NR", "1").RevMarker(At(3), 'M');
    VKTCommandLog log;
    Load(log, b.Image());
    // 'M' stands later in the log than 'H', so its number, 11, is the result. A log without a
    // marker gives 0.
    EXPECT_EQ(log.FindRevMarker(), 11);
    VKTCommandLog none;
    EXPECT_EQ(none.FindRevMarker(), 0);
}

// A wrapped log: the oldest record is the one after the newest, the walk
// from it visits each record once, and a record over 65535 -> 0 reads on.
TEST(VKTCommandLog, WrappedLogWalksEveryRecordOnce)
{
    LogRecordBuilder b(65500, 0xFF);
    for (int i = 0; i < 12; ++i)
        b.Command(At(10 + i), "NR", std::to_string(i), 1);
    VKTCommandLog log;
    Load(log, b.Image());
    // Some record straddles the end of the image.
    bool straddles = false;
    // Records with a one-digit reply are 6 + 2 + 1 + 1 = 10 bytes long, so the fourth starts at
    // 65530 and ends at position 3 after the wrap. The check guards the test itself: with another
    // start position or length it might not cover the wrap at all.
    for (uint32_t p : b.Positions())
        straddles = straddles || (p > 65520 && p + 12 > 65536);
    ASSERT_TRUE(straddles);
    const int32_t oldest = log.FindOldest();
    // After the wrap the lowest position in use is 4, so taking the first record found from 0
    // would give the wrong start. The minutes rise by one per record, which makes the one at 65500
    // the oldest.
    EXPECT_EQ(oldest, 65500);
    log.BuildLists(oldest, 3);
    std::vector<int32_t> expected(b.Positions().begin(), b.Positions().end());
    EXPECT_EQ(log.Records(), expected);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(log.OutputText(expected[i]), std::to_string(i) + " OK");
}

// A smaller log (as the fuzzer walks) is the same walk: the records of the
// wrapped log, placed at the same distance from its end, give the same
// oldest record, list and texts; other sizes are the gauge's.
TEST(VKTCommandLog, SmallerLogWalksAsTheFullOne)
{
    LogRecordBuilder b(65500, 0xFF);
    for (int i = 0; i < 12; ++i)
        b.Command(At(10 + i), "NR", std::to_string(i), 1);
    const std::string image = b.Image();
    VKTCommandLog full;
    Load(full, image);
    // The shift is 65536 - 4096 = 61440. The lower half of the small log copies the start of the
    // image and the upper half its end, so position 65500 moves to 4060 while 4 stays 4.
    constexpr int32_t kSmall = 4096, kShift = VKTCommandLog::LogSize - kSmall;
    VKTCommandLog small(kSmall);
    ASSERT_EQ(small.Size(), kSmall);
    for (int32_t q = 0; q < kSmall; ++q)
        small.SetByte(q, uint8_t(image[size_t(q < kSmall / 2 ? q : q + kShift)]));
    const int32_t oldest = full.FindOldest();
    // The oldest record has to lie in the shifted end part, or the subtraction below would give a
    // negative position.
    ASSERT_GE(oldest, kShift);
    EXPECT_EQ(small.FindOldest(), oldest - kShift);
    full.BuildLists(oldest, 7);
    small.BuildLists(oldest - kShift, 7);
    ASSERT_EQ(small.Records().size(), full.Records().size());
    for (size_t i = 0; i < full.Records().size(); ++i) {
        const int32_t p = full.Records()[i];
        // The mask brings both parts into range: 65500 gives 4060, and 4 - 61440 wraps back to 4.
        // This works as a modulo because kSmall is a power of two and the shift a multiple of it.
        EXPECT_EQ(small.Records()[i], (p - kShift) & (kSmall - 1));
        EXPECT_EQ(small.OutputText(small.Records()[i]), full.OutputText(p));
        EXPECT_EQ(small.RecordText(small.Records()[i]), full.RecordText(p));
    }
    for (int32_t odd : {0, 63, 100, 5000, 1 << 17})
        EXPECT_EQ(VKTCommandLog(odd).Size(), VKTCommandLog::LogSize) << odd;
}

TEST(VKTCommandLog, ImagesWithoutRecords)
{
    VKTCommandLog log;
    EXPECT_EQ(log.FindOldest(), -1);
    log.BuildLists(-1, 7);
    EXPECT_TRUE(log.Records().empty());
    // Each byte now has bit 7 set but the value 0, so month and day are zero. Such stamps count as
    // records when zero stamps are allowed, and not before.
    for (int i = 0; i < VKTCommandLog::LogSize; ++i)
        log.SetByte(i, 0x80);
    EXPECT_EQ(log.FindOldest(), -1);
    log.SetZeroStamp(true);  // now every 6 bytes are an empty record
    const int32_t oldest = log.FindOldest();
    EXPECT_EQ(oldest, 0);
    log.BuildLists(oldest, 7);
    // 65536 / 6 is 10922 with 4 bytes left over, so one more record starts at 65532 and runs over
    // the end by two bytes. The walk has to stop there and not go round again at a shifted
    // position.
    EXPECT_EQ(log.Records().size(), size_t(65536 / 6) + 1);
}

TEST(VKTCommandLog, LoadImageLinesRefusesWhatHoldsNoLog)
{
    std::string why;
    EXPECT_EQ(VKTCommandLog::LoadImageLines({"EU", "ERROR"}, why), nullptr);
    EXPECT_NE(why.find("ERROR"), std::string::npos);
    EXPECT_EQ(VKTCommandLog::LoadImageLines({"EU", "OK"}, why), nullptr);
    // An end record alone is well formed but brings no data, so there is no log to show.
    EXPECT_EQ(VKTCommandLog::LoadImageLines({":00000001FF"}, why), nullptr);
    // The bytes add up to 0x10E, so the right checksum would be 0xF2.
    EXPECT_EQ(VKTCommandLog::LoadImageLines({":0400000041424344EE", ":00000001FF"}, why), nullptr);  // bad sum
    // Cut short: good records, but no end record.
    EXPECT_EQ(VKTCommandLog::LoadImageLines({"EU", ":048000004142434472"}, why), nullptr);
    EXPECT_NE(why.find("end record"), std::string::npos) << why;
    // The same data line as in the cut-short case, now followed by the end record. That record
    // makes the difference, and the "EU" and "OK" lines around the data are passed over.
    auto image = VKTCommandLog::LoadImageLines({"EU", ":048000004142434472", ":00000001FF", "OK"}, why);
    ASSERT_NE(image, nullptr) << why;
    EXPECT_EQ(image->Buffer[0x8000], 0x41);  // the upper half is not folded onto the lower
    EXPECT_EQ(image->Buffer[0], 0);
}
