// The VKT file: layout, round trip, refused and damaged files.
#include "recording/DFileDAT.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/HexArray.h"
#include "recording/VKTDate.h"
#include "recording/VKTFile.h"
#include "recording/XModemArray.h"
#include "DataFileSupport.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

using namespace testsupport;

namespace {

// Base document for most of the tests below. The fields mostly hold values that differ from one
// another, so a field written to or read from the wrong place shows up. Times are hundredths of a
// second from the start: 23:59:00 is 8634000, and adding 12000 gives 8646000, which is 6000 past
// midnight, or 00:01:00.
std::unique_ptr<DFileVKT> ThreeRecordDoc() {
    // Start 23:59:00; the third record (120 s) lies after midnight.
    std::unique_ptr<DFileVKT> f(MakeDoc({0, 3000, 12000}, {{1000.5, 1001.25, 999.0}, {75.5, 76.0, 77.25}},
                                        155942, (23 * 3600 + 59 * 60) * 100));
    CopyText(f->WellName, "WELL 7");
    CopyText(f->Company, "ACME OIL");
    CopyText(f->Location, "FIELD 3");
    CopyText(f->ExtraText, "extra");
    CopyText(f->SerialNumber, "12345");
    f->ClockTime = 4321;
    f->ClockDate = 155943;
    f->SampleWindow = 2500;
    f->SampleRate = 3000;
    f->BatteryVoltage = 3.55f;
    f->BackupBattery = 2.9f;
    f->BackupVoltage = 2.8f;
    f->MemoryFree = 87.5f;
    f->OvlValue = 1.25f;
    f->StatusByte = 0x60;
    f->MaxIntervalCount = 7;
    f->ChannelCount = 2;
    f->Reserved1 = 11;
    f->Reserved2 = 12;
    f->Records->RemovedCount = 4;
    // An entry that differs from its own index shows that the map is really stored; entry 18, left
    // alone, still holds 18 in the layout test.
    f->Records->ColumnMap[5] = 42;
    // Cleared last, so that a successful write can be seen setting it to 1 and a failed one
    // leaving it at 0.
    f->Saved = 0;
    return f;
}

// The offsets are written out as plain numbers, so a change of layout fails here even if reader
// and writer change together. The signature takes bytes 0 to 24, the head 25 to 249 and the block
// 250 to 489; then come the record numbers, the times and the columns one after another.
TEST(VKTFile, WritesTheDocumentedLayout) {
    TempDir dir;
    CapturePrompts prompts;
    auto f = ThreeRecordDoc();
    const std::string name = dir.File("WELL7.VKT");
    ASSERT_TRUE(f->WriteFile(name));
    EXPECT_EQ(f->Saved, 1);
    const std::string b = ReadBytes(name);
    ASSERT_EQ(b.size(), 538u);  // 490 + 4*3 + 4*3 + 2*4*3
    EXPECT_EQ(b.substr(0, 25), std::string("KOVR32 v1.0 DATA FILE   \x1a"));
    // Offsets are given as section start plus position within the section. The column map starts
    // 88 bytes into the block and its last entry, 18, lies at 88 + 72 = 160, right before the
    // reference words at 164.
    struct { size_t off; int32_t value; } ints[] = {
        {25 + 0, f->StartTime}, {25 + 4, 155942}, {25 + 8, f->EndTime}, {25 + 12, f->EndDate},
        {25 + 16, 4321}, {25 + 20, 155943}, {25 + 24, 3}, {25 + 28, 2500}, {25 + 32, 3000},
        {25 + 36, 11}, {25 + 40, 12}, {25 + 64, 0x60}, {25 + 68, 7},
        {250 + 0, 2}, {250 + 4, 3}, {250 + 8, 4},          // block counts as they stand
        {250 + 88 + 4 * 5, 42}, {250 + 88 + 4 * 18, 18},   // column map
        {490, 1}, {494, 2}, {498, 3},                      // record numbers
        {502, 0}, {506, 3000}, {510, 12000},               // times
    };
    for (const auto& c : ints) EXPECT_EQ(I32At(b, c.off), c.value) << "offset " << c.off;
    struct { size_t off; float value; } floats[] = {
        {25 + 44, 3.55f}, {25 + 48, 2.9f}, {25 + 52, 2.8f}, {25 + 56, 87.5f}, {25 + 60, 1.25f},
        {514, 1000.5f}, {518, 1001.25f}, {522, 999.0f}, {526, 75.5f}, {530, 76.0f}, {534, 77.25f},
    };
    for (const auto& c : floats) EXPECT_FLOAT_EQ(F32At(b, c.off), c.value) << "offset " << c.off;
    // The two counts are single bytes, unlike the four-byte record count, and char may be signed,
    // hence the cast.
    EXPECT_EQ(uint8_t(b[25 + 72]), 2);  // channel count
    EXPECT_EQ(uint8_t(b[25 + 73]), 2);  // column count
    // The explicit length keeps the closing NUL in the expected string, so the terminator is
    // compared as well; from the literal alone the string would end before it.
    EXPECT_EQ(b.substr(25 + 74, 6), std::string("12345\0", 6));
    EXPECT_EQ(b.substr(25 + 80, 7), std::string("WELL 7\0", 7));
    EXPECT_EQ(b.substr(25 + 105, 9), std::string("ACME OIL\0", 9));
    EXPECT_EQ(b.substr(25 + 145, 8), std::string("FIELD 3\0", 8));
    EXPECT_EQ(b.substr(25 + 185, 6), std::string("extra\0", 6));
    // The reserved and reference words are zero.
    EXPECT_EQ(b.substr(250 + 12, 76), std::string(76, '\0'));
    // 76 bytes from 164 reach 240, the end of the block, so the first record number follows
    // directly at 490.
    EXPECT_EQ(b.substr(250 + 164, 76), std::string(76, '\0'));
    EXPECT_TRUE(prompts.shown.empty());
}

// Reads into a fresh document, so whatever matches must have come from the file or been worked out
// from it.
TEST(VKTFile, RoundTripRestoresHeadReadingsAndDerivesDates) {
    TempDir dir;
    CapturePrompts prompts;
    auto f = ThreeRecordDoc();
    const std::string name = dir.File("A.VKT");
    ASSERT_TRUE(f->WriteFile(name));
    DFileVKT g;
    ASSERT_TRUE(g.ReadFile(name));
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(g.StartTime, f->StartTime);
    EXPECT_EQ(g.StartDate, f->StartDate);
    EXPECT_EQ(g.EndTime, f->EndTime);
    EXPECT_EQ(g.EndDate, f->EndDate);
    EXPECT_EQ(g.ClockTime, 4321);
    EXPECT_EQ(g.ClockDate, 155943);
    EXPECT_EQ(g.RecordCount, 3);
    EXPECT_EQ(g.SampleWindow, 2500);
    EXPECT_EQ(g.SampleRate, 3000);
    EXPECT_EQ(g.Reserved1, 11);
    EXPECT_FLOAT_EQ(g.BatteryVoltage, 3.55f);
    EXPECT_FLOAT_EQ(g.BackupBattery, 2.9f);
    EXPECT_FLOAT_EQ(g.BackupVoltage, 2.8f);
    EXPECT_FLOAT_EQ(g.MemoryFree, 87.5f);
    EXPECT_FLOAT_EQ(g.OvlValue, 1.25f);
    EXPECT_EQ(g.StatusByte, 0x60);
    EXPECT_EQ(g.MaxIntervalCount, 7);
    EXPECT_EQ(g.ChannelCount, 2);
    EXPECT_EQ(g.ColumnCount, 2);
    EXPECT_STREQ(g.WellName, "WELL 7");
    EXPECT_STREQ(g.Company, "ACME OIL");
    EXPECT_STREQ(g.Location, "FIELD 3");
    EXPECT_STREQ(g.ExtraText, "extra");
    EXPECT_STREQ(g.SerialNumber, "12345");
    // The new document takes its size from the record count in the head, not from any earlier
    // allocation.
    EXPECT_EQ(g.Records->Capacity, 3);
    EXPECT_EQ(g.Records->ColumnCount, 2);
    EXPECT_EQ(g.Records->RemovedCount, 4);
    EXPECT_EQ(g.Records->ColumnMap[5], 42);
    EXPECT_EQ(g.Records->RecordNumbers, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(g.Records->Times, (std::vector<uint32_t>{0, 3000, 12000}));
    // Exact comparison works because these readings, such as 1001.25, fit into a float without
    // rounding.
    EXPECT_EQ(ColumnValues(g, 0), (std::vector<double>{1000.5, 1001.25, 999.0}));
    EXPECT_EQ(ColumnValues(g, 1), (std::vector<double>{75.5, 76.0, 77.25}));
    // 23:59:00, 23:59:30, and 00:01:00 of the next day.
    EXPECT_EQ(g.Records->TimesOfDay, (std::vector<int32_t>{86340, 86370, 60}));
    // Neither dates nor times of day are stored per record; the reader derives them from the start
    // and the record times, carrying into the next day at midnight.
    EXPECT_EQ(g.Records->Dates, (std::vector<int32_t>{155942, 155942, 155943}));
    // Column attributes are not part of the file.
    EXPECT_EQ(g.Column(0)->Kind, 0);
    EXPECT_STREQ(g.Column(0)->Name, "");
    EXPECT_EQ(g.Saved, 1);
}

TEST(VKTFile, ValuesKeepFloatPrecision) {
    TempDir dir;
    CapturePrompts prompts;
    std::unique_ptr<DFileVKT> f(MakeDoc({0, 1}, {{1.0 / 3.0, 12345.678901}}));
    ASSERT_TRUE(f->WriteFile(dir.File("p.vkt")));
    DFileVKT g;
    ASSERT_TRUE(g.ReadFile(dir.File("p.vkt")));
    // One third has no exact float, so the value read back is the rounded float widened again and
    // not the double that went in.
    EXPECT_EQ(g.Column(0)->Values[0], double(float(1.0 / 3.0)));
    EXPECT_EQ(g.Column(0)->Values[1], double(float(12345.678901)));
}

TEST(VKTFile, ReferenceWordsAndTextTailsAreIgnored) {
    TempDir dir;
    CapturePrompts prompts;
    auto f = ThreeRecordDoc();
    ASSERT_TRUE(f->WriteFile(dir.File("a.vkt")));
    std::string b = ReadBytes(dir.File("a.vkt"));
    // Fills the 76 reference bytes, 414 to 489, with junk that must have no effect on the load.
    for (size_t i = 250 + 164; i < 490; ++i) b[i] = char(0xA5);
    // Overwrites the column and record counts at 250 and 254 but stops short of the removed count
    // at 258. The sizes must still come out as 3 records and 2 columns, as the head says.
    for (size_t i = 250; i < 258; ++i) b[i] = char(0x7F);  // block counts: the head rules
    WriteBytes(dir.File("b.vkt"), b);
    DFileVKT g;
    ASSERT_TRUE(g.ReadFile(dir.File("b.vkt")));
    EXPECT_EQ(g.Records->Capacity, 3);
    EXPECT_EQ(g.Records->ColumnCount, 2);
    EXPECT_EQ(ColumnValues(g, 1), (std::vector<double>{75.5, 76.0, 77.25}));
}

// A file the reader must refuse, with the message it must show.
struct Refusal {
    const char* what;
    // Takes the good file's bytes by value, so a case may damage its copy freely without touching
    // the bytes the next case starts from.
    std::string (*make)(std::string good);
    // Only the start of the message is compared, so the rest of the wording may vary between
    // cases.
    const char* messageStart;
};

TEST(VKTFile, RefusedFilesLeaveTheDocumentUntouched) {
    // The cases go from a wrong signature through missing bytes to impossible counts. Erasing byte
    // 23 leaves two blanks and moves the 0x1A from 24 to 23. With two columns a record takes 16
    // bytes, so a count of 0x7FFFFFFF would need about 34 GB; it has to be refused against the
    // real size, in arithmetic wider than 32 bits.
    const Refusal cases[] = {
        {"two trailing blanks", [](std::string b) { b.erase(23, 1); return b; },
         "Error - not a VKT file.  Please retry."},
        {"no 0x1A", [](std::string b) { b[24] = ' '; return b; }, "Error - not a VKT file.  Please retry."},
        {"empty file", [](std::string) { return std::string(); }, "Error - not a VKT file.  Please retry."},
        {"another format", [](std::string) { return std::string("KOVR v2.0 DATA FILE     \x1a") + std::string(600, '\0'); },
         "Error - not a VKT file.  Please retry."},
        {"ends inside the head", [](std::string b) { return b.substr(0, 300); }, "Error - the VKT file"},
        {"one byte short", [](std::string b) { return b.substr(0, b.size() - 1); }, "Error - the VKT file"},
        {"sixteen columns", [](std::string b) { b[25 + 73] = 16; return b; }, "Error - the VKT file"},
        {"negative record count", [](std::string b) { PutU32(b, 25 + 24, uint32_t(-2)); return b; },
         "Error - the VKT file"},
        {"huge record count", [](std::string b) { PutU32(b, 25 + 24, 0x7FFFFFFF); return b; },
         "Error - the VKT file"},
    };
    TempDir dir;
    auto f = ThreeRecordDoc();
    {
        // The inner scope ends this capture before the loop starts its own.
        CapturePrompts quiet;
        ASSERT_TRUE(f->WriteFile(dir.File("good.vkt")));
    }
    const std::string good = ReadBytes(dir.File("good.vkt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case starts the list empty, so the counts of 1 and 2 below belong
        // to this case alone.
        CapturePrompts prompts;
        WriteBytes(dir.File("bad.vkt"), c.make(good));
        DFileVKT doc;
        // Marks an already open document; a reader that filled in the head before finding the
        // fault would overwrite the name or the 77.
        CopyText(doc.WellName, "OPEN DOC");
        doc.RecordCount = 77;
        EXPECT_FALSE(doc.ReadFile(dir.File("bad.vkt")));
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].caption, "Error");
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(prompts.shown[0].text.rfind(c.messageStart, 0), 0u) << prompts.shown[0].text;
        EXPECT_STREQ(doc.WellName, "OPEN DOC");
        EXPECT_EQ(doc.RecordCount, 77);
        EXPECT_EQ(doc.Records->Capacity, 0);
        // The same bytes in memory are refused with the same message.
        const std::string bytes = c.make(good);
        // The file's name is passed along with the bytes so that the text can be compared with
        // that of the file read, even where it mentions the name.
        EXPECT_FALSE(doc.ReadFromBytes(bytes.data(), bytes.size(), dir.File("bad.vkt")));
        ASSERT_EQ(prompts.shown.size(), 2u);
        EXPECT_EQ(prompts.shown[1].text, prompts.shown[0].text);
        EXPECT_STREQ(doc.WellName, "OPEN DOC");
        EXPECT_EQ(doc.Records->Capacity, 0);
    }
}

TEST(VKTFile, LongFilesRoundTripThroughThePiecesAndFromMemory) {
    // 100,000 records: each array runs over several read and write pieces.
    TempDir dir;
    CapturePrompts prompts;
    // Runs from a single record to arrays of 400000 bytes, so both a lone piece and a chain of
    // pieces are used.
    for (int records : {1, 32768, 100000}) {
        SCOPED_TRACE(records);
        std::unique_ptr<DFileVKT> f(LongDoc(records, 3));
        ASSERT_TRUE(f->WriteFile(dir.File("long.vkt")));
        const std::string bytes = ReadBytes(dir.File("long.vkt"));
        // A record takes 4 bytes for its number, 4 for its time and 4 for each of 3 columns, so
        // 100000 records give 490 + 2000000 bytes.
        ASSERT_EQ(bytes.size(), size_t(490 + records * (8 + 4 * 3)));
        DFileVKT fromFile;
        ASSERT_TRUE(fromFile.ReadFile(dir.File("long.vkt")));
        DFileVKT fromBytes;
        ASSERT_TRUE(fromBytes.ReadFromBytes(bytes.data(), bytes.size()));
        // Compares the two ways of reading with each other; the checks after it tie the file read
        // to the document that was written.
        ExpectSameDocument(fromFile, fromBytes);
        EXPECT_TRUE(fromFile.Records->Dates == f->Records->Dates);
        EXPECT_TRUE(fromFile.Records->TimesOfDay == f->Records->TimesOfDay);
        EXPECT_TRUE(fromFile.Records->RecordNumbers == f->Records->RecordNumbers);
        // Samples every 997th record; the expected value is rounded to float once, as the file
        // does.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < records; r += 997)
                ASSERT_EQ(fromFile.Column(c)->Values[r], double(float(f->Column(c)->Values[r]))) << c << " " << r;
        ASSERT_TRUE(fromFile.WriteFile(dir.File("again.vkt")));
        // The values read are already exact floats, so narrowing them again loses nothing and the
        // second file must equal the first byte for byte.
        EXPECT_TRUE(ReadBytes(dir.File("again.vkt")) == bytes);
    }
    EXPECT_TRUE(prompts.shown.empty());
}

TEST(VKTFile, MissingFileSaysWhy) {
    TempDir dir;
    CapturePrompts prompts;
    DFileVKT doc;
    EXPECT_FALSE(doc.ReadFile(dir.File("nothing.vkt")));
    ASSERT_EQ(prompts.shown.size(), 1u);
    // Looks for the system's own words for the failure, so the user learns the cause and not just
    // that the load failed.
    EXPECT_NE(prompts.Last().find("No such file"), std::string::npos) << prompts.Last();
    EXPECT_FALSE(doc.ReadFile(dir.Path()));  // a folder
    EXPECT_NE(prompts.Last().find("not a plain file"), std::string::npos) << prompts.Last();
}

// A named pipe or a folder under a data file's name is refused at once,
// saying what it is: a pipe is never opened in a way that waits for a
// writer (which would hang the program for good).
TEST(VKTFile, EveryReaderSaysWhatIsNotAFile) {
    TempDir dir;
    const std::string pipe = dir.File("pipe.any");
    // Nothing ever opens the other end of this pipe, so a reader that opened it in blocking mode
    // would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = dir.File("folder.any");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    struct Reader {
        const char* name;
        // Gives the readers one shape: it returns the reader's success and puts its message into
        // said. The three document readers report through prompts and the three image loaders
        // through LoadError.
        bool (*read)(const std::string& file, std::string& said);
    } readers[] = {
        {"VKT", [](const std::string& f, std::string& said) {
             CapturePrompts prompts;
             DFileVKT doc;
             const bool ok = doc.ReadFile(f);
             // The list is checked first, so a reader that showed nothing yields an empty text and
             // fails the search for the expected words.
             said = prompts.shown.empty() ? std::string() : prompts.Last();
             return ok;
         }},
        {"VN2", [](const std::string& f, std::string& said) {
             CapturePrompts prompts;
             DFileVKT doc;
             const bool ok = DFileVN2::ReadInto(doc, f);
             said = prompts.shown.empty() ? std::string() : prompts.Last();
             return ok;
         }},
        {"DAT", [](const std::string& f, std::string& said) {
             CapturePrompts prompts;
             DFileVKT doc;
             const bool ok = DFileDAT::ReadInto(doc, f);
             said = prompts.shown.empty() ? std::string() : prompts.Last();
             return ok;
         }},
        {"raw image", [](const std::string& f, std::string& said) {
             HexArray image(4096);
             const bool ok = image.LoadHexFile(f, true, 0);
             said = image.LoadError;
             return ok;
         }},
        {"download image", [](const std::string& f, std::string& said) {
             XModemArray image(4096);
             const bool ok = image.LoadImageFile(f);
             said = image.LoadError;
             return ok;
         }},
        {"memory bytes", [](const std::string& f, std::string& said) {
             XModemArray image(4096);
             const bool ok = image.LoadRawFile(f);
             said = image.LoadError;
             return ok;
         }},
    };
    const struct {
        // Refers to the strings pipe and folder above, which outlive the table.
        const std::string& file;
        const char* says;
    } inputs[] = {{pipe, "named pipe"}, {folder, "folder"}};
    for (const auto& r : readers) {
        for (const auto& in : inputs) {
            SCOPED_TRACE(std::string(r.name) + " " + in.file);
            std::string said;
            EXPECT_FALSE(r.read(in.file, said));
            EXPECT_NE(said.find(in.says), std::string::npos) << said;
            // Pipe and folder do exist, so a message claiming otherwise would send the user
            // looking for the wrong cause.
            EXPECT_EQ(said.find("does not exist"), std::string::npos) << said;
        }
        std::string said;
        EXPECT_FALSE(r.read(dir.File("missing.any"), said));
        // The wording for a missing file is left open here; the reader just must not fail
        // silently.
        EXPECT_FALSE(said.empty());
    }
}

