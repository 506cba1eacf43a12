// XModemArray: the memory image of a download.
//
// A HexArray that also carries the readings decoder (ReadingsDecoder.cpp),
// the text areas and data limits by memory kind (MemoryKinds.cpp), the
// loaders of raw download images (.FX files and whole raw files) and a few
// small memory patches.
//
// Per-byte details are optional: role tags (in the written flags) with the
// entry index, and the reading number, date and time of every byte, are kept
// only when KeepTags / KeepReadingDetails are set before a decoding run (the
// dump and recovery viewers set them). A plain download decode allocates
// nothing per byte beyond the image itself.
//
// Standard library only.
#pragma once

#include "recording/HexArray.h"

#include <cstdint>
#include <string>
#include <vector>

class DFileVKT;

// What a decoding run needs from the rest of the program.
class DecoderHost {
public:
    virtual ~DecoderHost() = default;
    // The gauge's rev level (board generation of the connected gauge).
    virtual int RevLevel() const { return 0; }
    // Day number of the reference date used to repair a damaged first start
    // record when no file is being filled (the data window document's start
    // date); -1 when there is none.
    virtual int32_t ReferenceDate() const { return -1; }
    // Progress: withFile runs show a meter ("Decoding Readings..."), the
    // others only a title ("Allocating Memory..."). ProgressMeter is called
    // at most every 50 ms or so.
    virtual void ProgressStart(bool withFile) { (void)withFile; }
    virtual void ProgressMeter(int percent) { (void)percent; }
    virtual void ProgressEnd() {}
};

// Byte role tags written by the readings decoder.
enum ByteRole : uint8_t {
    RoleUnknown = 1,
    RoleSOH = 8,
    RoleStartTime = 9,
    RoleMaxInterval = 10,
    RoleChannels = 11,
    RoleEOH = 12,
    RoleIntervalCount = 13,
    RoleWindow = 14,
    RoleInterval = 15,
    RoleAbsCH0 = 16,
    RoleCH0Byte1 = 17,
    RoleCH0Byte2 = 18,
    RoleCH0Byte3 = 19,
    RoleCHxByte1 = 20,
    RoleCHxByte2 = 21,
    RoleNullBlock = 22,
    RoleTextCount = 23,
    RoleTextByte = 24,
    RoleTextToken = 25,
    RoleTextMarker = 26,
    RoleTestByte = 27,
    RoleTurbineByte1 = 36,
    RoleTurbineByte2 = 37,
    RoleTurbineByte3 = 38,
    RoleVoltageHeader = 39,
    RoleVoltage1 = 40,  // 40..44: first byte of voltages 1..5
    RoleInt32Byte1 = 45,  // 45..49: bytes 1..5 of a 32-bit slot value
    // XF layout
    RoleXFStack = 0xC0,
    RoleXFReadingNumber = 0xC1,
    RoleXFReadingDate = 0xC2,
    RoleXFTemperatureCount = 0xC3,
    RoleXFPressureCount = 0xC4,
    RoleXFStackReadingDate = 0xC5,
};

// The label under which the dump viewers show a role tag ("" for none).
const char* ByteRoleLabel(int tag);
// Labels of the XF layout ("count indicator", "Temperature Count", ...).
const char* XFRoleLabel(int tag);

// Date and time helpers of the decoder. SafeEncodeDate gives the day number
// or -1 (BadDate) when the date does not exist; SafeEncodeTime gives the
// milliseconds since midnight, or 0 when a field is out of range (a minute
// or second of 60 is accepted and carries).
int32_t SafeEncodeDate(int year, int month, int day);
int64_t SafeEncodeTime(int hours, int minutes, int seconds, int milliseconds);

// Board generation from a board revision letter: F and G 5, H 6, I 7, J 8,
// K 9, L 10, M 11, N 12; -1 for any other letter.
int BoardGenerationOfLetter(char letter);

class XModemArray : public HexArray {
public:
    explicit XModemArray(int32_t size);
    ~XModemArray();
    XModemArray(XModemArray&&) = default;
    XModemArray& operator=(XModemArray&&) = default;

