// Data-file recovery: the byte tools and their preconditions, the codes
// entered by hand, jumps, labels, colours, and loading and saving with
// their checks.
#include "service/Recovery.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

using service::RecoveryDocument;
using service::RecoveryImage;

namespace {

// Original and corrupted are the two sources. Logical holds a code for each position that tells
// how the target byte at that same position came about, so one index belongs to all four images.
constexpr auto O = RecoveryImage::Original;
constexpr auto C = RecoveryImage::Corrupted;
constexpr auto L = RecoveryImage::Logical;
constexpr auto T = RecoveryImage::Target;

// Writes straight into the buffer without a range check, so p must lie within the image. Going
// round the tools lets a test set up any pair of code and target byte.
void Set(RecoveryDocument& d, RecoveryImage w, int32_t p, uint8_t v) { d.Image(w).Buffer[size_t(p)] = v; }

// The count is given apart from the data and goes into the record as its length field. Type 0 is
// data and type 2 an extended segment address.
std::string Record(int count, int address, int type, const std::vector<int>& data)
{
    return testsupport::IntelHexRecord(type, address, data, count) + "\r\n";
}

bool Write(const QString& path, const std::string& bytes) { return testsupport::WriteFileBytes(path.toStdString(), bytes); }

}  // namespace

TEST(RecoveryDocument, ManualCodesAndTheirPreconditions)
{
    // The item picks the method called in the switch below; the hex digits in its name are the
    // code that method enters.
    enum Item { M05, S06, S07, L09, L0A };
    struct Case {
        Item item;
        uint8_t code, target;  // before
        bool acts;
        uint8_t newCode, newTarget;
    };
    // Manual05 wants code 3 and target 0, ShortReal06 code 1 and a target that is not 0,
    // ShortManual07 code 0 or 3 and target 0. The two long items return true even where the active
    // byte keeps its code and target (code 1, or target 0x05), so true does not mean that this
    // byte was changed.
    const Case cases[] = {
        {M05, 0x03, 0x00, true, 0x05, 0x1D},  {M05, 0x03, 0x10, false, 0x03, 0x10}, {M05, 0x01, 0x00, false, 0x01, 0x00},
        {S06, 0x01, 0x22, true, 0x06, 0x22},  {S06, 0x01, 0x00, false, 0x01, 0x00}, {S06, 0x03, 0x22, false, 0x03, 0x22},
        {S07, 0x00, 0x00, true, 0x07, 0x0F},  {S07, 0x03, 0x00, true, 0x07, 0x0F},  {S07, 0x04, 0x00, false, 0x04, 0x00},
        {S07, 0x02, 0x01, false, 0x02, 0x01}, {L09, 0x00, 0x00, true, 0x09, 0xC1},  {L09, 0x03, 0x00, true, 0x09, 0xC1},
        {L09, 0x01, 0x00, true, 0x01, 0x00}, {L0A, 0x00, 0x00, true, 0x0A, 0x81},  {L0A, 0x03, 0x05, true, 0x03, 0x05},
    };
    RecoveryDocument d;
    int32_t p = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " code " << int(c.code) << " target " << int(c.target));
        // The cases use positions 0x110 to 0x1F0, sixteen apart, so that the second byte written
        // by the long items cannot reach the position of the next case.
        p += 0x10;
        Set(d, L, p, c.code);
        Set(d, T, p, c.target);
        bool r = false;
        switch (c.item) {
        case M05: r = d.Manual05(p); break;
        case S06: r = d.ShortReal06(p); break;
        case S07: r = d.ShortManual07(p); break;
        case L09: r = d.LongNegative09(p); break;
        case L0A: r = d.LongPositive0A(p); break;
        }
        EXPECT_EQ(r, c.acts);
        EXPECT_EQ(d.Byte(L, p), c.newCode);
        EXPECT_EQ(d.Byte(T, p), c.newTarget);
    }
    // The long intervals: the byte after the active one too, across the
    // row's end (column 16 of row 1 is position 15; its partner is the first
    // byte of row 2).
    EXPECT_TRUE(d.LongNegative09(15));
    // A long negative is a pair of target bytes, 0xC1 then 0x77, and both positions get code 9.
    // The partner is simply the next position, whatever row it is shown in.
    EXPECT_EQ(d.Byte(T, 15), 0xC1);
    EXPECT_EQ(d.Byte(T, 16), 0x77);
    EXPECT_EQ(d.Byte(L, 16), 0x09);
    // Code 1 marks the partner as copied before the call. The active byte at 0x200 is still
    // filled, since the two bytes are judged separately.
    Set(d, L, 0x201, 0x01);
    EXPECT_TRUE(d.LongPositive0A(0x200));
    EXPECT_EQ(d.Byte(T, 0x200), 0x81);
    EXPECT_EQ(d.Byte(T, 0x201), 0x00) << "a copied partner byte is kept";
    // Positions just outside the image, below 0 and at kImageSize, are refused with false.
    EXPECT_FALSE(d.Manual05(-1));
    EXPECT_FALSE(d.LongNegative09(RecoveryDocument::kImageSize));
}