TEST(VKTFile, UnterminatedTextsAreCutAtTheirField) {
    TempDir dir;
    CapturePrompts prompts;
    auto f = ThreeRecordDoc();
    ASSERT_TRUE(f->WriteFile(dir.File("a.vkt")));
    std::string b = ReadBytes(dir.File("a.vkt"));
    // Overwrites the five text fields, 6 + 25 + 40 + 40 + 40 = 151 bytes from 99 to 249,
    // terminators included, so no NUL is left to stop at before the block.
    for (size_t i = 25 + 74; i < 25 + 225; ++i) b[i] = 'X';
    WriteBytes(dir.File("a.vkt"), b);
    DFileVKT g;
    ASSERT_TRUE(g.ReadFile(dir.File("a.vkt")));
    // One place in each field is kept for the terminator: 6 bytes give 5 characters, 25 give 24
    // and 40 give 39.
    EXPECT_EQ(std::string(g.SerialNumber), "XXXXX");
    EXPECT_EQ(std::string(g.WellName), std::string(24, 'X'));
    EXPECT_EQ(std::string(g.ExtraText), std::string(39, 'X'));
}

TEST(VKTFile, FailedWriteReportsAndKeepsTheDocumentUnsaved) {
    TempDir dir;
    CapturePrompts prompts;
    auto f = ThreeRecordDoc();
    // The parent folders do not exist, so the file cannot be created; Saved must stay 0, or the
    // unsaved readings would pass for stored.
    EXPECT_FALSE(f->WriteFile(dir.File("no/such/folder/a.vkt")));
    EXPECT_EQ(f->Saved, 0);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].caption, "Error");
    EXPECT_NE(prompts.Last().find("No such file"), std::string::npos) << prompts.Last();
    // An empty name writes nothing and says nothing.
    EXPECT_FALSE(f->WriteFile(""));
    EXPECT_EQ(prompts.shown.size(), 1u);
    // A head that claims more readings than the block holds is not written.
    f->RecordCount = 4;
    EXPECT_FALSE(f->WriteFile(dir.File("b.vkt")));
    // The mismatch must be found before the file is created, otherwise a useless file would stay
    // behind.
    EXPECT_FALSE(FileExists(dir.File("b.vkt")));
    EXPECT_EQ(f->Saved, 0);
}

