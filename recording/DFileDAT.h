// The DAT data file (.DAT) of the older in-house program TKOVR. In memory a
// DFileDAT whose records are a byte stream cut into 1020-byte blocks; the
// data window converts it into its DFileVKT (DFileVKT::FromDAT) and, for
// saving, converts the document back (DFileDAT::FromVKT).
//
// Layout (little-endian): 25-byte header text ending in 0x1A, the 202-byte
// header record, n channel entries of 29 bytes, c column entries of 56 bytes,
// then the record stream in blocks of 1020 bytes to the end of the file. A
// record is 6 + 4c bytes: record number int16, interval int32 (whole seconds
// since the previous record, or since the start for the first), c float32.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "recording/DFileVKT.h"

constexpr int DATHeaderTextSize = 25;
extern const char DATHeaderText[DATHeaderTextSize + 1];
constexpr int DATInfoSize = 202;
constexpr int DATChannelEntrySize = 29;
constexpr int DATColumnEntrySize = 56;
constexpr int DATBlockSize = 1020;
constexpr int DATMaxRecords = 32767;

// The header record.
struct DInfoDAT {
    char WellName[25] = {};
    char Company[40] = {};
    char Location[40] = {};
    char ExtraText[40] = {};
    char SerialNumber[6] = {};
    uint8_t ChannelCount = 1;
    uint8_t ColumnCount = 1;
    int32_t StartTime = 0;       // seconds since midnight
    int16_t StartDate = 0;       // days after day number 131,486
    int32_t EndTime = 0;         // seconds
    int16_t EndDate = 0;
    int16_t RecordCount = 0;
    int16_t SampleWindow = 0;    // hundredths of psi
    int32_t SampleRate = 5000;   // seconds
    uint8_t SecondKindPlus1 = 0; // column 1's kind + 1
    double SecondFactor = 0.0;   // column 1's factor
    double SecondLabelValue = 0.0;
    int16_t OneWord = 0;         // written as 1; not read
    int16_t CountWord = 0;       // written as the record count; not read
};

// Channel-table entry: written from the first n columns; not read back.
struct DChannelDAT {
    char Name[13] = {};
    double MinValue = 0.0;
    double MaxValue = 0.0;
};

// Column-table entry.
struct DColumnDAT {
    char Name[13] = {};
    char Units[11] = {};
    double MinValue = 0.0;
    int32_t MinTime = 0;         // seconds of day
    int16_t MinDate = 0;         // days after 131,486
    uint16_t MinRecord = 0;
    double MaxValue = 0.0;
    int32_t MaxTime = 0;
    int16_t MaxDate = 0;
    uint16_t MaxRecord = 0;
};

// One block of the record stream.
struct DRecordDAT {
    std::array<uint8_t, DATBlockSize> Data{};
};

class DFileDATbase {
public:
    int32_t Reserved = 0;
    DInfoDAT Info;
    std::vector<DChannelDAT> Channels;    // n entries
    std::vector<DColumnDAT> ColumnTable;  // c entries
    // The record stream: at least one block. StreamLength is the number of
    // stream bytes that hold data (what was read, or what was appended);
    // the rest of the last block is zero.
    std::vector<DRecordDAT> Blocks = std::vector<DRecordDAT>(1);
    int64_t StreamLength = 0;
    int16_t Saved = 1;           // 0 after a record is appended, 1 after a write
    int32_t RecordCounter = 0;   // records appended or read so far
    int64_t BytePosition = 0;    // stream position of the next record
};

class DFileDAT : public DFileDATbase {
public:
    // Reads a DAT file into this new object. On a refused file the error is
    // shown ("Error - not a DAT file.  Please retry." for another header; a
    // damaged or truncated file says what is wrong), false is returned and
    // the object is unchanged.
    bool ReadFile(const std::string& fileName);
    // ReadFile over the bytes of a DAT file in memory; `name` stands for
    // the file in messages.
    bool ReadFromBytes(const char* data, size_t size, const std::string& name = "(in memory)");
    // Writes the file through the safe save (platform/core/SafeSave.h); Saved
    // := 1 on success. On failure shows the error and returns false.
    bool WriteFile(const std::string& fileName);
    // Fills this new object from a DFileVKT. False (with the reason shown)
    // when there is no source or the document cannot be held by the format:
    // more than 32,767 records, a date outside 13 April 1870 to 16 September
    // 2049, a sample window that does not fit.
    bool FromVKT(const DFileVKT* src);

    // Straight between a DAT file and a document, with no DFileDAT in
    // between: ReadInto gives the document ReadFile and FromDAT give (the
    // same refusals and messages; on failure the document is unchanged),
    // WriteFrom the bytes FromVKT and WriteFile give.
    static bool ReadInto(DFileVKT& doc, const std::string& fileName);
    static bool WriteFrom(const DFileVKT& doc, const std::string& fileName);

    // Bytes of one record: 6 + 4 x the header's column count.
    int RecordSize() const;
    // Back to the first record (counter and position 0).
    void Rewind();
    // Appends a record at the current position (values: the header's column
    // count of them); a full block links a new zeroed one.
    void AppendRecord(int16_t recordNumber, int32_t interval, const float* values);
    // Reads the next record; -1 (nothing read) once the counter has reached
    // the header's record count or the stream holds no whole record more;
    // otherwise 0.
    int ReadRecord(int16_t& recordNumber, int32_t& interval, float* values);
};