TEST(RecoveryDocument, CopyValidBytesAndSynthesizeHeaders)
{
    RecoveryDocument d;
    // original 0, both equal: copied all the same
    Set(d, O, 10, 0x00); Set(d, C, 10, 0x00); Set(d, T, 10, 0x44);
    // equal and not 0: left alone
    Set(d, O, 11, 0x37); Set(d, C, 11, 0x37); Set(d, T, 11, 0x00);
    // different: the corrupted byte
    Set(d, O, 12, 0x1D); Set(d, C, 12, 0x0D);
    // The copy builds on the code already there: 4 becomes 5 below, where an untouched 0 becomes
    // 1.
    Set(d, L, 12, 0x04);
    d.CopyValidBytes();
    EXPECT_EQ(d.Byte(T, 10), 0x00);
    EXPECT_EQ(d.Byte(L, 10), 0x01);
    EXPECT_EQ(d.Byte(T, 11), 0x00);
    EXPECT_EQ(d.Byte(L, 11), 0x00);
    EXPECT_EQ(d.Byte(T, 12), 0x0D);
    EXPECT_EQ(d.Byte(L, 12), 0x05);
    // The last byte was never set, so original and corrupted are both 0 there, and an original 0
    // is copied. The code 1 shows that the loop reaches the end.
    EXPECT_EQ(d.Byte(L, RecoveryDocument::kImageSize - 1), 0x01) << "the whole image";

    // Synthesis: 0x1D between two target 0x1D bytes four apart.
    RecoveryDocument s;
    // Each case frames a middle byte with two 0x1D bytes, at i and i + 4. Only a middle byte with
    // code 0 is filled in: it gets code 2 and target 0x1D, while one already marked 1 or 2 keeps
    // its code and its target.
    struct Case { int32_t i; uint8_t codeAtMid; uint8_t expectCode; uint8_t expectTarget; };
    for (const Case& c : {Case{0x1000, 0x00, 0x02, 0x1D}, Case{0x2000, 0x02, 0x02, 0x00}, Case{0x3000, 0x01, 0x01, 0x00}}) {
        Set(s, T, c.i, 0x1D);
        Set(s, T, c.i + 4, 0x1D);
        Set(s, L, c.i, 0x01);
        Set(s, L, c.i + 4, 0x01);
        // 0xE2 is also the mask of bits that make an original byte a possible maximum interval, so
        // the middle byte qualifies.
        Set(s, O, c.i + 2, 0xE2);
        Set(s, L, c.i + 2, c.codeAtMid);
    }
    // 0x40 shares a bit with 0xE2 but has no framing 0x1D bytes, so it gets code 3 only. 0x1C &
    // 0xE2 is 0, so the next position stays at code 0.
    Set(s, O, 0x4000, 0x40);  // possible maximum interval only
    Set(s, O, 0x4001, 0x1C);  // none of the bits 0xE2
    // One pass handles all cases at once; they lie 0x1000 apart and cannot serve as each other's
    // frame.
    s.SynthesizeHeaders();
    for (const Case& c : {Case{0x1000, 0x00, 0x02, 0x1D}, Case{0x2000, 0x02, 0x02, 0x00}, Case{0x3000, 0x01, 0x01, 0x00}}) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(s.Byte(L, c.i + 2), c.expectCode);
        EXPECT_EQ(s.Byte(T, c.i + 2), c.expectTarget);
    }
    EXPECT_EQ(s.Byte(L, 0x4000), 0x03);
    EXPECT_EQ(s.Byte(L, 0x4001), 0x00);

    // Day 1: only code 7 with target 0x0F, by range.
    RecoveryDocument r;
    // These are the positions on both sides of each range limit. 0x11DE5 to 0x12C63 turns into
    // 0x0A and 0x12C64 to 0x13DDC into 0x08, limits included; one step outside, the target keeps
    // 0x0F.
    for (int32_t p : {0x11DE4, 0x11DE5, 0x12C63, 0x12C64, 0x13DDC, 0x13DDD}) {
        Set(r, L, p, 0x07);
        Set(r, T, p, 0x0F);
    }
    // Inside the first range and with the right target, but with code 5: the code alone must keep
    // it from being changed.
    Set(r, L, 0x12000, 0x05);
    Set(r, T, 0x12000, 0x0F);
    r.RecalculateDay1();
    EXPECT_EQ(r.Byte(T, 0x11DE4), 0x0F);
    EXPECT_EQ(r.Byte(T, 0x11DE5), 0x0A);
    EXPECT_EQ(r.Byte(T, 0x12C63), 0x0A);
    EXPECT_EQ(r.Byte(T, 0x12C64), 0x08);
    EXPECT_EQ(r.Byte(T, 0x13DDC), 0x08);
    EXPECT_EQ(r.Byte(T, 0x13DDD), 0x0F);
    EXPECT_EQ(r.Byte(T, 0x12000), 0x0F);
}

