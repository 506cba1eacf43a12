/*
 * Builds the command log window and drives one log image through its whole life: received from the
 * gauge or read from a file, shown as records and as an editable dump, saved as Intel HEX, and
 * exported as text lists. Hex lines from either source go through loadLines, which replaces the
 * image and then has Refresh rebuild the lists and reload both models. An upload runs in two
 * halves: UploadItemClick installs a completion and starts the transfer, and LogFileReceived later
 * loads the working file and ends the job. m_saved links the parts, because opening, uploading and
 * closing ask CheckUnsavedFile first and go on only when it returns true.
 */
#include "service/LogForm.h"
#include "platform/FileNames.h"

#include "platform/ui/StandardKeys.h"
#include "devicelink/HostServices.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/GaugeHexHost.h"
#include "devicelink/TransferTotals.h"
#include "platform/FileTransfer.h"
#include "platform/SaveFile.h"
#include "recording/DataFileIO.h"
#include "platform/ui/FocusKeys.h"
#include "platform/ui/MenuChoice.h"
#include "service/LogDumpView.h"
#include "service/LogModels.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The order is shared with kFlagCaptions, FlagBoxes and the bits array in DecodeAt, so a flag
// moved in one must be moved in all of them. These strings become the object names of the boxes;
// the captions are what the user sees.
const char* const kFlagNames[9] = {"Box26SingleByte", "Box25SNCMD", "Box24PWCMD", "Box36PRDN", "Box35WKUP",
                                   "Box46INPUT",      "Box45OUTPUT", "Box56USB",  "Box66EMPTY"};
const char* const kFlagCaptions[9] = {"Single Byte", "SNCMD", "PWCMD", "PRDN", "WKUP", "INPUT", "OUTPUT", "USB", "EMPTY"};

// The lines of a plain file. A folder, a named pipe or a device is not
// read (a pipe would wait for a writer for good): why says what it is.
QStringList fileLines(const QString& fileName, bool* ok, QString* why = nullptr)
{
    // This check comes before the open, because opening a pipe could already block.
    const std::string problem = vktio::PlainFileProblem(platform::FileNameBytes(fileName));
    if (!problem.empty()) {
        *ok = false;
        // A caller may leave why out, as LogFileReceived does, and then learns only through ok
        // that the read failed.
        if (why)
            *why = QString::fromStdString(problem);
        return {};
    }
    QFile f(fileName);
    *ok = f.open(QIODevice::ReadOnly);
    if (!*ok && why)
        *why = f.errorString();
    if (!*ok)
        return {};
    QStringList lines;
    // readLine keeps the line end on each line, so whoever parses the list gets it too. Latin-1
    // turns each byte into one character, so no byte can fail to decode.
    while (!f.atEnd())
        lines << QString::fromLatin1(f.readLine());
    return lines;
}

}  // namespace

// Qt::Window makes the display a top-level window although it has a parent, so it does not appear
// inside the log window.
TLogEditForm::TLogEditForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Log Display"));
    // Closing deletes the object. TLogForm holds it in a QPointer, which then becomes null, and
    // ShowOutputOf makes a new one the next time.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 480);
    LogMemo = new QPlainTextEdit(this);
    LogMemo->setReadOnly(true);
    LogMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    LogMemo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: blue; color: white; }"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(LogMemo);
}

