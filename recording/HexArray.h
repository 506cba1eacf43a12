// HexArray: an image of a stretch of gauge memory.
//
// A fixed-size byte buffer with a written flag per byte, a cursor, a
// window (the address range that Intel HEX loads and saves touch), the
// address mask and offset of the gauge's banked address space, readers for
// the encodings the gauge uses (BCD dates and times, little-endian integers,
// big-endian floats), range operations, a 16-bytes-a-row view for the hex
// view, and Intel HEX input and output in the gauge's bank dialect.
//
// Positions are byte indexes from 0; a position is inside the image when it
// lies from 0 to Size - 1. Nothing here ever reads or writes outside the
// buffer: positions outside read as -1 (0xFF inside multi-byte readers) and
// are never written.
//
// Standard library only (and mmap on POSIX systems, through RecordArray).
#pragma once

#include "recording/RecordArray.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class HexArray;

// The bytes of an image and their written flags: a byte array with the
// parts of the std::vector interface the program uses, whose fresh room
// comes zeroed from the system (RecordArray). Sizing a 16 MiB image then
// touches no memory. It also knows from where on every byte is still zero
// (ZeroFrom), so that fills and scans of zeros can leave that part alone:
// a page of it that is never touched takes no memory. Any non-const access
// may write anywhere, so it forgets that; the image's own stores say where
// they write (WriteAt, FillRange). Copies out into a plain vector where one
// is wanted.
class ImageBytes : public RecordArray<uint8_t> {
    using Base = RecordArray<uint8_t>;
    static constexpr size_t kNothingKnown = size_t(-1);

public:
    using Base::Base;
    ImageBytes() = default;
    operator std::vector<uint8_t>() const { return std::vector<uint8_t>(Base::begin(), Base::end()); }

    uint8_t* data() { zeroFrom_ = kNothingKnown; return Base::data(); }
    const uint8_t* data() const { return Base::data(); }
    uint8_t& operator[](size_t i) { zeroFrom_ = kNothingKnown; return Base::operator[](i); }
    const uint8_t& operator[](size_t i) const { return Base::operator[](i); }
    uint8_t* begin() { zeroFrom_ = kNothingKnown; return Base::begin(); }
    uint8_t* end() { zeroFrom_ = kNothingKnown; return Base::end(); }
    const uint8_t* begin() const { return Base::begin(); }
    const uint8_t* end() const { return Base::end(); }
    uint8_t& front() { zeroFrom_ = kNothingKnown; return Base::front(); }
    uint8_t& back() { zeroFrom_ = kNothingKnown; return Base::back(); }
    const uint8_t& front() const { return Base::front(); }
    const uint8_t& back() const { return Base::back(); }

    void assign(size_t n, uint8_t value) {
        Base::assign(n, value);
        zeroFrom_ = value == 0 ? 0 : n;
    }
    // New bytes are zero.
    void resize(size_t n) {
        zeroFrom_ = std::min(zeroFrom_, size());
        Base::resize(n);
    }
    void resize(size_t n, uint8_t value) {
        zeroFrom_ = std::min(zeroFrom_, size());
        Base::resize(n, value);
        if (value != 0) zeroFrom_ = std::max(zeroFrom_, n);
    }
    void push_back(uint8_t value) {
        Base::push_back(value);
        zeroFrom_ = kNothingKnown;
    }
    void swap(ImageBytes& other) noexcept {
        Base::swap(other);
        std::swap(zeroFrom_, other.zeroFrom_);
    }

