#include "service/ToolWindow.h"

#include "devicelink/HostServices.h"

#include <QCloseEvent>
#include <QPointer>

TToolWindow::TToolWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

TToolWindow::~TToolWindow()
{
    m_waits.ClearDeferred();
    // Every job's end put the gauge to sleep already; nothing waits on
    // the gauge inside a destructor.
    m_lease.ReleaseAwake();
}

bool TToolWindow::TakeLease()
{
    if (m_lease.Held())
        return true;
    if (!VKTModule)
        return false;
    return m_lease.Acquire(*VKTModule);
}

void TToolWindow::ReleaseLease()
{
    m_retakeLease = false;
    m_lease.Release();
}

ToolJob TToolWindow::BeginJob(const QString& name, bool quiet)
{
    ToolJob job;
    if (!VKTModule)
        return job;
    job.device = BusyScope::TryEnter(VKTModule->DeviceJob, name.toStdString());
    if (!job.device) {
        if (!quiet)
            host::prompts().Message(QString::fromStdString(VKTModule->DeviceJob.BusyText()),
                                    QStringLiteral("Busy"), host::Icon::Information);
        return job;
    }
    job.window = BusyScope(m_waits, name.toStdString());
    reopenLeasedPort();
    return job;
}

void TToolWindow::reopenLeasedPort()
{
    // The window's lease stands for an open port: one closed under it is
    // taken again here, so the job's first command goes out on an open
    // port rather than nowhere; while it cannot be opened, each job tries
    // again.
    if (m_lease.Held() || m_retakeLease)
        m_retakeLease = !m_lease.Renew(*VKTModule);
}

void TToolWindow::closeEvent(QCloseEvent* ev)
{
    if (m_waits.Busy()) {
        // A wait of ours is still running on the stack below us: close when
        // it has ended, never under it.
        ev->ignore();
        if (!m_closePending) {
            m_closePending = true;
            QPointer<TToolWindow> self(this);
            m_waits.DeferUntilIdle([self] {
                if (self) {
                    self->m_closePending = false;
                    self->close();
                }
            });
        }
        return;
    }
    WindowClosing();
    m_lease.Release();
    QWidget::closeEvent(ev);
}

namespace service {

bool ConfirmDestructive(const QString& whatIsLost, const QString& caption)
{
    return host::prompts().Ask(whatIsLost, caption, host::Buttons::YesNo, host::Answer::No) ==
           host::Answer::Yes;
}

bool CheckGaugeSerial(TVKTModule& module, const QString& expected, QString* actual)
{
    // The search wakes the gauge; the unlock reads its serial number.
    const bool found = module.FindQUELD() && module.SetQUELDPassword();
    const QString serial = found ? module.GetVKTSerialNumber().trimmed() : QString();
    if (actual)
        *actual = serial;
    return found && !serial.isEmpty() && serial == expected.trimmed();
}

}  // namespace service