TLogForm::TLogForm(QWidget* parent) : TToolWindow(parent)
{
    setWindowTitle(QStringLiteral("Command Log"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1001, 540);
    ExportFolder = QDir::currentPath();

    // Both models work on the one m_log, so a change made through the dump also concerns the
    // record table, and a newly loaded image needs both reloaded.
    m_table = new LogTableModel(m_log, this);
    m_dump = new LogDumpModel(m_log, this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    LogTable = new QTableView(this);
    LogTable->setObjectName(QStringLiteral("LogTable"));
    LogTable->setModel(m_table);
    LogTable->setFont(fixed);
    LogTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LogTable->setSelectionBehavior(QAbstractItemView::SelectColumns);
    {
        QPalette pal = LogTable->palette();
        pal.setColor(QPalette::Base, QColor(0x00, 0xFF, 0xFF));  // aqua
        LogTable->setPalette(pal);
    }
    LogTable->verticalHeader()->hide();
    // The loop below reads one width for each model column, so this list must have at least
    // ColumnCount entries.
    const int widths[] = {60, 70, 90, 80, 125, 125, 60};
    for (int c = 0; c < LogTableModel::ColumnCount; ++c)
        LogTable->setColumnWidth(c, widths[c]);

    auto* dumpView = new LogDumpView(this);
    DumpTable = dumpView;
    DumpTable->setObjectName(QStringLiteral("DumpTable"));
    DumpTable->setModel(m_dump);
    DumpTable->setFont(fixed);
    DumpTable->verticalHeader()->hide();
    DumpTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DumpTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
    DumpTable->setColumnWidth(0, 60);
    // Columns 1 to 16 hold the bytes of a row; the double-click handler below and LogDumpView
    // count on the same range.
    for (int c = 1; c <= 16; ++c)
        DumpTable->setColumnWidth(c, c == 7 ? 26 : 25);
    DumpTable->setColumnWidth(17, 150);

    auto* decoder = new QWidget(this);
    auto* grid = new QGridLayout(decoder);
    grid->addWidget(new QLabel(QStringLiteral("Address"), decoder), 0, 0);
    DCDValueAddress = new QLabel(decoder);
    DCDValueAddress->setObjectName(QStringLiteral("DCDValueAddress"));
    DCDValueAddress->setFont(fixed);
    grid->addWidget(DCDValueAddress, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Date"), decoder), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Time"), decoder), 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("Options"), decoder), 3, 0);
    // The boxes fill two grid columns from the top, five in the first and four in the second. Box
    // 6, for example, goes to row 6 % 5 = 1 and column 2 + 6 / 5 = 3.
    for (int i = 0; i < 9; ++i) {
        FlagBoxes[size_t(i)] = new QCheckBox(QString::fromLatin1(kFlagCaptions[i]), decoder);
        FlagBoxes[size_t(i)]->setObjectName(QString::fromLatin1(kFlagNames[i]));
        // The boxes only display: DecodeAt sets them, and the user cannot tick them.
        FlagBoxes[size_t(i)]->setEnabled(false);
        grid->addWidget(FlagBoxes[size_t(i)], i % 5, 2 + i / 5);
    }

    auto* lower = new QWidget(this);
    // This height holds until the dump table is switched on again from the menu, when showTables
    // sets a new one.
    lower->setFixedHeight(180);
    auto* lowerLayout = new QHBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(DumpTable, 1);
    lowerLayout->addWidget(decoder);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(LogTable, 1);
    layout->addWidget(lower);
    layout->addWidget(StatusBar);
    // buildMenus fetches the bar through layout()->menuBar(), so the layout must already have been
    // given its menu bar here.
    buildMenus();
    menuBar->setObjectName(QStringLiteral("LogMenu"));

    connect(LogTable, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.column() == LogTableModel::ColOutput)
            ShowOutputOf(i.row());
    });
    connect(DumpTable, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        // Column 1 is byte 0 of its row. A double-click in row 2, column 5 decodes at 2 * 16 + 5 -
        // 1 = 36.
        if (i.column() >= 1 && i.column() <= 16)
            DecodeAt(i.row() * 16 + i.column() - 1);
    });
    // An edited byte can change the text of a decoded record, so the record table is told to show
    // its texts anew. The record lists are not rebuilt for it.
    connect(m_dump, &LogDumpModel::ByteEdited, this, [this](int) { m_table->TextsChanged(); });
    connect(dumpView, &LogDumpView::EditKeyHandled, this, [this] { m_table->TextsChanged(); });
    // While the focus is inside the dump table, Enter belongs to its byte editing; keyPressEvent
    // reads this flag and leaves the key alone.
    connect(dumpView, &LogDumpView::FocusEntered, this, [this] { m_keyPreview = false; });
    connect(dumpView, &LogDumpView::FocusLeft, this, [this] { m_keyPreview = true; });
    connect(LogTable->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // The dump follows the log table only while Synchronize is ticked; scrolling the dump does
        // not move the log table.
        if (SyncItem->isChecked())
            syncDump();
    });
    // In batch mode nothing is opened and the answer is still true, so ExportList does not show
    // its message about a missing program. The member can be replaced to open files in another
    // way.
    OpenExportedFile = [](const QString& file) {
        return host::BatchMode() || QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    };
}

