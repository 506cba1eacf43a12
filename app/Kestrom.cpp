// Program entry: one instance at a time, the long-lived objects in their
// order, the command line once, the message loop, and the shutdown.
#include "app/AppCommandLine.h"
#include "app/Child.h"
#include "app/HandedFiles.h"
#include "app/ProgramIcon.h"
#include "app/StyleIcons.h"
#include "app/Wkstmain.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "platform/CrashReport.h"
#include "platform/FileNames.h"
#include "platform/HandOver.h"
#include "platform/InstanceLock.h"
#include "platform/ui/ShownReport.h"
#include "recording/RawImageOpening.h"
#include "programming/MainMenuOpeners.h"
#include "service/MainMenuOpeners.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

// The dispatch log: switched to appending after the run unless Use Direct
// USB is on (1 = on, 2 = append).
void AppendDispatchLog()
{
    if (settings::Current().UseDirectUSB || !VKTModule || !VKTModule->VKTComPort1)
        return;
    if (VKTModule->VKTComPort1->GetVKTLogState() == 1)
        VKTModule->VKTComPort1->SetVKTLogState(2);
}

// Ends a batch run whose work is done at the first idle moment after its
// main window has painted once (a window shown but never painted is not
// yet what a user sees). A window that cannot paint (never exposed) does
// not hold the run up: it ends a second later all the same.
class EndAfterFirstPaint : public QObject {
public:
    explicit EndAfterFirstPaint(QWidget* w) : QObject(w), w_(w)
    {
        w->installEventFilter(this);
        QTimer::singleShot(1000, this, [this] { End(); });
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == w_ && e->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { End(); });
        return false;
    }

private:
    void End()
    {
        if (ended_)
            return;
        ended_ = true;
        w_->removeEventFilter(this);
        MainForm->CloseMainWindow();
    }
    QWidget* w_;
    bool ended_ = false;
};

// The data window until it is built: the first use of any of its services
// builds it (it then installs itself), and is passed on to it.
class DataWindowOnFirstUse : public host::DataWindow {
public:
    DataWindowOnFirstUse() { host::SetDataWindow(this); }
    ~DataWindowOnFirstUse() override
    {
        if (&host::dataWindow() == this)
            host::SetDataWindow(nullptr);
    }
    DFileVKT* DataFile() override { return Built() ? Built()->DataFile() : nullptr; }
    void ReplaceData(DFileVKT* doc) override
    {
        if (host::DataWindow* w = Built())
            w->ReplaceData(doc);
        else
            delete_doc(doc);
    }
    QString FileName() const override { return Built() ? Built()->FileName() : QString(); }
    void SetFileName(const QString& name) override
    {
        if (host::DataWindow* w = Built())
            w->SetFileName(name);
    }
    int FileType() const override { return Built() ? Built()->FileType() : host::DataWindow::FileType(); }
    void SetFileType(int type) override
    {
        if (host::DataWindow* w = Built())
            w->SetFileType(type);
    }
    bool Saved() const override { return Built() ? Built()->Saved() : true; }
    void SetSaved(bool saved) override
    {
        if (host::DataWindow* w = Built())
            w->SetSaved(saved);
    }
    bool QuerySave() override { return Built() ? Built()->QuerySave() : true; }
    void ShowGraph(int kind) override
    {
        if (host::DataWindow* w = Built())
            w->ShowGraph(kind);
    }
    bool SaveFile() override { return Built() ? Built()->SaveFile() : false; }
    QString MakeAutoFileName() override { return Built() ? Built()->MakeAutoFileName() : QString(); }
    void RecalcData() override
    {
        if (host::DataWindow* w = Built())
            w->RecalcData();
    }
    void ShowData() override
    {
        if (host::DataWindow* w = Built())
            w->ShowData();
    }
    BusyState* DocumentBusy() override { return Built() ? Built()->DocumentBusy() : nullptr; }
    void HoldForDownload(bool on) override
    {
        if (host::DataWindow* w = Built())
            w->HoldForDownload(on);
    }
    void KeepAsDownload(SavedLater savedLater) override
    {
        if (host::DataWindow* w = Built())
            w->KeepAsDownload(std::move(savedLater));
    }
    void DropDownload() override
    {
        if (host::DataWindow* w = Built())
            w->DropDownload();
    }

private:
    // The data window's own services, once built; nullptr when it could
    // not be (it is being built, or it did not install itself).
    host::DataWindow* Built() const
    {
        DataChild();
        host::DataWindow* w = &host::dataWindow();
        return w == this ? nullptr : w;
    }
};

// Whether Qt has anything to show windows on: a platform named (in the
// environment or by -platform), an X display or a Wayland display. Without
// one, building the application would abort the program.
bool DisplayToOpen(const QStringList& given)
{
    for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(v))
            return true;
    for (const QString& a : given)
        if (a == QLatin1String("-platform") || a == QLatin1String("--platform") || a.startsWith(QLatin1String("-platform=")) ||
            a.startsWith(QLatin1String("--platform=")))
            return true;
    return false;
}