TEST(RecoveryDocument, JumpRows)
{
    struct Case { long long n; int row; };
    // Rows count from 1, and the result follows (n + 1) / 16 + 1, held between 1 and 5120. So 14
    // gives 15 / 16 + 1 = 1, 15 gives 2 and 31 gives 3; 81919 would give 5121 and is held to the
    // last row.
    for (const Case& c : {Case{0, 1}, Case{14, 1}, Case{15, 2}, Case{16, 2}, Case{31, 3}, Case{81919, 5120},
                          Case{10'000'000, 5120}, Case{-5, 1}})
        EXPECT_EQ(RecoveryDocument::JumpTopRow(c.n), c.row) << c.n;
    EXPECT_EQ(RecoveryDocument::kRows, 5120);
}

TEST(RecoveryDocument, LabelsAndColours)
{
    RecoveryDocument d;
    const int32_t p = 0x012345;
    Set(d, O, p, 0x40);
    Set(d, C, p, 0x40);
    Set(d, L, p, 0x01);
    Set(d, T, p, 0x1D);
    // The type is worked out from the two source bytes, not read from the logical image: equal
    // sources with 0x40 in the original give 0x03 while the stored code is 0x01. The copied label
    // stays 0x00 as long as the sources agree.
    auto l = d.Labels(p);
    EXPECT_EQ(l.address, "0x012345");
    EXPECT_EQ(l.original, "0x40");
    EXPECT_EQ(l.corrupt, "0x40");
    EXPECT_EQ(l.logical, "0x01");
    EXPECT_EQ(l.target, "0x1D");
    EXPECT_EQ(l.binary, "00011101");
    EXPECT_EQ(l.copied, "0x00");
    EXPECT_EQ(l.type, "0x03");
    EXPECT_EQ(l.description, "Copied maximum interval");
    // Once the sources differ, the copied label shows the corrupted byte and the type becomes
    // 0x01, although the original still holds 0x40.
    Set(d, C, p, 0x11);
    l = d.Labels(p);
    EXPECT_EQ(l.copied, "0x11");
    EXPECT_EQ(l.type, "0x01");
    // Equal sources again, but 0x11 has none of the bits 0xE2, so the type falls to 0x00.
    Set(d, O, p, 0x11);
    Set(d, C, p, 0x11);
    EXPECT_EQ(d.Labels(p).type, "0x00");
    EXPECT_EQ(d.Labels(0).address, "0x000000");

    struct Desc { int code; int target; const char* text; };
    // The target byte matters for code 1 only: with 0x1D, as in the labels above, the text is
    // "Copied maximum interval", with 5 the general one. A code outside the list is named in hex
    // instead of failing.
    for (const Desc& c : {Desc{0, 0, "Unknown data"}, Desc{1, 5, "Copied valid interval/data"},
                          Desc{2, 0, "Inferred maximum interval"}, Desc{3, 0, "Possible maximum interval"},
                          Desc{4, 0, "Header byte"}, Desc{5, 0, "Manually entered maximum interval"},
                          Desc{6, 0, "Real short interval"}, Desc{7, 0, "Manually false short interval"},
                          Desc{8, 0, "Manually entered data"}, Desc{9, 0, "Manually false long negative"},
                          Desc{10, 0, "Manually false long positive"}, Desc{0x0B, 0, "Unknown code 0x0B"}})
        EXPECT_EQ(RecoveryDocument::Description(c.code, c.target), QString::fromLatin1(c.text)) << c.code;

    // Logical and target tables by code.
    const QColor red(255, 0, 0), aqua(0, 255, 255), yellow(255, 255, 0), teal(0, 128, 128), lime(0, 255, 0),
        fuchsia(255, 0, 255);
    // The corrupted byte decides the colour for code 1 alone, aqua for 0x1D and yellow otherwise.
    // Codes above 0x0A fall through to lime.
    struct Col { uint8_t code; uint8_t corrupted; QColor colour; };
    for (const Col& c : {Col{0, 0, red}, Col{1, 0x1D, aqua}, Col{1, 0x1C, yellow}, Col{2, 0, aqua}, Col{3, 0, teal},
                         Col{4, 0, lime}, Col{5, 0, aqua}, Col{6, 0, fuchsia}, Col{7, 0, aqua}, Col{8, 0, lime},
                         Col{9, 0, lime}, Col{0x0A, 0, lime}, Col{0x0B, 0, lime}, Col{0xFF, 0, lime}}) {
        Set(d, L, 7, c.code);
        Set(d, C, 7, c.corrupted);
        EXPECT_EQ(d.LogicalColour(7), c.colour) << int(c.code);
    }
    // Original table: source errors (a bit set in the original that the
    // corrupted byte lacks) and end headers.
    struct Orig { uint8_t a, b; bool errors, ends; std::optional<QColor> colour; };
    // 0x0F against 0x07 lacks bit 0x08 in the corrupted byte, so it is red; the other way round
    // nothing is missing and it is lime. 0xFF in both would be lime by that rule, but the end
    // header check wins and makes it red. No colour is returned when no enabled check applies.
    for (const Orig& c : {Orig{0x0F, 0x07, true, false, red}, Orig{0x07, 0x0F, true, false, lime},
                          Orig{0x07, 0x0F, false, false, std::nullopt}, Orig{0xFF, 0xFF, true, true, red},
                          Orig{0xFF, 0xFF, false, true, red}, Orig{0x12, 0x12, false, true, std::nullopt}}) {
        Set(d, O, 9, c.a);
        Set(d, C, 9, c.b);
        EXPECT_EQ(d.OriginalColour(9, c.errors, c.ends), c.colour) << int(c.a) << " " << int(c.b);
    }
    // For the corrupted table only the exact value 0xFF counts as an end header, and only while
    // the option is on.
    Set(d, C, 9, 0xFF);
    EXPECT_EQ(d.CorruptedColour(9, true), red);
    EXPECT_EQ(d.CorruptedColour(9, false), std::nullopt);
    Set(d, C, 9, 0xFE);
    EXPECT_EQ(d.CorruptedColour(9, true), std::nullopt);
}