TEST(VKTFile, EmptyDocumentRoundTrips) {
    TempDir dir;
    CapturePrompts prompts;
    // No times and one column without values, so the file ends right after the block at 490 bytes,
    // yet the column count of 1 must survive.
    std::unique_ptr<DFileVKT> f(MakeDoc({}, {{}}));
    ASSERT_TRUE(f->WriteFile(dir.File("e.vkt")));
    EXPECT_EQ(ReadBytes(dir.File("e.vkt")).size(), 490u);
    DFileVKT g;
    ASSERT_TRUE(g.ReadFile(dir.File("e.vkt")));
    EXPECT_EQ(g.RecordCount, 0);
    EXPECT_EQ(g.Records->ColumnCount, 1);
}

}  // namespace

namespace {

// Float bit patterns of every kind: zeros of both signs, subnormals,
// normal values, the largest, infinities and NaNs (quiet and signalling,
// with payloads), then a spread of others.
std::vector<uint32_t> FloatPatterns(size_t n) {
    // The twelve special patterns come first, so a list of 12 or more holds them all; shorter ones
    // get just the beginning through the resize below.
    std::vector<uint32_t> v = {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x3F800000u, 0xC2F6E979u,
                               0x7F7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F800001u, 0xFFC12345u};
    // A xorshift generator with a fixed start gives the same patterns on every run. The start must
    // not be zero, since zero would only produce zeros.
    uint32_t x = 2463534242u;
    while (v.size() < n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v.push_back(x);
    }
    v.resize(n);
    return v;
}

// Comparing bits is needed because a NaN never equals itself and 0.0 == -0.0 holds, so == would
// reject right results and miss a lost sign.
uint64_t Bits(double d) {
    uint64_t u = 0;
    std::memcpy(&u, &d, 8);
    return u;
}

}  // namespace

