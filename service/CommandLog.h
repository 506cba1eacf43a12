// VKTCommandLog: the gauge's circular 64 KB command and event log.
//
// Every record starts with a 6-byte time stamp (bit 7 set in each byte; the
// bits 4-6 carry nine flags), then the input part and the output part. The
// log finds the oldest record, walks the records in the order they were
// written (wrapping at 65,536), and turns each into the texts of the
// command log window's columns; the same walk fills the temperature and
// voltage histories that the window exports.
//
// Every position wraps at 65,536: the log reads its image only through its
// own wrapping accessor At(), so a record may run over the end and continue
// at 0. Every loop is bounded by the log size.
//
// Standard library only.
#pragma once

#include "recording/HexArray.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VKTCommandLog {
public:
    static constexpr int32_t LogSize = 65536;

    VKTCommandLog();
    // A log of another size (a power of two from 64 to LogSize; any other
    // value gives LogSize): the same walk over less memory, for tests.
    explicit VKTCommandLog(int32_t size);
    int32_t Size() const { return m_size; }

    // ---- the image ----
    // The byte at p, p taken modulo the log's size.
    uint8_t At(int64_t p) const { return m_image->Buffer[size_t(p & m_mask)]; }
    void SetByte(int64_t p, uint8_t b);
    // The image for saving (its window covers all 65,536 bytes).
    const HexArray& Image() const { return *m_image; }
    // Replaces the image (a fresh load); false and nothing changed when the
    // image is not 65,536 bytes.
    bool ReplaceImage(std::unique_ptr<HexArray> image);
    void Clear();
    // Forgets the kept parse (after any change of the image).
    void DiscardParse() { m_lastIndex = -1; }

    // ---- settings ----
    void SetZeroStamp(bool on);
    bool ZeroStamp() const { return m_zeroStamp; }
    void SetBoardLevel(int level) { m_boardLevel = level; }
    int BoardLevel() const { return m_boardLevel; }

    // ---- the decoded stamp of the last parsed record ----
    uint16_t Year = 2000, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
    double DateTime = 0.0;  // days since 30 December 1899, time as the fraction
    bool Valid = false;
    bool SingleByte = false, SNCMD = false, PWCMD = false, PRDN = false, WKUP = false;
    bool INPUT = false, OUTPUT = false, USB = false, EMPTY = false;
    bool IsEvent = false, IsQSData = false, IsVoltage = false, IsInputText = false, IsOutputText = false;
    int Code = 0;           // event code (0 for other records)
    int64_t InLength = 0;
    int64_t OutLength = 0;
    int64_t RecordLength() const { return 6 + InLength + OutLength; }

    // ---- records ----
    bool ParseStamp(int32_t a);
    bool IsValidRecord(int32_t a) { return ParseStamp(a); }
    double StampAt(int32_t a) { return ParseStamp(a) ? DateTime : 0.0; }
    int EventCode(int32_t a) { return ParseStamp(a) && IsEvent ? Code : 0; }
    // The next valid record of the walk; -1 once the walk has wrapped.
    int32_t NextRecord(int32_t a);
    // The next position that parses as valid; -1 when the walk wraps first.
    int32_t ScanForward(int32_t a);
    // The valid record with the earliest stamp; -1 when there is none.
    int32_t FindOldest();
    // Walks from start: fills the record list and, by the mode bits (0
    // voltages, 1 temperatures, 2 transducer temperatures; 1 and 2 both
    // temperatures together), the text lists.
    void BuildLists(int32_t start, int mode);

    // ---- texts of the Input, Output and Options columns ----
    const std::string& RecordText(int32_t a);
    const std::string& OutputText(int32_t a);
    const std::string& OptionsText(int32_t a);
    const std::string& Text() const { return m_text; }
    // The voltage text of six voltage characters at the board level.
    std::string VoltageText(const uint8_t c[6]) const;

    // The rev level of the last " rev. X" marker in the image; 0 when none.
    int FindRevMarker() const;
    static int RevLetterToLevel(char c);

    // ---- the lists of the last build ----
    const std::vector<int32_t>& Records() const { return m_records; }
    const std::vector<std::string>& Temperatures() const { return m_temps; }
    const std::vector<std::string>& XdcrTemperatures() const { return m_xdTemps; }
    const std::vector<std::string>& Voltages() const { return m_volts; }
    const std::vector<std::string>& BothTemperatures() const { return m_both; }

    // A fresh 65,536-byte image from the lines of an Intel HEX text (lines
    // that do not start with ':' are passed over, as the reply's echo and
    // terminator). Null, with the reason in why, when a line is the gauge's
    // "ERROR", a record is bad, or no data record was found.
    // `host` serves the load only (null: the default host); through it an
    // upload with holes may be asked for again.
    static std::unique_ptr<HexArray> LoadImageLines(const std::vector<std::string>& lines, std::string& why,
                                                    HexArrayHost* host = nullptr);

    // "mm/dd/yyyy hh:mm:ss  " of a date and time.
    static std::string StampText(double dateTime);
    // Days since 30 December 1899 of a date (no checks).
    static int64_t EncodeDate(int year, int month, int day);
    // The walk's distance of p from its start.
    int64_t Distance(int64_t p) const { return (p - m_walkStart) & m_mask; }

private:
    void resetFields();
    int64_t countClear(int64_t from) const;
    static std::string byteName(uint8_t v);
    std::string temperatureText(int32_t a, double divisor) const;

    int32_t m_size;
    int64_t m_mask;
    std::unique_ptr<HexArray> m_image;
    int32_t m_lastIndex = -1;
    int32_t m_walkStart = 0;
    bool m_wrap = false;
    bool m_zeroStamp = false;
    int m_boardLevel = 10;
    std::vector<int32_t> m_records;
    std::vector<std::string> m_temps, m_xdTemps, m_volts, m_both;
    std::string m_text;
};
