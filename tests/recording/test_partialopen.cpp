// A download image that did not arrive whole (its file ends before the
// bytes its head announces), opened with the status note its download kept
// beside it: the readings it holds are the whole download's first ones,
// value for value on every channel, whatever byte the transfer stopped at.
#include "recording/DFileVKT.h"
#include "recording/DownloadStatusNote.h"
#include "recording/RawImageOpening.h"
#include "recording/XModemArray.h"
#include "tools/imagebuilder/MemoryImageBuilder.h"

#include "test_decoder_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The status a download reads of a gauge recording pressure, a
// temperature channel and a turbine count.
std::unique_ptr<DFileVKT> StatusRead(int readings)
{
    auto s = std::make_unique<DFileVKT>();
    CopyText(s->SerialNumber, "4321");
    CopyText(s->WellName, "NORTH 7");
    s->SampleRate = 6000;
    s->BatteryVoltage = 3.55f;
    s->RecordCount = readings;
    s->ChannelCount = 3;
    s->ColumnCount = 3;
    s->Records->Resize(3, readings);
    DColVKT& p = *s->Column(0);
    p.Kind = KindPressure;
    CopyText(p.Name, "PRESSURE");
    CopyText(p.Units, "PSIA");
    DColVKT& t = *s->Column(1);
    t.Kind = KindTemperature;
    CopyText(t.Name, "CHNL 1");
    CopyText(t.Units, "DEG F");
    t.RangeMin = -40.0;
    t.RangeSpan = 440.0;
    DColVKT& f = *s->Column(2);
    f.Kind = KindTurbineFlow;
    CopyText(f.Name, "TURBINE");
    f.Factor = 0.125;
    return s;
}

std::vector<uint8_t> Recording(int readings)
{
    MemoryImageBuilder b;
    StartRecordFields f;
    f.Year = 2025;
    f.Month = 3;
    f.Day = 14;
    f.Hour = 9;
    f.Channels = 0x01 | 0x02 | 0x10;
    f.IntervalHundredths = 6000;
    f.FirstValue = 1000.0;
    EXPECT_TRUE(b.StartRecord(f));
    for (int i = 0; i < readings; ++i) {
        ReadingFields r;
        // Differences of one, two and three bytes on every channel.
        r.Channel0 = 1000.0 + (i % 7) * (i % 3 == 0 ? 0.25 : 40.0);
        r.Raw[1] = 2000 + (i % 5) * (i % 2 ? 1 : 90);
        r.Raw[4] = int64_t(i) * (i % 4 ? 3 : 700);
        EXPECT_TRUE(b.Reading(r));
    }
    b.Erased();
    return b.FXFile(6);
}

void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes, size_t count)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(count));
}

struct Folder {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("kestrom_partialopen_" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(dir); }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

void ExpectFirstReadingsOf(const DFileVKT& whole, const std::string& partName, int rev, int& last)
{
    RawImageOpening opening(partName);
    opening.Wait();
    ASSERT_EQ(opening.Result().Result, RawImageOpen::Opened) << opening.Result().Error;
    EXPECT_TRUE(opening.FromNote());
    EXPECT_EQ(opening.NoteRead().RevLevel, rev);
    std::unique_ptr<DFileVKT> part = opening.TakeDocument();
    ASSERT_NE(part, nullptr);
    const int n = part->RecordCount;
    // Each byte more gives the readings it completes, no fewer.
    EXPECT_GE(n, last);
    last = n;
    ASSERT_LE(n, whole.RecordCount);
    ASSERT_EQ(part->ColumnCount, whole.ColumnCount);
    EXPECT_EQ(TextOf(part->SerialNumber), "4321");
    EXPECT_EQ(part->BatteryVoltage, 3.55f);
    for (int c = 0; c < whole.ColumnCount; ++c) {
        const DColVKT& a = *whole.Column(c);
        const DColVKT& b = *part->Column(c);
        EXPECT_EQ(b.Kind, a.Kind) << c;
        EXPECT_EQ(TextOf(b.Name), TextOf(a.Name)) << c;
        EXPECT_EQ(b.RangeMin, a.RangeMin) << c;
        EXPECT_EQ(b.RangeSpan, a.RangeSpan) << c;
        EXPECT_EQ(b.Factor, a.Factor) << c;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(b.Values[size_t(i)], a.Values[size_t(i)]) << "column " << c << ", reading " << i + 1;
    }
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(part->Records->Times[size_t(i)], whole.Records->Times[size_t(i)]) << i;
        ASSERT_EQ(part->Records->Dates[size_t(i)], whole.Records->Dates[size_t(i)]) << i;
    }
}

}  // namespace

