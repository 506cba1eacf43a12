/*
 * Runs the gauge search that precedes a device action and turns the gauge's replies into figures
 * or failure reasons. The search keeps a link watch alive throughout, so its failure branch can
 * tell a gauge that was not found from a link that went away. The reply helpers work on the
 * module's last reply, so a reason must be fetched before another command is sent.
 */
#include "devicelink/DeviceSearch.h"

#include "devicelink/Datamod.h"
#include "devicelink/DeviceRoadSupport.h"
#include "devicelink/HostServices.h"
#include "devicelink/Vktcomport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainroad {


using road::kSelect;

LinkWatch::LinkWatch(TVKTModule& m) : m_(m)
{
    // The connection has no context object, so Qt does not end it with the watch; the destructor
    // must, or the lambda would write to a dead object.
    conn_ = QObject::connect(m.VKTComPort1, &TVKTComPort::PortLost, [this](const QString&) { lost_ = true; });
}

LinkWatch::~LinkWatch() { QObject::disconnect(conn_); }

// A loss stays latched even if the port is reopened; the other two conditions are read afresh on
// each call.
bool LinkWatch::Gone() const { return lost_ || m_.VKTComPort1->Cancelled() || !m_.GetPortOpen(); }

// ---------------------------------------------------------------------------
bool FindQUELD(TVKTModule& m)
{
    host::MainWindow& mw = host::mainWindow();
    mw.SetActivityText(QStringLiteral("Finding QUELD..."));
    LinkWatch watch(m);
    bool found = false;
    if (m.GetPortOpenFlag() && host::Run().PortChanged) {
        // The port is reopened on the new device list; every lease held
        // (the caller's among them) stays counted across the reopen.
        const int users = m.GetOpenCount();
        m.ClosePortNow();
        host::Run().PortChanged = false;
        mw.BuildPortMenu();
        if (m.AcquirePort()) {
            // With 2 leases before the close the count is 2 again; with 0 it becomes 1.
            m.SetOpenCount(std::max(users, 1));
            found = m.FindQUELD();
        }
    } else {
        found = m.FindQUELD();
    }
    if (!found) {
        // A cancelled search and a lost port (already told) add no message.
        if (!watch.Gone()) {
            mw.SetActivityText(QStringLiteral("QUELD Not Found!!!"));
            mw.ReportGaugeNotFound(m.GetComNumber());
        }
        mw.EndOperation();
    }
    mw.ShowPortStatus();
    mw.SetActivityText(kSelect);
    return found;
}

QString NotTaken(TVKTModule& m, const QString& command)
{
    return QStringLiteral("the QUELD %1 %2")
        .arg(m.GetVKTinS().contains(QStringLiteral("ERROR")) ? QStringLiteral("answered ERROR to")
                                                              : QStringLiteral("did not answer"),
             command);
}

float AskFigure(TVKTModule& m, const QString& command, QString* why)
{
    // NaN is the fallback because 0 is a valid figure, such as a count of no readings.
    const float v = m.GetQUELDFloat(command, std::numeric_limits<float>::quiet_NaN());
    if (std::isnan(v))
        *why = NotTaken(m, command);
    return v;
}

bool SleepGauge(TVKTModule& m) { return m.RestGauge(); }

}  // namespace mainroad