TEST(RecoveryDocument, BadFilesChangeNothing)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("GOOD.HEX");
    ASSERT_TRUE(Write(good, Record(4, 0, 0, {1, 2, 3, 4}) + ":00000001FF\r\n"));
    RecoveryDocument d;
    // Every image starts from the good file, so that byte 3 with value 4 and the loaded file name
    // can show later whether a refused load left a trace.
    for (RecoveryImage w : {O, C, L, T}) {
        QString e;
        ASSERT_TRUE(d.Load(w, good, &e)) << e.toStdString();
        EXPECT_EQ(d.Byte(w, 3), 4);
    }
    std::string junk;
    for (int i = 0; i < 3000; ++i)
        junk.push_back(char((i * 37 + 11) & 0xFF));
    // The last field is a part of the expected message, so that a file refused for some other
    // reason does not pass.
    struct Bad { const char* name; std::string bytes; const char* says; };
    // The last segment record lands beyond the 16 MB image (the first
    // record at address 0 makes the bank offsets 64 KB wide).
    const std::string outOfRange = Record(1, 0, 0, {0xAA}) + Record(2, 0, 2, {0xFF, 0xFF}) +
                                   Record(16, 0xFFF0, 0, std::vector<int>(16, 0x55)) + ":00000001FF\r\n";
    // In BADSUM the bytes add up to 0x0E, which calls for checksum F2, not F0. In HIGH segment
    // 0x1000 stands for 0x10000, and with offset 0x4000 the four bytes begin at 0x14000, the first
    // address past the limit.
    const Bad bads[] = {
        {"JUNK.BIN", junk, "not a good Intel HEX file"},
        {"TEXT.TXT", "just some text\r\nand more\r\n", "no Intel HEX data records"},
        {"BADSUM.HEX", ":0400000001020304F0\r\n:00000001FF\r\n", "bad checksum"},
        {"CUT.HEX", Record(4, 0, 0, {9, 9, 9, 9}), "no end record"},
        {"RANGE.HEX", outOfRange, "lie above address 0x013FFF"},
        {"HIGH.HEX", Record(1, 0, 0, {1}) + Record(2, 0, 2, {0x10, 0x00}) + Record(4, 0x4000, 0, {1, 2, 3, 4}) + ":00000001FF\r\n", "4 of its data bytes lie above"},
    };
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.name);
        const QString f = dir.filePath(b.name);
        ASSERT_TRUE(Write(f, b.bytes));
        for (RecoveryImage w : {O, C, L, T}) {
            QString e;
            EXPECT_FALSE(d.Load(w, f, &e));
            EXPECT_TRUE(e.contains(b.says)) << e.toStdString();
            EXPECT_EQ(d.Byte(w, 3), 4) << "unchanged";
            EXPECT_EQ(d.LoadedFile(w), good);
        }
    }
    // A download image (original only): its head announces far more bytes
    // than it holds.
    const QString fx = dir.filePath("HUGE.fx");
    // The head is two three-byte numbers, low byte first: the load offset 0x10 and the length
    // 0xFFFFFF, that is 16777215. The braces keep the zero bytes, at which a plain string literal
    // would end.
    std::string head = {char(0x10), 0, 0, char(0xFF), char(0xFF), char(0xFF)};
    ASSERT_TRUE(Write(fx, head + std::string(100, char(0x33))));
    QString e;
    EXPECT_FALSE(d.Load(O, fx, &e));
    EXPECT_TRUE(e.contains("holds 100 of the 16777215 bytes")) << e.toStdString();
    EXPECT_EQ(d.Byte(O, 3), 4);
    // For the other images a .FX name is Intel HEX like any other.
    EXPECT_FALSE(d.Load(C, fx, &e));
    EXPECT_EQ(d.Byte(C, 3), 4);
    // A good one loads from its offset.
    const QString okfx = dir.filePath("OK.FX");
    // Same offset, but now the length 4 agrees with the four bytes that follow.
    head = {char(0x10), 0, 0, char(4), 0, 0};
    ASSERT_TRUE(Write(okfx, head + std::string("\x41\x42\x43\x44", 4)));
    ASSERT_TRUE(d.Load(O, okfx, &e)) << e.toStdString();
    EXPECT_EQ(d.Byte(O, 0x10), 0x41);
    EXPECT_EQ(d.Byte(O, 0x14), 0xFF) << "end mark";
    // Byte 3 was 4 from the earlier file. It is 0 now, so a successful load replaces the whole
    // image and does not lay the new bytes over the old ones.
    EXPECT_EQ(d.Byte(O, 3), 0);
}