bool HaveDisplay()
{
    const QString p = QGuiApplication::platformName();
    return p != "offscreen" && p != "minimal";
}

// How long a second start waits for the running program to take what it
// hands over: a program that is busy or stopped for longer is told to be.
constexpr int kHandOverWaitMs = 5000;

// A second start: hands its files to the program that runs. True when it
// took them (the start is then done); otherwise *told says why not, when
// there were files to hand over. A start with none asks the running
// program to bring its window to the front.
bool HandOverFiles(const QStringList& arguments, QString* told)
{
    platform::HandOver h;
    const bool files = cmdline::HandOverOf(arguments, &h);
    if (!files)
        h.raise = true;
    // The desktop's token for bringing a window to the front, passed on.
    h.activationToken = qgetenv("XDG_ACTIVATION_TOKEN");
    const platform::HandOverAnswer a = platform::HandOverTo(QStringLiteral("Kestrom32"), h, files ? kHandOverWaitMs : 2000);
    if (!files)
        return false;
    switch (a.kind) {
    case platform::HandOverAnswer::Taken:
        return true;
    case platform::HandOverAnswer::Later:
        std::fprintf(stderr, "Kestrom32 is running and opens the files when it can. %s\n", a.text.toLocal8Bit().constData());
        return true;
    case platform::HandOverAnswer::Refused:
        *told = QStringLiteral("Kestrom32 Already Running! It did not take the files: %1.").arg(a.text);
        return false;
    case platform::HandOverAnswer::NoAnswer:
        *told = QStringLiteral("Kestrom32 Already Running! The files were not opened: %1. "
                               "Start again once the running program is free.").arg(a.text);
        return false;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    // Asked for the usage or the version: told on standard output, and
    // nothing else is done (no window, no lock, no settings).
    // The arguments as given (before the application takes its own out).
    const QStringList given = platform::ArgumentsFromArgv(argc, argv);
    switch (cmdline::InfoAskedFor(given)) {
    case cmdline::InfoAsked::Usage:
        std::fputs(cmdline::UsageText().toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case cmdline::InfoAsked::Version:
        std::printf("kestrom %s\n", KESTROM_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case cmdline::InfoAsked::None:
        break;
    }
    // No display: what is wrong with the command line, and that the
    // program cannot run here, told on standard error; nothing is done.
    if (!DisplayToOpen(given)) {
        for (const QString& e : cmdline::CommandLineErrors(given))
            std::fprintf(stderr, "%s\n", e.toLocal8Bit().constData());
        std::fputs("kestrom: there is no display (DISPLAY and WAYLAND_DISPLAY are not set); a run without one "
                   "needs QT_QPA_PLATFORM=offscreen.\n",
                   stderr);
        return 1;
    }
    // A raw image the command line opens is on its way before anything
    // else: building the application and its windows takes as long as
    // reading it. (The arguments are looked at before the application
    // takes its own options out of them; those never name a data file.)
    std::unique_ptr<RawImageOpening> rawImage = [&] {
        QStringList named = cmdline::CollectFileArguments(given);
        cmdline::OrderCommandLine(named);
        return StartOpeningRawImage(named);
    }();
    QApplication app(argc, argv);
    // The arguments Qt left, their names kept byte for byte: a file name
    // that is not valid UTF-8 still opens.
    const QStringList arguments = platform::ArgumentsFromArgv(argc, argv);
    // Whether this is a batch run is known before anything can show a box:
    // a batch run waits for nobody, whatever happens.
    QStringList ordered = cmdline::CollectFileArguments(arguments);
    cmdline::OrderCommandLine(ordered);
    const bool batchRun = !ordered.isEmpty() && cmdline::IsBatchRun(ordered);
    host::SetBatchMode(batchRun);
    // The desktop opens a code image (.OSA, .OSH) with this program: it is
    // told in a window what the file is and where it goes, and the program
    // ends, as a command line with nothing to do does. Started from a
    // terminal (or with no display) it is told on standard error and the
    // run fails, as any file it does not open.
    if (const QStringList images = cmdline::CodeImagesOnly(arguments);
        !images.isEmpty() && HaveDisplay() && !::isatty(STDERR_FILENO)) {
        for (const QString& n : images)
            std::fprintf(stderr, "%s\n", cmdline::CodeImageText(n).toLocal8Bit().constData());
        TellCodeImages(images);
        return 0;
    }
    platform::InstanceLock lock("Kestrom32");
    if (!lock.Acquire()) {
        QString text = lock.AlreadyRunning() ? QString("Kestrom32 Already Running!") : lock.Error();
        // A second start that opens files hands them to the program that
        // runs, which opens them in its window.
        QString refused;
        if (lock.AlreadyRunning() && !batchRun) {
            if (HandOverFiles(arguments, &refused))
                return 0;
            if (!refused.isEmpty())
                text = refused;
        }
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        if (!batchRun && HaveDisplay())
            QMessageBox::information(nullptr, "Kestrom32", text);
        // A script that started a batch run learns that nothing was done,
        // and so does a start whose files were not taken.
        return batchRun || !lock.AlreadyRunning() || !refused.isEmpty() ? 1 : 0;
    }
    // A second start may hand its files over from now on: it waits in the
    // socket's queue until the program takes them after its own command
    // line. A batch run ends by itself and takes none.
    std::unique_ptr<platform::HandOverServer> handOver;
    if (!batchRun) {
        handOver = std::make_unique<platform::HandOverServer>(QStringLiteral("Kestrom32"));
        QString why;
        if (!handOver->Listen(&why)) {
            std::fprintf(stderr, "A second start cannot hand its files over: %s\n", why.toLocal8Bit().constData());
            handOver.reset();
        }
    }
    app::SetProgramNames();
    QApplication::setApplicationVersion(QStringLiteral(KESTROM_VERSION));
    QApplication::setOrganizationName("QUELD");
    app::InstallProgramIcon();
    app::DeferStyleIcons();

    int status = 0;
    DataWindowOnFirstUse dataWindowOnFirstUse;
    try {
        VKTModule = new TVKTModule(&app);
        platform::InstallCrashReport(VKTModule->GetSettingsFolder(), "Kestrom32");
        host::SetBatchMode(batchRun);
        MainForm = new TMainForm;
        // The data window, the driver check, decode options, status and QS
        // windows are built when first used or opened (their openers
        // create them), not before the main window can paint.
        SetDataChildBuilder([&rawImage] { (new TVKTChild)->SetEarlyOpening(std::move(rawImage)); });
        service::InstallMainMenuOpeners(*MainForm);
        programming::InstallMainMenuOpeners(*MainForm);
        // The folder the program was started in is seldom the user's (a
        // source checkout, the program's own folder, "/"): the files named
        // without a folder (the command log's exports and upload, the
        // graph's point list, test images) go to the documents folder. A
        // command line that names files relative to its start folder keeps
        // that folder, so that they are the files meant.
        if (!cmdline::NamesRelativePath(ordered)) {
            if (const QString docs = VKTModule->GetDocumentsFolder(); !docs.isEmpty())
                QDir::setCurrent(docs);
        }

        VKTModule->InstallIdleHandlers();
        AppCommandLineActions actions;
        service::InstallCommandLineOpeners(actions, MainForm);
        int runStatus = 0;
        if (VKTModule->CommandLinePending) {
            VKTModule->CommandLineRunning = true;
            VKTModule->CommandLinePending = false;
            host::SetBatchMode(batchRun);
            const cmdline::Result r = cmdline::Run(arguments, actions);
            VKTModule->CommandLineRunning = VKTModule->BatchDownload;
            runStatus = actions.ExitStatus(r);
            if (runStatus != 0) {
                BatchExitStatus = 1;
                // Nobody is there to retry a failed batch download: the
                // run ends, and its exit status says it failed.
                if (host::BatchMode()) {
                    VKTModule->BatchDownload = false;
                    VKTModule->CommandLineRunning = false;
                }
            }
        }
        // A raw image the command line did not open after all is not kept.
        if (VKTChild)
            VKTChild->DropEarlyOpening();
        rawImage.reset();
        // A batch run whose work is done ends once its window has painted.
        if (host::BatchMode() && !VKTModule->BatchDownload)
            new EndAfterFirstPaint(MainForm);
        shownreport::WhenPainted(MainForm, QStringLiteral("main window"));
        MainForm->show();
        // A run that stays open takes the files of a second start.
        std::unique_ptr<HandedFiles> handed;
        if (handOver && !host::BatchMode()) {
            handed = std::make_unique<HandedFiles>(actions.DumpOpener);
            handOver->Serve([h = handed.get()](const platform::HandOver& files) { return h->Take(files); });
        } else {
            handOver.reset();
        }
        app.exec();
        handOver.reset();
        handed.reset();
        AppendDispatchLog();
        // A run whose command line failed says so to whoever started it,
        // also when it kept the program open (a file named with exports).
        if (runStatus != 0 || actions.SettingsSaveFailed())
            status = 1;
        if (host::BatchMode() && (BatchExitStatus != 0 || VKTModule->BatchDownload))
            status = 1;
    } catch (const std::exception& e) {
        AppendDispatchLog();
        platform::AppendCrashReport(QString("Exception: ") + e.what());
        std::fprintf(stderr, "Error: %s\n", e.what());
        if (!host::BatchMode() && HaveDisplay())
            QMessageBox::critical(nullptr, "Error", QString::fromLocal8Bit(e.what()));
        status = 1;
    }
    delete MainForm;
    SetDataChildBuilder({});
    lock.Release();
    return status;
}
