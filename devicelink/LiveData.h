// What the live-data packet handler reads besides the data module: which
// of the 13 live values the graph shows (laid out by the main window's
// live channel set-up), and the reading of a text line's numbers.
#pragma once

#include <QByteArray>

#include <array>

namespace livedata {

// Entry g on: live value g takes the next place of a graph point.
extern std::array<bool, 13> LiveChannelFlags;

// Longest line taken (a longer one is dropped whole).
constexpr int kMaxLineLength = 512;

// The line without the NUL, DEL and '*' bytes the gauge strews in.
QByteArray CleanLine(const QByteArray& data);

// Up to five numbers from the start of the text, as "%f %f %f %f %f"
// reads them (with '.' as decimal separator whatever the locale); returns
// how many were read.
int ReadNumbers(const QByteArray& text, double out[5]);

}  // namespace livedata