    // Every byte from here to the end reads 0 (size() when none is known to).
    size_t ZeroFrom() const { return std::min(zeroFrom_, size()); }
    // Where to write the n bytes from pos on (all inside the array).
    uint8_t* WriteAt(size_t pos, size_t n) {
        zeroFrom_ = std::max(zeroFrom_, pos + n);
        return Base::data() + pos;
    }
    // Sets the bytes from `from` up to `to` (exclusive, inside the array)
    // to value; zeros are not written over the part known to be zero.
    void FillRange(size_t from, size_t to, uint8_t value) {
        if (from >= to) return;
        if (value != 0) {
            std::memset(WriteAt(from, to - from), value, to - from);
            return;
        }
        const size_t zero = ZeroFrom();
        if (zero > from) std::memset(Base::data() + from, 0, std::min(to, zero) - from);
        if (to >= zero) zeroFrom_ = std::min(zero, from);
    }

private:
    size_t zeroFrom_ = kNothingKnown;
};

// What an Intel HEX load needs from the rest of the program: the settings
// folder (for the cleaned temporary copy), the SCADA rule, the re-request of
// missing ranges and the one message box of this class. The default host
// answers "no SCADA", an empty settings folder (the system temporary folder
// is then used) and reports messages to stderr.
class HexArrayHost {
public:
    virtual ~HexArrayHost() = default;
    // Folder in which the cleaned temporary copies ("VKT*.TMP") are made.
    virtual std::string SettingsFolder() const { return {}; }
    // The AllowSCADA setting.
    virtual bool AllowSCADA() const { return false; }
    // True when the current link type (or the command line's link type)
    // is the SCADA link.
    virtual bool IsScadaLink() const { return false; }
    // Re-request the ranges the last load left unwritten; called only when
    // AllowSCADA() and IsScadaLink() hold and the load was not contiguous.
    virtual void RequestMissingRanges(HexArray& image) { (void)image; }
    // A message box with an empty caption and an OK button.
    virtual void ShowMessage(const std::string& text);
};

// The host used by images whose Host field is empty. Never null: when set
// to null the built-in default host is used again.
HexArrayHost* DefaultHexArrayHost();
void SetDefaultHexArrayHost(HexArrayHost* host);

class HexArray {
public:
    explicit HexArray(int32_t size);
    ~HexArray();
    HexArray(const HexArray&) = delete;
    HexArray& operator=(const HexArray&) = delete;
    HexArray(HexArray&&) = default;
    HexArray& operator=(HexArray&&) = default;

    // ---- fields (read directly by the users of the image) ----
    // Which records the next Intel HEX save leaves out: 0 none, 1 records
    // whose 32 data bytes are all 0x00, 2 all 0xFF; reset by every save.
    int32_t SkipMode = 0;
    bool Writable = true;             // WriteByte stores only while set
    bool EndRecordSeen = false;       // internal to the Intel HEX load
    bool DeleteOldTempCopy = true;    // taking a new source deletes the old copy
    bool ExtendedRecordJustBefore = true;  // set by a type 02, cleared by data
    ImageBytes Buffer;                // the memory bytes (Size entries used)
    int32_t Size = 0;                 // bytes in the image
    int32_t Cursor = 0;               // next sequential read or append, 0..Size
    int32_t LastRecordEnd = 0;        // last address of the previous data record
    int32_t BankBase = 0;             // or-ed onto record addresses
    int32_t DataBytesParsed = 0;      // data bytes of all data records parsed
    int32_t WindowStart = 0;          // inclusive range that loads and saves touch
    int32_t WindowEnd = -1;
    int32_t FirstRecordAddress = 0;   // address of the first data record ever parsed
    int32_t RecordLength = 32;        // data bytes per record when saving, 1..32
    int32_t LowestWritten = -1;       // lowest position stored by the current load
    int32_t HighestWritten = 0;       // highest position stored by the current load
    // The lowest and highest position the current load's data records
    // named outside the window or the image, whose bytes it dropped (-1
    // when it dropped none).
    int64_t LowestDropped = -1;
    int64_t HighestDropped = -1;
    int32_t AddressOffset = 0;        // added to record addresses, at most 0xFFFF
    uint32_t AddressMask = 0x7FFF;    // record addresses are masked with it
    std::string TempFileName;         // the cleaned temporary copy
    std::string SourceFile;           // the file it was made from
    bool Valid = false;               // set by the status query, never by the image
    bool HasData = false;             // also "first record seen"; never cleared
    bool Contiguous = true;           // the current load left no gap
    ImageBytes Written;               // 1 where stored; decoder role tags later
    // Off: the loads store the bytes alone and leave Written as it is; the
    // ranges the last load stored are then in StoredRanges, and
    // CompactFilledLoad takes them. For an image that is compacted right
    // after its load and never asked which of its bytes were stored.
    bool MarkWritten = true;
    // The ranges [first, end) the last load stored while MarkWritten was
    // off: sorted, apart and not touching.
    std::vector<std::pair<int32_t, int32_t>> StoredRanges;
    // Positions of the decoded fields, in the order the decoder met them.
    // Empty until a decoding run that keeps byte tags fills it (EntryCount
    // entries, at most Size); a plain decode never allocates it.
    std::vector<int32_t> EntryIndex;

