/*
 * Keeps the installed prompts, main window and data window, with built-in defaults until others
 * are set. Callers of prompts() get a wrapper that first runs the person-wait hook through
 * PersonWaits and then passes the call to the installed host.
 */
#include "devicelink/HostServices.h"

#include "recording/DFileVKT.h"

#include <cstdio>

namespace host {

namespace {
// Runs PersonWaits() before each prompt of the installed host.
class WaitingPrompts : public Prompts {
public:
    void Message(const QString& text, const QString& caption, Icon icon) override
    {
        // The host is looked up after the hook has run, so one installed by the hook is already
        // used. Going through prompts() here would call this wrapper again without end.
        PersonWaits();
        InstalledPrompts().Message(text, caption, icon);
    }
    Answer Ask(const QString& text, const QString& caption, Buttons buttons, Answer defaultAnswer) override
    {
        PersonWaits();
        return InstalledPrompts().Ask(text, caption, buttons, defaultAnswer);
    }
    QString SaveFileName(const QString& caption, const QString& folder, const QString& proposedName,
                         const SaveTypes& types) override
    {
        PersonWaits();
        return InstalledPrompts().SaveFileName(caption, folder, proposedName, types);
    }
    void LowMemoryWarning(double cutoffPercent, bool* disableAfter) override
    {
        PersonWaits();
        InstalledPrompts().LowMemoryWarning(cutoffPercent, disableAfter);
    }
    void LowBatteryWarning(double limitVolts, bool* disableAfter) override
    {
        PersonWaits();
        InstalledPrompts().LowBatteryWarning(limitVolts, disableAfter);
    }
};

WaitingPrompts g_waitingPrompts;
std::function<void()> g_personWaitHook;
// Set while the hook runs, so that a prompt shown by the hook does not start it again.
bool g_inPersonWaitHook = false;
Prompts g_defaultPrompts;
MainWindow g_defaultMain;
DataWindow g_defaultData;
// These pointers are never null, as the setters put the default back for a null argument. They own
// nothing: a host must live until it is replaced.
Prompts* g_prompts = &g_defaultPrompts;
MainWindow* g_main = &g_defaultMain;
DataWindow* g_data = &g_defaultData;
}  // namespace

void Prompts::Message(const QString& text, const QString& caption, Icon)
{
    if (caption.isEmpty())
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    else
        std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

Answer Prompts::Ask(const QString& text, const QString& caption, Buttons, Answer defaultAnswer)
{
    Message(text, caption, Icon::Question);
    // Nobody is waited for, so the caller's default decides; the gauge gate's defaults of Cancel
    // and No decline the change.
    return defaultAnswer;
}

void MainWindow::ReportGaugeNotFound(int comNumber)
{
    (void)comNumber;
    prompts().Message(QStringLiteral("QUELD Not Found!!!"), QString());
}

// Needs the full DFileVKT type included above, or its destructor would not be run properly.
void DataWindow::delete_doc(DFileVKT* doc) { delete doc; }

Prompts& prompts() { return g_waitingPrompts; }
Prompts& InstalledPrompts() { return *g_prompts; }
MainWindow& mainWindow() { return *g_main; }
DataWindow& dataWindow() { return *g_data; }
void SetPrompts(Prompts* p) { g_prompts = p ? p : &g_defaultPrompts; }
void SetMainWindow(MainWindow* w) { g_main = w ? w : &g_defaultMain; }
void SetDataWindow(DataWindow* w) { g_data = w ? w : &g_defaultData; }
bool BatchMode() { return Run().BatchMode; }
void SetBatchMode(bool on) { Run().BatchMode = on; }

void PersonWaits()
{
    // A batch run has no person to wait for, so the hook is skipped.
    if (!g_personWaitHook || g_inPersonWaitHook || BatchMode())
        return;
    g_inPersonWaitHook = true;
    // A copy: the hook may be replaced while it runs (its waits let
    // events through).
    const std::function<void()> hook = g_personWaitHook;
    hook();
    g_inPersonWaitHook = false;
}

// An empty function turns the hook off; a replacement made while the hook runs takes effect at the
// next prompt.
void SetPersonWaitHook(std::function<void()> hook) { g_personWaitHook = std::move(hook); }

}  // namespace host