    // ---- decoder state (read by the dump viewers) ----
    uint32_t FirstValue = 0;      // first channel 0 value of the last start record (bits)
    int32_t ScanLimit = 0;        // highest position the decoder reads
    int32_t ChannelCount = 0;     // data columns of the last start record
    float Window = 0.0f;          // change threshold; trailer byte when not 0
    int32_t AfterFF[2] = {0, 0};  // the two bytes read after a 0xFF
    bool EndFlag = false;
    int32_t BoardGeneration = 0;  // 0, or 5..12 from the board revision letter
    int32_t Year = 0, Month = 0, Day = 1, Hour = 0, Minute = 0, Second = 0;
    int64_t Millis = 0;           // milliseconds of the current reading
    int32_t ReadingCounter = 0;   // readings decoded so far
    int32_t Interval = 0;         // sample interval, hundredths of a second
    int64_t RawValues[14] = {};   // running raw value per slot
    int32_t RecordNumber = 0;
    int64_t Stamp[7] = {};        // year .. millisecond of the current reading
    float Values[13] = {};        // value of each column position
    int32_t CurrentByte = 0, SecondByte = 0, ThirdByte = 0;
    bool TrailerFlag = false;
    int64_t IntervalStep = 0;     // milliseconds added by the last trailer byte
    int64_t Difference = 0;       // the last decoded difference
    float Minima[13] = {};        // running extremes per column position
    float Maxima[13] = {};
    bool ExtremesStarted = false; // extremes start from the first reading
    int32_t TextAreaBound = 0;
    int32_t ScanScratch = 0;
    int64_t StartMs = 0;          // start of the recording, ms since day 0
    int64_t ReadingMs = 0;        // time of the current reading
    int64_t ElapsedMs = 0;
    int32_t StartDay = -1;        // day number of the start (-1 invalid)
    bool RepairFirstBlock = true; // allows the repair of a damaged first start record
    bool SlotFlags[13] = {};
    int32_t SlotColumns[13] = {};
    int32_t EntryCount = 0;
    int32_t FirstDataIndex = 0;
    int32_t ReadingIndex = 0;     // readings stored so far
    uint8_t RawHeader[24] = {};   // copies of the last start record's bytes

    // ---- optional per-byte details ----
    bool KeepTags = false;            // role tags in Written + EntryIndex
    bool KeepReadingDetails = false;  // the three arrays below
    std::vector<int32_t> ReadingNumbers;  // record number per byte, 0 none
    std::vector<int32_t> ReadingDates;    // day number per byte
    std::vector<int32_t> ReadingTimes;    // time of day in seconds per byte

    // Host for rev level, reference date and progress; null = a default
    // host (rev level 0, no reference date, no progress).
    DecoderHost* Decoder = nullptr;
    // Why the last decoding run stopped early; empty when it did not.
    std::string DecodeError;
    // Where the bytes that came end, when the rest never came (a transfer
    // cut short); -1 when the image is whole. A reading that reaches past
    // it is not all there: the decode ends before it.
    int32_t ReceivedEnd = -1;

    // ---- images and patches ----
    int32_t FindFirstData();
    // Loads a .FX download image (24-bit start address, 24-bit length,
    // data). False when the file cannot be opened or its head is short.
    bool LoadImageFile(const std::string& fileName);
    // Reads a whole file into the buffer from position 0 (at most Size
    // bytes; an image of size 0 first gets 1 MB). False when the file does
    // not exist or cannot be read; the image is then unchanged.
    bool LoadRawFile(const std::string& fileName);
    bool WriteWordIfErased(int32_t position, uint16_t word);
    bool AppendEndMarker(int32_t position);
    float DecodeSigned16(int32_t position, bool toFahrenheit, float divisor) const;
    float DecodeUnsigned16(int32_t position) const;

    // ---- text areas and data limits by memory kind (MemoryKinds.cpp) ----
    int32_t TextAreaStart(int kind);
    int32_t FindDataLimit(int kind);
    std::string TextEntry(char token, int kind);
    std::string TextTokens(int kind);
    std::string OsVersionText() const;
    int OsMajorVersion() const;
    std::string PcbRevisionText();