TEST(PartialDownload, HoldsTheWholeDownloadsFirstReadingsWhereverItStopped)
{
    constexpr int kReadings = 120;
    constexpr int kRev = 7;
    const std::vector<uint8_t> fx = Recording(kReadings);
    Folder folder;

    // The whole download, decoded as the download decodes it: into its
    // status read, with the gauge's rev level.
    const std::string wholeName = folder / "WHOLE.FX";
    WriteBytes(wholeName, fx, fx.size());
    std::unique_ptr<DFileVKT> whole = StatusRead(kReadings);
    {
        decodertest::Host host;
        host.rev = kRev;
        XModemArray image(0x20000);
        image.Decoder = &host;
        ASSERT_TRUE(image.LoadImageFile(wholeName));
        ASSERT_TRUE(image.DecodeReadings(whole.get(), true));
        ASSERT_EQ(whole->RecordCount, kReadings);
        whole->UpdateMinMax();
        whole->RebaseTimes();
    }
    const std::string note = statusnote::Text(*StatusRead(kReadings), kRev);

    // The transfer stopped at every byte of the readings.
    const std::string partName = folder / "QUELDII-PARTIAL.FX";
    {
        std::ofstream(statusnote::NameFor(partName), std::ios::binary) << note;
    }
    int last = 0;
    for (size_t cut = 6 + 22; cut <= fx.size(); ++cut) {
        SCOPED_TRACE("the first " + std::to_string(cut) + " of " + std::to_string(fx.size()) + " bytes");
        WriteBytes(partName, fx, cut);
        ExpectFirstReadingsOf(*whole, partName, kRev, last);
        if (HasFailure())
            break;
    }
    EXPECT_EQ(last, kReadings);

    // The same memory as Intel HEX (the ASCII transfer's), cut after
    // every line before its end record.
    XModemArray memory(int32_t(fx.size() - 6));
    std::copy(fx.begin() + 6, fx.end(), memory.Buffer.WriteAt(0, fx.size() - 6));
    const std::vector<std::string> lines = memory.HexLines(false);
    ASSERT_GT(lines.size(), 4u);
    const std::string hexName = folder / "QUELDII-PARTIAL.FR";
    {
        std::ofstream(statusnote::NameFor(hexName), std::ios::binary) << note;
    }
    last = 0;
    for (size_t kept = 1; kept + 1 < lines.size(); ++kept) {
        SCOPED_TRACE("the first " + std::to_string(kept) + " of " + std::to_string(lines.size()) + " lines");
        {
            std::ofstream out(hexName, std::ios::binary | std::ios::trunc);
            for (size_t l = 0; l < kept; ++l)
                out << lines[l] << "\r\n";
        }
        ExpectFirstReadingsOf(*whole, hexName, kRev, last);
        if (HasFailure())
            break;
    }
    EXPECT_GT(last, 0);
}

// A note written before it named the rev level still gives the names,
// kinds and ranges, and says the rev level is not known; a text that is no
// note gives nothing and leaves the document as it was.
TEST(PartialDownload, ANoteWithoutTheRevLevelSaysItIsNotKnown)
{
    const std::unique_ptr<DFileVKT> status = StatusRead(10);
    const std::string withRev = statusnote::Text(*status, 9);
    const std::string without = statusnote::Text(*status, -1);
    EXPECT_EQ(without.find("RevLevel="), std::string::npos);
    for (const auto& [text, rev] : {std::pair{withRev, 9}, std::pair{without, -1}}) {
        DFileVKT doc;
        statusnote::Note n;
        ASSERT_TRUE(statusnote::Prepare(text, doc, &n));
        EXPECT_EQ(n.RevLevel, rev);
        ASSERT_EQ(doc.ColumnCount, 3);
        EXPECT_EQ(doc.Column(1)->Kind, KindTemperature);
        EXPECT_EQ(doc.Column(1)->RangeSpan, 440.0);
        EXPECT_EQ(TextOf(doc.Column(1)->Units), "DEG F");
        EXPECT_EQ(doc.Column(2)->Factor, 0.125);
    }
    DFileVKT doc;
    EXPECT_FALSE(statusnote::Prepare("SerialNumber=1\n", doc));
    EXPECT_EQ(doc.ColumnCount, 1);
    EXPECT_EQ(TextOf(doc.SerialNumber), "");
}
