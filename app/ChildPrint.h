// Whether printing is possible: at least one printer (tests may override).
#pragma once

#include "app/PrintTarget.h"