void TLogForm::keyPressEvent(QKeyEvent* ev)
{
    // A true result means the key has been used up to move the focus, so it must not reach the
    // base class as well.
    if (m_keyPreview && widgets::EnterMovesFocus(this, ev))
        return;
    TToolWindow::keyPressEvent(ev);
}

// Child widgets are deleted by the QWidget destructor, after the members of this class are gone. A
// FocusLeft sent by the dying dump table would then write to m_keyPreview, so its connections to
// this window are cut first.
TLogForm::~TLogForm()
{
    // The tables outlive this part of the window while it is taken down.
    DumpTable->disconnect(this);
    // The pointer is null when the user has already closed the display, since that deleted it.
    if (m_editForm)
        delete m_editForm.data();
}

void TLogForm::buildMenus()
{
    auto* bar = qobject_cast<QMenuBar*>(layout()->menuBar());
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    OpenItem = file->addAction(QStringLiteral("&Open"), this, [this] {
        const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Flash Programing File"),
                                                          QDir::current().filePath(QStringLiteral("QL3CMDLG.HEX")),
                                                          QStringLiteral("Intel Hex Files (*.HEX *.hex);;All Files (*)"));
        // The chosen file takes the place of the log shown.
        if (!name.isEmpty() && CheckUnsavedFile(QStringLiteral("Open")))
            OpenChosenFile(name);
    });
    SaveItem = file->addAction(QStringLiteral("&Save"), this, &TLogForm::SaveItemClick);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    QAction* start = edit->addAction(QStringLiteral("&Start Address"));
    start->setVisible(false);
    start->setEnabled(false);

    QMenu* upload = bar->addMenu(QStringLiteral("&Upload"));
    UploadItem = upload->addAction(QStringLiteral("Up&load"), this, &TLogForm::UploadItemClick);
    QAction* baud = upload->addAction(QStringLiteral("&Baud Rate"));
    baud->setVisible(false);
    baud->setEnabled(false);

    QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
    ZeroItem = tools->addAction(QStringLiteral("&Allow Zero Timestamp"));
    ZeroItem->setCheckable(true);
    // The toggled signal also comes when code changes the tick, so the menu and SetZeroTimestamp
    // stay in step whichever of them starts the change.
    connect(ZeroItem, &QAction::toggled, this, &TLogForm::SetZeroTimestamp);
    tools->addAction(QStringLiteral("&Export Temperature"), this, [this] { ExportList(Export::Temperature); });
    tools->addAction(QStringLiteral("Export X&DCR Temperature"), this, [this] { ExportList(Export::XdcrTemperature); });
    tools->addAction(QStringLiteral("Export &Both Temperatures"), this, [this] { ExportList(Export::Both); });
    tools->addAction(QStringLiteral("E&xport Voltage"), this, [this] { ExportList(Export::Voltage); });

    QMenu* window = bar->addMenu(QStringLiteral("&Window"));
    // The group is exclusive: checking one order unchecks the other. That is why listening to
    // DescendingItem alone catches both directions.
    auto* order = new QActionGroup(this);
    AscendingItem = window->addAction(QStringLiteral("&Ascending"));
    DescendingItem = window->addAction(QStringLiteral("&Descending"));
    for (QAction* a : {AscendingItem, DescendingItem}) {
        a->setCheckable(true);
        order->addAction(a);
    }
    AscendingItem->setChecked(true);
    connect(DescendingItem, &QAction::toggled, this, &TLogForm::SetDescending);
    SyncItem = window->addAction(QStringLiteral("S&ynchronize"));
    SyncItem->setCheckable(true);
    // Ticking the item lines the dump up at once instead of waiting for the next scroll.
    connect(SyncItem, &QAction::toggled, this, [this](bool on) {
        if (on)
            syncDump();
    });
    CommandLogItem = window->addAction(QStringLiteral("&Command Log"));
    DumpTableItem = window->addAction(QStringLiteral("D&ump Table"));
    for (QAction* a : {CommandLogItem, DumpTableItem}) {
        a->setCheckable(true);
        a->setChecked(true);
        // The triggered signal comes from the user's choice and not from setChecked, so showTables
        // can put a tick back without being called again.
        connect(a, &QAction::triggered, this, [this, a] { showTables(a); });
    }
    HighlightFAItem = window->addAction(QStringLiteral("&Highlight FA"));
    HighlightTempItem = window->addAction(QStringLiteral("Highlight &Temperature"));
    for (QAction* a : {HighlightFAItem, HighlightTempItem}) {
        a->setCheckable(true);
        // SetHighlights takes both states together, so either item passes on the other's tick
        // along with its own.
        connect(a, &QAction::toggled, this,
                [this] { SetHighlights(HighlightFAItem->isChecked(), HighlightTempItem->isChecked()); });
    }

    QMenu* version = bar->addMenu(QStringLiteral("&Version"));
    auto* boards = new QActionGroup(this);
    const char* captions[] = {"JH Board", "JA Board", "JB Board", "JC Board", "JE Board", "JG Board"};
    // Each level belongs to the caption at the same index. JA and JB share level 6, so a level
    // alone does not tell which item was chosen.
    const int levels[] = {5, 6, 6, 9, 10, 11};
    for (int i = 0; i < 6; ++i) {
        QAction* a = widgets::AddChoice(version, boards, captions[i]);
        // The level travels with the action, and the handler reads it back from there rather than
        // from the loop index.
        a->setData(levels[i]);
        connect(a, &QAction::triggered, this, [this, a] { SetBoardLevel(a->data().toInt()); });
        BoardItems[size_t(i)] = a;
    }
    QAction* exitItem = bar->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
    // Exit closes this window only: the key is the window's Close.
    widgets::GiveStandardKey(this, OpenItem, QKeySequence::Open);
    widgets::GiveStandardKey(this, SaveItem, QKeySequence::Save);
    widgets::GiveStandardKey(this, exitItem, QKeySequence::Close);
    widgets::GiveHelpKey(this);
}

