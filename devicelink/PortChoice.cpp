#include "devicelink/PortChoice.h"

#include "devicelink/Datamod.h"
#include "devicelink/VKTCOMPortData.h"
#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/Ticks.h"

namespace devicelink {

void RescanPortMap(TVKTModule* m)
{
    static platform::IniFile ini;
    platform::PortMap& map = platform::PortMap::Global();
    if (!m) {
        map.Rescan();
        return;
    }
    const QString file = m->SettingsFileName();
    ini.Load(file);
    map.SetIni(&ini);
    map.Rescan();
    if (ini.Modified())
        ini.Save();
}

QString PortMenuName(int n)
{
    const QString name = platform::PortMap::Global().MenuText(n);
    return name.isEmpty() ? COMPortName(n) : name;
}

void SelectPort(TVKTModule& m, int port)
{
    m.SetSelectedPort(port);
    if (m.GetPortOpen()) {
        m.SetPortOpen(false);
        platform::Pause(4);
    }
    m.SetComNumber(m.GetSelectedPort());
}

}  // namespace devicelink