// The widening of a file's values, plain and past the caches, gives the
// same doubles, bit for bit, at every length and alignment.
TEST(VKTFile, StreamedWideningGivesThePlainOnesValues) {
    const std::vector<uint32_t> patterns = FloatPatterns(300);
    std::string bytes(patterns.size() * 4, '\0');
    for (size_t i = 0; i < patterns.size(); ++i) vktio::StoreLE(&bytes[4 * i], patterns[i]);
    // A skew of 1 moves the target on by 8 bytes, so one of the two runs starts off a 16-byte
    // boundary.
    for (size_t skew : {0, 1}) {
        // The lengths include none at all, 4 with its neighbours, and 67, which leaves a rest
        // after groups of 4.
        for (size_t m : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(5), size_t(67), size_t(300)}) {
            // One element more than is written: with skew 0 the last keeps its -1, with skew 1 the
            // first. The comparison runs over that element too, so a stray write by one of the two
            // variants shows up.
            std::vector<double> plain(m + 1, -1.0), streamed(m + 1, -1.0);
            vktio::WidenF32(bytes.data(), plain.data() + skew, m, false);
            vktio::WidenF32(bytes.data(), streamed.data() + skew, m, true);
            for (size_t i = 0; i <= m; ++i) ASSERT_EQ(Bits(plain[i]), Bits(streamed[i])) << skew << " " << m << " " << i;
            for (size_t i = 0; i < m; ++i) {
                float f;
                std::memcpy(&f, &patterns[i], 4);
                // Ties the plain variant to the language's own float to double conversion, so the
                // two cannot agree on a wrong value.
                ASSERT_EQ(Bits(plain[i + skew]), Bits(double(f))) << i;
            }
        }
    }
}

