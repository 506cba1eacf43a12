// Fuzzes the bench supply's reply handling: the receive buffer that picks
// frames out of arbitrary bytes, the reply check and both decoders, and the
// 9130's number parser. Nothing may read outside the frame or the buffer.
#include "service/PS1786B.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t command = data[0];
    PS1786BReceiver receiver;
    // Arrive in pieces whose lengths come from the input.
    size_t pos = 1;
    while (pos < size) {
        const size_t piece = 1 + data[pos] % 40;
        const size_t n = piece < size - pos ? piece : size - pos;
        receiver.Append(QByteArray(reinterpret_cast<const char*>(data + pos), qsizetype(n)));
        pos += n;
        PS1786B::Frame frame{};
        while (receiver.Take(0, command, &frame)) {
            PS1786B s;
            s.NewCommand(command);
            s.SealCommand();
            s.ReplyFrame() = frame;
            if (!s.ReplyValid() || !s.ReplyMatches())
                __builtin_trap();  // the receiver hands over only valid, matching frames
            const PS1786BStatus st = DecodeStatus(frame);
            (void)st.Mode();
            const PS1786BInfo info = DecodeInfo(frame);
            if (info.model.size() > 5 || info.serial.size() > 10)
                __builtin_trap();
        }
    }
    PS1786B::Frame raw{};
    std::memcpy(raw.data(), data, size < 26 ? size : 26);
    (void)PS1786B::FrameValid(raw);
    (void)DecodeStatus(raw);
    (void)DecodeInfo(raw);
    float v[3] = {0, 0, 0};
    const int n = Parse9130Numbers(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), v);
    if (n < 0 || n > 3)
        __builtin_trap();
    return 0;
}
