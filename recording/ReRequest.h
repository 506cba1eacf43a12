// Asking the gauge again for the address ranges that an Intel HEX load left
// unwritten (the SCADA link loses lines): the "UH" commands for the holes,
// their replies collected and merged into the image, in at most a few
// passes. The command list and the replies are kept as UHCMDS.TXT and
// UHCMDS.FR in the working folder given.
//
// Standard library only; the gauge is reached through RangeRequestLink.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class HexArray;

// What a pass needs of the device link and the main window.
class RangeRequestLink {
public:
    virtual ~RangeRequestLink() = default;
    virtual bool AcquirePort() = 0;
    virtual void ReleasePort() = 0;
    // The main window's search (it shows its own message when it fails).
    virtual bool FindGauge() = 0;
    virtual void SetActivityText(const std::string& text) { (void)text; }
    virtual void SetStatusText(const std::string& text) { (void)text; }
    // Sends a command with a reply time-out in ticks; true when "OK" came.
    virtual bool Send(const std::string& command, int ticks) = 0;
    // The last reply text.
    virtual std::string LastReply() = 0;
    virtual void EndOperation() {}
};

// "UH" + first + "-" + last for every run of unwritten positions between
// the lowest and the highest position the last load wrote.
std::vector<std::string> MissingRangeCommands(const HexArray& image);
// The same over the positions lo..hi.
std::vector<std::string> MissingRangeCommands(const HexArray& image, int32_t lo, int32_t hi);
// The runs of unwritten positions (first, last) over lo..hi.
std::vector<std::pair<int32_t, int32_t>> MissingRanges(const HexArray& image, int32_t lo, int32_t hi);

// Splits a reply into its lines (CR LF, LF or CR), empty lines dropped.
std::vector<std::string> SplitReplyLines(const std::string& text);

struct ReRequestResult {
    int passes = 0;              // passes that sent commands
    int commandsSent = 0;
    bool complete = false;       // no hole left after the last pass
    bool gaugeNotFound = false;
    bool fileError = false;      // UHCMDS.TXT or UHCMDS.FR could not be written
};

// How a run of missing positions first..last is asked for. Empty: the
// memory upload "UH" first "-" last. A page that has its own command (and
// whose positions are no memory addresses) is asked for with that command
// again; equal commands of one pass are sent once.
using RangeCommandFormer = std::function<std::string(const HexArray& image, int32_t first, int32_t last)>;

// Runs up to maxPasses passes (each: lease, search, commands, merge,
// release) while the image still has holes. folder is where UHCMDS.TXT and
// UHCMDS.FR go (empty: the current folder). The merge must not start a
// re-request of its own: the caller's host has to refuse nested calls
// (ReRequestActive() tells it).
// After a pass that left no hole, an image whose span starts at 0 or 1 is
// contiguous again.
ReRequestResult RequestMissingRanges(HexArray& image, RangeRequestLink& link, const std::string& folder,
                                     int maxPasses = 3, const RangeCommandFormer& former = {});
bool ReRequestActive();