void TLogForm::setStatus(const QString& text)
{
    StatusBar->showMessage(text);
}

// ---- loading and saving ----

bool TLogForm::loadLines(const QStringList& lines, QString* why, HexArrayHost* host)
{
    // The loader takes standard strings, so the lines are copied over first. Nothing in m_log is
    // touched until the whole image has been accepted.
    std::vector<std::string> l;
    l.reserve(size_t(lines.size()));
    for (const QString& s : lines)
        l.push_back(s.toStdString());
    std::string reason;
    // The new image is built apart from the current log. A null result leaves the old log and its
    // views untouched, and reason then goes to the caller if it wants one.
    std::unique_ptr<HexArray> image = VKTCommandLog::LoadImageLines(l, reason, host);
    if (!image) {
        if (why)
            *why = QString::fromStdString(reason);
        return false;
    }
    // From here on the load has succeeded, so the old log may go. Clearing comes before the new
    // image is put in, because the other way round would clear the image just loaded.
    m_log.Clear();
    m_log.ReplaceImage(std::move(image));
    // Zero means that no marker was found, and then no level is set from the image. The level has
    // to be set before Refresh so that the views are filled with it.
    if (const int level = m_log.FindRevMarker())
        m_log.SetBoardLevel(level);
    Refresh();
    return true;
}

