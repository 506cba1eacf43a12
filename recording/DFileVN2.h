// The VN2 data file (.VN2, and backup files .DLD of the same format): the
// exchange and archive format of readings. In memory a DFileVN2; the data
// window never edits one, it converts it into its DFileVKT after reading
// (DFileVKT::FromVN2) and converts the document back before writing
// (DFileVN2::FromVKT).
//
// Layout (little-endian): 30-byte header text ending in 0x1A, the 195-byte
// header record, n channel entries of 46 bytes, c column entries of 52 bytes,
// k time entries of 8 bytes, then c arrays of k float32 values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "recording/DFileVKT.h"

constexpr int VN2HeaderTextSize = 30;
extern const char VN2HeaderText[VN2HeaderTextSize + 1];     // written
extern const char VN2AltHeaderText[VN2HeaderTextSize + 1];  // also read
constexpr int VN2InfoSize = 195;
constexpr int VN2ChannelEntrySize = 46;
constexpr int VN2ColumnEntrySize = 52;
constexpr int VN2TimeEntrySize = 8;

// The header record.
struct DInfoVN2 {
    char WellName[25] = {};
    char Company[40] = {};
    char Location[40] = {};
    char ExtraText[40] = {};
    char SerialNumber[6] = {};
    uint8_t ChannelCount = 1;
    uint8_t ColumnCount = 1;
    int32_t StartTime = 0;     // thousandths of a second since midnight
    int16_t StartDate = 0;     // days after day number 131,486
    int32_t EndTime = 0;       // thousandths
    int16_t EndDate = 0;
    int32_t RecordCount = 0;
    int32_t SampleWindow = 0;  // thousandths of psi
    int32_t SampleRate = 500;  // thousandths of a second
    int16_t IntervalWord = 29; // written as 29, not read
    uint8_t Reserved[8] = {};
};

// One channel-table entry (describes one of the first n columns).
struct DChannelVN2 {
    char Name[13] = {};        // written from the column's Name; not read
    uint8_t Kind = 0;
    float MinValue = 0.0f;
    float MaxValue = 0.0f;
    double Factor = 0.0;
    double LabelValue = 0.0;
    float RangeMin = 0.0f;
    float RangeSpan = 1000.0f;
};

// One column-table entry.
struct DColumnVN2 {
    char Name[13] = {};
    char Units[9] = {};        // at most 8 characters
    int16_t KindPlus1 = 0;     // the column's kind + 1
    uint8_t Reserved[28] = {};
};

// One time-table entry.
struct DTimeVN2 {
    int32_t Seconds = 0;       // whole seconds since the start
    int32_t RecordNumber = 0;
};

class DFileVN2base {
public:
    DInfoVN2 Info;
    std::vector<DChannelVN2> Channels;      // n entries
    std::vector<DColumnVN2> ColumnTable;    // c entries
    RecordArray<DTimeVN2> TimeTable;        // k entries
    std::array<RecordArray<float>, MaxColumns> Values;  // c arrays of k values
    int32_t Saved = 1;
    int32_t Reserved1 = 0;
    int32_t Reserved2 = 0;
};

class DFileVN2 : public DFileVN2base {
public:
    // Reads a VN2 or DLD file into this new object. On a refused file the
    // error is shown ("Error - not an VN2 file.  Please retry." for another
    // header; a damaged or truncated file says what is wrong), false is
    // returned and the object is unchanged.
    bool ReadFile(const std::string& fileName);
    // ReadFile over the bytes of a VN2 file in memory; `name` stands for
    // the file in messages.
    bool ReadFromBytes(const char* data, size_t size, const std::string& name = "(in memory)");
    // Writes the file through the safe save (platform/core/SafeSave.h); Saved
    // := 1 on success. On failure shows the error and returns false.
    bool WriteFile(const std::string& fileName);
    // Fills this new object from a DFileVKT. False (with the reason shown)
    // when there is no source or the document cannot be held by the format
    // (a date after 16 September 2049, a count out of range).
    bool FromVKT(const DFileVKT* src);

    // The document's way in and out, without a DFileVN2 in between:
    // ReadInto is ReadFile followed by doc.FromVN2 (the file read straight
    // into the new document `doc`), WriteFrom is FromVKT followed by
    // WriteFile (the file written straight from the document). Same
    // messages, same results, byte for byte.
    static bool ReadInto(DFileVKT& doc, const std::string& fileName);
    static bool ReadInto(DFileVKT& doc, const char* data, size_t size, const std::string& name = "(in memory)");
    static bool WriteFrom(const DFileVKT& doc, const std::string& fileName);
};
