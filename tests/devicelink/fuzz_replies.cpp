// Fuzz target for the gauge reply parsers: version, numbers, times,
// dates, hex bytes and serial numbers. Any input must parse without
// reading outside it, and the results must stay in their ranges.
#include "devicelink/Vktcomport.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that a read past the reply is caught.
    const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const vktreply::Version v = vktreply::ParseVersion(reply);
    if (v.revLevel < 0 || v.revLevel > 12 || v.boardType < 0 || v.boardType > 6)
        std::abort();
    if (v.major < 0 || v.major > 99 || v.minor < 0 || v.minor > 99)
        std::abort();
    if (v.osVerDate.size() > 15)
        std::abort();

    double f = 0;
    (void)vktreply::ParseFloat(reply, &f);

    const qint32 t = vktreply::ParseTime(reply);
    if (t < -1 || t >= 86400)
        std::abort();
    const qint32 d = vktreply::ParseDate(reply);
    if (d < -1)
        std::abort();

    const int h = vktreply::HexByte(reply);
    if (h < 0 || h > 255)
        std::abort();
    (void)vktreply::CheckSN(reply);
    return 0;
}
