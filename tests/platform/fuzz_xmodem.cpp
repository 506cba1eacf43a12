// The XMODEM receiver logic on arbitrary line bytes and clock steps: it
// never reads outside its buffers, never stores more than it accepted, and
// always comes to an end.
#include "platform/FileTransfer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    platform::XmodemReceiver::Config cfg;
    cfg.crc = data[0] & 1;
    cfg.stripPadding = data[0] & 2;
    cfg.maxBlockErrors = 3;
    cfg.handshakeRetry = 3;
    platform::XmodemReceiver rx(cfg);
    std::int64_t now = 0;
    rx.Start(now);
    std::size_t stored = 0;
    std::size_t i = 1;
    while (i < size && !rx.Finished()) {
        const std::size_t n = 1 + data[i] % 200;
        const std::size_t take = std::min(n, size - i - 1 > 0 ? size - i - 1 : 0);
        rx.Feed(data + i + 1, take, now);
        i += 1 + take;
        now += data[i - 1] % 3 == 0 ? 2000 : 10;
        rx.Tick(now);
        stored += rx.TakeData().size();
        rx.TakeOutput();
    }
    for (int k = 0; k < 200 && !rx.Finished(); ++k) {
        now = rx.Deadline();
        rx.Tick(now);
    }
    stored += rx.TakeData().size();
    if (!rx.Finished() || stored > static_cast<std::size_t>(rx.BytesReceived()))
        std::abort();
    return 0;
}
