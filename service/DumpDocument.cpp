#include "service/DumpDocument.h"

#include "recording/DataFileIO.h"
#include "recording/RecordArray.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <new>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The decoder follows the document's rev level, never the gauge's.
class DocumentDecoderHost : public DecoderHost {
public:
    explicit DocumentDecoderHost(int level) : m_level(level) {}
    int RevLevel() const override { return m_level; }

private:
    int m_level;
};

// A whole file in memory, read once into room nothing clears first. The
// room is sized from the file's size when it is opened and only the bytes
// actually read count: a file that another program shortens (or writes)
// meanwhile reads short and says so; it never faults as a mapping would.
// Why a name that is not a plain file cannot be loaded: missing, or what
// it is instead (a folder, a named pipe).
std::string NotReadableWhy(const std::string& fileName)
{
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec) && !ec)
        return fileName + " does not exist";
    const std::string problem = vktio::PlainFileProblem(fileName);
    return fileName + (problem.empty() ? std::string(" cannot be read") : " cannot be read: " + problem);
}

class FileText {
public:
    bool Read(const std::string& fileName)
    {
        std::string why;
        const int fd = vktio::OpenPlainFile(fileName, why);
        if (fd < 0)
            return false;
        struct stat before {};
        bool ok = ::fstat(fd, &before) == 0 && before.st_size >= 0;
        m_expected = ok ? size_t(before.st_size) : 0;
        m_size = 0;
        if (ok && m_expected > 0) {
            try {
                m_bytes.resize(m_expected);
            } catch (const std::bad_alloc&) {
                ::close(fd);
                return false;
            }
            while (m_size < m_expected) {
                const ssize_t n = ::read(fd, m_bytes.data() + m_size, m_expected - m_size);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    ok = n == 0;
                    break;
                }
                m_size += size_t(n);
            }
        }
        // A file still the same has the size and the time of its last
        // change it had when it was opened, and nothing after those bytes.
        struct stat after {};
        char more = 0;
        m_changed = ok && (m_size != m_expected || ::fstat(fd, &after) != 0 || after.st_size != before.st_size ||
                           after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                           after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || ::read(fd, &more, 1) > 0);
        ::close(fd);
        return ok;
    }
    std::string_view view() const { return {m_bytes.data(), m_size}; }
    // True when the file changed while it was read: what was read is then
    // no whole copy of the file at any one time.
    bool Changed() const { return m_changed; }
    // What was read of the size the file had when it was opened.
    std::string ChangeText() const
    {
        return "changed while it was read (" + std::to_string(m_size) + " of the " + std::to_string(m_expected) +
               " bytes it had when opened were read)";
    }

private:
    RecordArray<char> m_bytes;
    size_t m_size = 0;
    size_t m_expected = 0;
    bool m_changed = false;
};

// The address mask each image has at construction: every file load starts
// from it (a load whose first record lies at 0 widens it to 0xFFFF).
uint32_t baseMask(DumpDocument::Kind k)
{
    switch (k) {
    case DumpDocument::CSIOP: return 0xFF;
    case DumpDocument::EEPROM: return 0xFFFF;
    default: return 0x7FFF;
    }
}

// The Intel HEX state a fresh image has: bank 0, no record seen yet.
void freshHexState(HexArray& image, DumpDocument::Kind k)
{
    image.BankBase = 0;
    image.HasData = false;
    image.FirstRecordAddress = 0;
    image.LastRecordEnd = 0;
    image.ExtendedRecordJustBefore = true;
    image.EndRecordSeen = false;
    image.AddressMask = baseMask(k);
    image.AddressOffset = 0;
    image.ResetWindow();
}

std::unique_ptr<XModemArray> newDataImage(int32_t size)
{
    auto image = std::make_unique<XModemArray>(size);
    image->RepairFirstBlock = false;
    return image;
}

}  // namespace

const char* const DumpDocument::kMapFiles[6] = {"VAR400.INI", "VAR500.INI", "VAR577.INI",
                                                "VAR800.INI", "VAR1000.INI", "VAR1100.INI"};

DumpDocument::DumpDocument()
{
    m_images[Data] = newDataImage(DataSize);
    m_images[XRAM] = std::make_unique<XModemArray>(0x8000);
    m_images[CSIOP] = std::make_unique<XModemArray>(0x100);
    m_images[CSIOP]->SetAddressMask(0xFF);
    m_images[EEPROM] = std::make_unique<XModemArray>(0x10000);
    m_images[EEPROM]->SetAddressMask(0xFFFF);
    m_images[RTC] = std::make_unique<XModemArray>(0x80);
}