// A file with more values in a column than the caches hold reads every
// value as its float, from the file and from memory; cut short, it is
// refused as the short file it is.
TEST(VKTFile, LargeColumnsReadEveryValueAsItsFloat) {
    TempDir dir;
    CapturePrompts prompts;
    // Taken from the reader's own threshold, so the columns stay longer than it even if that
    // constant changes.
    const int records = int(vktio::Input::kStreamFrom) + 4099;
    std::unique_ptr<DFileVKT> f(LongDoc(records, 2));
    ASSERT_TRUE(f->WriteFile(dir.File("big.vkt")));
    std::string bytes = ReadBytes(dir.File("big.vkt"));
    // Column 1's values replaced by floats of every kind.
    const size_t col1 = 490 + size_t(records) * 8 + size_t(records) * 4;
    const std::vector<uint32_t> patterns = FloatPatterns(size_t(records));
    for (int r = 0; r < records; ++r) vktio::StoreLE(&bytes[col1 + 4 * size_t(r)], patterns[size_t(r)]);
    {
        std::FILE* out = std::fopen(dir.File("big.vkt").c_str(), "wb");
        ASSERT_TRUE(out);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        // Closing writes out what stdio still buffers; without it the read below could find a
        // short file.
        std::fclose(out);
    }
    DFileVKT fromFile, fromBytes;
    ASSERT_TRUE(fromFile.ReadFile(dir.File("big.vkt")));
    ASSERT_TRUE(fromBytes.ReadFromBytes(bytes.data(), bytes.size()));
    for (const DFileVKT* d : {&fromFile, &fromBytes}) {
        for (int r = 0; r < records; ++r) {
            float v0 = 0, v1 = 0;
            // Column 0 still holds what the writer stored, so its expected values are taken from
            // the file's bytes, while column 1 is checked against the patterns.
            const uint32_t u0 = vktio::LoadU32(&bytes[490 + size_t(records) * 8 + 4 * size_t(r)]);
            std::memcpy(&v0, &u0, 4);
            std::memcpy(&v1, &patterns[size_t(r)], 4);
            ASSERT_EQ(Bits(d->Column(0)->Values[size_t(r)]), Bits(double(v0))) << r;
            ASSERT_EQ(Bits(d->Column(1)->Values[size_t(r)]), Bits(double(v1))) << r;
        }
    }
    EXPECT_TRUE(prompts.shown.empty());

    // Cut inside the last column: refused, and what was read is unchanged.
    const std::string cut = bytes.substr(0, bytes.size() - 4 * 1000);
    EXPECT_FALSE(fromBytes.ReadFromBytes(cut.data(), cut.size()));
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_NE(prompts.Last().find("truncated"), std::string::npos) << prompts.Last();
    // fromBytes was already filled by the good read, so a refused load must not have replaced its
    // record count.
    EXPECT_EQ(fromBytes.RecordCount, records);
}

