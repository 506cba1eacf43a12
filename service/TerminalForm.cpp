/*
 * Builds the "Manual" window, where typed keys go out over the module's serial port and arriving
 * bytes go to the terminal view. Both directions stand back while the terminal is inactive, a
 * device job is busy or a protocol is in progress. The built-in menu commands go through
 * RunDeviceAction, which takes a job, silences the terminal, runs the command and wakes the
 * terminal again. The actions handed in by the caller go through runAction, which takes no job
 * itself. OpenTerminalForm keeps a single window and takes the port lease for it; WindowClosing
 * gives the lease back.
 */
#include "service/TerminalForm.h"

#include "app/Progress.h"
#include "app/Dialogs.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "platform/FileTransfer.h"
#include "platform/SerialPort.h"
#include "platform/Ticks.h"
#include "platform/ui/Hints.h"
#include "platform/ui/MenuChoice.h"
#include "service/TerminalLogic.h"
#include "service/TerminalView.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

// Set by OpenTerminalForm only once the lease is held, and reset by the destructor, so a window
// that failed to get the port never appears here.
TTerminalForm* TerminalForm = nullptr;

namespace {

// Lets code that writes to a panelled status bar write to a plain QStatusBar. There is one text
// only, so a panel text replaces whatever message stood there before, whichever panel it was meant
// for.
class BarTarget : public TStatusBarTarget {
public:
    explicit BarTarget(QStatusBar* bar) : bar_(bar) {}
    bool SimplePanel() const override { return true; }
    void SetSimpleText(const QString& text) override
    {
        if (bar_)
            bar_->showMessage(text);
    }
    void SetPanelText(int, const QString& text) override { SetSimpleText(text); }

private:
    // Turns null when Qt deletes the bar, so a text that comes late is dropped instead of reaching
    // a dead widget.
    QPointer<QStatusBar> bar_;
};

// The window's one save dialog says what it saves: filters 0 to 2 serve a
// UD dump, a capture and an OR file.
QString SaveTitle(int filter)
{
    switch (filter) {
    case 1: return QStringLiteral("Save capture file as...");
    case 2: return QStringLiteral("Save OR file as...");
    default: return QStringLiteral("Save UD file as...");
    }
}

}  // namespace

