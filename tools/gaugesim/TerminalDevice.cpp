/*
 * Lets a test inspect what the terminal's commands did to the simulated gauge. The getters read
 * the shared state rather than copies kept here, so they reflect commands handled by the core that
 * the constructor installs. Two static checks decide whether a date or time text is acceptable.
 */
#include "tools/gaugesim/TerminalDevice.h"

#include "tools/gaugesim/GaugeCore.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/GaugeSim.h"

#include <QDate>
#include <QTime>

namespace gaugesim {

namespace {
bool Digits(const QByteArray& t, std::initializer_list<int> at)
{
    for (int i : at)
        if (i >= t.size() || t[i] < '0' || t[i] > '9')
            return false;
    return true;
}
// Does no checking of its own: Digits must have passed for both i and i + 1.
int Two(const QByteArray& t, int i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); }
}  // namespace

bool TerminalDevice::ValidDate(const QByteArray& t)
{
    // The length test comes first, so the fixed indexes after it stay in range.
    if (t.size() != 8 || t[2] != '/' || t[5] != '/' || !Digits(t, {0, 1, 3, 4, 6, 7}))
        return false;
    // The calendar decides as well as the shape: "02/29/24" passes, "02/30/24" does not.
    return QDate(2000 + Two(t, 6), Two(t, 0), Two(t, 3)).isValid();
}

bool TerminalDevice::ValidTime(const QByteArray& t)
{
    if (t.size() != 8 || t[2] != ':' || t[5] != ':' || !Digits(t, {0, 1, 3, 4, 6, 7}))
        return false;
    // Hours end at 23, so "24:00:00" is refused.
    return QTime(Two(t, 0), Two(t, 3), Two(t, 6)).isValid();
}

TerminalDevice::TerminalDevice(GaugeSim& sim, GaugeDevice*) : QObject(&sim), sim_(sim), st_(sim.State())
{
    InstallGaugeCore(sim);
}

bool TerminalDevice::Downloaded() const { return st_.downloaded; }
bool TerminalDevice::Probed() const { return st_.probed; }
bool TerminalDevice::GuardHolds() const { return st_.GuardHolds(); }
int TerminalDevice::Initialised() const { return st_.initialised; }
int TerminalDevice::InRefused() const { return st_.inRefused; }
int TerminalDevice::LogClears() const { return st_.logClears; }
int TerminalDevice::Resets() const { return st_.resets; }
QByteArray TerminalDevice::DateSet() const { return st_.dateSet; }
QByteArray TerminalDevice::TimeSet() const { return st_.timeSet; }
const QList<QByteArray>& TerminalDevice::Sequence() const { return st_.sequence; }

void TerminalDevice::ChangeGauge(const QByteArray& serial)
{
    sim_.SetSerialNumber(serial);
    SetNotDownloaded();
}

void TerminalDevice::SetNotDownloaded()
{
    st_.SetNotDownloaded();
}

TerminalDevice* InstallTerminalDevice(GaugeSim& sim)
{
    return new TerminalDevice(sim, sim.findChild<GaugeDevice*>());
}

}  // namespace gaugesim
