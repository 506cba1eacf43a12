/*
 * Provides three service windows that work on the gauge through VKTModule: a flash erase test with
 * an editable log, an editor for the clock's registers and a panel for the radio. The Open
 * functions keep at most one window of each kind in a global pointer, which the window's
 * destructor clears. A device action starts with BeginJob and gives up when that yields nothing. A
 * window deletes itself on close and may be gone when a gauge call returns, so the actions hold a
 * QPointer to it and test that before they touch members again.
 */
#include "service/GaugeTools.h"

#include "app/Hexframe.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/GaugeHexHost.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "platform/SaveFile.h"
#include "platform/Ticks.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/Hints.h"
#include "platform/ui/NumberFields.h"
#include "recording/XModemArray.h"

#include <QButtonGroup>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusTipEvent>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTextBlock>
#include <QVBoxLayout>

// Null while no such window is open. The Open functions set these and the destructors clear them,
// so code elsewhere should read the global afresh and not keep a copy across a close.
TCmdTestForm* CmdTestForm = nullptr;
TRTCForm* RTCForm = nullptr;
TLairdForm* LairdForm = nullptr;

namespace {
const QString kSequence = QStringLiteral("CR/OC0S Commands");
}

// ---------------------------------------------------------------- command test

TCmdTestForm::TCmdTestForm(QWidget* owner) : TToolWindow(owner)
{
    setWindowTitle(QStringLiteral("Command Tests"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* top = new QVBoxLayout(this);
    auto* menus = new QMenuBar(this);
    top->setMenuBar(menus);
    menus->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&New"), this, &TCmdTestForm::FileNewItemClick);
    menus->addMenu(QStringLiteral("&Edit"));
    menus->addMenu(QStringLiteral("&Options"));
    m_list = new QStandardItemModel(0, 5, this);
    m_list->setHorizontalHeaderLabels({"Command", "Parameters", "No Parameters", "While Recording", "Test String"});
    QList<QStandardItem*> item;
    for (const char* t : {"AC", "0-7", "No", "No", ""})
        item << new QStandardItem(QString::fromLatin1(t));
    // Shown checked or not; only the list's own press handler toggles it
    // (a check box of its own would toggle it back on the same click).
    item[0]->setData(Qt::Unchecked, Qt::CheckStateRole);
    for (QStandardItem* i : item)
        i->setEditable(false);
    m_list->appendRow(item);
    m_listView = new QTableView(this);
    m_listView->setModel(m_list);
    m_listView->verticalHeader()->hide();
    // Every heading shows whole.
    for (int c = 0; c < m_list->columnCount(); ++c)
        m_listView->setColumnWidth(c, std::max(m_listView->columnWidth(c), m_listView->horizontalHeader()->sectionSizeHint(c)));
    // Mouse presses on a table arrive at its viewport and not at the table itself, so the filter
    // has to sit there for eventFilter to see them.
    m_listView->viewport()->installEventFilter(this);
    top->addWidget(m_listView, 1);
    m_memo = new QPlainTextEdit(this);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    top->addWidget(m_memo, 3);
    auto* buttons = new QHBoxLayout;
    m_run = new QPushButton(QStringLiteral("&Run"), this);
    auto* closeButton = new QPushButton(QStringLiteral("&Close"), this);
    connect(m_run, &QPushButton::clicked, this, &TCmdTestForm::ButtonRunClick);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(m_run);
    buttons->addWidget(closeButton);
    top->addLayout(buttons);
    auto* bar = new QStatusBar(this);
    m_hint = new widgets::ElidedLabel(QString(), this);
    m_progress = new widgets::ElidedLabel(QString(), this);
    m_caret = new QLabel(this);
    bar->addWidget(m_hint, 6);
    bar->addWidget(m_progress, 5);
    bar->addWidget(m_caret, 1);
    top->addWidget(bar);
    // Qt counts blocks and positions from 0 and the panel counts from 1, so an empty log shows
    // "Line: 1: 1". With wrapping off a block is also one line on the screen.
    auto caret = [this] {
        const QTextCursor c = m_memo->textCursor();
        m_caret->setText(QStringLiteral("Line: %1: %2").arg(c.blockNumber() + 1).arg(c.positionInBlock() + 1));
    };
    connect(m_memo, &QPlainTextEdit::cursorPositionChanged, this, caret);
    connect(m_memo, &QPlainTextEdit::textChanged, this, caret);
    // Panel 0: the hint of the control under the mouse.
    widgets::SetHint(m_run, QStringLiteral("Run the test|Runs the CR/OC0S test: erases the QUELD's flash memory five "
                                           "times and logs every command and reply"));
    widgets::SetHint(closeButton, QStringLiteral("Close|Closes the command test window"));
    widgets::SetHint(m_listView, QStringLiteral("Commands|Click to check or uncheck the AC command"));
    widgets::SetHint(m_memo, QStringLiteral("Test log|The log of the run: edit it freely, File > New saves and empties it"));
    resize(700, 500);
}

bool TCmdTestForm::event(QEvent* ev)
{
    // Returning true ends the tip's way here, so it does not travel on to the owner window. An
    // empty tip, sent when the mouse leaves a control, empties the panel again.
    if (ev->type() == QEvent::StatusTip) {
        m_hint->SetFullText(static_cast<QStatusTipEvent*>(ev)->tip());
        return true;
    }
    return TToolWindow::event(ev);
}

QString TCmdTestForm::HintText() const
{
    return m_hint->FullText();
}

TCmdTestForm::~TCmdTestForm()
{
    // OpenCmdTestForm deletes a window whose lease was refused without ever storing it, so only
    // the stored window may clear the pointer.
    if (CmdTestForm == this)
        CmdTestForm = nullptr;
}

void TCmdTestForm::WindowClosing()
{
    host::mainWindow().EndOperation();
}

QString TCmdTestForm::LogText() const
{
    return m_memo->toPlainText();
}

QString TCmdTestForm::ProgressText() const
{
    return m_progress->FullText();
}

QString TCmdTestForm::CaretText() const
{
    return m_caret->text();
}

void TCmdTestForm::log(const QString& line)
{
    m_memo->appendPlainText(line);
}

// Runs the test in a fixed order: find the gauge, read what it holds, ask the person, pass the
// gate, send IN, find the gauge again, then the CR/OC0S rounds. True means that the rounds ran to
// their end, not that they passed; the verdict is in m_passed and in the progress text. False
// means that the run stopped early or that the window was closed during it.
bool TCmdTestForm::RunTests()
{
    ToolJob job = BeginJob(QStringLiteral("Command Test"));
    if (!job)
        return false;
    // Several calls below can return after the window was closed and deleted. From then on no
    // member may be touched, not even to give the button back, which is why self is tested again
    // and again.
    QPointer<TCmdTestForm> self(this);
    TVKTModule& m = *VKTModule;
    m_run->setEnabled(false);
    // The common way out of a run that stops: gives the button back if the window still exists,
    // and returns false for the caller to pass on.
    auto end = [&] {
        if (self)
            m_run->setEnabled(true);
        return false;
    };
    // The search that fails has told it and ended the operation; the
    // panel no longer says it is searching.
    auto notFound = [&] {
        if (self)
            m_progress->SetFullText(QString());
        return end();
    };
    m_progress->SetFullText(QStringLiteral("Finding QUELD..."));
    if (!mainroad::FindQUELD(m))
        return notFound();
    // CR erases the gauge's readings five times over: ask, naming the gauge
    // as it is now.
    const WaitingReadings held = GaugeGate::Read(m);
    if (!self)
        return false;
    // Without a known state the question below could name neither the serial number nor the count
    // of readings, so the run ends before anyone is asked.
    if (!held.known) {
        m_progress->SetFullText(QStringLiteral("The QUELD's status could not be read (%1); nothing was sent.").arg(held.problem));
        host::mainWindow().EndOperation();
        return end();
    }
    // The question is built from held, so the person agrees to one particular gauge with one
    // particular count. The sentence about a recording is added only when one is running.
    if (!service::ConfirmDestructive(
            QStringLiteral("The command test erases the flash memory of QUELD %1 five times (\"CR\"): its %2 "
                           "readings are lost.%3 Download them first.\n\nRun the test?")
                .arg(held.serial, QString::number(held.count),
                     held.recording ? QStringLiteral(" It is recording: the test stops it.") : QString()),
            QStringLiteral("Command Tests"))) {
        m_progress->SetFullText(QString());
        return end();
    }
    if (!self)
        return false;
    // Right before the first change: the gauge the person agreed to erase,
    // holding what the question named.
    GateRequest req{QStringLiteral("Command Tests"), GateChange::Erase};
    req.seen = held;
    req.agreedErase = true;
    // The person has just answered, so the gate may not put a second question; it either passes or
    // gives a Problem, which is shown.
    req.mayAsk = false;
    const GatePass pass = GaugeGate::Pass(m, req);
    if (!self)
        return false;
    if (!pass) {
        m_progress->SetFullText(pass.Problem());
        host::prompts().Message(pass.Problem(), QStringLiteral("Command Tests"), host::Icon::Warning);
        host::mainWindow().EndOperation();
        return end();
    }
    m.EnableVerify();
    m_progress->SetFullText(QStringLiteral("Initializing QUELD..."));
    const bool initialised = m.VKTComPort1->SendQUELD(QByteArrayLiteral("IN"), 6 * settings::Current().CommandSpeedTicks);
    if (!self)
        return false;
    if (!initialised) {
        // Three outcomes are told apart. ERROR together with a mark, waiting readings and a count
        // above 0 is put down to readings that were not downloaded. ERROR without all of these
        // gets the plainer text. Any other reply, or none, leaves open whether the memory was
        // erased, and the message says so.
        const QString reply = m.GetVKTinS().trimmed();
        const bool refused = reply.contains(QStringLiteral("ERROR"));
        QString why;
        if (refused && held.hasMark && held.waiting && held.count > 0)
            why = QStringLiteral("QUELD %1 refused to erase its memory: its %2 readings are not downloaded, and it "
                                 "keeps them until they are.  Nothing was erased and nothing was tested.  "
                                 "Download the readings, then run the test again.")
                      .arg(held.serial, QString::number(held.count));
        else if (refused)
            why = QStringLiteral("the QUELD answered ERROR to \"IN\" and erased nothing.  Nothing was tested.");
        else
            why = QStringLiteral("no answer to \"IN\" came (%1): whether the QUELD erased its memory is not known.  "
                                 "Nothing was tested.")
                      .arg(reply.isEmpty() ? QStringLiteral("nothing arrived") : QStringLiteral("\"") + reply + u'"');
        // One stamp serves all three lines, so command, reply and reason stand in the log as a
        // single event.
        const QString stamp = service::CmdTestStamp(QDateTime::currentDateTime());
        log(service::CmdTestCommandLine(stamp, QStringLiteral("IN")));
        log(service::CmdTestReplyLine(stamp, m.GetVKTinS(), false));
        log(stamp + QStringLiteral("  ") + why);
        m_progress->SetFullText(QStringLiteral("Initializing QUELD failed: ") + why);
        host::prompts().Message(QStringLiteral("Initializing QUELD failed: ") + why, QStringLiteral("Command Tests"),
                                host::Icon::Warning);
        host::mainWindow().EndOperation();
        return end();
    }
    // The gauge has to be found once more after IN before the rounds may start; a failure here
    // ends the run like a failure of the first search.
    if (!mainroad::FindQUELD(m))
        return notFound();
    // Set to true here and only lowered by TestStep, so a single wrong reply among the ten steps
    // fails the run. That is also why the result of TestCrOc0s need not be looked at.
    m_passed = true;
    TestCrOc0s();
    if (!self)
        return false;
    m_progress->SetFullText(QStringLiteral("Test of Commands: ") + (m_passed ? "PASSED" : "FAILED"));
    log(service::CmdTestRunEndLine(service::CmdTestStamp(QDateTime::currentDateTime()), m_passed));
    m_run->setEnabled(true);
    return true;
}

// Runs five rounds of two steps, CR and then OC0S. A wrong reply does not stop the rounds, it only
// lowers the verdict, so the log still shows the remaining steps. Closing the window does stop
// them: self is tested before each step and again before the closing line is logged.
bool TCmdTestForm::TestCrOc0s()
{
    m_sequencePassed = true;
    log(service::CmdTestHeadLine(service::CmdTestStamp(QDateTime::currentDateTime()), kSequence));
    QPointer<TCmdTestForm> self(this);
    for (int i = 0; i < 5 && self; ++i) {
        TestStep(QStringLiteral("CR"), QStringLiteral("ERASING FLASH..."), 108, true);
        if (self)
            TestStep(QStringLiteral("OC0S"), QStringLiteral("1."), 54, false);
    }
    if (!self)
        return false;
    log(service::CmdTestEndLine(service::CmdTestStamp(QDateTime::currentDateTime()), kSequence, m_sequencePassed));
    return m_sequencePassed;
}

// Sends one command and judges it by the reply text alone; the result of the send itself is not
// used. The reply must equal the expected text exactly: for OC0S "1." passes, while "1" or an
// empty reply fails. A failure lowers the verdict of the sequence and that of the whole run
// together.
bool TCmdTestForm::TestStep(const QString& command, const QString& expected, int ticks, bool unlock)
{
    TVKTModule& m = *VKTModule;
    log(service::CmdTestCommandLine(service::CmdTestStamp(QDateTime::currentDateTime()), command));
    m_progress->SetFullText(QStringLiteral("Sending '") + command + QStringLiteral("' to QUELD"));
    QPointer<TCmdTestForm> self(this);
    // The password is set directly before the command it is meant for, in each round anew. CR is
    // sent with it, OC0S without.
    if (unlock)
        m.SetQUELDPassword();
    m.SendRawQUELD(command, ticks);
    if (!self)
        return false;
    const QString reply = m.GetVKTinS();
    const bool passed = reply == expected;
    if (!passed)
        m_passed = m_sequencePassed = false;
    log(service::CmdTestReplyLine(service::CmdTestStamp(QDateTime::currentDateTime()), reply, passed));
    return passed;
}

bool TCmdTestForm::eventFilter(QObject* watched, QEvent* ev)
{
    // The press is not swallowed here: after the toggle it goes to the base filter, whose answer
    // decides whether the table still gets it.
    if (watched == m_listView->viewport() && ev->type() == QEvent::MouseButtonPress)
        TestListViewMouseDown();
    return TToolWindow::eventFilter(watched, ev);
}

void TCmdTestForm::TestListViewMouseDown()
{
    // A press anywhere in the table toggles the check mark of the first row, whichever cell was
    // hit and with whichever mouse button.
    QStandardItem* it = m_list->item(0, 0);
    it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// True only when the log is in the file. A cancelled dialog and a failed write both give false,
// and FileNewItemClick then keeps the text. The name is asked for only while the log has none;
// later saves go to the same file.
bool TCmdTestForm::save()
{
    QString name = m_fileName;
    if (name.isEmpty()) {
        name = host::prompts().SaveFileName(QStringLiteral("Save As"), QString(), QString(), host::SaveTypes::AnyName());
        if (name.isEmpty())
            return false;
    }
    QString why;
    if (!platform::SaveFileSafely(name, m_memo->toPlainText().toLocal8Bit() + "\n", &why)) {
        host::prompts().Message(QStringLiteral("The test log could not be saved to %1: %2.  The log stays in the "
                                               "window; the old file, if any, is unchanged.")
                                    .arg(QDir::toNativeSeparators(name), why),
                                QStringLiteral("Command Tests"), host::Icon::Error);
        return false;
    }
    // The window is named after the file only once the file holds the log.
    m_fileName = name;
    setWindowTitle(QFileInfo(name).fileName().toUpper());
    return true;
}

void TCmdTestForm::FileNewItemClick()
{
    // An unmodified log is emptied without a question. Yes goes on only after save has succeeded,
    // Cancel leaves everything as it is, and No alone drops changed text unsaved.
    if (m_memo->document()->isModified()) {
        const host::Answer a = host::prompts().Ask(QStringLiteral("Do you wish to save your changes?"),
                                                   QStringLiteral("Edit INI file"), host::Buttons::YesNoCancel,
                                                   host::Answer::Cancel);
        if (a == host::Answer::Cancel)
            return;
        if (a == host::Answer::Yes && !save())
            return;
    }
    m_memo->clear();
    m_memo->document()->setModified(false);
    // Without this the next save would write the new log over the file of the old one, as save
    // asks for a name only when this is empty.
    m_fileName.clear();
    setWindowTitle(QStringLiteral("Untitled"));
    const QTextCursor c = m_memo->textCursor();
    m_caret->setText(QStringLiteral("Line: %1: %2").arg(c.blockNumber() + 1).arg(c.positionInBlock() + 1));
}

TCmdTestForm* OpenCmdTestForm(QWidget* owner)
{
    // An open window is shown again rather than built twice. The global is set only once the lease
    // is held, so it cannot point at the window deleted here; the caller gets null in that case.
    if (!CmdTestForm) {
        auto* w = new TCmdTestForm(owner);
        if (!w->TakeLease()) {
            delete w;
            return nullptr;
        }
        CmdTestForm = w;
    }
    CmdTestForm->show();
    return CmdTestForm;
}

// ---------------------------------------------------------------- clock

TRTCForm::TRTCForm(QWidget* owner) : TToolWindow(owner), m_image(std::make_unique<XModemArray>(128))
{
    setWindowTitle(QStringLiteral("RTC"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top, 1);
    auto* left = new QVBoxLayout;
    QValidator* validator = widgets::HexByteValidator(this);
    // Builds one box for the registers first to last: labels on top, fields below them and one
    // button across all columns. For 0 to 6 that makes 6 - 0 + 1 = 7 columns. The index i means
    // the same register in the table, in m_fields and in the image, so fields and bytes are
    // matched by number alone.
    auto group = [&](const QString& caption, int first, int last, QPushButton** button, const QString& text) {
        auto* box = new QGroupBox(caption, this);
        auto* g = new QGridLayout(box);
        for (int i = first; i <= last; ++i) {
            g->addWidget(new QLabel(QString::fromLatin1(service::kRtcRegisterTable[i].label), box), 0, i - first);
            auto* f = new QLineEdit(QStringLiteral("00"), box);
            f->setObjectName(QString::fromLatin1(service::kRtcRegisterTable[i].field));
            f->setValidator(validator);
            f->setMaxLength(2);
            m_fields[size_t(i)] = f;
            g->addWidget(f, 1, i - first);
        }
        *button = new QPushButton(text, box);
        g->addWidget(*button, 2, 0, 1, last - first + 1);
        left->addWidget(box);
        return box;
    };
    QGroupBox* timeBox = group(QStringLiteral("Time"), 0, 6, &m_time, QStringLiteral("&Update Time"));
    group(QStringLiteral("Alarms"), 7, 14, &m_alarm, QStringLiteral("Update Alarms"));
    group(QStringLiteral("Registers"), 15, 17, &m_control, QStringLiteral("Update Control"));
    widgets::SetHint(m_fields[15], QStringLiteral("Control Register|Conrol Register - bit 7 is *EOSC, bit 6 is WP, "
                                                  "bit 2 is INTCN, bit 1 is AIE1, bit 0 is AIE0"));
    widgets::SetHint(m_fields[1], QStringLiteral("Time Minutes|Minutes field of RTC, in BCD format"));
    timeBox->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* clear = new QAction(QStringLiteral("&Clear all"), timeBox);
    auto* system = new QAction(QStringLiteral("&System Time"), timeBox);
    timeBox->addAction(clear);
    timeBox->addAction(system);
    connect(clear, &QAction::triggered, this, &TRTCForm::TimeClearPopupItemClick);
    // The time is read at the click and not when the menu is built. The method takes it as an
    // argument and so reads no clock of its own.
    connect(system, &QAction::triggered, this, [this] { TimeSystemPopupItemClick(QDateTime::currentDateTime()); });
    connect(m_time, &QPushButton::clicked, this, &TRTCForm::TimeUpdateButtonClick);
    connect(m_alarm, &QPushButton::clicked, this, &TRTCForm::AlarmUpdateButtonClick);
    connect(m_control, &QPushButton::clicked, this, &TRTCForm::ControlUpdateButtonClick);
    auto* buttons = new QHBoxLayout;
    m_refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    auto* closeButton = new QPushButton(QStringLiteral("&Close"), this);
    connect(m_refresh, &QPushButton::clicked, this, &TRTCForm::RefreshButtonClick);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(m_refresh);
    buttons->addWidget(closeButton);
    buttons->addStretch(1);
    top->addLayout(left);
    m_hex = new TVKTHexFrame(this);
    // The frame gets a bare pointer while m_image stays the owner, so the destructor has to take
    // the pointer back.
    m_hex->SetImage(m_image.get());
    top->addWidget(m_hex, 1);
    // The buttons are a row of the window's own column, below the registers
    // and the image: when those must scroll (a small screen, a large scale)
    // the buttons stay in view.
    outer->addLayout(buttons);
    // The file and transfer menus of the clock have nothing to do yet.
    auto* menus = new QMenuBar(this);
    outer->setMenuBar(menus);
    QMenu* fileMenu = menus->addMenu(QStringLiteral("&File"));
    for (const char* item : {"&Open", "&Save", "Save &As", "&Close"})
        fileMenu->addAction(QString::fromLatin1(item))->setEnabled(false);
    QMenu* transfer = menus->addMenu(QStringLiteral("&Transfer"));
    for (const char* item : {"&Download", "&Upload"})
        transfer->addAction(QString::fromLatin1(item))->setEnabled(false);
    // Panel 0 shows the hints; the second panel's text is fixed.
    m_bar = new QStatusBar(this);
    m_bar->addPermanentWidget(new QLabel(QStringLiteral("Time is"), m_bar));
    outer->addWidget(m_bar);

    // A refused lease does not keep this window from opening, unlike the command test and the
    // radio window, which are deleted in that case.
    const bool leased = TakeLease();
    m_time->setEnabled(leased);
    m_alarm->setEnabled(leased);
    m_refresh->setEnabled(leased);
}

bool TRTCForm::event(QEvent* ev)
{
    return widgets::ForwardStatusTip(ev, m_bar) || TToolWindow::event(ev);
}

TRTCForm::~TRTCForm()
{
    // The members, m_image among them, are destroyed before the base class deletes the child
    // widgets. The hex frame is such a child and would outlive the image it shows, so it must let
    // go of it first.
    m_hex->SetImage(nullptr);
    if (RTCForm == this)
        RTCForm = nullptr;
}

std::array<uint8_t, service::kRtcRegisters> TRTCForm::imageBytes() const
{
    std::array<uint8_t, service::kRtcRegisters> b{};
    for (int i = 0; i < service::kRtcRegisters; ++i)
        b[size_t(i)] = uint8_t(m_image->ReadByte(i) & 0xFF);
    return b;
}

std::array<uint8_t, service::kRtcRegisters> TRTCForm::Fields() const
{
    // Starts from the image and overlays the fields that hold a valid hex byte. An empty field
    // thus keeps the image's byte: with 0x45 in the image and nothing typed the result is 0x45,
    // and update sees no difference for that register.
    std::array<uint8_t, service::kRtcRegisters> b = imageBytes();
    for (int i = 0; i < service::kRtcRegisters; ++i) {
        const int v = widgets::HexByte(m_fields[size_t(i)]);
        if (v >= 0)
            b[size_t(i)] = uint8_t(v);
    }
    return b;
}

void TRTCForm::SetField(int i, uint8_t v)
{
    m_fields[size_t(i)]->setText(service::RadioHexPair(v));
}

// Asks the gauge for the registers with UC, loads the reply into the image and rewrites the fields
// from it. When the gauge is not found or does not answer, the image keeps its former bytes and
// the fields return to those. Values typed but not yet written are therefore replaced in either
// case.
void TRTCForm::RefreshButtonClick()
{
    ToolJob job = BeginJob(QStringLiteral("Clock"));
    if (!job)
        return;
    QPointer<TRTCForm> self(this);
    m_refresh->setEnabled(false);
    TVKTModule& m = *VKTModule;
    const bool found = mainroad::FindQUELD(m);
    if (found && m.SendQUELD(QStringLiteral("UC"))) {
        std::vector<std::string> lines;
        // Splitting at runs of CR and LF treats a CR LF pair as one break, so it leaves no empty
        // line between two lines of the reply.
        for (const QString& l : m.GetVKTinS().split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
            lines.push_back(l.trimmed().toStdString());
        if (self) {
            // On the SCADA link a reply with holes is asked for again.
            GaugeHexHost clockHost(m, AskPageAgain(QStringLiteral("UC")), 0, service::kRtcRegisters - 1);
            // The image borrows clockHost for this one load. clockHost lives on the stack and ends
            // with this block, so the former host must be put back before the block is left, or
            // the image would keep a pointer to a dead object.
            HexArrayHost* const before = m_image->Host;
            m_image->Host = &clockHost;
            m_image->LoadHexLines(lines, false, 0);
            m_image->Host = before;
        }
    }
    // Stands before the test of self on purpose: the operation has to end even when the window was
    // closed during the exchange.
    host::mainWindow().EndOperation();
    if (!self)
        return;
    // The fields are filled from the image and not from the reply, so the fields and the hex view
    // show the same bytes.
    const auto b = imageBytes();
    for (int i = 0; i < service::kRtcRegisters; ++i)
        SetField(i, b[size_t(i)]);
    m_hex->Refresh();
    m_refresh->setEnabled(true);
}

void TRTCForm::update(int first, int last)
{
    ToolJob job = BeginJob(QStringLiteral("Clock"));
    if (!job)
        return;
    TVKTModule& m = *VKTModule;
    // The image holds the registers as last loaded, Fields the values wanted now. When the two
    // give no writes for first to last, the gauge is neither searched for nor asked to pass the
    // gate.
    const QStringList writes = service::RtcChangedWrites(imageBytes(), Fields(), first, last);
    if (!writes.isEmpty() && mainroad::FindQUELD(m)) {
        QPointer<TRTCForm> self(this);
        // Written regardless on a gauge that does not record; under a
        // recording the clock moves the time of what it records next.
        GateRequest req{QStringLiteral("Clock"), GateChange::Write};
        req.what = QStringLiteral("Writing the clock registers");
        const GatePass pass = GaugeGate::Pass(m, req);
        if (!self)
            return;
        if (!pass) {
            // A person who declined knows why nothing was written, so only the other refusals
            // bring up a message.
            if (!pass.Declined())
                host::prompts().Message(pass.Problem(), QStringLiteral("Clock"), host::Icon::Warning);
            host::mainWindow().EndOperation();
            return;
        }
        // The writes stop at the first the gauge did not take, and say how
        // far they got: the fields still show what was to be written.
        int taken = 0;
        // The count tells how far the writes got: when the third of five is not taken, taken is 2
        // and the message says 2 of 5 registers. When the very first fails, it says that the clock
        // was not written.
        for (const QString& w : writes) {
            const bool ok = m.SendQUELD(w);
            if (!self)
                return;
            if (!ok) {
                const QString how = taken == 0 ? QStringLiteral("The clock was not written")
                                               : QStringLiteral("The clock was written only in part (%1 of %2 registers)")
                                                     .arg(taken)
                                                     .arg(writes.size());
                host::prompts().Message(
                    QStringLiteral("%1: %2.  Refresh shows the registers as the gauge holds them.")
                        .arg(how, mainroad::NotTaken(m, w)),
                    QStringLiteral("Clock"), host::Icon::Warning);
                break;
            }
            ++taken;
        }
    }
    host::mainWindow().EndOperation();
}

void TRTCForm::TimeClearPopupItemClick()
{
    // Changes the fields of the Time box only. Nothing reaches the gauge until Update Time is
    // clicked, and the system time entry works the same way.
    for (int i = 0; i <= 6; ++i)
        SetField(i, 0);
}

void TRTCForm::TimeSystemPopupItemClick(const QDateTime& now)
{
    const auto t = service::RtcSystemTime(now);
    for (int i = 0; i < 7; ++i)
        SetField(i, t[size_t(i)]);
}

TRTCForm* OpenRTCForm(QWidget* owner)
{
    // The caller gets a window in every case, since the constructor itself deals with a refused
    // lease.
    if (!RTCForm)
        RTCForm = new TRTCForm(owner);
    RTCForm->show();
    return RTCForm;
}

// ---------------------------------------------------------------- radio

namespace {
// The position in this list is the button's id and the case number in Button4Click, so the two
// must change together. Entry 5, "Read All", has no case there, as it is handed to ButtonReadClick
// beforehand.
const char* const kRadioCommands[9] = {"Read Current Address", "Set QUELD 1 Active", "Set QUELD 2 Active",
                                       "Read RSSI Value", "Read Temperature", "Read All",
                                       "Find Radio 1", "Find Radio 2", "Soft Reset of Radio"};
}

TLairdForm::TLairdForm(QWidget* owner) : TToolWindow(owner)
{
    setWindowTitle(QStringLiteral("Laird Transceiver"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The fields and the commands side by side, the buttons in a row below
    // them: when the fields must scroll (a small screen, a large scale) the
    // buttons stay in view.
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top, 1);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("EEPROM"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("IRAM"), this), 0, 2);
    // One entry per field. An entry without a caption shares the row of the entry before it and
    // sits in the IRAM column. The names matter beyond the layout: setField finds the widget by
    // name, and fill tells register fields from EEPROM fields by the ending "RAMData".
    struct F {
        const char* name;
        const char* caption;
        int column;
        bool edit;
    } fields[] = {
        {"LabelLairdMACData", "MAC Address: ", 1, false},
        {"LabelLairdFWData", "Firmware Version: ", 1, false},
        {"LabelLairdPNData", "Full Part Number: ", 1, false},
        {"LabelLairdDOBData", "D.O.B.: ", 1, false},
        {"EditLairdModeData", "Mode", 1, true},
        {"EditLairdChannelData", "RF Channel Number", 1, true},
        {"EditLairdChannelRAMData", nullptr, 2, true},
        {"EditLairdSysIDData", "System ID", 1, true},
        {"EditLairdSysIDRAMData", nullptr, 2, true},
        {"EditLairdBaudData", "Baud Rate", 1, true},
        {"OvcPFRetries", "Transmit Retries", 1, true},
        {"OvcPFBackoff", "Random Backoff", 1, true},
        {"EditLairdDestinationData", "Destination", 1, true},
        {"EditLairdDestinationRAMData", nullptr, 2, true},
        {"LabelLairdTemperatureData", "Temperature:", 1, false},
    };
    int row = 0;
    // Only a caption starts a new row, and row 0 holds the headings. "RF Channel Number" is the
    // sixth caption, so its EEPROM field is in row 6, column 1, and its IRAM field in row 6,
    // column 2.
    for (const F& f : fields) {
        if (f.caption)
            ++row;
        if (f.caption)
            grid->addWidget(new QLabel(QString::fromLatin1(f.caption), this), row, 0);
        // Until the first read the fields say so; a name is no value.
        QWidget* w = nullptr;
        if (f.edit) {
            auto* e = new QLineEdit(this);
            e->setPlaceholderText(QStringLiteral("not read"));
            // The retries and the backoff are two hexadecimal digits.
            if (QLatin1String(f.name).startsWith(QLatin1String("OvcPF"))) {
                e->setValidator(widgets::HexByteValidator(e));
                e->setMaxLength(2);
            }
            w = e;
        } else {
            w = new QLabel(QStringLiteral("not read"), this);
        }
        w->setObjectName(QString::fromLatin1(f.name));
        // The same name serves as object name and as key, so the later reads and writes go through
        // the name and need no member for each field.
        m_fields[QString::fromLatin1(f.name)] = w;
        grid->addWidget(w, row, f.column);
    }
    top->addLayout(grid);
    auto* right = new QVBoxLayout;
    auto* box = new QGroupBox(QStringLiteral("Radio Commands"), this);
    auto* bl = new QVBoxLayout(box);
    m_commands = new QButtonGroup(box);
    for (int i = 0; i < 9; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(kRadioCommands[i]), box);
        // The explicit id makes checkedId return the position in kRadioCommands.
        m_commands->addButton(b, i);
        bl->addWidget(b);
    }
    right->addWidget(box);
    m_result = new QLineEdit(this);
    m_result->setReadOnly(true);
    right->addWidget(m_result);
    auto* execute = new QPushButton(QStringLiteral("Execute"), this);
    auto* read = new QPushButton(QStringLiteral("&Read"), this);
    auto* update = new QPushButton(QStringLiteral("Update"), this);
    auto* exitButton = new QPushButton(QStringLiteral("E&xit"), this);
    connect(execute, &QPushButton::clicked, this, &TLairdForm::Button4Click);
    connect(read, &QPushButton::clicked, this, &TLairdForm::ButtonReadClick);
    connect(update, &QPushButton::clicked, this, &TLairdForm::ButtonUpdateClick);
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    right->addStretch(1);
    top->addLayout(right);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {execute, read, update, exitButton})
        buttons->addWidget(b);
    outer->addLayout(buttons);
}

TLairdForm::~TLairdForm()
{
    if (LairdForm == this)
        LairdForm = nullptr;
}

void TLairdForm::setField(const QString& name, const QString& text)
{
    QWidget* w = m_fields[name];
    // A field is either an edit or a label, and the cast finds out which. With a null pointer both
    // casts fail and nothing is written.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
}

QString TLairdForm::FieldText(const QString& name) const
{
    // Looks the name up with find and not with the index operator, so asking for an unknown name
    // gives an empty text and adds no entry.
    const auto it = m_fields.find(name);
    if (it == m_fields.end())
        return {};
    if (auto* e = qobject_cast<QLineEdit*>(it->second))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(it->second))
        return l->text();
    return {};
}

QString TLairdForm::ResultText() const
{
    return m_result->text();
}

void TLairdForm::SelectCommand(int index)
{
    // An index without a button is ignored and the present choice stays.
    if (QAbstractButton* b = m_commands->button(index))
        b->setChecked(true);
}

// The two flags say which of the reads succeeded. Fields of a failed read are reset first, then
// those of a successful one are filled. With eeprom true and registers false, the IRAM fields and
// the temperature say "not read" while the rest show the radio's values.
void TLairdForm::fill(bool eeprom, bool registers)
{
    using namespace service;
    const uint8_t* img = VKTModule->RadioSettingsImage.data();
    // What a read that failed would show is not the radio's: those fields
    // say they were not read.
    for (const auto& [name, w] : m_fields) {
        // Sorts the fields by their source: names ending in "RAMData" and the temperature come
        // from the register read, the rest from the EEPROM read. A new register field needs that
        // ending, or it is reset with the wrong group.
        const bool fromRegisters = name.endsWith(QLatin1String("RAMData")) || name == QLatin1String("LabelLairdTemperatureData");
        if (fromRegisters ? registers : eeprom)
            continue;
        // An emptied edit shows its placeholder "not read" again, whereas a label has no
        // placeholder and needs the text itself.
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->clear();
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(QStringLiteral("not read"));
    }
    if (!eeprom && !registers)
        return;
    if (eeprom)
        fillFromEeprom(img);
    if (registers) {
        // Register values lie in the same image as the EEPROM's but at other offsets: the channel
        // is byte 321 here and byte 64 in fillFromEeprom.
        setField("EditLairdChannelRAMData", RadioHexPair(img[321]));
        setField("EditLairdDestinationRAMData", RadioHexText(img, 370, 373));
        setField("EditLairdSysIDRAMData", RadioHexPair(img[374]));
        // The byte is taken as signed so that temperatures below zero come out right: 0xF6 is -10
        // and not 246.
        setField("LabelLairdTemperatureData", RadioTemperatureText(int8_t(VKTModule->RadioVersionByte)));
    }
}

// Must be called only after a successful EEPROM read, as fill does, because it shows the image's
// bytes without a check. The offsets are fixed places in that image; bytes 76 and 195 are the two
// values that ButtonUpdateClick sets.
void TLairdForm::fillFromEeprom(const uint8_t* img)
{
    using namespace service;
    setField("LabelLairdMACData", RadioHexText(img, 128, 133));
    setField("LabelLairdFWData", RadioFirmwareText(img));
    setField("LabelLairdPNData", RadioPartNumberText(img));
    setField("LabelLairdDOBData", RadioBirthText(img));
    setField("EditLairdModeData", RadioModeText(img));
    setField("EditLairdChannelData", RadioHexPair(img[64]));
    setField("EditLairdSysIDData", RadioHexPair(img[118]));
    setField("EditLairdBaudData", RadioBaudText(img));
    setField("OvcPFRetries", RadioHexPair(img[76]));
    setField("OvcPFBackoff", RadioHexPair(img[195]));
    setField("EditLairdDestinationData", RadioHexText(img, 112, 117));
}

void TLairdForm::ButtonReadClick()
{
    ToolJob job = BeginJob(QStringLiteral("Radio"));
    if (!job)
        return;
    QPointer<TLairdForm> self(this);
    const bool eeprom = VKTModule->ReadRadioEEPROM(true);
    // The registers are read even when the EEPROM read failed, so one failure does not cost the
    // other half. Testing self first skips the second read when the window was closed during the
    // first.
    const bool registers = self && VKTModule->ReadRadioSettings(true);
    if (!self)
        return;
    // The fields are brought up to date before the message appears, so the "not read" it speaks of
    // is already visible.
    fill(eeprom, registers);
    if (!eeprom || !registers)
        host::prompts().Message(QStringLiteral("The radio did not answer every read: the fields that show \"not read\" "
                                               "hold nothing of it."),
                                QStringLiteral("Laird Transceiver"), host::Icon::Warning);
}

void TLairdForm::Button4Click()
{
    // checkedId is -1 while no command is chosen, and Execute then does nothing.
    const int index = m_commands->checkedId();
    if (index < 0)
        return;
    // Must be settled before BeginJob below, because ButtonReadClick begins a job of its own.
    if (index == 5) {
        ButtonReadClick();
        return;
    }
    ToolJob job = BeginJob(QStringLiteral("Radio"));
    if (!job)
        return;
    QPointer<TLairdForm> self(this);
    TVKTModule& m = *VKTModule;
    long long result = 0;
    switch (index) {
    case 0: result = m.GetRadioAddress(); break;
    case 1: result = m.SetRadioDestination(settings::Current().Client1RadioMAC); break;
    case 2: result = m.SetRadioDestination(settings::Current().Client2RadioMAC); break;
    case 3: result = m.GetRadioRSSI(); break;
    case 4: result = m.GetRadioTemperature(); break;
    case 6: result = m.FindRadioUnit(settings::Current().Client1RadioMAC); break;
    case 7: result = m.FindRadioUnit(settings::Current().Client2RadioMAC); break;
    // The yes or no of the reset becomes a number for the display below: 0 for success and
    // 0xFFFFFF for failure, which shows as three FF bytes and not as -1.
    case 8: result = m.ResetRadio() ? 0 : 0xFFFFFF; break;
    default: break;
    }
    if (!self)
        return;
    // A negative result is shown as -1 whatever its value. Otherwise the low 24 bits are shown as
    // three bytes, highest first: 0x123456 gives 12, 34 and 56, and higher bits are dropped.
    if (result < 0)
        m_result->setText(QStringLiteral("-1"));
    else
        m_result->setText(service::RadioHexText(
            std::array<uint8_t, 3>{uint8_t(result >> 16), uint8_t(result >> 8), uint8_t(result)}.data(), 0, 2).trimmed());
}

void TLairdForm::ButtonUpdateClick()
{
    ToolJob job = BeginJob(QStringLiteral("Radio"));
    if (!job)
        return;
    QPointer<TLairdForm> self(this);
    TVKTModule& m = *VKTModule;
    // The commands below are meant for a radio in command mode, so nothing is sent when it could
    // not be entered.
    if (!m.EnterRadioCommandMode())
        return;
    // Transmit retries 6 and random backoff 3, whatever the fields show.
    m.RadioCommand(QByteArray("\xCC\xC1\x4C\x01\x06", 5), 3);
    // The third byte, 0xC3, is 195, the offset from which fillFromEeprom shows the backoff, and
    // the last byte is the 3. In the command before it 0x4C is 76, the offset of the retries, with
    // 6 as the value. The length is passed explicitly, so the array does not depend on a
    // terminating zero.
    m.RadioCommand(QByteArray("\xCC\xC1\xC3\x01\x03", 5), 3);
    platform::Pause(4);
    if (!self)
        return;
    // The soft reset ends command mode by itself: no leave is sent after it,
    // it would go out over the air.
    m.RadioCommand(QByteArray("\xCC\xFF", 2), 0);
    // The reset has taken the radio out of command mode without a leave command, so the module's
    // own note of the mode no longer holds and is dropped.
    m.ForgetRadioMode();
    platform::Pause(4);
    if (!self)
        return;
    // This job has to end first, because ButtonReadClick begins its own. The read after the reset
    // then shows what the radio really holds.
    job.End();
    ButtonReadClick();
}

TLairdForm* OpenLairdForm(QWidget* owner)
{
    // Works like OpenCmdTestForm: one window at a time, null when the lease is refused, and the
    // global set only after the lease was taken.
    if (!LairdForm) {
        auto* w = new TLairdForm(owner);
        if (!w->TakeLease()) {
            delete w;
            return nullptr;
        }
        LairdForm = w;
    }
    LairdForm->show();
    return LairdForm;
}
