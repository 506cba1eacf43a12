// The status query: fills a data file from the "QS" status page (or, on
// older firmware, from single queries) with one column per recorded
// channel. The page itself is decoded by DecodeStatusPage, with no I/O.
#pragma once

#include "devicelink/HostServices.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DFileVKT;
class DColVKTbase;
class HexArray;
class TVKTModule;
class XModemArray;

namespace mainroad {

// What the status page says, each figure as the query uses it.
struct StatusPage {
    int RevLevel = -1;  // by the page's rev letter; -1 for an unknown letter
    int MajorVersion = 0;
    int MinorVersion = 0;
    bool NeedsDownload = false;
    int StatusByte = 0;  // bit 6 programmed, bit 5 recording
    uint32_t MemorySize = 0;
    std::string Tokens;  // the tokens of the page's text area
    std::string Serial;
    float MemoryFree = 0;
    double Vcc = 0;
    float BackupVoltage = 0;
    float OvlValue = 0;
    float BackupBattery = 0;
    int32_t ClockDate = -1;  // -1 when the page holds no date
    int32_t ClockTime = 0;   // in 1/100 s
    int32_t StartDate = -1;
    int32_t StartTime = 0;
    std::string Alarm;
    int32_t EndDate = -1;
    int32_t EndTime = 0;
    int32_t RecordCount = 0;  // capped at the memory's size
    int32_t SampleWindow = 0;
    int32_t SampleRate = 0;
    std::string Channels;
};

// Whether the image holds a whole status page (768 bytes from 0).
bool IsStatusPage(const HexArray& img);
// The memory size by the page's memory kind.
uint32_t StatusPageMemorySize(const HexArray& img);
// The backup voltage of a status page on a board of this rev level.
float BackupVoltageOfPage(const HexArray& img, int rev);
// Decodes a status page (IsStatusPage(img) holds).
StatusPage DecodeStatusPage(XModemArray& img);

// The status query into slot (which owns its document). release: send the
// release byte at the end (status-only callers).
bool QueryQUELDStatus(TVKTModule& m, std::unique_ptr<DFileVKT>& slot, bool release);
// For callers holding a plain pointer they own.
bool QueryQUELDStatus(TVKTModule& m, DFileVKT*& slot, bool release);
// One column of the status document.
bool QueryChannelInfo(TVKTModule& m, int kind, const QString& tokens, DColVKTbase& col);

// The gauge's extended status ("ES") into lines, one a reply line. Returns
// why it is incomplete, empty when the reply came whole: a reply refused
// or not come gives no lines ("the QUELD answered ERROR to ES"), one that
// stopped before its end gives the lines that came ("the QUELD's reply to
// ES stopped before its end").
QString ReadExtendedStatus(TVKTModule& m, std::vector<std::string>& lines);

}  // namespace mainroad