void DumpDocument::FillRevisionList()
{
    RevisionEntries.clear();
    for (int i = 0; i < 6; ++i) {
        if (!MapFilesUsed[size_t(i)])
            continue;
        const std::string p = varmap::FindMapFile(MapFolders, kMapFiles[i]);
        varmap::IniFile ini;
        std::string why;
        if (!p.empty() && ini.Load(p, why))
            for (const std::string& r : varmap::RevisionsOf(ini))
                RevisionEntries.push_back(r);
    }
    RevisionEntries.push_back("auto-detect");
    SelectedEntry = "auto-detect";
    SelectRevision();
}

void DumpDocument::SelectRevision()
{
    varmap::Revision r;
    r.Name = SelectedEntry;
    if (SelectedEntry.find("auto-detect") != std::string::npos) {
        r = varmap::DetectRevision(Image(XRAM));
    } else if (SelectedEntry.find("Rev") != std::string::npos) {
        if (!varmap::ParseRevisionName(SelectedEntry, r.Major, r.Minor)) {
            m_map = varmap::Map{};
            m_map.Problems.push_back(SelectedEntry + " is no revision name");
            m_revision = r;
            return;
        }
    }
    m_revision = r;
    m_map = varmap::ReadVarIni(MapFolders, r.Major, r.Minor, r.Name, RawImageMode);
}

const std::vector<std::string>* DumpDocument::EEPROMLines() const
{
    return m_hasEEPROM ? &m_eepromLines : nullptr;
}

bool DumpDocument::LoadDumpFile(const std::string& fileName, std::string& why)
{
    m_splitSaveError.clear();
    std::string ext = std::filesystem::path(fileName).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) {
        why = NotReadableWhy(fileName);
        return false;
    }
    if (RawImageMode) {
        const auto size = std::filesystem::file_size(fileName, ec);
        if (ec || size > uint64_t(DataSize)) {
            why = ec ? fileName + " cannot be read" : fileName + " is larger than 16 MB";
            return false;
        }
        if (!DataImage().LoadRawFile(fileName)) {
            why = fileName + " cannot be read";
            return false;
        }
        m_problems.clear();
        m_notes.clear();
        m_endMarker = -1;
        m_dataEnd = DataImage().Size;
        // Not tagged: the data table stays empty.
        m_tagged = false;
        m_readings = 0;
        if (FalseEndHeader)
            falseEndHeader();
        return true;
    }
    FileText text;
    if (!text.Read(fileName)) {
        why = fileName + " cannot be read";
        return false;
    }
    const std::string changed = text.Changed() ? "it " + text.ChangeText() : std::string();
    // A dump or Intel HEX file always goes into a data image of the full
    // 16 MB, also after a smaller raw image was shown.
    std::unique_ptr<XModemArray> fresh;
    if (DataImage().Size != DataSize)
        fresh = newDataImage(DataSize);
    if (ext == ".UD") {
        udsplit::Layout layout = udsplit::Scan(text.view());
        if (layout.blocks.empty()) {
            why = !changed.empty()            ? changed
                  : layout.problems.empty() ? "the file holds no memory blocks"
                                            : layout.problems.front();
            return false;
        }
        // A file that changed meanwhile is told first: whatever else is
        // wrong with what was read may follow from it.
        m_problems.clear();
        if (!changed.empty())
            m_problems.push_back(std::filesystem::path(fileName).filename().string() + " " + text.ChangeText());
        m_problems.insert(m_problems.end(), layout.problems.begin(), layout.problems.end());
        // Each memory's block as its own file: the blocks of a dump that
        // could not be read whole are saved as far as they came.
        if (!SplitFolder.empty() && !udsplit::WriteFiles(layout, text.view(), SplitFolder, m_splitSaveError) &&
            m_splitSaveError.empty())
            m_splitSaveError = "a file could not be written";
        m_notes.clear();
        m_endMarker = -1;
        if (fresh)
            m_images[Data] = std::move(fresh);
        // Every memory starts cleared; the XRAM once, so that both of its
        // blocks stay in it.
        for (auto& img : m_images)
            img->Fill(0);
        struct Load { const char* file; Kind kind; };
        const Load loads[] = {{"XRAM.UD", XRAM}, {"XRAMB.UD", XRAM}, {"CSIOP.UD", CSIOP},
                              {"EEPROM.UD", EEPROM}, {"RTC.UD", RTC}, {"DATA.UD", Data}};
        // Only the EEPROM's lines are kept (the command log reads them).
        const udsplit::Span* eeprom = layout.FileSpan("EEPROM.UD");
        m_eepromLines = eeprom ? udsplit::SpanLines(text.view(), *eeprom) : std::vector<std::string>();
        m_hasEEPROM = eeprom != nullptr;
        m_dataEnd = 0;
        for (const Load& l : loads) {
            const udsplit::Span* span = layout.FileSpan(l.file);
            if (!span)
                continue;
            XModemArray& image = Image(l.kind);
            // Each file's records start from a fresh state: a bank the data
            // block reached never moves the next file's records.
            freshHexState(image, l.kind);
            // A bad line is passed over: every good line of the block is
            // kept, and the bad ones are told by their lines in the split's
            // file.
            const bool skip = image.SkipBadLines;
            image.SkipBadLines = true;
            const bool loaded = image.LoadHexText(text.view().substr(span->begin, span->end - span->begin), false, 0,
                                                  HexArray::LineCount::OfRecords);
            image.SkipBadLines = skip;
            if (!loaded) {
                m_problems.push_back(std::string(l.file) + ": " + image.LoadError);
                continue;
            }
            for (const HexArray::BadLine& b : image.SkippedBadLines)
                m_problems.push_back(std::string(l.file) + ": line " + std::to_string(b.Line) + ": " + b.Why);
            if (image.SkippedLines > int32_t(image.SkippedBadLines.size()))
                m_problems.push_back(std::string(l.file) + ": " +
                                     std::to_string(image.SkippedLines - int32_t(image.SkippedBadLines.size())) +
                                     " more bad lines were passed over (" + std::to_string(image.SkippedLines) +
                                     " in all)");
            if (l.kind == Data)
                m_dataEnd = image.LowestWritten <= image.HighestWritten ? image.HighestWritten + 1 : 0;
        }
        m_splitDone = true;
        SelectRevision();
        TagData();
    } else {
        // A file that changed while it was read is no Intel HEX file of
        // any one time: refused, changing nothing.
        if (!changed.empty()) {
            why = changed;
            return false;
        }
        // A bad file changes nothing: the load puts back what it stored.
        XModemArray& data = fresh ? *fresh : DataImage();
        const int32_t bank = data.BankBase, first = data.FirstRecordAddress, lastEnd = data.LastRecordEnd;
        const uint32_t mask = data.AddressMask;
        const bool hasData = data.HasData, extended = data.ExtendedRecordJustBefore;
        freshHexState(data, Data);
        if (!data.LoadHexText(text.view(), true, 0)) {
            why = data.LoadError.empty() ? std::string("its Intel HEX records are bad") : data.LoadError;
            data.BankBase = bank;
            data.FirstRecordAddress = first;
            data.LastRecordEnd = lastEnd;
            data.AddressMask = mask;
            data.HasData = hasData;
            data.ExtendedRecordJustBefore = extended;
            return false;
        }
        if (fresh)
            m_images[Data] = std::move(fresh);
        m_problems.clear();
        m_notes.clear();
        m_endMarker = -1;
        XModemArray& loaded = DataImage();
        m_dataEnd = loaded.LowestWritten <= loaded.HighestWritten ? loaded.HighestWritten + 1 : 0;
        TagData();
    }
    if (FalseEndHeader)
        falseEndHeader();
    return true;
}