    // ---- readings decoder (ReadingsDecoder.cpp) ----
    // Decodes the image into the readings of file (may be null: then it
    // only counts readings and, when asked, tags bytes). Every run starts
    // from the decoder state of a fresh image. With fill the rows
    // are stored, up to the file's RecordCount, which its record block must
    // hold (Capacity) along with a column for every slot in use. False when
    // the image is empty or the file cannot take what the image holds
    // (DecodeError says why; what was decoded before stays).
    bool DecodeReadings(DFileVKT* file, bool fill);
    // Decodes the image into a new file whose record block is still empty,
    // in one run: the block grows as readings come. The file ends exactly as
    // after a counting run (DecodeReadings(&file, false)), RecordCount :=
    // ReadingCounter, ColumnCount := ChannelCount, a record block of that
    // many columns and records, and a filling run. False as
    // DecodeReadings, or when the memory cannot be had (DecodeOutOfMemory
    // is then set).
    bool DecodeIntoNewFile(DFileVKT& file);
    bool DecodeOutOfMemory = false;
    // After DecodeIntoNewFile: gives each column of file the extremes
    // DFileVKT::UpdateMinMax finds before the times are re-based, from the
    // values the run saw as it stored them: value, record number, and the
    // date and time of day of the decoder's clock at that reading, also
    // where the file's dates and times of day are derived from the times.
    // Truncates the block as UpdateMinMax does. False, changing nothing,
    // when the run did not see every row of every column itself (the file
    // then takes UpdateMinMax: only a decode that fell back to the two runs,
    // which store the dates and times of day).
    bool PutExtremesSeen(DFileVKT& file) const;
    bool TagXFImage();

    // Steps of the decoder.
    void ResetDecoder();
    void PrepareScan();
    void TagLeadingBytes();
    bool IsStartRecord() const;
    void DecodeHeader();
    void DecodeChannel0Delta();
    void DecodeChannelDeltas();
    void DecodeTurbineDelta();
    void DecodeSlotValue(int slot);
    void StoreReadingTime();
    void StepTime(int32_t count);
    void FinishFill();
    void TagRemainder();
    void ResetTags();
    void FindLastData();
    static bool IsBcdByte(int32_t b);
    static bool IsBcdMonth(int32_t b);
    static bool IsValidDay(int32_t dayByte, int32_t monthByte, int32_t yearByte);
    static bool IsBcdHour(int32_t b);
    static bool IsBcdMinute(int32_t b);

private:
    DecoderHost& decoderHost() const;
    void tag(int32_t pos, int code, bool withReadingNumber);
    void startEntries();
    void addEntry(int32_t pos);
    int32_t next();              // NextByteChecked(EndFlag), remembering its position
    int32_t LastPos = 0;         // position of the byte next() read last
    void voltageBlock();
    int64_t readDelta(int firstTag);
    bool startRecordFollows() const;  // the byte before the cursor is 0xFF of a start record
    // The value at position k of channel `channel` (1 to 3) from its raw value.
    float calibrate(int k, int channel, int64_t raw);
    bool rowFits(const char* what);
    DFileVKT* File = nullptr;    // the run's file (null when none)
    bool FillRows = false;
    int32_t CachedYear = -1, CachedMonth = -1, CachedDay = -1, CachedDate = -1;
    void prepareRowColumns();
    int32_t channel0Readings(int32_t budget);
    bool RowColumnsReady = false;
    bool AnyChannel123 = false;
    int WideSlotCount = 0;
    int WideSlots[8] = {};
    int RowColumnCount = 0;
    int RowColumnPos[13] = {};
    double* RowColumnData[13] = {};
    size_t RowColumnSize[13] = {};
    size_t RowColumnMinSize = 0;  // smallest of RowColumnSize
    int32_t RowLimit = 0;         // rows the record block can take in this run
    bool GrowRows = false;        // the block grows as rows come (DecodeIntoNewFile)
    // Brings in the pages of the times and the first column a stretch ahead
    // of the rows stored, during a growing run (DecodeIntoNewFile).
    class PagesAhead* Ahead = nullptr;
    void rowsReached();
    [[gnu::cold, gnu::noinline]] void failTooFewColumns(int columns);  // the run fails: a row has more channels than columns
    bool HeadSinceRow = false;    // a start record was read after the last stored row
    bool HeaderSeen = false;      // a start record was read in this run
    bool LastRowsBeforeHeader = false; // the rows since the last start record came before any
    int32_t RowChannelsMax = 0;   // most channels of a block that stored a row
    uint8_t RowHeadChannels = 0;  // file->ChannelCount / SampleWindow when the last row was stored
    int32_t RowHeadWindow = 0;
    uint8_t RowHeadSlots = 0;     // slots 0..2 (bits) of the block of the last row
    bool growRows();
    bool classicDecodeInto(DFileVKT& file);
    bool Failed = false;
    // The one run's view of each column's values as it stores them: the
    // extremes as UpdateMinMax keeps them (the first row of each), with the
    // reading's date and time of day as the clock gave them (the rows' own
    // may be derived from the times), and the rows stored. A row that does
    // not write the column (its block has fewer channels) leaves it 0.0:
    // the first such row is kept too. Kept only while ExtremesKept.
    struct ColumnExtremes {
        float Low = 1.0e10f, High = -1.0e10f;
        int64_t LowAt = -1, HighAt = -1;
        int32_t LowDate = 0, LowTime = 0, HighDate = 0, HighTime = 0;
        int64_t Rows = 0;
        int64_t LastRow = -1;  // rows come in rising order, each once
        int64_t GapAt = -1;    // the first row that left the column 0.0
        int32_t GapDate = 0, GapTime = 0;
    };
    ColumnExtremes Extremes[13];
    bool ExtremesKept = false;
    int GapsFrom = 13;  // columns from here on have their first gap kept
    void keepExtremes(int column, double v, int64_t row, int32_t date, int32_t timeOfDay);
    void keepGaps(int from, int64_t row, int32_t date, int32_t timeOfDay);
};