// A file read in pieces hands every item over as the file holds it, from
// wherever in the file the pieces start (each lands in the buffer at the
// offset within a page it has in the file) and
// whatever the size of an item, one larger than the buffer too; reading
// past the end is refused.
TEST(VKTFile, PiecesOfAFileAreItsBytesFromAnyOffset) {
    TempDir dir;
    std::string bytes(300000, '\0');
    // The i / 251 term breaks the 256-byte period that i * 131 alone would have: byte 0 is 0, but
    // byte 256 is 1. A piece taken from the wrong place therefore does not look right by chance.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + i / 251) & 0xFF);
    WriteBytes(dir.File("pieces.bin"), bytes);
    struct Case {
        size_t skip;
        size_t itemSize;
    } cases[] = {{0, 4}, {1, 4}, {31, 8}, {32, 4}, {33, 1}, {63, 61}, {490, 4}, {4095, 8}, {4097, 4}, {7, 70001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.skip) + " + items of " + std::to_string(c.itemSize));
        vktio::Input in;
        std::string why;
        ASSERT_TRUE(in.Open(dir.File("pieces.bin"), why)) << why;
        std::string head(c.skip, '\0');
        // Moves the file position to skip; with a skip of 0 this also shows that reading nothing
        // succeeds.
        ASSERT_TRUE(in.Read(head.data(), head.size()));
        // Rounds down, so bytes too few for another item stay unread and are left out of the
        // comparison as well.
        const size_t count = (bytes.size() - c.skip) / c.itemSize;
        std::string got;
        size_t next = 0;
        ASSERT_TRUE(in.Pieces(count, c.itemSize, [&](const char* b, size_t first, size_t m) {
            // first must carry on exactly where the last piece ended, which rules out gaps,
            // repeats and pieces out of order.
            EXPECT_EQ(first, next);
            next = first + m;
            got.append(b, m * c.itemSize);
            return true;
        }));
        EXPECT_EQ(next, count);
        // Comparing inside EXPECT_TRUE keeps a failure from printing some 300000 bytes.
        EXPECT_TRUE(got == bytes.substr(c.skip, count * c.itemSize));
        // One item longer than the whole file can never be filled, so the call must return false.
        EXPECT_FALSE(in.Pieces(1, c.itemSize + bytes.size(), [](const char*, size_t, size_t) { return true; }));
    }
    // An item larger than the buffer after smaller ones: the buffer grows
    // to hold it.
    vktio::Input in;
    std::string why;
    ASSERT_TRUE(in.Open(dir.File("pieces.bin"), why)) << why;
    std::string got;
    // Each call goes on where the one before stopped, so 4 + 100000 + 4 bytes make up the first
    // 100008 of the file; the last small item shows that reading still works after the buffer has
    // grown.
    for (size_t itemSize : {size_t(4), size_t(100000), size_t(4)})
        ASSERT_TRUE(in.Pieces(1, itemSize, [&](const char* b, size_t, size_t m) {
            got.append(b, m * itemSize);
            return true;
        }));
    EXPECT_TRUE(got == bytes.substr(0, 100008));
}