    // Load behaviour (not part of the stored image):
    // Skip malformed lines (as a raw capture or a re-request merge wants)
    // instead of failing the whole load.
    bool SkipBadLines = false;
    // Host for settings folder, SCADA rule and messages; null = default.
    HexArrayHost* Host = nullptr;
    // Why the last load failed ("line 12: bad checksum"); empty after a
    // successful load. LoadErrorLine is the 1-based line, counted as the
    // text has its lines (blank lines and any other text included), 0 when
    // none.
    std::string LoadError;
    int32_t LoadErrorLine = 0;
    // Whether the text ends with that line (no record and no end record
    // after it), as a text cut short ends with its torn line. Known where
    // the load reads the text to its end (a source file); false where it
    // stops at the bad line.
    bool LoadErrorEndsText = false;
    // Lines the last load skipped because SkipBadLines was set.
    int32_t SkippedLines = 0;
    // The first of them (at most kBadLinesKept), each with its line (as
    // LoadErrorLine counts them) and why it is bad.
    struct BadLine {
        int32_t Line = 0;
        std::string Why;
    };
    static constexpr size_t kBadLinesKept = 10;
    std::vector<BadLine> SkippedBadLines;
    // The first line of the file the last LoadHexFile read that is no
    // Intel HEX record, as the file counts its lines (1-based; blank lines
    // count, but are no such line), and why: a text that holds no record at
    // all is told by it. Line 0 when every line was a record.
    BadLine FirstStrayLine;
    // Whether the source of the last new load ended with its end record (a
    // text without one was cut short).
    bool SourceHadEndRecord() const { return CleanedHadEndRecord; }
    // After a LoadHexFile whose file changed while it was read (a file
    // still being written): what was read and what changed. The load took
    // the file as it was when opened, up to the size it had then; empty
    // when the file stayed as it was.
    std::string LoadChanged;

    // ---- construction and state ----
    void SetRecordLength(int32_t n);
    void SetWindowStart(int32_t a);
    void SetWindowEnd(int32_t a);
    void ResetWindow();
    void SetAddressMask(uint32_t a);
    void SetAddressOffset(int32_t a);
    void SetCursor(int32_t a);
    void ResetCursor();
    void StepBack();

    // ---- byte access ----
    int32_t ReadByte(int32_t position) const;
    bool WriteByte(int32_t position, uint8_t byte);
    // The byte at the cursor (-1 at or beyond the size); the cursor moves on
    // but never past the last byte.
    int32_t NextByte() {
        if (Cursor >= Size || Cursor < 0) return -1;
        int32_t b = std::as_const(Buffer)[size_t(Cursor)];
        if (Cursor < Size - 1) ++Cursor;
        return b;
    }
    // NextByte, setting endFlag when the cursor is on the last byte or beyond.
    int32_t NextByteChecked(bool& endFlag) {
        if (Cursor >= Size - 1) endFlag = true;
        return NextByte();
    }
    bool PushByte(uint8_t byte);
    bool Fill(uint8_t byte);
    bool FillRange(int32_t from, int32_t to, uint8_t byte);
    bool InvertRange(int32_t from, int32_t to);
    void OpenGap(int32_t start, int32_t end, int32_t count);
    int64_t RangeSum(int32_t from, int32_t to, bool all) const;
    int64_t RangeSumAll(int32_t from, int32_t to) const;
    // Last non-zero byte at or below the window end; -1 when there is none
    // (the cursor then goes to 0 when asked).
    int32_t FindDataEnd(bool setCursor);