bool TLogForm::LoadLog(const QString& fileName)
{
    BusyScope wait = WindowJob(QStringLiteral("Loading the command log"));
    bool ok = false;
    QString why = QStringLiteral("it cannot be read");
    const QStringList lines = fileLines(fileName, &ok, &why);
    // The lines are parsed only when the file could be read. Either step may replace the general
    // text in why with its own reason, and the message shows whichever is left.
    if (!ok || !loadLines(lines, &why)) {
        host::prompts().Message(QStringLiteral("%1 could not be loaded: %2.").arg(QDir::toNativeSeparators(fileName), why),
                                QStringLiteral("Command Log"), host::Icon::Error);
        return false;
    }
    setStatus(QStringLiteral("%1 records from %2").arg(m_log.Records().size()).arg(QFileInfo(fileName).fileName()));
    return true;
}

bool TLogForm::OpenChosenFile(const QString& fileName)
{
    // The chosen file's folder becomes the current one, where the upload
    // and the exports go.
    const QString folder = QFileInfo(fileName).absolutePath();
    QDir::setCurrent(folder);
    ExportFolder = folder;
    return LoadLog(fileName);
}

bool TLogForm::LoadLogFile(const QString& fileName)
{
    if (!LoadLog(fileName))
        return false;
    // A later save must not be recorded for the gauge of an earlier upload, so the serial number
    // is dropped. This happens only after a successful load, while a failed one leaves both the
    // serial and m_saved alone.
    m_uploadedSerial.clear();
    m_saved = false;
    return true;
}

void TLogForm::Refresh()
{
    // The lists are rebuilt from the image before the models reload, so the tables do not show
    // records of the previous image.
    m_log.BuildLists(m_log.FindOldest(), 3);
    m_table->Reload();
    m_dump->Reload();
}

bool TLogForm::SaveLog(const QString& fileName)
{
    // The image is saved whole (its window spans the 65,536 bytes).
    auto& image = const_cast<HexArray&>(m_log.Image());
    // The window is widened before the write; with a narrower one set, the file would not hold the
    // whole image.
    image.ResetWindow();
    if (!image.SaveHexFile(platform::FileNameBytes(fileName), false)) {
        host::prompts().Message(QStringLiteral("The command log could not be saved to %1.").arg(QDir::toNativeSeparators(fileName)),
                                QStringLiteral("Command Log"), host::Icon::Error);
        return false;
    }
    // Set only after the write has succeeded. CheckUnsavedFile relies on this to tell a real save
    // from a failed or cancelled one.
    m_saved = true;
    // Only an uploaded log has a serial number here, and the window can also be used without a
    // device module, so both are checked before the save is recorded.
    if (VKTModule && !m_uploadedSerial.isEmpty())
        VKTModule->Readings.LogSaved(m_uploadedSerial);
    setStatus(QStringLiteral("Saved to %1").arg(QFileInfo(fileName).fileName()));
    return true;
}

void TLogForm::SaveItemClick()
{
    // The item is disabled while the file dialog is open, so Save cannot be chosen a second time
    // meanwhile. It is enabled again whether a name was given or not.
    SaveItem->setEnabled(false);
    const QString name = host::prompts().SaveFileName(QStringLiteral("Save Command Log"), QDir::currentPath(),
                                                      QStringLiteral("QL3CMDLG.HEX"), host::SaveTypes::HexImage());
    // An empty name means the dialog was cancelled; m_saved then keeps its value.
    if (!name.isEmpty())
        SaveLog(name);
    SaveItem->setEnabled(true);
}

bool TLogForm::CheckUnsavedFile(const QString& caption)
{
    if (m_saved)
        return true;
    const host::Answer a = host::prompts().Ask(QStringLiteral("Command Log has not been saved -- do you wish to save?"),
                                               caption, host::Buttons::YesNoCancel, host::Answer::Yes);
    switch (a) {
    case host::Answer::Yes:
        SaveItemClick();
        // Wanting to save is not enough. If the name dialog is cancelled or the write fails,
        // m_saved is still false and the caller must stop.
        return m_saved;
    case host::Answer::No:
        // With No the user gives the changes up, so the log counts as saved and the question does
        // not come again for it.
        m_saved = true;
        return true;
    default:
        // Cancel, Esc or the question's own close: the log stays as it is
        // (another upload takes minutes).
        return false;
    }
}

