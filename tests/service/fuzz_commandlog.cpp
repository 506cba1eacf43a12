// Fuzzes the command log's walk: the oldest-record search, the list build
// and the column texts over any image, records running over the log's end
// included. Every position must wrap, every loop end, every record of the
// walk be valid and the walk visit no position twice.
//
// The walk is the same for any log size, and every input walks the whole
// log several times: a 4 KiB log lets the fuzzer try sixteen inputs where a
// full 64 KiB one would take one. The full size is walked once, on the
// all-0x80 image.
//
// Input: byte 0 options (bit 0 zero stamps allowed, bits 1-3 the board
// level, bit 4 fill the image with 0x80 instead of 0x00, bit 5 the data
// repeats through the whole image), bytes 1-2 the position the data starts
// at (little-endian, taken modulo the log's size), then the data.
#include "service/CommandLog.h"
#include "tests/support/FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <set>

namespace {

constexpr int32_t kFuzzLogSize = 4096;

void run(VKTCommandLog& log)
{
    const int32_t oldest = log.FindOldest();
    fuzzsupport::Check(oldest >= -1 && oldest < log.Size());
    log.BuildLists(oldest, 7);
    const auto& records = log.Records();
    fuzzsupport::Check(records.size() <= size_t(log.Size() / 6) + 1);
    fuzzsupport::Check(oldest >= 0 || records.empty());
    std::set<int32_t> seen;
    size_t texts = 0;
    for (int32_t p : records) {
        fuzzsupport::Check(seen.insert(p).second);
        fuzzsupport::Check(log.ParseStamp(p));
        if (texts++ < 4000) {
            fuzzsupport::Check(log.RecordText(p).size() <= 200);
            log.OutputText(p);
            log.OptionsText(p);
        }
    }
    fuzzsupport::Check(log.Temperatures().size() <= records.size());
    fuzzsupport::Check(log.BothTemperatures().size() <= records.size());
    const int rev = log.FindRevMarker();
    fuzzsupport::Check(rev >= 0 && rev <= 12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool seeded = false;
    if (!seeded) {
        // The all-0x80 image, with and without zero stamps.
        seeded = true;
        for (bool zero : {false, true}) {
            VKTCommandLog log;
            log.SetZeroStamp(zero);
            for (int i = 0; i < log.Size(); ++i)
                log.SetByte(i, 0x80);
            run(log);
        }
    }
    if (size < 3)
        return 0;
    const uint8_t opt = data[0];
    const int start = data[1] | (data[2] << 8);
    data += 3;
    size -= 3;
    VKTCommandLog log(kFuzzLogSize);
    fuzzsupport::Check(log.Size() == kFuzzLogSize);
    log.SetZeroStamp(opt & 1);
    log.SetBoardLevel(((opt >> 1) & 7) + 5);
    if (opt & 0x10)
        for (int i = 0; i < log.Size(); ++i)
            log.SetByte(i, 0x80);
    if (size > 0) {
        const size_t n = (opt & 0x20) ? size_t(log.Size()) : std::min<size_t>(size, size_t(log.Size()));
        for (size_t i = 0; i < n; ++i)
            log.SetByte(int64_t(start) + int64_t(i), data[i % size]);
    }
    run(log);
    return 0;
}