    // ---- value readers (never move the cursor) ----
    uint32_t ReadUInt16(int32_t p) const;
    float ReadFixed12(int32_t p, float factor) const;
    uint32_t ReadAddress24(int32_t p) const;
    uint32_t ReadUInt24(int32_t p) const;
    uint32_t ReadUInt32(int32_t p) const;
    uint32_t ReadUInt32BE(int32_t p) const;
    float ReadFloatBE(int32_t p) const;
    double ReadDoubleBE(int32_t p) const;
    // The count bytes from p as characters, up to the first zero byte.
    std::string ReadText(int32_t p, int32_t count) const;

    // ---- BCD readers ----
    static int32_t BcdToInt(int32_t b);
    int32_t ReadBcd(int32_t p) const;
    int32_t NextBcd(bool& endFlag);
    // Day number (days from 1 January 1600) of the stamp at p; -1 invalid.
    int32_t ReadBcdDate(int32_t p) const;
    // Seconds since midnight of the stamp at p; -1 invalid.
    int32_t ReadBcdTime(int32_t p) const;
    std::string BcdStampText(int32_t p) const;
    std::string BitListText(int32_t p) const;

    // ---- hex texts (upper-case digits) ----
    std::string HexText(int32_t p, int32_t count) const;
    std::string IndexedHexText(int32_t entry, int32_t count) const;
    std::string HexDigits(int32_t p, int32_t count) const;
    std::string HexDigitsReversed(int32_t p, int32_t count) const;
    std::string PointerText(int32_t p) const;
    std::string BankPointerText(int32_t p) const;
    std::string AddressText(int32_t a) const;

    // ---- 16-bytes-a-row view (rows from 1; columns 1..16 bytes) ----
    // Null when the cell lies outside the image.
    uint8_t* RowCellPtr(int32_t row, int32_t column);
    // -1 when the cell lies outside the image.
    int32_t RowCellByte(int32_t row, int32_t column) const;
    int32_t RowCellAddress(int32_t row, int32_t column) const;
    std::string RowAsciiText(int32_t row) const;
    std::string RowAddressText(int32_t row, bool banks32k) const;

    // ---- Intel HEX input ----
    // Parses one record into the image. True for a stored data record, an
    // accepted type 02 record and an accepted end record. A line that fails
    // changes nothing; LoadError says why.
    bool ParseHexLine(const std::string& line);
    int32_t NextHexDigit();
    int32_t NextHexByte();
    // Loads record lines. The lines are parsed into scratch first; only when
    // every line is good (or SkipBadLines is set) and the end record was
    // met (or the list simply ends) is anything stored. False when the image
    // has no buffer or the lines are bad; LoadError then says which line and
    // what is wrong, and the image is exactly as it was.
    bool LoadHexLines(const std::vector<std::string>& lines, bool fillFirst, uint8_t fillByte);
    // Loads the records of a text held in memory, in one pass: a line ends
    // at LF, CR LF or a lone CR and is taken from its first colon on (blanks
    // at its end ignored); a line without a colon is passed over. Stops
    // after the end record. False as LoadHexLines, the image then exactly
    // as it was; with fillFirst the bytes no record stored get fillByte.
    // Line numbers count from 1 as the text has its lines (blank lines,
    // other text and the empty line a doubled CR makes included); with
    // LineCount::OfRecords only the lines that hold a colon count: the lines
    // of the text cleaned to its records, as a dump's split writes them.
    enum class LineCount { OfText, OfRecords };
    bool LoadHexText(std::string_view text, bool fillFirst, uint8_t fillByte, LineCount count = LineCount::OfText);
    // Loads an Intel HEX file through its cleaned temporary copy. False when
    // the file does not exist, no copy could be made, or its lines are bad.
    bool LoadHexFile(const std::string& fileName, bool fillFirst, uint8_t fillByte);
    void SetSourceFile(const std::string& fileName);
    void SetTempFileName(const std::string& name);
    // Writes the Intel HEX lines of a captured text file to target. Returns
    // false when nothing was written (a name empty, source unreadable, write
    // failed; a failed write removes the partial target).
    bool CleanCapturedHex(const std::string& source, const std::string& target);
    static std::string FilterCapturedLine(const std::string& line);
    void CompactData();
    // For an image that held no bytes and no written flags before its last
    // load, which had no fill: leaves what that load with fillFirst and
    // fillByte, then CompactData, would have left (and HasData as that load
    // sets it), writing the fill only into the bytes kept. Returns the
    // position of the first byte that is not zero in the image so filled,
    // as the image's size when there is none (XModemArray::FindFirstData
    // before the compaction). With MarkWritten off the bytes stored are
    // those of StoredRanges, whatever Written holds.
    int32_t CompactFilledLoad(uint8_t fillByte);