int32_t DumpDocument::DataEnd() const
{
    // Bytes edited or moved in beyond the loaded data count as data too.
    const XModemArray& data = Image(Data);
    int32_t last = data.Size;
    while (last > m_dataEnd && data.Buffer[size_t(last - 1)] == 0)
        --last;
    return std::clamp(std::max(m_dataEnd, last), 0, data.Size);
}

DumpDocument::DataBound::DataBound(DumpDocument& d) : m_image(d.DataImage()), m_size(m_image.Size)
{
    m_image.Size = std::max(1, d.DataEnd());
}

DumpDocument::DataBound::~DataBound()
{
    m_image.Size = m_size;
}

bool DumpDocument::EndsWithoutMarker(const XModemArray& data, int32_t end)
{
    // The decoder stops at an end header (0xFF 0xFF 0xFF, then 0x00) before
    // the end of the data; one that ran to the last byte found none, unless
    // the marker is what the data ends with.
    if (end <= 0 || data.Cursor < end - 1)
        return false;
    auto at = [&](int32_t back) { return end - back >= 0 ? data.Buffer[size_t(end - back)] : -1; };
    const bool ff3 = at(3) == 0xFF && at(2) == 0xFF && at(1) == 0xFF;
    const bool ff3z = at(4) == 0xFF && at(3) == 0xFF && at(2) == 0xFF && at(1) == 0x00;
    return !ff3 && !ff3z;
}

