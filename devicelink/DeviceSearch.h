// The device search every device action runs, and the watch on the link
// while a device step runs.
#pragma once

#include "devicelink/HostServices.h"

#include <QObject>
#include <QString>

class TVKTModule;

namespace mainroad {

// The device search every device action runs after taking its lease:
// caption "Finding QUELD...", a reopen of a port whose device list changed,
// the port's search; on failure "QUELD Not Found!!!" (caption and message)
// and the end-of-operation step; the port status and "Select a Function"
// in every case.
bool FindQUELD(TVKTModule& m);
// Puts the gauge an action woke back to sleep at the action's end, before
// anything waits for a person (a gauge left awake drains its battery):
// nothing is sent when the gauge has stopped answering, the port is gone
// or the gauge sleeps already. True when the gauge sleeps.
bool SleepGauge(TVKTModule& m);
// Why the gauge did not take the command just sent, from its last reply:
// "the QUELD answered ERROR to " or "the QUELD did not answer ", then the
// command as given.
QString NotTaken(TVKTModule& m, const QString& command);
// The gauge's number in reply to a query. NaN when the reply did not come,
// came as ERROR or is no number; *why then says which (NotTaken) and is
// left as it was otherwise.
float AskFigure(TVKTModule& m, const QString& command, QString* why);
// Watches the link while a device step runs: Gone() when the port was
// lost or closed, or a person cancelled the step. A gone link has been
// told already (or needs no telling): the step stops without a message.
class LinkWatch {
public:
    explicit LinkWatch(TVKTModule& m);
    ~LinkWatch();
    LinkWatch(const LinkWatch&) = delete;
    LinkWatch& operator=(const LinkWatch&) = delete;
    bool Gone() const;
    bool Lost() const { return lost_; }

private:
    TVKTModule& m_;
    QMetaObject::Connection conn_;
    bool lost_ = false;
};

}  // namespace mainroad