    // Day number (days from 1 January 1600) of a Gregorian date, or -1
    // when the date does not exist.
    static int32_t DayNumber(int32_t year, int32_t month, int32_t day);

    // ---- Intel HEX output ----
    static std::string SegmentRecord(uint8_t bank);
    std::string DataRecord(int32_t count, bool withOffset);
    // Writes the window as Intel HEX. The old file is replaced only when the
    // whole new one was written. False when the file cannot be written.
    bool SaveHexFile(const std::string& fileName, bool withOffset);
    bool SaveHexFileMode(const std::string& fileName, bool withOffset, int32_t skipMode);
    // The lines SaveHexFile would write (the skip mode is not reset).
    std::vector<std::string> HexLines(bool withOffset) const;

protected:
    HexArrayHost& host() const;
    bool inside(int64_t p) const { return p >= 0 && p < Size; }
    uint8_t byteOr(int64_t p, uint8_t dflt) const { return inside(p) ? Buffer[size_t(p)] : dflt; }

private:
    struct ParseState;
    struct TextScan;
    struct UndoLog;
    // Parses one line against a parse state. With store, a good data
    // record's bytes go into the image (what they replace kept in log when
    // one is given); a line that fails changes neither.
    bool parseInto(std::string_view line, ParseState& st, bool store, std::string& why, UndoLog* log = nullptr);
    // The common data record at p (avail characters from p), parsed as
    // parseInto does: its length, or 0 (nothing changed) for anything else,
    // which parseInto then takes. With exact, the record must be followed
    // by a line end that is certain (eof: nothing follows the text).
    template <bool Store>
    size_t parseDataRecord(const char* p, size_t avail, bool exact, bool eof, ParseState& st, bool scada,
                           UndoLog* log);
    // One line of a load: a blank line is passed over.
    template <bool Store>
    bool takeLine(std::string_view line, ParseState& st, bool scada, std::string& why, UndoLog* log);
    // Takes the complete lines of a piece of a file, storing; cleaned takes
    // them as the cleaned copy holds them. Returns how much of the piece
    // it took: without eof, a last line whose end is not yet in the piece
    // is left for the next one.
    size_t walkText(std::string_view text, bool eof, bool cleaned, ParseState& st, bool scada, TextScan& scan,
                    UndoLog& log);
    // Keeps what the bytes from pos are before a load stores over them.
    void keepForUndo(UndoLog& log, int32_t pos, int32_t count) const;
    void undo(const UndoLog& log);
    // Sets fillByte everywhere a load stored nothing (the runs log kept).
    void fillUnstored(const UndoLog& log, uint8_t fillByte);
    // The runs log kept, sorted and merged.
    static std::vector<std::pair<int32_t, int32_t>> storedRuns(const UndoLog& log);
    // Ends a load: with MarkWritten off its runs become StoredRanges.
    void keepStoredRanges(const UndoLog& log);
    // CompactFilledLoad by StoredRanges.
    int32_t compactFilledRanges(uint8_t fillByte);
    // The state a load starts from.
    ParseState loadStart() const;
    // Clears the last load's report and tells whether the link is a SCADA
    // one; false, with the reason, for an image with no memory.
    bool beginHexLoad(bool& scada);
    // Takes the final state of a load whose bytes are stored.
    void finishLoad(const ParseState& final);
    // Puts st back to before, keeping only what a failed line's first
    // data record decided (has data, first record address, mask).
    static void keepFirstRecordRule(const ParseState& before, ParseState& st);
    static void noteDropped(ParseState& st, int64_t pos);
    ParseState saveState() const;
    void restoreState(const ParseState& st);