// ---- the upload ----

const qint64 TLogForm::UploadReplyBytes = 3 + transfer::HexUploadLength(0, VKTCommandLog::LogSize - 1) + 4;

// The transfer writes to this path and LogFileReceived reads from it, so both must get it here.
// Without a module the bare name refers to the current folder.
QString TLogForm::UploadFileName() const
{
    return VKTModule ? VKTModule->WorkingFile(QStringLiteral("QL3CMDLG.HEX")) : QStringLiteral("QL3CMDLG.HEX");
}

void TLogForm::UploadItemClick()
{
    if (!VKTModule)
        return;
    TVKTModule& m = *VKTModule;
    // There is one completion slot and one port, so the upload is refused when either is taken,
    // before the user is asked about unsaved work.
    if (m_uploading || m.DownloadCompletion || m.TransferLease.Held() || host::Run().DownloadRunning) {
        host::prompts().Message(QStringLiteral("A transfer is still running; the command log cannot be uploaded now."),
                                QStringLiteral("Command Log"), host::Icon::Information);
        return;
    }
    UploadItem->setEnabled(false);
    if (!CheckUnsavedFile(QStringLiteral("Upload"))) {
        UploadItem->setEnabled(true);
        return;
    }
    // The job is taken after the question, so an answer of Cancel leaves nothing to undo except
    // the disabled item.
    ToolJob job = BeginJob(QStringLiteral("Command Log upload"));
    if (!job) {
        UploadItem->setEnabled(true);
        return;
    }
    m.SetProtocolType(platform::FileTransfer::Ascii);
    // The window can be destroyed before the transfer ends. The completion therefore holds a
    // guarded pointer and skips the window when it is gone, but it releases the port lease in
    // either case.
    QPointer<TLogForm> self(this);
    m.DownloadCompletion = [self](bool success, PortLease lease) {
        lease.Release();
        if (self)
            self->LogFileReceived(success);
    };
    m_completionInstalled = true;
    m_uploading = true;
    // The job is kept in a member because it must last beyond this function, until LogFileReceived
    // ends it. It is stored, with the flags and the completion, before the transfer starts.
    m_uploadJob = std::move(job);
    setStatus(QStringLiteral("Uploading the command log..."));
    if (!m.StartDownload(QStringLiteral("EU\n"), UploadFileName(), UploadReplyBytes)) {
        // A transfer that did not start will not report back, so each step above is undone here. A
        // completion left in place would block the next upload at the check above.
        m.DownloadCompletion = nullptr;
        m_completionInstalled = false;
        m_uploading = false;
        UploadItem->setEnabled(true);
        setStatus(QStringLiteral("Upload not started"));
        m_uploadJob.End();
    }
}

void TLogForm::LogFileReceived(bool success)
{
    // The upload state is cleared first, whatever the result, so that a failed load below also
    // leaves the menu item usable.
    m_completionInstalled = false;
    m_uploading = false;
    UploadItem->setEnabled(true);
    if (success) {
        bool ok = false;
        const QStringList lines = fileLines(UploadFileName(), &ok);
        // fileLines is called without its why, so this text stands for a file that cannot be read;
        // loadLines replaces it when the content is refused.
        QString why = QStringLiteral("the received file cannot be read");
        // On the SCADA link an upload with holes is asked for again.
        GaugeHexHost logHost(*VKTModule, AskPageAgain(QStringLiteral("EU")));
        if (ok && loadLines(lines, &why, &logHost)) {
            // The log exists only in the working file and in memory until the user saves it. The
            // serial number is stored for SaveLog, which records the save for this gauge.
            m_saved = false;
            m_uploadedSerial = VKTModule->GetVKTSerialNumber();
            setStatus(QStringLiteral("%1 records uploaded").arg(m_log.Records().size()));
        } else {
            // A transfer that went well can still bring unusable data. Clearing success here makes
            // the status line below report the failure too.
            success = false;
            host::prompts().Message(QStringLiteral("The command log upload failed: %1.").arg(why),
                                    QStringLiteral("Command Log"), host::Icon::Error);
        }
    }
    if (!success)
        setStatus(QStringLiteral("Upload failed"));
    // Last: ending the job may carry out a close asked for meanwhile.
    m_uploadJob.End();
}

