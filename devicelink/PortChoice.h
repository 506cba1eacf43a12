// Port choice for the COM Port menu and the command line: the port map's
// rescan, the menu's port names and the choice of the selected port. The
// selected port is the data module's (GetSelectedPort), stored once.
#pragma once

#include <QString>

class TVKTModule;

namespace devicelink {

// Rescans the devices behind the COM numbers. The numbers live in a section
// of the settings file of their own; the file is read afresh each time, so
// the map never writes back an old copy of the other sections (m may be
// nullptr: then nothing is read or written).
void RescanPortMap(TVKTModule* m);

// The COM Port menu's text for port n: the port map's, else "COMn".
QString PortMenuName(int n);

// Makes port the selected port: an open port is closed first, then the
// port component takes the number.
void SelectPort(TVKTModule& m, int port);

}  // namespace devicelink