void DumpDocument::TagData()
{
    XModemArray& data = DataImage();
    DocumentDecoderHost host(RevLevel());
    data.Decoder = &host;
    data.KeepTags = true;
    data.KeepReadingDetails = KeepDetails;
    if (!KeepDetails) {
        std::vector<int32_t>().swap(data.ReadingNumbers);
        std::vector<int32_t>().swap(data.ReadingDates);
        std::vector<int32_t>().swap(data.ReadingTimes);
    }
    m_notes.clear();
    const int32_t end = DataEnd();
    if (end <= 0) {
        // No data: nothing to decode (the zero fill holds no readings).
        data.ResetDecoder();
        data.EntryCount = 0;
        data.ReadingCounter = 0;
        m_readings = 0;
    } else {
        {
            // The decoder reads as far as the image goes: here, to the end
            // of the data the dump carried, never into the zero fill.
            const DataBound bound(*this);
            data.FindFirstData();
            const int32_t first = VarAddress("First_space");
            if (first >= 0 && first < data.Size)
                data.FirstDataIndex = first;
            data.DecodeReadings(nullptr, false);
        }
        m_readings = data.ReadingCounter;
        if (EndsWithoutMarker(data, end))
            m_notes.push_back("The dump's data has no end marker: " + std::to_string(m_readings) +
                              " readings were decoded up to its last byte (" + std::to_string(end) + " bytes).");
    }
    data.Decoder = nullptr;
    m_tagged = true;
}

bool DumpDocument::LoadRawImage(const std::string& fileName, std::string& why)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) {
        why = NotReadableWhy(fileName);
        return false;
    }
    const auto size = std::filesystem::file_size(fileName, ec);
    if (ec) {
        why = fileName + " cannot be read";
        return false;
    }
    if (size == 0 || size > uint64_t(DataSize)) {
        why = size == 0 ? fileName + " is empty" : fileName + " is larger than 16 MB";
        return false;
    }
    // Read into the new image first: a file that cannot be read leaves the
    // shown one alone.
    auto image = newDataImage(int32_t(size));
    if (!image->LoadRawFile(fileName)) {
        why = fileName + " cannot be read";
        return false;
    }
    m_images[Data] = std::move(image);
    RawImageMode = true;
    m_tagged = false;
    m_readings = 0;
    m_dataEnd = m_images[Data]->Size;
    m_notes.clear();
    m_problems.clear();
    m_endMarker = -1;
    if (FalseEndHeader)
        falseEndHeader();
    return true;
}

bool DumpDocument::NewImage(int64_t size, std::string& why)
{
    if (size <= 0 || size > int64_t(DataSize)) {
        why = size <= 0 ? "the image would be empty" : "an image larger than 16 MB is refused";
        return false;
    }
    m_images[Data] = newDataImage(int32_t(size));
    m_tagged = false;
    m_readings = 0;
    m_dataEnd = 0;
    return true;
}

void DumpDocument::falseEndHeader()
{
    const int32_t p = VarAddress("RDNGPAGE");
    const int32_t e = VarAddress("RDNGEND");
    if (p < 0 || e < 0)
        return;
    const XModemArray& x = Image(XRAM);
    const int64_t page = (int64_t(e) - p == 2) ? int64_t(x.ReadUInt16(p)) : int64_t(x.ReadByte(p) & 0xFF);
    const int64_t pos = int64_t(x.ReadUInt16(e)) + page * 65536;
    if (pos < 3 || pos >= DataImage().Size)
        return;
    if (DataImage().AppendEndMarker(int32_t(pos))) {
        m_endMarker = int32_t(pos);
        m_dataEnd = std::max(m_dataEnd, int32_t(pos + 3));
    }
}

int32_t DumpDocument::JumpToStartHeader(XModemArray& image, int32_t from)
{
    const int32_t end = std::min(image.WindowEnd, image.Size - 1);
    const int32_t saved = image.Cursor;
    for (int64_t p = int64_t(from) + 1; p <= end; ++p) {
        if (image.ReadByte(int32_t(p)) != 0xFF)
            continue;
        image.SetCursor(int32_t(p + 1));
        const bool start = p + 1 < image.Size && image.IsStartRecord();
        if (start) {
            image.SetCursor(int32_t(p));
            return int32_t(p);
        }
    }
    image.SetCursor(saved);
    return end;
}

int32_t DumpDocument::JumpToZeroRegion(const HexArray& image, int32_t from)
{
    const int32_t end = std::min(image.WindowEnd, image.Size - 1);
    int run = 0;
    for (int64_t p = std::max<int64_t>(from, 0); p <= end; ++p) {
        if (image.ReadByte(int32_t(p)) == 0) {
            if (++run == 32)
                return int32_t(p - 31);
        } else {
            run = 0;
        }
    }
    return end;
}

void DumpDocument::FillBytes(HexArray& image)
{
    image.FillRange(0, std::min(0xFFFF, image.Size - 1), 0);
}