// How opening a raw image went (OpenRawImage).
struct RawImageOpen {
    enum Outcome { Opened, LoadFailed, DecodeFailed };
    Outcome Result = LoadFailed;
    std::string Error;         // why the load (LoadError) or the decode (DecodeError) failed
    bool OutOfMemory = false;  // the decode found no memory for the readings
    int32_t SkippedLines = 0;  // damaged lines the lenient load skipped
    // When the file changed while it was read (a download still appending
    // to it): what was read and what changed (HexArray::LoadChanged). The
    // document is then that of the file as it was when opened.
    std::string Changed;
    // When the file ends before what it holds does (a transfer that did not
    // finish): how it is short. The document holds the readings up to there.
    std::string Short;
    // The data columns (bit k for column k) whose values the decode worked
    // out with the column's own calibration, in the last start record's
    // set-up: channels 1 to 3 with the column's range and the rev level,
    // the turbine with the column's factor. A document that did not know
    // them before the decode holds no measured values there.
    uint32_t RangeColumns = 0;
    uint32_t FactorColumns = 0;
};

// True for a name whose extension is .FX (any case): an XMODEM download
// image (LoadImageFile), not Intel HEX.
bool IsDownloadImageName(const std::string& fileName);

// Opens the raw image file `fileName` (Intel HEX, or a download image when
// IsDownloadImageName) into the new, empty
// document `file` as the data window opens one: loaded leniently into an
// image of the largest memory (damaged lines skipped), the readings moved to
// the front and decoded in one run (XModemArray::DecodeIntoNewFile), then
// the extremes and the times settled (as UpdateMinMax finds them, from what
// the run saw where it can; RebaseTimes). The
// records' dates and times of day are derived from their times, as the
// times settle them. `decoder` (may be nullptr) gets the decode's progress.
RawImageOpen OpenRawImage(const std::string& fileName, DFileVKT& file, DecoderHost* decoder);
