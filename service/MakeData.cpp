/*
 * Turns a loaded memory dump into a data file and puts it into the data window. MakeDataFile fills
 * the head and columns from memory variables found by name, MakeData adds the decoded readings,
 * and MakeDataFromDocument hands the result to the window; MakeDataFromDump loads the dump first
 * for a run without a window. A failure comes back as a null document with its reason in why,
 * which the service functions show as a message. Making the data also changes the dump's data
 * image: its decoder, first data index and tags.
 */
#include "service/MakeData.h"

#include "app/VarMaps.h"
#include "platform/FileNames.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "recording/DFileVKT.h"
#include "service/DumpDocument.h"

#include <QDir>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>

namespace makedata {

namespace {

// A dump's variables in one image; a variable the map lacks reads 0xFF.
class Vars {
public:
    // Both references are only borrowed: the dump and the image have to outlive this reader.
    Vars(DumpDocument& d, const HexArray& image) : m_d(d), m_image(image) {}
    int64_t Address(const std::string& name) const { return m_d.VarAddress(name); }
    int Byte(const std::string& name, int64_t offset = 0) const
    {
        const int64_t a = Address(name);
        // The sum is checked before it is narrowed to the 32-bit position that ReadByte gets.
        if (a < 0 || a + offset < 0 || a + offset > INT32_MAX)
            return 0xFF;
        return m_image.ReadByte(int32_t(a + offset)) & 0xFF;
    }
    uint64_t BigEndian(const std::string& name, int64_t offset, int n) const
    {
        // The first byte ends up highest: 3F 80 00 00 gives 0x3F800000, which Float returns as
        // 1.0. A missing variable gives four 0xFF bytes, which as a float are not a number.
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | uint64_t(Byte(name, offset + i));
        return v;
    }
    float Float(const std::string& name, int64_t offset = 0) const
    {
        const uint32_t bits = uint32_t(BigEndian(name, offset, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

private:
    DumpDocument& m_d;
    const HexArray& m_image;
};

int truncLow8(float f)
{
    // Converting such a float to an integer is undefined in C++, so it becomes 0 first. Otherwise
    // the fraction is cut and the low byte kept: 17.9 gives 17, 258.0 gives 2.
    if (!std::isfinite(f) || std::fabs(f) >= 2147483648.0f)
        return 0;
    return int(int32_t(f)) & 0xFF;
}

template <size_t N>
void setText(char (&field)[N], const std::string& text)
{
    // At most N - 1 characters are copied over the zeros, so a longer text is cut and the field
    // still ends in a zero.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

double entryNumber(const std::string& text)
{
    if (text.empty())
        return 0.0;
    // Text that is no finite number counts as 0, the same as an empty entry.
    bool ok = false;
    const double v = QString::fromStdString(text).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Tells the readings decoder the dump's own rev level.
class LevelDecoderHost : public DecoderHost {
public:
    explicit LevelDecoderHost(int level) : m_level(level) {}
    int RevLevel() const override { return m_level; }

private:
    int m_level;
};

}  // namespace

int64_t IntervalHundredths(const HexArray& image, int64_t at)
{
    auto bcd = [&](int64_t off) {
        const int64_t p = at + off;
        return p < 0 || p > INT32_MAX ? -1 : image.ReadBcd(int32_t(p));
    };
    const int h = bcd(1), s = bcd(2), m = bcd(3), hr = bcd(4);
    if (h < 0 || s < 0 || m < 0 || hr < 0)
        return -1;
    // For example, BCD 50, 30, 02, 01 at +1 to +4 is 50 + 3000 + 12000 + 360000 = 375050
    // hundredths, or 1:02:30.50.
    return int64_t(h) + 100 * int64_t(s) + 6000 * int64_t(m) + 360000 * int64_t(hr);
}

std::unique_ptr<DFileVKT> MakeDataFile(DumpDocument& dump, std::string& why)
{
    const int level = dump.RevLevel();
    // Level 5 finds its variables in the data image, levels 6 and 9 to 12 in the XRAM image. Other
    // levels are refused.
    const bool dataRoad = level == 5;
    const bool xramRoad = level == 6 || (level >= 9 && level <= 12);
    if (!dataRoad && !xramRoad) {
        why = "rev level " + std::to_string(level) + " has no memory variables to make data from";
        return nullptr;
    }
    // Without the map's variables every field would read 0xFF: a sample
    // rate of 0 and factors that are no numbers. Nothing is made then.
    const varmap::Map& map = dump.Map();
    if (map.File.empty() || map.MainVars.empty()) {
        why = "no variable map was read for " + (dump.Revision().Name.empty() ? std::string("the dump") : dump.Revision().Name);
        if (!map.Problems.empty())
            why += " (" + map.Problems.front() + ")";
        return nullptr;
    }
    // The names are collected before failing, so the message lists the required variables that are
    // missing together, not just the first.
    std::string missing;
    for (const char* name : {"Window", "Interval", "Chan0min", "Chan0max", "Ch0Offset", "Ch0Span", "Ch0Plate", "Ch0ID"})
        if (dump.VarAddress(name) < 0)
            missing += (missing.empty() ? "" : ", ") + std::string(name);
    if (!missing.empty()) {
        why = "the variable map " + map.File + " lacks " + missing;
        return nullptr;
    }
    XModemArray& data = dump.DataImage();
    const HexArray& image = dataRoad ? static_cast<const HexArray&>(data) : dump.Image(DumpDocument::XRAM);
    const Vars v(dump, image);
    auto entry = [&](char token) { return data.TextEntry(token, level); };

    auto doc = std::make_unique<DFileVKT>();
    // The byte is taken as signed: 0xFE is stored as -2.
    doc->StatusByte = int(int8_t(uint8_t(dataRoad ? (data.ReadByte(38) & 0xFF) : v.Byte("stack", 22))));
    const std::string well = entry('3');
    setText(doc->WellName, well.empty() ? std::string("No Wellname") : well);
    if (level > 10) {
        std::string sn;
        for (int i = 0; i < 4; ++i)
            sn += char(v.Byte("SN_RAM", i));
        setText(doc->SerialNumber, sn);
    } else {
        setText(doc->SerialNumber, "N/A");
    }
    doc->RecordCount = std::max(0, dump.ReadingCount());
    const float window = v.Float("Window");
    const double w = double(window) * 1000.0;
    // A window of 0.25 is stored as 250. A value that is not finite or does not fit 32 bits
    // becomes 0 instead of stopping the run.
    doc->SampleWindow = std::isfinite(w) && std::fabs(w) < 2147483647.0 ? int32_t(w) : 0;
    const int64_t at = v.Address("Interval");
    const int64_t interval = at < 0 ? -1 : IntervalHundredths(image, at);
    if (interval < 0 || interval > INT32_MAX) {
        why = "the sample interval is no BCD time";
        return nullptr;
    }
    doc->SampleRate = int32_t(interval);
    doc->MaxIntervalCount = 29;

    // Columns by the channel indicator of the last recording header.
    const int ch = data.RawHeader[8];
    // 0..3 the channels, 4 the turbine, -1 the wide slots of bits 5 to 7.
    std::vector<int> columns;
    // Bits 0 to 4 add one column, bits 5 and 7 two, bit 6 four. An indicator of 0x23 (bits 0, 1
    // and 5) gives the columns 0, 1, -1, -1.
    for (int b = 0; b < 8; ++b) {
        if (!((ch >> b) & 1))
            continue;
        const int n = b <= 4 ? 1 : b == 6 ? 4 : 2;
        for (int k = 0; k < n; ++k)
            columns.push_back(b <= 4 ? b : -1);
    }
    if (columns.empty()) {
        why = "the dump holds no recording header";
        return nullptr;
    }
    const int n = int(columns.size());
    if (n > MaxColumns) {
        why = "the recording header names too many columns";
        return nullptr;
    }
    // From level 6 on, channels 1 to 3 find their calibration block by
    // "AD_TABLE".
    const bool tableRead = level >= 6 && level <= 11 &&
                           std::any_of(columns.begin(), columns.end(), [](int c) { return c >= 1 && c <= 3; });
    // Level 12 needs no table, because there no calibration block is read for channels 1 to 3. The
    // check comes before the document is sized, as a missing table would read as slot 255.
    if (tableRead && dump.VarAddress("AD_TABLE") < 0) {
        why = "the variable map " + map.File + " lacks AD_TABLE";
        return nullptr;
    }
    doc->Records->Resize(n, doc->RecordCount);
    doc->ChannelCount = uint8_t(n);
    doc->ColumnCount = uint8_t(n);

    auto readBlock = [&](DColVKT& c, int slot) {
        // The calibration blocks lie 30 bytes apart, and the map names only the first: slot 2 is
        // read 60 bytes after the address of each Ch0 or Chan0 variable.
        const int64_t off = 30 * int64_t(slot);
        c.Min.Value = v.Float("Chan0min", off);
        c.Max.Value = v.Float("Chan0max", off);
        c.RangeMin = v.Float("Ch0Offset", off);
        c.RangeSpan = v.Float("Ch0Span", off);
        c.Factor = v.Float("Ch0Plate", off);
        c.Kind = truncLow8(v.Float("Ch0ID", off));
    };
    // Below level 6 the channel number is the slot itself; from there on the table has one byte
    // per channel, beginning with channel 1.
    auto slotOf = [&](int c) { return level < 6 ? c : v.Byte("AD_TABLE", c - 1); };
    // An empty result means that the column's units are left as they are.
    auto kindUnits = [&](int kind, int channel) -> std::string {
        switch (kind) {
        case 0: return "PSIG";
        case 1: return "DEG F";
        case 2: return "IN H2O";
        case 3: {
            if (channel == 1) {
                const std::string t = entry('8');
                return t.empty() ? std::string("VOLUME") : t;
            }
            return "VOLUME";
        }
        case 17: return channel == 3 ? "DEG F" : std::string();
        default: return {};
        }
    };
    for (int i = 0; i < n; ++i) {
        DColVKT* c = doc->Column(i);
        if (!c)
            continue;
        const int channel = columns[size_t(i)];
        // A wide slot (-1) matches none of the branches below and keeps the column as it was
        // created.
        if (channel == 0) {
            const std::string name = entry('0');
            setText(c->Name, name.empty() ? "WHP" : name);
            readBlock(*c, 0);
            // Only channel 0 has its limits scaled, a stored 1500 becoming 15; the offset, span
            // and factor stay as read.
            c->Min.Value *= 0.01f;
            c->Max.Value *= 0.01f;
            setText(c->Units, "PSIA");
        } else if (channel >= 1 && channel <= 3) {
            const char nameToken = channel == 3 ? '6' : char('0' + channel);
            const std::string name = entry(nameToken);
            setText(c->Name, name.empty() ? "CHNL " + std::to_string(channel) : name);
            // When no block is read, Kind keeps its initial value, and the units below follow from
            // that.
            const bool read = channel == 3 ? (level == 6 || (level >= 9 && level <= 11))
                                           : (level == 5 || level == 6 || (level >= 9 && level <= 11));
            if (read)
                readBlock(*c, slotOf(channel));
            const std::string units = kindUnits(c->Kind, channel);
            if (!units.empty())
                setText(c->Units, units);
            if (channel == 1 || channel == 2)
                c->LabelValue = entryNumber(entry(channel == 1 ? '4' : '5'));
        } else if (channel == 4) {
            setText(c->Name, "TURBINE");
            // The turbine has no block of its own here: plate and unit come from slot 0, which
            // channel 0 uses too.
            const float plate = v.Float("Ch0Plate");
            const int u = truncLow8(v.Float("Ch0ID"));
            setText(c->Units, TVKTModule::FlowUnitName(u).toStdString());
            const double f = TVKTModule::FlowUnitFactor(u);
            // A plate of 0 or one that is not finite would spoil the division, so the factor is
            // then 1. With a unit factor of 60 and a plate of 120 it is 0.5.
            c->Factor = plate != 0.0f && std::isfinite(plate) ? f / double(plate) : 1.0;
            c->Kind = 3;
        }
    }
    return doc;
}

std::unique_ptr<DFileVKT> MakeData(DumpDocument& dump, std::string& why)
{
    std::unique_ptr<DFileVKT> doc = MakeDataFile(dump, why);
    if (!doc)
        return nullptr;
    XModemArray& data = dump.DataImage();
    LevelDecoderHost host(dump.RevLevel());
    // The host lives on this stack frame, so the pointer is cleared again below before either
    // return.
    data.Decoder = &host;
    bool ok = true;
    // A dump without data skips the decoding and still succeeds, with a head and columns only.
    if (dump.DataEnd() > 0) {
        // Only the data the dump carried: the zero fill beyond holds no
        // readings.
        const DumpDocument::DataBound bound(dump);
        // The search runs first so that the map has the last word: the address of First_space
        // itself, not a value stored there, becomes the first index if it lies inside the image.
        data.FindFirstData();
        const int32_t first = dump.VarAddress("First_space");
        if (first >= 0 && first < data.Size)
            data.FirstDataIndex = first;
        ok = data.DecodeReadings(doc.get(), true);
    }
    data.Decoder = nullptr;
    if (!ok) {
        why = data.DecodeError.empty() ? std::string("the readings could not be decoded") : data.DecodeError;
        return nullptr;
    }
    // Re-tag for the viewer (the filling run leaves its own tags).
    dump.TagData();
    return doc;
}

}  // namespace makedata

namespace service {

std::vector<std::string> VarMapFolders()
{
    std::vector<std::string> folders;
    for (const QString& f : varmaps::Folders())
        folders.push_back(platform::FileNameBytes(f));
    return folders;
}

std::string DumpSplitFolder()
{
    // Without the module, or without a settings folder, the result is empty.
    const QString settings = VKTModule ? VKTModule->GetSettingsFolder() : QString();
    return settings.isEmpty() ? std::string() : platform::FileNameBytes(settings);
}

namespace {
bool failed(const QString& text)
{
    // Returns false so that a caller can report and leave in one statement.
    host::prompts().Message(text, QStringLiteral("Make Data"), host::Icon::Error);
    return false;
}
}  // namespace

bool MakeDataFromDocument(DumpDocument& dump, bool fromButton, bool save)
{
    host::DataWindow& dw = host::dataWindow();
    // Asked before anything is made; a refusal ends the run without a message.
    if (!dw.QuerySave())
        return false;
    std::string why;
    std::unique_ptr<DFileVKT> doc = makedata::MakeData(dump, why);
    if (!doc)
        return failed(QStringLiteral("No data could be made from the dump: %1.").arg(QString::fromStdString(why)));
    // The old data is replaced only once the new document is complete, so a failed make leaves the
    // window as it was. release() gives up ownership here.
    dw.ReplaceData(doc.release());
    dw.RecalcData();
    dw.SetSaved(false);
    // On this road save is not looked at, and the result is true whatever becomes of the Save As.
    if (fromButton) {
        if (VKTModule)
            VKTModule->SaveDownloadAs();
        host::mainWindow().UpdateMenus();
        dw.ShowData();
        return true;
    }
    // The name has to be set before SaveFile, which is given none.
    dw.MakeAutoFileName();
    if (save && !dw.SaveFile())
        return failed(QStringLiteral("The data made from the dump could not be saved."));
    return true;
}

bool MakeDataFromDump(const QString& dumpFile, bool save)
{
    DumpDocument dump;
    // The folders are set before the revision list and the load, since neither call is given them.
    dump.MapFolders = VarMapFolders();
    dump.SplitFolder = DumpSplitFolder();
    dump.FillRevisionList();
    std::string why;
    if (!dump.LoadDumpFile(platform::FileNameBytes(dumpFile), why))
        return failed(QStringLiteral("%1 could not be opened: %2.").arg(QDir::toNativeSeparators(dumpFile), QString::fromStdString(why)));
    // Nobody looks at an unattended run's warnings: a dump the gauge did
    // not finish makes no data.
    if (!dump.Problems().empty())
        return failed(QStringLiteral("%1 is incomplete: %2.").arg(QDir::toNativeSeparators(dumpFile), QString::fromStdString(dump.Problems().front())));
    if (!dump.SplitSaveError().empty())
        return failed(QStringLiteral("The memories of %1 could not be saved as their own files in %2: %3.")
                          .arg(QDir::toNativeSeparators(dumpFile),
                               QDir::toNativeSeparators(platform::FileNameOfBytes(dump.SplitFolder)),
                               QString::fromStdString(dump.SplitSaveError())));
    // Notes are shown but do not stop the run, unlike the problems above.
    for (const std::string& n : dump.Notes())
        host::prompts().Message(QString::fromStdString(n), QStringLiteral("Make Data"), host::Icon::Information);
    return MakeDataFromDocument(dump, false, save);
}

}  // namespace service
