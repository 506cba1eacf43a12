// What the memory dump viewer works on: the five images of a dump (data
// memory 16 MB, XRAM, CSIOP, EEPROM, clock), the variable map of the chosen
// revision with the rev level it sets, the tagging of the data image, the
// false end header and the jumps. No widgets: the window shows it.
//
// A .UD file is split in memory; each document keeps its own blocks, so
// two windows never share or overwrite each other's memories. The split
// also saves each memory's block as its own file (DATA.UD, XRAM.UD, ...)
// in SplitFolder, the settings folder. The rev level
// a map sets is the document's own and goes to its decoder and to Make
// Data; the attached gauge's level is never touched.
#pragma once

#include "recording/XModemArray.h"
#include "service/UDSplit.h"
#include "service/VarMap.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class DumpDocument {
public:
    static constexpr int32_t DataSize = 0x1000000;
    DumpDocument();

    enum Kind { Data, XRAM, CSIOP, EEPROM, RTC, KindCount };
    XModemArray& Image(Kind k) { return *m_images[size_t(k)]; }
    const XModemArray& Image(Kind k) const { return *m_images[size_t(k)]; }
    XModemArray& DataImage() { return Image(Data); }

    // ---- the variable maps ----
    // Where VAR*.INI are looked for, in this order (the settings folder,
    // then the program's folder): each map is read from the first that
    // holds it.
    std::vector<std::string> MapFolders;
    // VAR400, VAR500, VAR577, VAR800, VAR1000, VAR1100 (VAR800 and up
    // checked at start).
    static const char* const kMapFiles[6];
    std::array<bool, 6> MapFilesUsed{{false, false, false, true, true, true}};
    // The revision list: the Classes keys of the used maps, then
    // "auto-detect" (selected).
    std::vector<std::string> RevisionEntries;
    std::string SelectedEntry = "auto-detect";
    void FillRevisionList();
    // Reads the map of the selected entry (auto-detect reads the XRAM).
    void SelectRevision();
    const varmap::Map& Map() const { return m_map; }
    const varmap::Revision& Revision() const { return m_revision; }
    int RevLevel() const { return m_map.RevLevel; }
    int32_t VarAddress(const std::string& name) const { return varmap::VarAddress(m_map.MainVars, name); }
    bool RawImageMode = false;

    // ---- loading ----
    // .UD (any case): split, load each memory, re-read the map, tag. Raw
    // mode: the file into the data image. Otherwise Intel HEX into the data
    // image. False with the reason (problems of a split that still loaded
    // are in Problems()).
    bool LoadDumpFile(const std::string& fileName, std::string& why);
    bool UDSplitDone() const { return m_splitDone; }
    // Where a .UD load saves each memory's block as its own file; empty:
    // nowhere. Why the last load could not save them (empty when it did).
    std::string SplitFolder;
    const std::string& SplitSaveError() const { return m_splitSaveError; }
    // The EEPROM block of the last split (the command log), as lines.
    const std::vector<std::string>* EEPROMLines() const;
    const std::vector<std::string>& Problems() const { return m_problems; }
    // What a load found worth telling that is no fault (a dump whose data
    // has no end marker).
    const std::vector<std::string>& Notes() const { return m_notes; }
    // Where the data the file carried ends in the data image (bytes from
    // 0): the end of the last record a dump or Intel HEX file stored, the
    // size of a raw image, and further when bytes beyond it were edited.
    // The decoder never reads the zero fill beyond it as readings.
    int32_t DataEnd() const;
    // While it lives, the data image ends at DataEnd() for the decoder.
    class DataBound {
    public:
        explicit DataBound(DumpDocument& d);
        ~DataBound();
        DataBound(const DataBound&) = delete;
        DataBound& operator=(const DataBound&) = delete;

    private:
        XModemArray& m_image;
        int32_t m_size;
    };
    // True when a decoding run over data ending at end read to its last
    // byte without meeting an end marker.
    static bool EndsWithoutMarker(const XModemArray& data, int32_t end);
    // "Allow False End Header".
    bool FalseEndHeader = false;
    // Position where the false end header went, -1 when none.
    int32_t LastEndMarker() const { return m_endMarker; }

    // Tags the data image (roles, elements, reading count). With
    // KeepDetails the reading number, date and time of every byte are kept
    // too (three more words a byte: only while a table shows them).
    void TagData();
    bool KeepDetails = false;
    // True after a tagging; false after a raw image load (no elements).
    bool Tagged() const { return m_tagged; }
    int32_t ReadingCount() const { return m_readings; }

    // A fresh data image of size bytes (1 to 16 MB); false with the reason
    // otherwise, and the image stays as it was.
    bool NewImage(int64_t size, std::string& why);
    // Raw-image mode on, a data image of the file's size with the file in
    // it. False with the reason when the file is missing, empty, larger
    // than 16 MB or unreadable; the data image then stays as it was.
    bool LoadRawImage(const std::string& fileName, std::string& why);

    // ---- jumps and fill ----
    // The 0xFF byte before the next start record after from; the window
    // end when there is none.
    static int32_t JumpToStartHeader(XModemArray& image, int32_t from);
    // The first byte of the next run of 32 zero bytes from from; the window
    // end when there is none.
    static int32_t JumpToZeroRegion(const HexArray& image, int32_t from);
    // Bytes 0..0xFFFF (not beyond the image) set to 0.
    static void FillBytes(HexArray& image);

private:
    void falseEndHeader();

    std::array<std::unique_ptr<XModemArray>, KindCount> m_images;
    varmap::Map m_map;
    varmap::Revision m_revision;
    std::vector<std::string> m_eepromLines;
    bool m_hasEEPROM = false;
    bool m_splitDone = false;
    std::string m_splitSaveError;
    std::vector<std::string> m_problems;
    std::vector<std::string> m_notes;
    int32_t m_dataEnd = 0;
    int32_t m_endMarker = -1;
    int32_t m_readings = 0;
    bool m_tagged = false;
};