// A name that is no plain file is said to be what it is, for every image,
// and loads nothing; a named pipe is not opened (it would wait for good).
TEST(RecoveryDocument, AFolderOrAPipeIsSaidToBeWhatItIs)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("GOOD.HEX");
    ASSERT_TRUE(Write(good, Record(4, 0, 0, {1, 2, 3, 4}) + ":00000001FF\r\n"));
    const QString folder = dir.filePath("FOLDER.HEX");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = dir.filePath("PIPE.FX");
    // Only the name is created and nothing writes to the pipe, so a plain blocking open for
    // reading would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case { QString file; const char* says; };
    const Case cases[] = {
        {folder, "cannot be read: it is a folder, not a plain file."},
        {fifo, "cannot be read: it is a named pipe (FIFO), not a plain file."},
        {dir.filePath("MISSING.HEX"), "does not exist."},
    };
    RecoveryDocument d;
    for (RecoveryImage w : {O, C, L, T}) {
        QString e;
        ASSERT_TRUE(d.Load(w, good, &e)) << e.toStdString();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file.toStdString());
            EXPECT_FALSE(d.Load(w, c.file, &e));
            // The whole message is compared, not a part of it: the path as given, a space, then
            // the reason.
            EXPECT_EQ(e, c.file + QStringLiteral(" ") + QString::fromLatin1(c.says));
            EXPECT_EQ(d.Byte(w, 3), 4) << "unchanged";
            EXPECT_EQ(d.LoadedFile(w), good);
        }
    }
}