    // The cleaned copy this image made: it goes when the image takes
    // another source or is destroyed, whatever way it ends.
    class MadeFile {
    public:
        MadeFile() = default;
        ~MadeFile() { Remove(); }
        MadeFile(const MadeFile&) = delete;
        MadeFile& operator=(const MadeFile&) = delete;
        MadeFile(MadeFile&& o) noexcept : path_(std::exchange(o.path_, {})) {}
        MadeFile& operator=(MadeFile&& o) noexcept
        {
            if (this != &o) {
                Remove();
                path_ = std::exchange(o.path_, {});
            }
            return *this;
        }
        void Take(std::string path)
        {
            Remove();
            path_ = std::move(path);
        }
        void Remove();
        // Somebody else keeps the file from now on.
        void Release() { path_.clear(); }
        const std::string& Path() const { return path_; }

    private:
        std::string path_;
    };

    // Removes the image's cleaned copy (when DeleteOldTempCopy allows it).
    void dropTempCopy();

    std::string LineText;  // line scratch
    size_t LinePos = 0;
    bool CleanedHadEndRecord = false;  // the last cleaned source ended properly
    MadeFile madeCopy_;
};

// Free helpers.
std::string ByteToHexPair(uint8_t b);
std::string BytesToHex(const uint8_t* data, size_t length);
std::string TextToHex(const std::string& text);

// Digit table of the Intel HEX parser and of the hex pair readers.
extern const char HexDigits[17];

// Where the data of an image's last Intel HEX load lie against the part
// [first, last] of the image that the loading window takes: for an image
// that held no written flags before that load (a fresh scratch image).
struct HexDataPlace {
    int64_t Parsed = 0;          // data bytes the records carried
    int64_t Stored = 0;          // bytes stored anywhere in the image
    int64_t Taken = 0;           // of them, inside [first, last]
    int64_t StoredOutside = 0;   // of them, outside [first, last]
    int64_t Dropped = 0;         // Parsed - Stored: outside the image, or a byte written twice
    int64_t Lowest = -1;         // the lowest and highest address the data
    int64_t Highest = -1;        //   lie at, stored or not (-1: no data)
    int64_t LowestOutside = -1;  // the same outside [first, last] (-1: none)
    int64_t HighestOutside = -1;

    // Every data byte went inside [first, last], each to an address of its own.
    bool Fits() const { return Parsed > 0 && Taken == Parsed; }
    bool AnyOutside() const { return LowestOutside >= 0; }
    // The data are one whole block of `size` bytes stored in the image:
    // every address from Lowest to Highest once, no more.
    bool OneBlock(int64_t size) const
    {
        return Parsed == size && Stored == size && Highest - Lowest + 1 == size;
    }
};
HexDataPlace PlaceOfHexData(const HexArray& loaded, int64_t first, int64_t last);
// "0x1234" or "0x1234-0x12FF" (upper-case hex, at least two digits).
std::string HexAddressSpan(int64_t lowest, int64_t highest, int minDigits = 2);
