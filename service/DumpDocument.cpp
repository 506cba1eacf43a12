#include "service/DumpDocument.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The decoder follows the document's rev level, never the gauge's.
class DocumentDecoderHost : public DecoderHost {
public:
    explicit DocumentDecoderHost(int level) : m_level(level) {}
    int RevLevel() const override { return m_level; }

private:
    int m_level;
};

bool readLines(const std::string& fileName, std::vector<std::string>& lines)
{
    std::ifstream f(fileName, std::ios::binary);
    if (!f)
        return false;
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    f.seekg(0, std::ios::beg);
    if (size < 0)
        return false;
    std::string text(size_t(size), '\0');
    if (size > 0 && !f.read(text.data(), size))
        return false;
    size_t start = 0;
    for (size_t k = 0; k <= text.size(); ++k) {
        if (k == text.size() || text[k] == '\n' || text[k] == '\r') {
            if (k > start)
                lines.push_back(text.substr(start, k - start));
            start = k + 1;
        }
    }
    return true;
}

}  // namespace

const char* const DumpDocument::kMapFiles[6] = {"VAR400.INI", "VAR500.INI", "VAR577.INI",
                                                "VAR800.INI", "VAR1000.INI", "VAR1100.INI"};

DumpDocument::DumpDocument()
{
    m_images[Data] = std::make_unique<XModemArray>(DataSize);
    m_images[Data]->RepairFirstBlock = false;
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
        const std::filesystem::path p = std::filesystem::path(MapFolder) / kMapFiles[i];
        varmap::IniFile ini;
        std::string why;
        std::error_code ec;
        if (std::filesystem::exists(p, ec) && ini.Load(p.string(), why))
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
    m_map = varmap::ReadVarIni(MapFolder, r.Major, r.Minor, r.Name, RawImageMode);
}

bool DumpDocument::loadBlock(Kind k, std::vector<std::string>& lines, std::string& why)
{
    // In pieces, each line's memory given back once it is stored: a 16 MB
    // data block never sits in memory as text and records at once.
    XModemArray& image = Image(k);
    constexpr size_t kPiece = 4096;
    std::vector<std::string> piece;
    for (size_t i = 0; i < lines.size(); i += kPiece) {
        const size_t end = std::min(lines.size(), i + kPiece);
        piece.assign(std::make_move_iterator(lines.begin() + std::ptrdiff_t(i)),
                     std::make_move_iterator(lines.begin() + std::ptrdiff_t(end)));
        for (size_t k2 = i; k2 < end; ++k2)
            std::string().swap(lines[k2]);
        if (!image.LoadHexLines(piece, false, 0)) {
            why = "line " + std::to_string(i + 1) + " ff.: " + image.LoadError;
            return false;
        }
    }
    return true;
}

const std::vector<std::string>* DumpDocument::EEPROMLines() const
{
    return m_hasEEPROM ? &m_eepromLines : nullptr;
}

bool DumpDocument::LoadDumpFile(const std::string& fileName, std::string& why)
{
    m_problems.clear();
    m_endMarker = -1;
    std::string ext = std::filesystem::path(fileName).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) {
        why = fileName + " does not exist";
        return false;
    }
    if (ext == ".UD" && !RawImageMode) {
        std::vector<std::string> lines;
        if (!readLines(fileName, lines)) {
            why = fileName + " cannot be read";
            return false;
        }
        udsplit::Result split = udsplit::Split(std::move(lines));
        m_problems = split.problems;
        if (split.blocks.empty()) {
            why = split.problems.empty() ? "the file holds no memory blocks" : split.problems.front();
            return false;
        }
        // Every memory starts cleared; the XRAM once, so that both of its
        // blocks stay in it.
        for (auto& img : m_images)
            img->Fill(0);
        struct Load { const char* file; Kind kind; };
        const Load loads[] = {{"XRAM.UD", XRAM}, {"XRAMB.UD", XRAM}, {"CSIOP.UD", CSIOP},
                              {"EEPROM.UD", EEPROM}, {"RTC.UD", RTC}, {"DATA.UD", Data}};
        // Only the EEPROM's lines are kept (the command log reads them).
        const std::vector<std::string>* eeprom = split.FileLines("EEPROM.UD");
        m_eepromLines = eeprom ? *eeprom : std::vector<std::string>();
        m_hasEEPROM = eeprom != nullptr;
        for (const Load& l : loads) {
            const auto it = split.files.find(l.file);
            if (it == split.files.end())
                continue;
            std::string reason;
            if (!loadBlock(l.kind, split.blocks[it->second].lines, reason))
                m_problems.push_back(std::string(l.file) + ": " + reason);
        }
        split = udsplit::Result{};
        m_splitDone = true;
        SelectRevision();
        TagData();
    } else if (RawImageMode) {
        const auto size = std::filesystem::file_size(fileName, ec);
        if (ec || size > uint64_t(DataSize)) {
            why = ec ? fileName + " cannot be read" : fileName + " is larger than 16 MB";
            return false;
        }
        if (!DataImage().LoadRawFile(fileName)) {
            why = fileName + " cannot be read";
            return false;
        }
        // Not tagged: the data table stays empty.
        m_tagged = false;
        m_readings = 0;
    } else {
        std::vector<std::string> lines;
        if (!readLines(fileName, lines)) {
            why = fileName + " cannot be read";
            return false;
        }
        std::vector<std::string> records;
        for (const std::string& l : lines) {
            const std::string c = udsplit::CleanHexLine(l);
            if (!c.empty())
                records.push_back(c);
        }
        // Parsed into a scratch image first: a bad file changes nothing.
        XModemArray& data = DataImage();
        if (!data.LoadHexLines(records, true, 0)) {
            why = data.LoadError.empty() ? std::string("its Intel HEX records are bad") : data.LoadError;
            return false;
        }
        TagData();
    }
    if (FalseEndHeader)
        falseEndHeader();
    return true;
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
    data.FindFirstData();
    const int32_t first = VarAddress("First_space");
    if (first >= 0 && first < data.Size)
        data.FirstDataIndex = first;
    data.DecodeReadings(nullptr, false);
    m_readings = data.ReadingCounter;
    data.Decoder = nullptr;
    m_tagged = true;
}

bool DumpDocument::LoadRawImage(const std::string& fileName, std::string& why)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) {
        why = fileName + " does not exist";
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
    auto image = std::make_unique<XModemArray>(int32_t(size));
    image->RepairFirstBlock = false;
    if (!image->LoadRawFile(fileName)) {
        why = fileName + " cannot be read";
        return false;
    }
    m_images[Data] = std::move(image);
    RawImageMode = true;
    m_tagged = false;
    m_readings = 0;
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
    auto image = std::make_unique<XModemArray>(int32_t(size));
    image->RepairFirstBlock = false;
    m_images[Data] = std::move(image);
    m_tagged = false;
    m_readings = 0;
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
    if (DataImage().AppendEndMarker(int32_t(pos)))
        m_endMarker = int32_t(pos);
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
