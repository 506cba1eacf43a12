// The live-data packet handler's helpers: the cleaning of a line and the
// reading of its numbers. (Which live values the graph shows is the data
// module's LiveChannelFlags.)
#pragma once

#include <QByteArray>

#include <array>

namespace livedata {

// Longest line taken (a longer one is dropped whole).
constexpr int kMaxLineLength = 512;

// The line without the NUL, DEL and '*' bytes the gauge strews in.
QByteArray CleanLine(const QByteArray& data);

// Up to five numbers from the start of the text, as "%f %f %f %f %f"
// reads them (with '.' as decimal separator whatever the locale); returns
// how many were read.
int ReadNumbers(const QByteArray& text, double out[5]);

}  // namespace livedata