TEST(RecoveryDocument, SavesRoundTripAndNeverOverTheSources)
{
    QTemporaryDir dir;
    RecoveryDocument d;
    const QString orig = dir.filePath("ORIG.HEX");
    ASSERT_TRUE(Write(orig, Record(2, 0, 0, {7, 8}) + ":00000001FF\r\n"));
    QString e;
    ASSERT_TRUE(d.Load(O, orig, &e));
    // One file serves as both sources, so its path is protected on two counts.
    ASSERT_TRUE(d.Load(C, orig, &e));
    for (int32_t p = 0; p <= RecoveryDocument::kWindowEnd; p += 97)
        Set(d, T, p, uint8_t(p * 7 + 1));
    // Steps of 97 need not land on the last position, so the end of the saved window gets its own
    // value. It comes after the loop so that the pattern cannot overwrite it.
    Set(d, T, RecoveryDocument::kWindowEnd, 0xEE);
    // A copy of the first bytes of the original image, to show at the end that saving the target
    // did not touch the source in memory.
    const QByteArray before = QByteArray(reinterpret_cast<const char*>(d.Image(O).Buffer.data()), 64);
    EXPECT_FALSE(d.Save(T, orig, &e));
    EXPECT_TRUE(e.contains("never written over"));
    // The path now contains "./", so comparing the names as text would miss that it is the loaded
    // file.
    EXPECT_FALSE(d.Save(T, QDir(dir.path()).filePath("./ORIG.HEX"), &e)) << "the same file by another name";
    // A refusal that came after the file had been opened for writing would already have emptied
    // it, so the bytes on disk are checked as well.
    EXPECT_EQ(testsupport::ReadFileBytes(orig.toStdString()), Record(2, 0, 0, {7, 8}) + ":00000001FF\r\n");
    // The name is new here, so this refusal is about the image: the original cannot be saved under
    // any name tried.
    EXPECT_FALSE(d.Save(O, dir.filePath("O2.HEX"), &e));

    const QString out = dir.filePath("TARGET.HEX");
    ASSERT_TRUE(d.Save(T, out, &e)) << e.toStdString();
    // A fresh document, so that the bytes compared below can only have come from the saved file.
    RecoveryDocument back;
    ASSERT_TRUE(back.Load(T, out, &e)) << e.toStdString();
    // kWindowEnd is the last position compared, itself included. The assertion stops at the first
    // difference instead of reporting thousands.
    for (int32_t p = 0; p <= RecoveryDocument::kWindowEnd; ++p)
        ASSERT_EQ(back.Byte(T, p), d.Byte(T, p)) << p;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d.Image(O).Buffer.data()), 64), before);
}