// ---- exports ----

QString TLogForm::ExportFileName(Export which)
{
    switch (which) {
    case Export::Voltage: return QStringLiteral("DAILYVLT.TXT");
    case Export::Temperature: return QStringLiteral("HRLYTEMP.TXT");
    case Export::XdcrTemperature: return QStringLiteral("HRLYXDTEMP.TXT");
    case Export::Both: return QStringLiteral("BOTHTEMP.TXT");
    }
    return {};
}

bool TLogForm::ExportList(Export which)
{
    // Refresh builds its lists with 3, while the combined list is built with 7 just before it is
    // read. The table is reloaded because the lists have been built anew.
    if (which == Export::Both) {
        m_log.BuildLists(m_log.FindOldest(), 7);
        m_table->Reload();
    }
    // Each of the four export kinds sets this pointer below. A new kind needs its own case, or the
    // loop would dereference null.
    const std::vector<std::string>* list = nullptr;
    switch (which) {
    case Export::Voltage: list = &m_log.Voltages(); break;
    case Export::Temperature: list = &m_log.Temperatures(); break;
    case Export::XdcrTemperature: list = &m_log.XdcrTemperatures(); break;
    case Export::Both: list = &m_log.BothTemperatures(); break;
    }
    const QString file = QDir(ExportFolder).filePath(ExportFileName(which));
    // Each line gets its own CR LF, the last one too, so 24 lines of 10 characters make 24 * 12 =
    // 288 bytes. An empty list writes an empty file.
    QByteArray bytes;
    for (const std::string& l : *list)
        bytes += QByteArray::fromStdString(l) + "\r\n";
    QString why;
    if (!platform::SaveFileSafely(file, bytes, &why)) {
        host::prompts().Message(QStringLiteral("%1 could not be written.  %2").arg(QDir::toNativeSeparators(file), why),
                                QStringLiteral("Command Log"), host::Icon::Error);
        return false;
    }
    // ExportFolder may be a relative path, so the messages show the absolute one, by which the
    // user can find the file.
    const QString shown = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    setStatus(QStringLiteral("%1 lines written to %2").arg(list->size()).arg(shown));
    // The file is written either way; a desktop that cannot open it says
    // nothing by itself, so the window says where it is.
    if (OpenExportedFile && !OpenExportedFile(file))
        host::prompts().Message(QStringLiteral("%1 was written, but the desktop has no program to open it with.  "
                                               "Open it from its folder.")
                                    .arg(shown),
                                QStringLiteral("Command Log"), host::Icon::Warning);
    // The result says whether the file was written; failing to open it does not make the export
    // fail.
    return true;
}

// ---- views ----

void TLogForm::SetZeroTimestamp(bool on)
{
    // When code calls this, ticking the item leads back here through toggled. The inner call finds
    // the tick already right, so it goes no deeper.
    if (ZeroItem->isChecked() != on)
        ZeroItem->setChecked(on);
    m_log.SetZeroStamp(on);
    Refresh();
}

void TLogForm::SetDescending(bool on)
{
    // To turn the order back, Ascending is checked instead of Descending being unchecked, so that
    // one of the two stays ticked.
    if (on != DescendingItem->isChecked())
        (on ? DescendingItem : AscendingItem)->setChecked(true);
    m_table->SetDescending(on);
}

void TLogForm::SetBoardLevel(int level)
{
    m_log.SetBoardLevel(level);
    // The level affects how records are worded here, not which records are listed, so the lists
    // are not rebuilt.
    m_table->TextsChanged();
}

void TLogForm::SetHighlights(bool faults, bool temperatures)
{
    m_table->SetHighlights(faults, temperatures);
}

