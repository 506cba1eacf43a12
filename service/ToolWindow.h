// The ground every service window stands on.
//
// - One port lease per window: TakeLease() takes it once (later calls just
//   say whether it is held), ReleaseLease() and the destructor give it back
//   exactly once. A window never releases a lease it did not take.
// - A busy state for the window's own waits (every wait that lets events
//   through holds a WindowJob); while one runs the window cannot be closed:
//   the close is deferred and carried out when the wait ends.
// - Device jobs: BeginJob() enters the program-wide device-job state and the
//   window's busy state together, and refuses (with the running job's name)
//   while another device action, transfer or chain runs. A window whose port
//   was closed under its lease takes the lease again as a job begins.
// - Messages and questions go through host::prompts(), so batch runs and
//   tests answer with the default and nothing waits for a person.
#pragma once

#include "devicelink/Datamod.h"
#include "recording/BusyState.h"

#include <QString>
#include <QWidget>

class QCloseEvent;

// A device job of a tool window: both holds end together, and the gauge
// the job woke goes back to sleep as it ends (the window keeps its lease
// between jobs).
struct ToolJob {
    BusyScope device;
    BusyScope window;
    ToolJob() = default;
    ToolJob(ToolJob&&) = default;
    ToolJob& operator=(ToolJob&& other)
    {
        if (this != &other) {
            End();
            device = std::move(other.device);
            window = std::move(other.window);
            leaveAwake = other.leaveAwake;
        }
        return *this;
    }
    ~ToolJob() { End(); }
    explicit operator bool() const { return device.Held() && window.Held(); }
    void End()
    {
        if (device.Held() && VKTModule && !leaveAwake)
            VKTModule->RestGauge();
        device.End();
        window.End();
    }
    // The job wakes the gauge for the person to talk to (the terminal's
    // search): it stays awake until the window's next job or its close.
    bool leaveAwake = false;
};

class TToolWindow : public QWidget {
    Q_OBJECT
public:
    explicit TToolWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~TToolWindow() override;

    // ---- the port lease ----
    // Takes this window's lease when it holds none. False (and nothing held)
    // when there is no data module or the port could not be opened.
    bool TakeLease();
    void ReleaseLease();
    bool HoldsLease() const { return m_lease.Held(); }

    // ---- waits and device jobs ----
    BusyState& Waits() { return m_waits; }
    bool Busy() const { return m_waits.Busy(); }
    // A wait of this window alone (no device job): e.g. a file load.
    BusyScope WindowJob(const QString& name) { return BusyScope(m_waits, name.toStdString()); }
    // Enters the device-job state and this window's busy state. Empty (and
    // the user told why, unless quiet) when another device job runs.
    ToolJob BeginJob(const QString& name, bool quiet = false);
    // True when a close was asked for while a wait ran (it happens when the
    // wait ends).
    bool ClosePending() const { return m_closePending; }

protected:
    void closeEvent(QCloseEvent* ev) override;
    // Called once the window really closes (lease given back after it);
    // windows stop their timers here.
    virtual void WindowClosing() {}

private:
    void reopenLeasedPort();

    PortLease m_lease;
    bool m_retakeLease = false;  // the lease went with a port closed under it
    BusyState m_waits;
    bool m_closePending = false;
};

namespace service {

// Asks before a command that loses what the gauge holds. The text says what
// is lost; the default answer is No, so a batch run or a closed box never
// agrees. True only for an explicit Yes.
bool ConfirmDestructive(const QString& whatIsLost, const QString& caption);

// Reads the attached gauge's serial number (the search's unlock) and
// compares it with expected. *actual receives what the gauge said. False
// when the gauge did not answer or the numbers differ.
bool CheckGaugeSerial(TVKTModule& module, const QString& expected, QString* actual = nullptr);

}  // namespace service
