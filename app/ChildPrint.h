// Whether printing is possible: at least one printer (tests may override).
#pragma once

bool PrintersAvailable();
void SetPrintersAvailableOverride(int value);  // -1 none, 0 no, 1 yes