void TLogForm::DecodeAt(int position)
{
    DCDValueAddress->setText(QString::fromStdString(m_log.Image().AddressText(position)));
    // The flags lie in the five bytes after the one clicked, and the clicked byte itself supplies
    // only the address shown.
    const uint8_t b1 = m_log.At(position + 1), b2 = m_log.At(position + 2), b3 = m_log.At(position + 3),
                  b4 = m_log.At(position + 4), b5 = m_log.At(position + 5);
    // Same order as kFlagNames. With b1 = 0x60 the tests for 0x40 and 0x20 hit and the one for
    // 0x10 does not, so Single Byte and SNCMD are ticked and PWCMD is cleared.
    const bool bits[9] = {bool(b1 & 0x40), bool(b1 & 0x20), bool(b1 & 0x10), bool(b2 & 0x40), bool(b2 & 0x20),
                          bool(b3 & 0x40), bool(b3 & 0x20), bool(b4 & 0x40), bool(b5 & 0x40)};
    for (int i = 0; i < 9; ++i)
        FlagBoxes[size_t(i)]->setChecked(bits[i]);
}

void TLogForm::ShowOutputOf(int row)
{
    // The table knows which record a row shows, so the row is translated to a log position there.
    // A negative position means that there is no record to show.
    const int32_t pos = m_table->RecordAt(row);
    if (pos < 0)
        return;
    const QString text = QString::fromLatin1(m_log.OutputText(pos).c_str());
    // Only output with a CR LF in it opens the display; for other output the double-click does
    // nothing.
    if (!text.contains(QLatin1String("\r\n")))
        return;
    // One display is reused for later records. It is made anew only when there is none yet or the
    // user has closed it.
    if (!m_editForm)
        m_editForm = new TLogEditForm(this);
    m_editForm->LogMemo->setPlainText(text);
    m_editForm->show();
}

void TLogForm::syncDump()
{
    if (m_log.Records().empty())
        return;
    // rowAt gives -1 when no row lies at the top edge, and the first row is used then.
    const int top = std::max(0, LogTable->rowAt(0));
    const int32_t pos = m_table->RecordAt(top);
    // A dump row holds 16 bytes, so a record at position 1000 scrolls to row 1000 / 16 = 62, which
    // starts at byte 992.
    if (pos >= 0)
        DumpTable->scrollTo(m_dump->index(pos / 16, 0), QAbstractItemView::PositionAtTop);
}

void TLogForm::showTables(QAction* toggled)
{
    // One of the two tables always stays shown.
    if (!CommandLogItem->isChecked() && !DumpTableItem->isChecked())
        toggled->setChecked(true);
    LogTable->setVisible(CommandLogItem->isChecked());
    // The parent is the lower panel, which also holds the decoder, so the decoder is hidden and
    // shown together with the dump.
    QWidget* lower = DumpTable->parentWidget();
    if (toggled == DumpTableItem && DumpTableItem->isChecked()) {
        // Shown again, the dump table and the log table share the room
        // between the menu and the status bar half and half.
        const QWidget* menu = layout()->menuBar();
        const int room = height() - (menu ? menu->height() : 0) - StatusBar->height();
        // An odd pixel goes to the lower panel: a room of 401 gives 401 - 200 = 201. The lower
        // bound of 0 keeps a very small window from asking for a negative height.
        lower->setFixedHeight(std::max(0, room - room / 2));
    }
    lower->setVisible(DumpTableItem->isChecked());
}

// ---- closing ----

void TLogForm::closeEvent(QCloseEvent* ev)
{
    // The question is left out while a job runs, and the base class gets the event directly.
    // Otherwise a false answer ignores the event, which keeps the window open.
    if (!Busy() && !CheckUnsavedFile()) {
        ev->ignore();
        return;
    }
    TToolWindow::closeEvent(ev);
}

void TLogForm::WindowClosing()
{
    // The display is a top-level window of its own, so it is closed along with the log it was
    // showing.
    if (m_editForm)
        m_editForm->close();
}