// The order matters towards the end: the port is attached before the last call activates the
// terminal, because activation does nothing while m_attached is false. The menu items are fitted
// to the settings once, here, so a setting changed later does not alter a window already open.
TTerminalForm::TTerminalForm(QWidget* owner, TerminalActions actions)
    : TToolWindow(owner), m_actions(std::move(actions))
{
    setWindowTitle(QStringLiteral("Manual"));
    setObjectName(QStringLiteral("TerminalForm"));
    // Closing the window also deletes it. Code that may run an event loop and then touch the
    // window has to hold it by QPointer.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(2);
    auto* menus = new QMenuBar(this);
    top->setMenuBar(menus);

    // ---- File
    QMenu* file = menus->addMenu(QStringLiteral("&File"));
    FileUDItem = file->addAction(QStringLiteral("&Download UD File"), this, [this] { FileUDItemClick(); });
    FileORItem = file->addAction(QStringLiteral("Download &OR File and Restart"), this, [this] { FileORItemClick(); });
    FileOnlyItem = file->addAction(QStringLiteral("Download O&R File only"), this, [this] { FileOnlyItemClick(); });
    FileCRItem = file->addAction(QStringLiteral("&Clear and Restart"), this, [this] { FileCRItemClick(); });
    FileXFItem = file->addAction(QStringLiteral("Download XF File"), this, [this] { FileXFItemClick(); });
    FileTestItem = file->addAction(QStringLiteral("UD Test"), this, [this] { FileTestItemClick(); });
    FileUploadItem = file->addAction(QStringLiteral("&Upload File"), this, [this] { FileUploadItemClick(); });
    for (QAction* a : {FileXFItem, FileTestItem, FileUploadItem}) {
        a->setVisible(false);
        a->setEnabled(false);
    }

    // ---- Options (the baud items are one radio group, shared with the pop-up)
    auto* baudMenu = new QMenu(QStringLiteral("Change &Baud"), this);
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    const auto& items = terminal::BaudItems();
    for (int i = 0; i < int(items.size()); ++i) {
        QAction* a = widgets::AddChoice(baudMenu, group, items[size_t(i)].caption);
        a->setData(items[size_t(i)].Tag());
        // Connected to triggered, which setChecked does not emit, so refreshBaudChecks can move
        // the check mark without sending a baud command.
        connect(a, &QAction::triggered, this, [this, i] { PopupItemBaudClick(i); });
        BaudItems << a;
    }
    // Only marks the initial item; nothing is sent to the gauge here.
    m_baudIndex = terminal::kInitialBaudItem;
    refreshBaudChecks();
    QMenu* options = menus->addMenu(QStringLiteral("&Options"));
    options->addMenu(baudMenu);
    OptionsFindItem = options->addAction(QStringLiteral("&Find QUELD"), this, [this] { PopupItemFindClick(); });
    OptionsScrollbackItem =
        options->addAction(QStringLiteral("&Scrollback"), this, [this] { PopupItemScrollbackClick(); });
    OptionsSearchItem =
        options->addAction(QStringLiteral("Search Baud &Rates"), this, [this] { OptionsSearchItemClick(); });
    OptionsResetUSBItem =
        options->addAction(QStringLiteral("Reset &USB Device"), this, [this] { OptionsResetUSBItemClick(); });

    // ---- Advanced (hidden)
    QMenu* advanced = menus->addMenu(QStringLiteral("&Advanced"));
    AdvancedTestItem = advanced->addAction(QStringLiteral("&Test USB"), this, [this] { AdvancedTestItemClick(); });
    AdvancedTestItem->setEnabled(false);
    advanced->menuAction()->setVisible(false);
    advanced->menuAction()->setEnabled(false);

    // ---- Commands
    QMenu* commands = menus->addMenu(QStringLiteral("Co&mmands"));
    INCEINItem = commands->addAction(QStringLiteral("Perform &IN/CE/IN"), this, [this] { INCEINItemClick(); });
    UH0000Item = commands->addAction(QStringLiteral("Perform &RS/UH0000"), this, [this] { UH0000ItemClick(); });

    // ---- Radio
    RadioMenu = menus->addMenu(QStringLiteral("&Radio"));
    Radio1Item = RadioMenu->addAction(QStringLiteral("Select Radio &1"), this, [this] { Radio1ItemClick(); });
    Radio2Item = RadioMenu->addAction(QStringLiteral("Select Radio &2"), this, [this] { Radio2ItemClick(); });
    Suspend1Item = RadioMenu->addAction(QStringLiteral("Suspend Radio 1"), this, [this] { Suspend1ItemClick(); });
    Suspend2Item = RadioMenu->addAction(QStringLiteral("Suspend Radio 2"), this, [this] { Suspend2ItemClick(); });
    SuspendBothItem =
        RadioMenu->addAction(QStringLiteral("Suspend Both Radios"), this, [this] { SuspendBothItemClick(); });
    BroadcastOnItem = RadioMenu->addAction(QStringLiteral("Broadcast On"), this, [this] { BroadcastOnItemClick(); });
    BroadcastOffItem = RadioMenu->addAction(QStringLiteral("Broadcast Off"), this, [this] { BroadcastOffItemClick(); });

    // ---- the terminal and its pop-up menu
    m_terminal = new TTerminalView(this);
    m_terminal->setFixedSize(640, 377);
    top->addWidget(m_terminal);
    PopupMenu = new QMenu(this);
    PopupMenu->addMenu(baudMenu);
    PopupMenu->addAction(QStringLiteral("&Find QUELD"), this, [this] { PopupItemFindClick(); });
    PopupScrollbackItem = PopupMenu->addAction(QStringLiteral("&Scrollback"), this, [this] { PopupItemScrollbackClick(); });
    // Only the pop-up's item carries a check mark. The Options item calls the same handler, which
    // updates the mark here.
    PopupScrollbackItem->setCheckable(true);
    // With this policy Qt emits a signal instead of opening a menu itself. The point comes in the
    // view's own coordinates, while popup() wants screen coordinates, hence the mapping.
    m_terminal->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_terminal, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu->popup(m_terminal->mapToGlobal(p)); });
    connect(m_terminal, &TTerminalView::KeyTyped, this, [this](char c) { FormKeyPress(c); });
    connect(m_terminal, &TTerminalView::CaptureFailed, this, [this](const QString& why) {
        // A failure reported by the view does not pass through the button's click handler, so the
        // caption has to be put back here to match.
        CaptureButton->setText(QStringLiteral("Enable Capture &Log"));
        say(why, true);
    });

    // ---- buttons and status bar
    auto* buttons = new QHBoxLayout;
    PrintButton = new QPushButton(QStringLiteral("&Print Status && ES"), this);
    widgets::SetHint(PrintButton, QStringLiteral("Print job packet info"));
    CaptureButton = new QPushButton(QStringLiteral("Enable Capture &Log"), this);
    widgets::SetHint(CaptureButton, QStringLiteral("Toggle Capture|"));
    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    widgets::SetHint(CloseButton, QStringLiteral("Close Manual Window|"));
    for (QPushButton* b : {PrintButton, CaptureButton, CloseButton}) {
        // In a dialog an auto-default button can be pressed by Enter, a key that belongs to the
        // gauge here. The tab-only focus policy likewise keeps a mouse click from taking the
        // keyboard away from the terminal.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
        buttons->addWidget(b);
    }
    connect(PrintButton, &QPushButton::clicked, this, [this] { TerminalButtonPrintClick(); });
    connect(CaptureButton, &QPushButton::clicked, this, [this] { TerminalButtonCaptureClick(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { TerminalButtonCloseClick(); });
    top->addLayout(buttons);
    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    top->addWidget(m_statusBar);
    m_barTarget = std::make_unique<BarTarget>(m_statusBar);
    // One-shot watch for a gauge that does not answer. FormKeyPress starts it after a line is
    // sent, received bytes or deactivation stop it, and running out leads to noAnswer.
    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    m_silence->setInterval(kSilentMs);
    connect(m_silence, &QTimer::timeout, this, [this] { noAnswer(); });
    // Of the 434 pixels the terminal takes 377, which leaves 57 for the buttons, the status bar
    // and the gaps. The menu bar's height depends on the style and is added on top.
    setFixedSize(640, 434 + menus->sizeHint().height());
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    // ---- attach the terminal to the gauge port (not on the direct USB link)
    if (!settings::Current().UseDirectUSB && VKTModule) {
        // With the window as context object, Qt drops this connection when the window is
        // destroyed, so the port cannot call into a dead one.
        connect(VKTModule->VKTComPort1, &TVKTComPort::TriggerAvail, this, [this] { portData(); });
        // While this is false, portData, FormKeyPress and noAnswer all return at once, and the
        // window serves only its menus and buttons.
        m_attached = true;
    }

    // ---- items by mode and settings
    auto show = [](QAction* a, bool on) {
        a->setVisible(on);
        a->setEnabled(on);
    };
    const settings::Values& cfg = settings::Current();
    show(FileORItem, cfg.AdvancedMode);
    show(FileOnlyItem, cfg.AdvancedMode);
    show(FileCRItem, true);
    // Narrows what show() has just set: in advanced mode an item without an action behind it stays
    // visible but grey.
    FileORItem->setEnabled(cfg.AdvancedMode && bool(m_actions.DownloadORFileAndRestart));
    FileOnlyItem->setEnabled(cfg.AdvancedMode && bool(m_actions.DownloadORFileOnly));
    FileCRItem->setEnabled(bool(m_actions.ClearAndRestart));
    INCEINItem->setEnabled(bool(m_actions.PerformINCEIN));
    UH0000Item->setEnabled(bool(m_actions.PerformRSUH0000));
    const bool radio = cfg.AdvancedMode && host::Run().RadioUnitSelect > 0;
    RadioMenu->menuAction()->setVisible(radio);
    RadioMenu->menuAction()->setEnabled(radio);
    // Everything is hidden first and then shown by what is configured. With only Client1RadioMAC
    // set, for example, Select Radio 1, Suspend Radio 1 and the two Broadcast items appear, while
    // the Radio 2 items and Suspend Both Radios stay hidden.
    for (QAction* a : RadioMenu->actions())
        show(a, false);
    show(Radio1Item, radio && cfg.Client1RadioMAC != 0);
    show(Suspend1Item, radio && cfg.Client1RadioMAC != 0);
    show(Radio2Item, radio && cfg.Client2RadioMAC != 0);
    show(Suspend2Item, radio && cfg.Client2RadioMAC != 0);
    show(SuspendBothItem, radio && cfg.Client1RadioMAC != 0 && cfg.Client2RadioMAC != 0);
    show(BroadcastOnItem, radio);
    show(BroadcastOffItem, radio);

    SetTerminalActive(true);
}

TTerminalForm::~TTerminalForm()
{
    // A chain cut short by the window going away (closes wait for the
    // chain's end, so only a forced delete gets here with one running).
    if (m_chain.device.Held() && VKTModule) {
        // The handler and the completion callback, which may refer to this window, are taken away
        // before the protocol is cancelled, so that nothing raised by the cancel can reach an
        // object being destroyed.
        giveBackFinishHandler();
        VKTModule->DownloadCompletion = nullptr;
        if (VKTModule->ApdProtocol->InProgress())
            VKTModule->CancelProtocol();
    }
    // A window deleted because it got no lease was never stored in the global, and must not reset
    // it.
    if (TerminalForm == this)
        TerminalForm = nullptr;
}

// ---------------------------------------------------------------- terminal

QString TTerminalForm::AsleepNote()
{
    return QStringLiteral("No answer: the gauge is asleep. Wake it with Options > Find QUELD.");
}

void TTerminalForm::noAnswer()
{
    // The conditions are tested again when the time is up, since a job may have started or the
    // port may have closed after the line was sent. In those cases silence says nothing about the
    // gauge being asleep.
    if (!m_attached || !m_active || !VKTModule || VKTModule->DeviceJob.Busy() ||
        VKTModule->ApdProtocol->InProgress() || !VKTModule->VKTComPort1->GetOpen())
        return;
    m_statusBar->showMessage(AsleepNote());
}

void TTerminalForm::clearAsleepNote()
{
    m_silence->stop();
    // Compares the text so that only the sleep note is removed and any other message stays.
    if (m_statusBar->currentMessage() == AsleepNote())
        m_statusBar->clearMessage();
}

void TTerminalForm::SetTerminalActive(bool on)
{
    // The flag changes even when the window is not attached or there is no module; only the port
    // handling below depends on those.
    m_active = on;
    if (!on)
        m_silence->stop();
    if (!on || !m_attached || !VKTModule)
        return;
    // After a command the port component keeps reading for a while; the
    // terminal takes the bytes from now on.
    TVKTComPort& port = *VKTModule->VKTComPort1;
    const int state = port.GetWaitState();
    // portData does not read in the vktWaitEnded state, so without this step bytes arriving after
    // a finished command would stay unread. Other wait states are left alone, as is a port with a
    // command or protocol still in progress.
    if (!port.GetVKTCommandInProgress() && !VKTModule->ApdProtocol->InProgress() &&
        (state == vktWaitEnded || state == vktWaitTimedOut))
        port.SetWaitState(vktWaitIdle);
}

void TTerminalForm::portData()
{
    if (!m_attached || !m_active || !VKTModule)
        return;
    if (VKTModule->DeviceJob.Busy() || VKTModule->ApdProtocol->InProgress())
        return;  // the bytes belong to the job that waits for them
    TVKTComPort& port = *VKTModule->VKTComPort1;
    const int state = port.GetWaitState();
    // Any other state means that a command's own wait is still reading the port, and taking bytes
    // here would rob it of its reply.
    if (state != vktWaitIdle && state != vktWaitTimedOut)
        return;
    const QByteArray bytes = port.Port().Read();
    // The signal alone is no proof of an answer: only bytes really read stop the silence timer and
    // remove the note.
    if (!bytes.isEmpty())
        clearAsleepNote();  // the gauge is awake
    m_terminal->Receive(bytes);
}

void TTerminalForm::FormActivate()
{
    m_terminal->setFocus();
}

void TTerminalForm::changeEvent(QEvent* ev)
{
    TToolWindow::changeEvent(ev);
    // ActivationChange is sent on losing activation as well as on gaining it, so the second test
    // is needed to take the focus only on gaining it.
    if (ev->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TTerminalForm::FormKeyPress(char key)
{
    if (!m_attached || !m_active || !VKTModule)
        return;
    if (VKTModule->DeviceJob.Busy() || VKTModule->ApdProtocol->InProgress())
        return;
    TVKTComPort& port = *VKTModule->VKTComPort1;
    if (!port.GetOpen())
        return;
    // The gauge this program put to sleep while the person was asked
    // something (a capture file's name) is woken for what is typed now.
    if (port.SleptByUs())
        port.FindQUELD();
    SetTerminalActive(true);  // a command of the window before may have left the component reading
    // Enter goes out as two bytes, CR here and LF below. A key that is already LF is sent alone.
    // Either way key is '\n' afterwards, which is what the timer test looks for.
    if (key == '\r') {
        VKTModule->PutStringTickVal(QByteArray("\r"));
        key = '\n';
    }
    VKTModule->PutStringTickVal(QByteArray(1, key));
    // A line sent: the gauge echoes it at once when it is awake.
    if (key == '\n' && !m_silence->isActive())
        m_silence->start();
}

// Returns false when no job could be had, and the action has then not run at all. True means only
// that it ran, not that it succeeded; an action that has a result must carry it out itself, as
// PopupItemFindClick does through its captured variable.
bool TTerminalForm::RunDeviceAction(const QString& name, const std::function<void()>& action, bool leaveAwake)
{
    ToolJob job = BeginJob(name);
    if (!job)
        return false;
    job.leaveAwake = leaveAwake;
    // The cursor position is kept across the action and put back only after pending events are
    // processed, so that output handled there does not decide where typing continues.
    const int row = m_terminal->CursorRow();
    const int col = m_terminal->CursorColumn();
    SetTerminalActive(false);
    action();
    SetTerminalActive(true);
    platform::ProcessMessages();
    m_terminal->SetCursor(row, col);
    return true;
}

// Returns the chosen path, or an empty string when the person cancelled or picked a read-only
// file. Callers need only the one test for empty.
QString TTerminalForm::ChooseSaveFile(int filter, const QString& defaultExt, const QString& proposedName)
{
    const QString folder = VKTModule ? VKTModule->GetDocumentsFolder() : QString();
    QString chosen;
    // The Qt dialog is used only when the installed prompts are the widget ones and no batch run
    // is on. Otherwise the question goes to the prompts interface, which can answer without a
    // dialog of this window.
    if (dynamic_cast<TWidgetPrompts*>(&host::InstalledPrompts()) && !host::BatchMode()) {
        const QStringList filters{QStringLiteral("QUELD UD Files (*.UD)"), QStringLiteral("QUELD Capture Files (*.CAP)"),
                                  QStringLiteral("Text Files (*.TXT)"), QStringLiteral("All Files (*)")};
        QFileDialog dlg(this, SaveTitle(filter));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setNameFilters(filters);
        // An index outside the list falls back to the UD filter, in line with the default title in
        // SaveTitle.
        dlg.selectNameFilter(filters.value(filter, filters.first()));
        QString ext = defaultExt;
        // Reduces the extension to its bare letters, so ".CAP" becomes "CAP" for setDefaultSuffix.
        ext.remove(QLatin1Char('*')).remove(QLatin1Char('.'));
        dlg.setDefaultSuffix(ext);
        dlg.setDirectory(folder);
        dlg.selectFile(proposedName);
        host::PersonWaits();
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return {};
        chosen = dlg.selectedFiles().first();
    } else {
        // Filters 0 to 2: a UD dump, a capture, a text file.
        const host::SaveTypes types = filter == 0   ? host::SaveTypes::UDDump()
                                      : filter == 1 ? host::SaveTypes::Capture()
                                                    : host::SaveTypes::Text();
        chosen = host::prompts().SaveFileName(SaveTitle(filter), folder, proposedName, types);
    }
    if (chosen.isEmpty())
        return {};
    // A bare name such as "A.CAP" is placed in the documents folder rather than the process's
    // current directory. If the folder is unknown, the name is left relative.
    if (QFileInfo(chosen).isRelative() && !folder.isEmpty())
        chosen = QDir(folder).filePath(chosen);
    const QFileInfo fi(chosen);
    // A file that does not exist yet passes; only an existing one is tested for being writable.
    if (fi.exists() && !fi.isWritable()) {
        say(QStringLiteral("%1 is read-only; choose another file.").arg(QDir::toNativeSeparators(chosen)), true);
        return {};
    }
    return chosen;
}

void TTerminalForm::say(const QString& text, bool box)
{
    m_statusBar->showMessage(text);
    if (box)
        host::prompts().Message(text, QStringLiteral("Manual"), host::Icon::Information);
}

// ---------------------------------------------------------------- buttons

void TTerminalForm::TerminalButtonCloseClick()
{
    close();
}

void TTerminalForm::TerminalButtonPrintClick()
{
    // RunDeviceAction processes events while the report runs, so the button is disabled to keep a
    // second click from starting another.
    PrintButton->setEnabled(false);
    m_terminal->setFocus();
    RunDeviceAction(QStringLiteral("Print Status & ES"), [] { VKTModule->PrintStatusReport(); });
    PrintButton->setEnabled(true);
}

void TTerminalForm::TerminalButtonCaptureClick()
{
    if (m_terminal->Capturing()) {
        m_terminal->StopCapture();
        CaptureButton->setText(QStringLiteral("Enable Capture &Log"));
    } else {
        // A cancelled choice leaves the capture off and the caption as it was. The caption changes
        // only after StartCapture has succeeded, so it follows the real state.
        const QString file = ChooseSaveFile(1, QStringLiteral(".CAP"), QStringLiteral("QUELDII.CAP"));
        if (!file.isEmpty()) {
            QString error;
            if (m_terminal->StartCapture(file, &error))
                CaptureButton->setText(QStringLiteral("Disable Capture &Log"));
            else
                say(error, true);
        }
    }
    m_terminal->setFocus();
}

// ---------------------------------------------------------------- options

void TTerminalForm::refreshBaudChecks()
{
    for (int i = 0; i < BaudItems.size(); ++i)
        BaudItems[i]->setChecked(i == m_baudIndex);
}

void TTerminalForm::PopupItemBaudClick(int index)
{
    const auto& items = terminal::BaudItems();
    if (index < 0 || index >= int(items.size()) || !VKTModule ||
        !terminal::BaudItemActs(VKTModule->VKTComPort1->GetCurCOMType())) {
        // Qt has already moved the check mark by the time the handler runs, so a refused choice
        // has to be undone from m_baudIndex.
        refreshBaudChecks();  // not even the check mark changes
        return;
    }
    m_baudIndex = index;
    refreshBaudChecks();
    const terminal::BaudItem item = items[size_t(index)];
    // An item with tag 0 only takes the check mark; no command is sent for it. For the others the
    // last argument sets leaveAwake on the job.
    if (item.Tag() != 0)
        RunDeviceAction(QStringLiteral("Change Baud"), [item] { VKTModule->VKTsetQUELDbaud(item.digit); }, true);
}

void TTerminalForm::PopupItemFindClick()
{
    // Stays false when the job was refused, so the sleep note is then kept.
    bool found = false;
    RunDeviceAction(QStringLiteral("Find QUELD"), [&found] {
        TVKTModule& m = *VKTModule;
        found = mainroad::FindQUELD(m);
        if (found && m.VKTComPort1->GetCurCOMType() == vktRS232)
            m.VKTsetQUELDbaud('4');
        // Runs whether or not the gauge was found, so the main window's operation is ended on both
        // paths.
        host::mainWindow().EndOperation();
    }, true);
    if (found)
        clearAsleepNote();
}

void TTerminalForm::PopupItemScrollbackClick()
{
    // The new state comes from the view, not from the item's own mark. Qt flips that mark when the
    // pop-up item is clicked but not when the Options item is used, and inverting the view's state
    // gives the right result for both. With scrollback off, either item leads to a checked mark
    // and scrollback on.
    PopupScrollbackItem->setChecked(!m_terminal->Scrollback());
    m_terminal->SetScrollback(PopupScrollbackItem->isChecked());
}

void TTerminalForm::OptionsSearchItemClick()
{
    if (!SearchBaudRates)
        return;
    // The search is the main window's own device job.
    SetTerminalActive(false);
    // The window may be gone when the search returns, so the terminal is switched on again only if
    // it still exists.
    QPointer<TTerminalForm> self(this);
    SearchBaudRates();
    if (self)
        SetTerminalActive(true);
}

void TTerminalForm::OptionsResetUSBItemClick()
{
    // The main window's item of the same name does nothing either.
}

void TTerminalForm::AdvancedTestItemClick()
{
    RunDeviceAction(QStringLiteral("Test USB"), [] {
        for (int i = 0; i < 500; ++i)
            VKTModule->PutStringTickVal(QByteArray("A"));
    });
}

// ---------------------------------------------------------------- radio

void TTerminalForm::Radio1ItemClick()
{
    // The address is read from the settings when the command runs, though whether the item is
    // shown was decided when the window was built.
    RunDeviceAction(QStringLiteral("Select Radio 1"), [] { VKTModule->SetRadioDestination(settings::Current().Client1RadioMAC); });
}

void TTerminalForm::Radio2ItemClick()
{
    RunDeviceAction(QStringLiteral("Select Radio 2"), [] { VKTModule->SetRadioDestination(settings::Current().Client2RadioMAC); });
}

namespace {
void suspend(bool first, bool second)
{
    // Lives just for this one call. The two flags pick the radios: (true, false) is the first,
    // (false, true) the second and (true, true) both.
    PortLease lease;
    VKTModule->SleepRadioUnits(first, second, lease);
}
}  // namespace

void TTerminalForm::Suspend1ItemClick()
{
    RunDeviceAction(QStringLiteral("Suspend Radio 1"), [] { suspend(true, false); });
}

void TTerminalForm::Suspend2ItemClick()
{
    RunDeviceAction(QStringLiteral("Suspend Radio 2"), [] { suspend(false, true); });
}

void TTerminalForm::SuspendBothItemClick()
{
    RunDeviceAction(QStringLiteral("Suspend Both Radios"), [] { suspend(true, true); });
}

void TTerminalForm::BroadcastOnItemClick()
{
    RunDeviceAction(QStringLiteral("Broadcast On"), [] { VKTModule->SetRadioBroadcast(true); });
}

void TTerminalForm::BroadcastOffItemClick()
{
    RunDeviceAction(QStringLiteral("Broadcast Off"), [] { VKTModule->SetRadioBroadcast(false); });
}

// ---------------------------------------------------------------- device actions

void TTerminalForm::runAction(const TerminalActions::Action& action, QAction* item)
{
    if (!action)
        return;
    // Disabled for the length of the action, which may show dialogs and so let the menu be used
    // again in the meantime.
    item->setEnabled(false);
    m_terminal->setFocus();
    // The window and its menu items can be deleted while the action runs, so both are checked
    // before the item is enabled again.
    QPointer<TTerminalForm> self(this);
    QPointer<QAction> it(item);
    action(*this);
    if (self && it)
        it->setEnabled(true);
}

void TTerminalForm::FileORItemClick()
{
    runAction(m_actions.DownloadORFileAndRestart, FileORItem);
}

void TTerminalForm::FileOnlyItemClick()
{
    runAction(m_actions.DownloadORFileOnly, FileOnlyItem);
}

void TTerminalForm::FileCRItemClick()
{
    runAction(m_actions.ClearAndRestart, FileCRItem);
}

void TTerminalForm::INCEINItemClick()
{
    runAction(m_actions.PerformINCEIN, INCEINItem);
}

void TTerminalForm::UH0000ItemClick()
{
    runAction(m_actions.PerformRSUH0000, UH0000Item);
}

// ---------------------------------------------------------------- closing

void TTerminalForm::WindowClosing()
{
    // The port goes back while the window closes: the progress says so.
    TProgressForm* progress = EnsureProgressForm(parentWidget());
    progress->SetTitleText(QStringLiteral("Closing terminal window..."));
    progress->ShowTitle(QStringLiteral("Closing COM port..."));
    progress->repaint();
    // The finish handler goes first, then the terminal stops reading and the capture is closed,
    // and only then is the lease released, so the window is no longer using the port when it gives
    // it up.
    giveBackFinishHandler();
    SetTerminalActive(false);
    m_terminal->StopCapture();
    ReleaseLease();
    // Asks the global again instead of using the pointer from above, since the progress window may
    // have gone in the meantime.
    if (ProgressForm)
        ProgressForm->Close();
    if (!VKTModule)
        return;
    // The constructor reads this setting, so the next terminal window opened over a direct USB
    // link will not attach itself to the serial port.
    if (VKTModule->VKTComPort1->GetCurCOMType() == vktUSBDIRECT)
        settings::Current().UseDirectUSB = true;
    VKTModule->EnableAdvancedMenus();
}

namespace service {

// When a window is already open, it is brought to the front and the owner and actions passed in
// are ignored. Returns null when the port lease could not be had.
TTerminalForm* OpenTerminalForm(QWidget* owner, TerminalActions actions)
{
    if (!TerminalForm) {
        auto* w = new TTerminalForm(owner, std::move(actions));
        if (!w->TakeLease()) {
            // Deleted directly, because WA_DeleteOnClose acts only on a close and this window was
            // never shown.
            delete w;
            return nullptr;
        }
        TerminalForm = w;
    }
    TerminalForm->show();
    TerminalForm->raise();
    TerminalForm->activateWindow();
    return TerminalForm;
}

}  // namespace service
