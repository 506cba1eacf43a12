// Small helpers the device road's search, status query and download share.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>

namespace mainroad::road {

inline const QString kSelect = QStringLiteral("Select a Function");
// A recording never holds more readings than this (16 MiB of memory).
inline constexpr int32_t kMaxRecords = 16 * 1024 * 1024;

// A reading count from the gauge's float: 0 for a missing, negative or
// non-finite figure, capped at what a memory can hold.
inline int64_t CountOfFloat(float v)
{
    if (!std::isfinite(v) || v <= 0.0f)
        return 0;
    return v >= float(kMaxRecords) ? kMaxRecords : static_cast<int64_t>(v);
}

// A whole number from a float of the gauge (truncated toward zero); the
// figure `unknown` for NaN, infinities and values outside [lo, hi], so no
// float reaches an integer unchecked.
inline int32_t IntOfFloat(double v, int32_t unknown, int32_t lo, int32_t hi)
{
    if (!std::isfinite(v))
        return unknown;
    v = std::trunc(v);
    if (v < double(lo) || v > double(hi))
        return unknown;
    return static_cast<int32_t>(v);
}

inline QStringList SplitLines(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("[\r\n]+"));
    return text.split(re, Qt::SkipEmptyParts);
}

}  // namespace mainroad::road
