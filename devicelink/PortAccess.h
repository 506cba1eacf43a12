// The port layer as the windows see it: the device watcher (port arrivals
// and removals) and the serial port with its log and trace switches
// (TVKTComPort::Port()). Windows include this, not the platform headers.
#pragma once

#include "platform/DeviceWatcher.h"
#include "platform/SerialPort.h"
