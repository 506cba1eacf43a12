// The COM Port menu's contents are worked out in the device layer
// (devicelink/PortChoice.h); the main window turns them into menu items.
#pragma once

#include "devicelink/PortChoice.h"
