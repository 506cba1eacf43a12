// The factors between psi and bar. Readings are stored in psi; a display in
// bar multiplies by kBarPerPsi. The gauge's own tools, the live graph's
// bar axis, the flow windows' static pressure and the sample window of a
// recording programme use the rounded figure kPsiPerBarRounded instead
// (and so must keep it: their stored and sent values were made with it).
#pragma once

namespace pressure {

// bar per psi (1 psi = 0.0689464975179261 bar): every reading shown in bar.
inline constexpr double kBarPerPsi = 0.0689464975179261;
// The gauge's sample window is kept in thousandths of a psi.
inline constexpr double kSampleWindowToBar = kBarPerPsi / 1000.0;
// psi per bar, rounded to three decimals: the live graph's bar axis, the
// flow windows' static pressure and a sample window given in bar.
inline constexpr double kPsiPerBarRounded = 14.504;

}  // namespace pressure
