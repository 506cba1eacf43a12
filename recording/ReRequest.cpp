#include "recording/ReRequest.h"

#include "recording/HexArray.h"

#include <algorithm>
#include <fstream>

namespace {
bool g_active = false;

struct ActiveGuard {
    ActiveGuard() { g_active = true; }
    ~ActiveGuard() { g_active = false; }
};

std::string PathIn(const std::string& folder, const char* name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& l : lines)
        out << l << "\r\n";
    out.flush();
    return static_cast<bool>(out);
}
}  // namespace

bool ReRequestActive() { return g_active; }

std::vector<std::string> MissingRangeCommands(const HexArray& image)
{
    return MissingRangeCommands(image, image.LowestWritten, image.HighestWritten);
}

std::vector<std::string> MissingRangeCommands(const HexArray& image, int32_t lo, int32_t hi)
{
    std::vector<std::string> cmds;
    if (lo < 0 || hi < lo)
        return cmds;
    const auto& w = image.Written;
    const int32_t limit = std::min<int32_t>(hi, static_cast<int32_t>(w.size()) - 1);
    int32_t p = lo;
    while (p <= limit) {
        if (w[static_cast<std::size_t>(p)]) {
            ++p;
            continue;
        }
        const int32_t start = p;
        while (p <= limit && !w[static_cast<std::size_t>(p)])
            ++p;
        cmds.push_back("UH" + image.AddressText(start) + "-" + image.AddressText(p - 1));
    }
    return cmds;
}

std::vector<std::string> SplitReplyLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!cur.empty())
                lines.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

ReRequestResult RequestMissingRanges(HexArray& image, RangeRequestLink& link, const std::string& folder,
                                     int maxPasses)
{
    ReRequestResult r;
    if (g_active)
        return r;  // never nested: the merge below must not start another run
    ActiveGuard guard;
    // The span of the load that left the holes; a merge load moves the
    // image's own lowest and highest marks to its replies.
    const int32_t lo = image.LowestWritten;
    const int32_t hi = image.HighestWritten;
    for (int pass = 0; pass < maxPasses; ++pass) {
        std::vector<std::string> cmds = MissingRangeCommands(image, lo, hi);
        if (cmds.empty()) {
            r.complete = true;
            break;
        }
        if (!link.AcquirePort())
            break;
        if (!link.FindGauge()) {
            r.gaugeNotFound = true;
            link.EndOperation();
            link.ReleasePort();
            break;
        }
        link.SetActivityText("Checking Data...");
        if (!WriteLines(PathIn(folder, "UHCMDS.TXT"), cmds))
            r.fileError = true;
        link.SetActivityText("Sending Commands...");
        std::vector<std::string> replies;
        for (const std::string& c : cmds) {
            link.SetStatusText("Sending Command " + c);
            link.Send(c, 300);
            ++r.commandsSent;
            for (std::string& l : SplitReplyLines(link.LastReply()))
                if (l != ":00000001FF")
                    replies.push_back(std::move(l));
        }
        replies.push_back(":00000001FF");
        if (!WriteLines(PathIn(folder, "UHCMDS.FR"), replies))
            r.fileError = true;
        ++r.passes;
        // Lines that are no records (an echo, a stray text) are skipped.
        const bool skip = image.SkipBadLines;
        image.SkipBadLines = true;
        image.LoadHexLines(replies, false, 0);
        image.SkipBadLines = skip;
        link.EndOperation();
        link.ReleasePort();
    }
    if (!r.complete)
        r.complete = MissingRangeCommands(image, lo, hi).empty();
    if (lo >= 0) {
        image.LowestWritten = std::min(image.LowestWritten < 0 ? lo : image.LowestWritten, lo);
        image.HighestWritten = std::max(image.HighestWritten, hi);
    }
    return r;
}
