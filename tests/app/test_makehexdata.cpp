// Make Hex Data File: header records, block starts, delta bytes and the
// written Intel HEX file.
#include "app/MakeHexData.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "TestSupport.h"
#include "recording/DFileVKT.h"
#include "recording/DeltaCoding.h"
#include "recording/HexArray.h"
#include "recording/VKTDate.h"
#include "recording/XModemArray.h"

namespace {

// A one-column document; record i at start + i x interval seconds.
std::unique_ptr<DFileVKT> MakeDoc(int records, int startSecondOfDay, int interval,
                                  const std::function<double(int)>& value)
{
    auto d = std::make_unique<DFileVKT>();
    d->RecordCount = records;
    // SampleRate and Times both count hundredths of a second, so an interval of 60 seconds gives
    // 6000 here and Times steps by 6000 a record.
    d->SampleRate = interval * 100;
    d->SampleWindow = 2500;
    // The arrays are sized before the loop, which writes them by index.
    EXPECT_TRUE(d->Records->Resize(1, records));
    const int32_t day0 = DMYToDate(15, 3, 2024);
    for (int i = 0; i < records; ++i) {
        // The seconds run on past midnight and are then split into date and time of day. Starting
        // at 86100 with a 60 second interval, record 5 has s = 86400, which becomes the next day
        // at 0.
        const int64_t s = startSecondOfDay + int64_t(i) * interval;
        d->Records->Dates[i] = day0 + static_cast<int32_t>(s / 86400);
        d->Records->TimesOfDay[i] = static_cast<int32_t>(s % 86400);
        d->Records->Times[i] = static_cast<uint32_t>(i) * interval * 100;
        d->Records->RecordNumbers[i] = i + 1;
        d->Column(0)->Values[i] = value(i);
    }
    return d;
}

// Reads four bytes, most significant first, as an IEEE float whatever the byte order of the
// machine: 43 7A 00 00 gives 250.0. Each byte is widened to unsigned before its shift, because
// 0x80 or more shifted by 24 would not fit an int, and memcpy moves the bits without an aliasing
// problem.
float FloatBE(const uint8_t* p)
{
    const uint32_t bits = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(MakeHexData, HeaderRecordBytes)
{
    // Record 0 is at 13:45:07 and record 1 is 3723 seconds later, at 14:47:10.
    auto doc = MakeDoc(2, 13 * 3600 + 45 * 60 + 7, 3723, [](int i) { return i ? -12.345 : 1234.56; });
    const HexHeaderRecord h = BuildHexHeaderRecord(*doc, 0);
    // Pairs of byte offset and expected value. Date and time are in BCD, so 15 March 2024 reads 24
    // 03 15 in hex. Byte 0 holds the count of the 23 bytes after it. Offsets 11 to 14 and 19 to 22
    // are left out because they hold the floats compared below.
    const uint8_t fixed[][2] = {
        {0, 23},   {1, 0xFF}, {2, 0x24}, {3, 0x03}, {4, 0x15}, {5, 0x13}, {6, 0x45}, {7, 0x07},
        {8, 0x00}, {9, 0x1D}, {10, 0x01}, {15, 0x01}, {16, 0x02}, {17, 0x03}, {18, 0x00}, {23, 0x00},
    };
    for (const auto& f : fixed)
        EXPECT_EQ(h[f[0]], f[1]) << "byte " << int(f[0]);
    EXPECT_EQ(FloatBE(&h[11]), 250.0f);     // 2500 thousandths = 250 hundredths
    EXPECT_EQ(FloatBE(&h[19]), 123456.0f);  // 1234.56 -> 123456

    // The second record: one hour and two minutes later, value truncated
    // toward zero.
    const HexHeaderRecord h2 = BuildHexHeaderRecord(*doc, 1);
    // BCD again: 7 + 3 seconds must give 0x10, where plain binary would give 0x0A.
    EXPECT_EQ(h2[5], 0x14);
    EXPECT_EQ(h2[6], 0x47);
    EXPECT_EQ(h2[7], 0x10);
    EXPECT_EQ(FloatBE(&h2[19]), -1234.0f);  // (-12.345 + 0.001) x 100 = -1234.4
}

// Walks an image: three 0xFF then a header start a block, anything else is
// one delta. Returns the record index of every header and rebuilds the
// values in hundredths.
struct Walk {
    // Each entry is an index into hundredths, which has one value for each record.
    std::vector<int> headers;
    std::vector<int64_t> hundredths;
    bool ok = true;
};

Walk WalkImage(const XModemArray& img)
{
    Walk w;
    const uint8_t* b = img.Buffer.data();
    int32_t p = 0;
    const int32_t end = img.Cursor;
    // The length is tested first, so the three bytes are read only when they exist.
    if (end < 6 || b[0] != 0xFF || b[1] != 0xFF || b[2] != 0xFF) {
        w.ok = false;
        return w;
    }
    // Only the three leading 0xFF are skipped. The next three are the first block's mark, so its
    // header begins at offset 6.
    p = 3;
    int64_t value = 0;
    while (p < end) {
        // Tested before decoding, so three 0xFF where a delta could begin are taken as a block
        // start.
        if (p + 3 <= end && b[p] == 0xFF && b[p + 1] == 0xFF && b[p + 2] == 0xFF) {
            if (p + 3 + 23 > end || b[p + 3] != 0xFF) {
                w.ok = false;
                return w;
            }
            // Taken before the push, so the size is the index of the record this header carries.
            w.headers.push_back(static_cast<int>(w.hundredths.size()));
            // The image leaves out the header's count byte, so the float at offset 19 of the
            // header record is at 18 here. Setting value afresh means no sum of differences
            // carries over from the block before.
            value = static_cast<int64_t>(FloatBE(b + p + 3 + 18));
            w.hundredths.push_back(value);
            p += 3 + 23;
        } else {
            int32_t diff = 0;
            size_t used = 0;
            // The decoder sees only the bytes up to the cursor, and used says how far to move on
            // to the next item.
            if (!DecodeReadingDelta(b + p, size_t(end - p), diff, used)) {
                w.ok = false;
                return w;
            }
            value += diff;
            w.hundredths.push_back(value);
            p += static_cast<int32_t>(used);
        }
    }
    return w;
}

TEST(MakeHexData, BlocksStartAtTheListedRecordsAndAtMidnight)
{
    // In the second case midnight comes at record 300 / 60 = 5 and then every 86400 / 60 = 1440
    // records; the one after 4325 would be 5765, past the end. In the third case record 0 is
    // itself at midnight and still gets a single header.
    struct Case {
        int records, startSecond, interval;
        std::vector<int> headers;
    } cases[] = {
        // 9 s apart from 01:00: no midnight within 9000 records (22.5 h).
        {9000, 3600, 9, {0, 8022, 8041, 8047, 8048, 8059, 8741, 8757, 8758, 8762}},
        // Fewer than 8022 records: record 0 and the midnights only.
        {5000, 86400 - 300, 60, {0, 5, 5 + 1440, 5 + 2880, 5 + 4320}},
        {1, 0, 60, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        // Neighbouring readings differ by at most about 0.56, upwards and downwards, so the deltas
        // take both signs.
        auto doc = MakeDoc(c.records, c.startSecond, c.interval,
                           [](int i) { return 1000.0 + std::sin(i * 0.01) * 50.0 + (i % 7) * 0.01; });
        std::string error;
        auto img = BuildHexDataImage(*doc, &error);
        ASSERT_TRUE(img) << error;
        // Six 0xFF and then the first header's own 0xFF.
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(img->Buffer[k], 0xFF) << k;
        const Walk w = WalkImage(*img);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.headers, c.headers);
        ASSERT_EQ(w.hundredths.size(), size_t(c.records));
        for (int i = 0; i < c.records; ++i) {
            int64_t expected = 0;
            ASSERT_TRUE(ValueToHundredths(static_cast<float>(doc->Column(0)->Values[i]), expected));
            // One hundredth is allowed at every record, however many deltas lie since its header.
            // In the first case that is up to 8021 in a row, so a rounding error that added up
            // would fail here.
            ASSERT_NEAR(w.hundredths[i], expected, 1) << "record " << i;
        }
    }
}

TEST(MakeHexData, EqualValuesCodeAZeroDifference)
{
    auto doc = MakeDoc(3, 3600, 60, [](int) { return 500.25; });
    auto img = BuildHexDataImage(*doc);
    ASSERT_TRUE(img);
    const auto zero = EncodeReadingDelta(500.25f, 500.25f);
    ASSERT_EQ(zero[0], 1);
    // Three leading 0xFF, three for the mark, 23 of header and two deltas of one byte make 31. The
    // header fills offsets 6 to 28, which puts the deltas at 29 and 30.
    EXPECT_EQ(img->Cursor, 3 + 3 + 23 + 2);
    EXPECT_EQ(img->Buffer[29], zero[1]);
    EXPECT_EQ(img->Buffer[30], zero[1]);
}

TEST(MakeHexData, RefusesWhatItCannotWrite)
{
    DFileVKT empty;
    empty.Records->Resize(0, 0);
    std::string error;
    EXPECT_FALSE(BuildHexDataImage(empty, &error));
    EXPECT_FALSE(error.empty());
    // This document has a column but no records, unlike the one above, which has neither.
    auto noRecords = MakeDoc(0, 0, 60, [](int) { return 0.0; });
    EXPECT_FALSE(BuildHexDataImage(*noRecords, &error));
    EXPECT_FALSE(MakeHexDataFile(nullptr, &empty));
}

TEST(MakeHexData, WritesTheImageWhereThePersonChose)
{
    QStandardPaths::setTestModeEnabled(true);  // the documents folder of tests
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The records start at 23:50:00, 30 seconds apart, so midnight falls at record 600 / 30 = 20
    // and the written image holds a second header.
    auto doc = MakeDoc(2000, 86400 - 600, 30, [](int i) { return 2000.0 + i * 0.37; });
    QString suggested;
    const QString target = dir.filePath("out.hex");
    // Both hooks refer to locals of this test, so they are cleared at its end.
    SaveFileNameHook = [&](const QString&, const QString& s) {
        suggested = s;
        return target;
    };
    QStringList messages;
    SaveMessageHook = [&](const QString& t, const QString&) { messages << t; };
    ASSERT_TRUE(MakeHexDataFile(nullptr, doc.get()));
    EXPECT_TRUE(suggested.endsWith("/QUELD/TSTDMP.HEX")) << suggested.toStdString();
    EXPECT_TRUE(messages.isEmpty());

    // The file holds exactly the image's bytes.
    auto img = BuildHexDataImage(*doc);
    ASSERT_TRUE(img);
    HexArray back(kHexDataImageSize);
    back.SetAddressMask(0xFFFF);
    ASSERT_TRUE(back.LoadHexFile(target.toStdString(), true, 0)) << back.LoadError;
    for (int32_t i = 0; i < img->Cursor; ++i)
        ASSERT_EQ(back.Buffer[i], img->Buffer[i]) << i;
    // A second reader checks the file's format where that program is installed.
    if (testsupport::HaveProgram("srec_info")) {
        QProcess p;
        p.start("srec_info", {target, "-intel"});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // Cancelled: nothing is written.
    QFile::remove(target);
    // The file of the first run is removed above, so its absence afterwards shows that this call
    // wrote nothing. An empty name stands for a cancelled dialog.
    SaveFileNameHook = [](const QString&, const QString&) { return QString(); };
    EXPECT_FALSE(MakeHexDataFile(nullptr, doc.get()));
    EXPECT_FALSE(QFile::exists(target));

    // An unwritable place is reported.
    SaveFileNameHook = [&](const QString&, const QString&) { return dir.filePath("no/such/dir/x.hex"); };
    EXPECT_FALSE(MakeHexDataFile(nullptr, doc.get()));
    // The list was never cleared, so a count of one also shows that cancelling gave no message.
    EXPECT_EQ(messages.size(), 1);
    SaveFileNameHook = nullptr;
    SaveMessageHook = nullptr;
}

}  // namespace
