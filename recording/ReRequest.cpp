#include "recording/ReRequest.h"

#include "recording/HexArray.h"
#include "recording/SaveGuard.h"

#include <algorithm>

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
    std::string text;
    for (const std::string& l : lines)
        text.append(l).append("\r\n");
    return WriteFileSafely(path, text, nullptr, false);
}
}  // namespace

bool ReRequestActive() { return g_active; }

std::vector<std::string> MissingRangeCommands(const HexArray& image)
{
    return MissingRangeCommands(image, image.LowestWritten, image.HighestWritten);
}

std::vector<std::pair<int32_t, int32_t>> MissingRanges(const HexArray& image, int32_t lo, int32_t hi)
{
    std::vector<std::pair<int32_t, int32_t>> runs;
    if (lo < 0 || hi < lo)
        return runs;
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
        runs.emplace_back(start, p - 1);
    }
    return runs;
}

std::vector<std::string> MissingRangeCommands(const HexArray& image, int32_t lo, int32_t hi)
{
    std::vector<std::string> cmds;
    for (const auto& [first, last] : MissingRanges(image, lo, hi))
        cmds.push_back("UH" + image.AddressText(first) + "-" + image.AddressText(last));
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
                                     int maxPasses, const RangeCommandFormer& former)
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
        // Each command with the first position it asks for.
        std::vector<std::pair<std::string, int32_t>> cmds;
        for (const auto& [first, last] : MissingRanges(image, lo, hi)) {
            if (!former) {
                cmds.emplace_back("UH" + image.AddressText(first) + "-" + image.AddressText(last), first);
                continue;
            }
            // A page asked for again comes whole, from its own start.
            std::string c = former(image, first, last);
            if (std::none_of(cmds.begin(), cmds.end(), [&c](const auto& e) { return e.first == c; }))
                cmds.emplace_back(std::move(c), 0);
        }
        if (cmds.empty()) {
            // A run that finds nothing to ask for says so in its files:
            // an earlier run's list and replies would read as this one's.
            if (pass == 0 && (!WriteLines(PathIn(folder, "UHCMDS.TXT"), {})
                              || !WriteLines(PathIn(folder, "UHCMDS.FR"), {":00000001FF"})))
                r.fileError = true;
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
        std::vector<std::string> lines;
        for (const auto& c : cmds)
            lines.push_back(c.first);
        if (!WriteLines(PathIn(folder, "UHCMDS.TXT"), lines))
            r.fileError = true;
        link.SetActivityText("Sending Commands...");
        std::vector<std::string> replies;
        std::vector<std::pair<std::size_t, int32_t>> replyStarts;  // first line of a reply, its first position
        for (const auto& [c, first] : cmds) {
            link.SetStatusText("Sending Command " + c);
            link.Send(c, 300);
            ++r.commandsSent;
            const std::size_t start = replies.size();
            for (std::string& l : SplitReplyLines(link.LastReply()))
                if (l != ":00000001FF")
                    replies.push_back(std::move(l));
            if (replies.size() > start)
                replyStarts.emplace_back(start, first);
        }
        replies.push_back(":00000001FF");
        if (!WriteLines(PathIn(folder, "UHCMDS.FR"), replies))
            r.fileError = true;
        ++r.passes;
        // Each reply is merged on its own, placed from the bank of the
        // position it was asked for: its first address lies below the end
        // of the load before it, which the SCADA link's bank rule would
        // otherwise read as the step into the next 32 KB. Lines that are no
        // records (an echo, a stray text) are skipped.
        const bool skip = image.SkipBadLines;
        image.SkipBadLines = true;
        for (std::size_t k = 0; k < replyStarts.size(); ++k) {
            const std::size_t from = replyStarts[k].first;
            const std::size_t to = k + 1 < replyStarts.size() ? replyStarts[k + 1].first : replies.size() - 1;
            std::vector<std::string> one(replies.begin() + std::ptrdiff_t(from), replies.begin() + std::ptrdiff_t(to));
            one.push_back(":00000001FF");
            image.BankBase = replyStarts[k].second & ~int32_t(0x7FFF);
            image.LastRecordEnd = 0;
            image.ExtendedRecordJustBefore = false;
            image.LoadHexLines(one, false, 0);
        }
        if (replyStarts.empty())
            image.LoadHexLines(replies, false, 0);
        image.SkipBadLines = skip;
        link.EndOperation();
        link.ReleasePort();
    }
    if (!r.complete)
        r.complete = MissingRangeCommands(image, lo, hi).empty();
    if (r.complete && r.passes > 0 && lo >= 0 && lo <= 1)
        image.Contiguous = true;
    if (lo >= 0) {
        image.LowestWritten = std::min(image.LowestWritten < 0 ? lo : image.LowestWritten, lo);
        image.HighestWritten = std::max(image.HighestWritten, hi);
    }
    return r;
}
