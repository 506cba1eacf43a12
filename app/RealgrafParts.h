// What the graph window's source files share.
#pragma once

#include "recording/PressureUnits.h"
#include "plotting/GraphTypes.h"

class LiveGraphHost;

namespace realgraf_detail {

inline constexpr kplot::TColor kSeriesColour[4] = {0x0000FF, 0xFF0000, 0x008000, 0x808080};
inline constexpr int kPumpEvery = 1024;  // points between message pumps while plotting

// The live feed's stand-in host when the window was given none.
LiveGraphHost& DefaultLiveHost();

}  // namespace realgraf_detail
