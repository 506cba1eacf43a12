/*
 * Builds the window that shows one memory dump: a table of variables, a table of decoded readings
 * and a hex view stacked over a single DumpDocument, with the menus and buttons that work on it.
 * An action changes the document first (a load, another revision, a new tagging); Reload then
 * hands the document's maps and images to the two table models and the hex frame. m_varsKind
 * chooses what the upper table lists and m_shown which image the hex frame holds, and the two are
 * set independently. Edits in the hex frame come back through byteEdited. Loads are refused while
 * another job of the window still uses the images.
 */
#include "service/DumpForm.h"

#include "platform/ui/StandardKeys.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "platform/FileNames.h"
#include "platform/SaveFile.h"
#include "platform/ui/FocusKeys.h"
#include "platform/ui/Hints.h"
#include "platform/ui/MenuChoice.h"
#include "app/Hexframe.h"
#include "app/Wkstmain.h"
#include "service/DumpDataTable.h"
#include "service/DumpModels.h"
#include "service/LogForm.h"
#include "service/MakeData.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QActionGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTextStream>
#include <QVBoxLayout>

void TDumpForm::keyPressEvent(QKeyEvent* ev)
{
    // When the helper returns true the key ends here; the base class handles only the keys that
    // are left over.
    if (widgets::EnterMovesFocus(this, ev))
        return;
    TToolWindow::keyPressEvent(ev);
}

TDumpForm::TDumpForm(QWidget* parent) : TToolWindow(parent)
{
    setWindowTitle(QStringLiteral("UA/UD Dumper"));
    // Closing frees the window, so a pointer to it must not be used after that; the destructor,
    // which writes the end header setting back, runs then as well.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(632, 680);
    // The folders must be set before FillRevisionList runs at the end of this constructor, since
    // it looks for the VAR files in them.
    m_doc.MapFolders = service::VarMapFolders();
    m_doc.SplitFolder = service::DumpSplitFolder();
    // An opener left unset does no harm: DumpUploadItemClick tests it and shows a message instead
    // of calling it.
    if (MainForm)
        UploadOpener = MainForm->Openers.DumpUpload;

    // One set of widths for both tables, so that their columns line up. They add up to 611 pixels,
    // a little less than the window's 632.
    const int widths[] = {60, 100, 60, 90, 130, 171};
    auto makeTable = [this, &widths](const char* name, QAbstractItemModel* model) {
        auto* t = new QTableView(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setModel(model);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->verticalHeader()->hide();
        t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        t->verticalHeader()->setDefaultSectionSize(QFontMetrics(t->font()).height() + 4);
        for (int c = 0; c < 6; ++c)
            t->setColumnWidth(c, widths[c]);
        // Without this policy Qt does not emit customContextMenuRequested, and the two popups
        // connected further down would not open.
        t->setContextMenuPolicy(Qt::CustomContextMenu);
        return t;
    };
    m_vars = new VarsModel(this);
    m_data = new DumpDataModel(this);
    OvcTableVars = makeTable("OvcTableVars", m_vars);
    OvcTableData = makeTable("OvcTableData", m_data);
    // A column width changed in one table is given to the other.
    for (auto [from, to] : {std::pair{OvcTableVars, OvcTableData}, std::pair{OvcTableData, OvcTableVars}}) {
        // A structured binding cannot be captured by a lambda before C++20, so the pointer is
        // copied into a plain variable first.
        QTableView* other = to;
        // Each table resizes the other, and the width test ends the exchange: a column dragged to
        // 80 sets the other table's to 80, whose own signal comes back, finds 80 already there and
        // stops.
        connect(from->horizontalHeader(), &QHeaderView::sectionResized, this, [other](int c, int, int w) {
            if (other->columnWidth(c) != w)
                other->setColumnWidth(c, w);
        });
    }

    VKTHexFrame = new TVKTHexFrame(this);
    VKTHexFrame->setObjectName(QStringLiteral("VKTHexFrame"));
    VKTHexFrame->RowLimit = TVKTHexFrame::NoRowLimit;
    VKTHexFrame->SetCellTypes();
    // Colours a cell by its byte: red for 0xFF, green for the rest, which makes the 0xFF bytes of
    // start and end headers stand out. With no image the empty QVariant leaves the cell without a
    // colour of its own.
    VKTHexFrame->CellBackground = [this](int32_t position) -> QVariant {
        if (!VKTHexFrame->Image)
            return {};
        const int32_t b = VKTHexFrame->Image->ReadByte(position);
        return QBrush(b == 0xFF ? QColor(0xFF, 0, 0) : QColor(0, 0xFF, 0));
    };
    connect(VKTHexFrame, &TVKTHexFrame::ImageEdited, this, &TDumpForm::byteEdited);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(OvcTableVars);
    split->addWidget(OvcTableData);
    split->addWidget(VKTHexFrame);
    split->setSizes({181, 109, 330});

    auto* bottom = new QWidget(this);
    auto* bl = new QHBoxLayout(bottom);
    bl->addWidget(new QLabel(QStringLiteral("Revision Level"), bottom));
    OvcComboBox = new QComboBox(bottom);
    bl->addWidget(OvcComboBox, 1);
    LoadButton = new QPushButton(QStringLiteral("&Load"), bottom);
    SaveButton = new QPushButton(QStringLiteral("&Save"), bottom);
    MakeButton = new QPushButton(QStringLiteral("Make &Data"), bottom);
    auto* close = new QPushButton(QStringLiteral("&Close"), bottom);
    for (QPushButton* b : {LoadButton, SaveButton, MakeButton, close})
        bl->addWidget(b);
    widgets::GiveStandardKey(this, SaveButton, QKeySequence::Save);
    widgets::GiveStandardKey(this, close, QKeySequence::Close);
    widgets::GiveHelpKey(this);
    connect(LoadButton, &QPushButton::clicked, this, &TDumpForm::DumpButtonLoadClick);
    connect(SaveButton, &QPushButton::clicked, this, &TDumpForm::DumpButtonSaveClick);
    connect(MakeButton, &QPushButton::clicked, this, [this] { DumpButtonMakeClick(true); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // activated comes only from a choice by the user, not from clear or setCurrentIndex, so
    // fillRevisionCombo can rebuild the list without selecting a revision again.
    connect(OvcComboBox, &QComboBox::activated, this, &TDumpForm::SelectRevisionEntry);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);

    auto* menu = new QMenuBar(this);
    menu->addMenu(QStringLiteral("&File"));
    QMenu* upload = menu->addMenu(QStringLiteral("&Upload"));
    UploadMenu = upload->menuAction();
    // The menu stays off until OpenDumpFile has loaded a dump and turns it on.
    UploadMenu->setEnabled(false);
    const char* memories[] = {"Data Memory", "XRAM Memory", "RTC Memory", "CSIOP Memory", "EEPROM Memory"};
    for (int i = 0; i < 5; ++i) {
        QAction* a = upload->addAction(QString::fromLatin1(memories[i]));
        a->setCheckable(true);
        // The handler goes through all five items and then uses UploadItem, which is created only
        // after this loop. No item may therefore be checked while the menu is still being built.
        connect(a, &QAction::toggled, this, [this] {
            bool any = false;
            for (QAction* m : UploadMemoryItems)
                any = any || m->isChecked();
            UploadItem->setEnabled(any);
        });
        UploadMemoryItems[size_t(i)] = a;
    }
    upload->addSeparator();
    auto* typeGroup = new QActionGroup(this);
    const char* types[] = {"Upload Only", "Compare Only", "Upload/Compare"};
    for (int i = 0; i < 3; ++i)
        UploadTypeItems[size_t(i)] = widgets::AddChoice(upload, typeGroup, types[i], i == 0);
    upload->addSeparator();
    UploadItem = upload->addAction(QStringLiteral("Upload"), this, &TDumpForm::DumpUploadItemClick);
    UploadItem->setEnabled(false);

    // The variables lists: the Window menu and the table's popup are twins.
    QMenu* window = menu->addMenu(QStringLiteral("&Window"));
    auto* varsGroup = new QActionGroup(this);
    const DumpDocument::Kind windowKinds[] = {DumpDocument::XRAM, DumpDocument::RTC, DumpDocument::CSIOP,
                                              DumpDocument::EEPROM};
    const char* windowCaptions[] = {"XRAM Variables", "RTC Variables", "CSIOP Variables", "EEPROM Variables"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = widgets::AddChoice(window, varsGroup, windowCaptions[i], i == 0);
        // The lambda outlives the constructor and the array in it, so it keeps its own copy of the
        // kind.
        const DumpDocument::Kind k = windowKinds[i];
        // triggered, unlike toggled, is not emitted by setChecked. ShowVars can thus check this
        // item and its twin in the popup without being called again.
        connect(a, &QAction::triggered, this, [this, k] { ShowVars(k); });
        WindowVarsItems[size_t(i)] = a;
    }
    window->addSeparator();
    OpenCommandLogItem = window->addAction(QStringLiteral("&Open Command Log"), this, [this] { OpenCommandLog(); });

    PopupMenuVars = new QMenu(this);
    auto* popupVarsGroup = new QActionGroup(this);
    // The popup lists the memories in another order than the Window menu, so a position in one
    // menu is no position in the other; ShowVars works out an index for each. XRAM is the second
    // item here but the first one there.
    const DumpDocument::Kind popupKinds[] = {DumpDocument::CSIOP, DumpDocument::XRAM, DumpDocument::EEPROM,
                                             DumpDocument::RTC};
    const char* popupCaptions[] = {"&CSIOP", "&XRAM", "&EEPROM", "&RTC"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = widgets::AddChoice(PopupMenuVars, popupVarsGroup, popupCaptions[i], popupKinds[i] == DumpDocument::XRAM);
        const DumpDocument::Kind k = popupKinds[i];
        connect(a, &QAction::triggered, this, [this, k] { ShowVars(k); });
        PopupVarsItems[size_t(i)] = a;
    }
    // A scroll area reports this point in the coordinates of its viewport, so the viewport has to
    // map it to the screen; the table itself would misplace the menu by the height of its header.
    connect(OvcTableVars, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        PopupMenuVars->popup(OvcTableVars->viewport()->mapToGlobal(p));
    });

    PopupMenuData = new QMenu(this);
    auto* dataGroup = new QActionGroup(this);
    // The order must stay that of dumptable::PositionView, because SetDataView casts the index
    // straight to it: 0 Address, 1 ReadingNumber, 2 DateTime. The doubled ampersand shows as a
    // single one.
    const char* dataCaptions[] = {"&Address", "&Reading Number", "&Date && Time"};
    for (int i = 0; i < 3; ++i) {
        QAction* a = widgets::AddChoice(PopupMenuData, dataGroup, dataCaptions[i], i == 0);
        connect(a, &QAction::triggered, this, [this, i] { SetDataView(i); });
        PopupDataItems[size_t(i)] = a;
    }
    connect(OvcTableData, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        PopupMenuData->popup(OvcTableData->viewport()->mapToGlobal(p));
    });

    QMenu* options = menu->addMenu(QStringLiteral("&Options"));
    QMenu* varFiles = options->addMenu(QStringLiteral("&VAR files to use"));
    // Same order as DumpDocument::kMapFiles and MapFilesUsed, which share the index i with these
    // items.
    const char* varCaptions[] = {"VAR&400.INI", "VAR&500.INI", "VAR5&77.INI", "VAR&800.INI", "VAR1&000.INI", "VAR&1100.INI"};
    for (int i = 0; i < 6; ++i) {
        QAction* a = varFiles->addAction(QString::fromLatin1(varCaptions[i]));
        a->setCheckable(true);
        a->setChecked(m_doc.MapFilesUsed[size_t(i)]);
        connect(a, &QAction::triggered, this, [this, i, a](bool on) {
            m_doc.MapFilesUsed[size_t(i)] = on;
            bool any = false;
            for (bool u : m_doc.MapFilesUsed)
                any = any || u;
            // If only VAR800.INI is in use and is unchecked, no entry is left true, so entry 3 and
            // its check mark are set again. setChecked does not emit triggered, so this handler
            // does not run a second time.
            if (!any) {  // one always stays checked
                m_doc.MapFilesUsed[size_t(i)] = true;
                a->setChecked(true);
            }
            // Rebuilding the list also selects "auto-detect" and reads its map, so a revision
            // chosen before is dropped. The combo box is filled afterwards, from the new entries.
            m_doc.FillRevisionList();
            fillRevisionCombo();
            Reload();
        });
        VarFileItems[size_t(i)] = a;
    }
    DisableUpdateItem = options->addAction(QStringLiteral("&Disable Update"));
    DisableUpdateItem->setCheckable(true);
    FalseEndHeaderItem = options->addAction(QStringLiteral("Allow &False End Header"));
    FalseEndHeaderItem->setCheckable(true);
    // Connected before the item gets its first state, so that a setting that is on reaches the
    // document through this signal. When the setting is off nothing is emitted, and the document's
    // own false already agrees.
    connect(FalseEndHeaderItem, &QAction::toggled, this, [this](bool on) { m_doc.FalseEndHeader = on; });
    // The program's "Create End Header" setting; the window's choice goes
    // back to it when the window goes.
    FalseEndHeaderItem->setChecked(settings::Current().CreateEndHeader != 0);

    // The hex frame's menu: its image items, its insert and fill, then the
    // jumps of this window.
    const struct { QAction* item; DumpDocument::Kind kind; } images[] = {
        {VKTHexFrame->PopupItemDataDump, DumpDocument::Data}, {VKTHexFrame->PopupItemCSIOPDump, DumpDocument::CSIOP},
        {VKTHexFrame->PopupItemXRAMDump, DumpDocument::XRAM}, {VKTHexFrame->PopupItemEEPROMDump, DumpDocument::EEPROM},
        {VKTHexFrame->PopupItemRTCDump, DumpDocument::RTC}};
    for (const auto& im : images) {
        const DumpDocument::Kind k = im.kind;
        connect(im.item, &QAction::triggered, this, [this, k] { ShowImage(k); });
    }
    // The frame's own insert runs first; then the tables follow the image.
    connect(VKTHexFrame->PopupItemInsert, &QAction::triggered, this, [this] { byteEdited(-1); });
    connect(VKTHexFrame->PopupItemFill, &QAction::triggered, this, &TDumpForm::FillBytes);
    VKTHexFrame->HFPopupMenu->addSeparator();
    JumpStartItem = VKTHexFrame->HFPopupMenu->addAction(QStringLiteral("&Jump to Start Header"), this,
                                                        &TDumpForm::JumpToStartHeader);
    VKTHexFrame->HFPopupMenu->addAction(QStringLiteral("Jump to next &Zero region"), this, &TDumpForm::JumpToZeroRegion);
    VKTHexFrame->HFPopupMenu->addAction(QStringLiteral("Jump to last &Non-zero region"), this,
                                        &TDumpForm::JumpToLastNonZero);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(menu);
    layout->addWidget(split, 1);
    layout->addWidget(bottom);
    layout->addWidget(StatusBar);

    // These calls come last because they use what was built above: the combo box, the hex frame
    // and its menu items, and, through Reload, both models and the status bar.
    m_doc.FillRevisionList();
    fillRevisionCombo();
    ShowImage(DumpDocument::Data);
    ShowVars(DumpDocument::Data);
}

// Centres the window the first time it is shown only; when it is hidden and shown again it stays
// where the user put it.
void TDumpForm::showEvent(QShowEvent* ev)
{
    TToolWindow::showEvent(ev);
    if (m_centred)
        return;
    m_centred = true;
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // The frame's size is laid out from (0, 0) and its centre taken from the screen's. A 640 by
    // 720 frame on a free area of 1920 by 1040 at the origin gives (959, 519) minus (319, 359), so
    // the window goes to (640, 160).
    if (screen)
        move(screen->availableGeometry().center() - QRect(QPoint(), frameGeometry().size()).center());
}

bool TDumpForm::event(QEvent* e)
{
    return widgets::ForwardStatusTip(e, StatusBar) || TToolWindow::event(e);
}

// The menu items are children that Qt frees only after this body, so the item can still be read.
// Of two open windows, the one closed later leaves its choice in the settings.
TDumpForm::~TDumpForm()
{
    settings::Current().CreateEndHeader = FalseEndHeaderItem->isChecked() ? 1 : 0;
}

// Keeps the combo box in the order of RevisionEntries, since SelectRevisionEntry uses its index on
// that list. The last entry is the "auto-detect" that FillRevisionList appends and selects, so
// choosing it here matches the document.
void TDumpForm::fillRevisionCombo()
{
    OvcComboBox->clear();
    for (const std::string& e : m_doc.RevisionEntries)
        OvcComboBox->addItem(QString::fromStdString(e));
    OvcComboBox->setCurrentIndex(OvcComboBox->count() - 1);
}

void TDumpForm::SelectRevisionEntry(int index)
{
    if (index < 0 || index >= int(m_doc.RevisionEntries.size()))
        return;
    m_doc.SelectedEntry = m_doc.RevisionEntries[size_t(index)];
    m_doc.SelectRevision();
    Reload();
}

// Must follow whatever may replace an image or the map. DumpDataModel keeps only a pointer, and a
// raw load puts a new XModemArray in the place of the old data image, so without this call the
// table would go on reading an object that is gone.
void TDumpForm::Reload()
{
    const varmap::VarList* list = &m_doc.Map().MainVars;
    // RTC and CSIOP have lists of their own. For the other kinds the main list is shown, its
    // values taken from the image of m_varsKind.
    if (m_varsKind == DumpDocument::RTC)
        list = &m_doc.Map().RTCVars;
    else if (m_varsKind == DumpDocument::CSIOP)
        list = &m_doc.Map().CSIOPVars;
    m_vars->SetVars(list, &m_doc.Image(m_varsKind));
    m_data->SetImage(&m_doc.DataImage(), m_doc.Tagged() && !m_doc.RawImageMode);
    showImageInFrame();
    StatusBar->showMessage(QStringLiteral("%1  %2 readings").arg(QString::fromStdString(m_doc.Revision().Name)).arg(m_doc.ReadingCount()));
}

void TDumpForm::showImageInFrame()
{
    // 32 KB banks in the address column only for the banked data memory.
    VKTHexFrame->Banks32K = !m_doc.RawImageMode && m_doc.DataImage().AddressMask == 0x7FFF &&
                            m_shown == DumpDocument::Data;
    VKTHexFrame->SetImage(&m_doc.Image(m_shown));
    // Start headers belong to the readings in the data memory, so the jump is offered for that
    // image alone.
    JumpStartItem->setEnabled(m_shown == DumpDocument::Data);
}

// Returns true when the load was refused, after telling the user why. Both loaders ask before they
// open their own WindowJob, so that what is found here is the wait of another job.
bool TDumpForm::RefuseLoadWhileBusy(const QString& fileName)
{
    if (!Busy())
        return false;
    // The upload window (and any other wait of this window) works on the
    // images shown here: a load would replace them under it.
    const QString name = QDir::toNativeSeparators(fileName);
    // "Upload" is the job name that DumpUploadItemClick gives to WindowJob; if the two texts
    // differ, the user gets the general message instead of the one that says which window to
    // close.
    const QString text = Waits().Job() == "Upload"
                             ? QStringLiteral("%1 was not loaded: the upload window is open on this dump; close it first.").arg(name)
                             : QStringLiteral("%1 was not loaded. %2").arg(name, QString::fromStdString(Waits().BusyText()));
    host::prompts().Message(text,
                            QStringLiteral("UA/UD Dumper"), host::Icon::Warning);
    return true;
}

// Shows a message and returns false when the file cannot be loaded; the title, m_file and the
// Upload menu then keep their state. Bad lines in a block, or split files that could not be saved,
// are only warnings: the dump is loaded and shown all the same.
bool TDumpForm::OpenDumpFile(const QString& fileName)
{
    if (RefuseLoadWhileBusy(fileName))
        return false;
    // Lives until the function returns, so a load asked for while one of the messages below is
    // open is refused too.
    BusyScope wait = WindowJob(QStringLiteral("Loading the dump"));
    // While this is set, LoadDumpFile takes any file as raw bytes, so it has to be off before the
    // call for a dump to be split or read as Intel HEX.
    m_doc.RawImageMode = false;
    std::string why;
    if (!m_doc.LoadDumpFile(platform::FileNameBytes(fileName), why)) {
        host::prompts().Message(QStringLiteral("%1 could not be loaded: %2.").arg(QDir::toNativeSeparators(fileName), QString::fromStdString(why)),
                                QStringLiteral("UA/UD Dumper"), host::Icon::Error);
        return false;
    }
    for (const std::string& p : m_doc.Problems())
        host::prompts().Message(QString::fromStdString(p), QStringLiteral("UA/UD Dumper"), host::Icon::Warning);
    if (!m_doc.SplitSaveError().empty())
        host::prompts().Message(QStringLiteral("The memories of %1 were loaded, but could not be saved as their own files in %2: %3.")
                                    .arg(QDir::toNativeSeparators(fileName),
                                         QDir::toNativeSeparators(platform::FileNameOfBytes(m_doc.SplitFolder)),
                                         QString::fromStdString(m_doc.SplitSaveError())),
                                QStringLiteral("UA/UD Dumper"), host::Icon::Warning);
    for (const std::string& n : m_doc.Notes())
        host::prompts().Message(QString::fromStdString(n), QStringLiteral("UA/UD Dumper"), host::Icon::Information);
    // Kept as an absolute path because SaveDataImage compares its target with it.
    m_file = QFileInfo(fileName).absoluteFilePath();
    // The list starts over the data image; once a dump has been split, the XRAM image holds the
    // variables' values, so the list turns to it.
    if (m_doc.UDSplitDone())
        m_varsKind = DumpDocument::XRAM;
    if (m_doc.KeepDetails)
        m_doc.TagData();  // the data table shows reading numbers or dates
    setWindowTitle(QStringLiteral("UA/UD Dump of ") + QFileInfo(fileName).fileName());
    UploadMenu->setEnabled(true);
    Reload();
    return true;
}

bool TDumpForm::LoadRawImage(const QString& fileName)
{
    if (RefuseLoadWhileBusy(fileName))
        return false;
    BusyScope wait = WindowJob(QStringLiteral("Loading the image"));
    std::string why;
    // The document switches raw mode on itself, and only after the whole file is in a new image,
    // so nothing has to be undone here when it refuses.
    if (!m_doc.LoadRawImage(platform::FileNameBytes(fileName), why)) {
        host::prompts().Message(QStringLiteral("%1 could not be loaded: %2.").arg(QDir::toNativeSeparators(fileName), QString::fromStdString(why)),
                                QStringLiteral("UA/UD Dumper"), host::Icon::Error);
        return false;
    }
    m_file = QFileInfo(fileName).absoluteFilePath();
    Reload();
    return true;
}

void TDumpForm::DumpButtonLoadClick()
{
    LoadButton->setEnabled(false);
    // The patterns name both cases because some systems match file names by case. An empty name
    // means the dialog was cancelled.
    const QString name = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open Dump"), QString(),
        QStringLiteral("UA, UD, and Hex Files (*.UA *.UD *.HEX *.ua *.ud *.hex);;Text Files (*.TXT *.ASC);;VN2 Files (*.VN2);;All Files (*)"));
    if (!name.isEmpty())
        OpenDumpFile(name);
    LoadButton->setEnabled(true);
}

bool TDumpForm::SaveDataImage(const QString& fileName, bool askBeforeReplacing)
{
    // Made absolute so that a relative and a full name of the same file compare equal to m_file.
    const QString target = QFileInfo(fileName).absoluteFilePath();
    if (!m_file.isEmpty() && target == m_file) {
        host::prompts().Message(QStringLiteral("%1 is the dump shown in this window; choose another name.").arg(QDir::toNativeSeparators(target)),
                                QStringLiteral("UA/UD Dumper"), host::Icon::Warning);
        return false;
    }
    // The question is put only when the file exists, and any answer but Yes leaves that file
    // alone.
    if (askBeforeReplacing && QFileInfo::exists(target) &&
        host::prompts().Ask(QStringLiteral("%1 already exists.  Replace it?").arg(QDir::toNativeSeparators(target)),
                            QStringLiteral("Save"), host::Buttons::YesNo, host::Answer::No) != host::Answer::Yes)
        return false;
    XModemArray& data = m_doc.DataImage();
    data.ResetWindow();
    if (!data.SaveHexFile(platform::FileNameBytes(target), false)) {
        host::prompts().Message(QStringLiteral("%1 could not be written.").arg(QDir::toNativeSeparators(target)),
                                QStringLiteral("UA/UD Dumper"), host::Icon::Error);
        return false;
    }
    return true;
}

void TDumpForm::DumpButtonSaveClick()
{
    SaveButton->setEnabled(false);
    const QString name = host::prompts().SaveFileName(QStringLiteral("Save Data Image"), QFileInfo(m_file).path(),
                                                      QStringLiteral("DUMP.HEX"), host::SaveTypes::HexImage());
    // The save dialog asks before it gives the name of a file that exists.
    if (!name.isEmpty())
        SaveDataImage(name, false);
    SaveButton->setEnabled(true);
}

bool TDumpForm::DumpButtonMakeClick(bool fromButton, bool save)
{
    MakeButton->setEnabled(false);
    const bool ok = service::MakeDataFromDocument(m_doc, fromButton, save);
    MakeButton->setEnabled(true);
    // Runs after a failure as well: the call works on the document itself, and the views must not
    // be left with an image that was replaced in it.
    Reload();
    return ok;
}

void TDumpForm::ShowImage(DumpDocument::Kind kind)
{
    m_shown = kind;
    // Indexed by kind, so the order must be that of DumpDocument::Kind: Data, XRAM, CSIOP, EEPROM,
    // RTC. The table of images in the constructor has another order.
    QAction* items[] = {VKTHexFrame->PopupItemDataDump, VKTHexFrame->PopupItemXRAMDump,
                        VKTHexFrame->PopupItemCSIOPDump, VKTHexFrame->PopupItemEEPROMDump,
                        VKTHexFrame->PopupItemRTCDump};
    items[size_t(kind)]->setChecked(true);
    showImageInFrame();
}

// Chooses the list of the upper table and marks it in both menus; RTC, for example, is item 1 of
// the Window menu and item 3 of the popup.
void TDumpForm::ShowVars(DumpDocument::Kind kind)
{
    // Window menu: XRAM, RTC, CSIOP, EEPROM; popup: CSIOP, XRAM, EEPROM, RTC.
    const int windowIndex = kind == DumpDocument::XRAM ? 0 : kind == DumpDocument::RTC ? 1
                          : kind == DumpDocument::CSIOP ? 2 : kind == DumpDocument::EEPROM ? 3 : -1;
    const int popupIndex = kind == DumpDocument::CSIOP ? 0 : kind == DumpDocument::XRAM ? 1
                         : kind == DumpDocument::EEPROM ? 2 : kind == DumpDocument::RTC ? 3 : -1;
    // Both indexes are -1 for the same kind, Data, so testing one is enough. The check marks then
    // stay as they are.
    if (windowIndex >= 0) {
        WindowVarsItems[size_t(windowIndex)]->setChecked(true);
        PopupVarsItems[size_t(popupIndex)]->setChecked(true);
    }
    if (kind == DumpDocument::EEPROM)
        return;  // no list of its own: list and image stay
    m_varsKind = kind;
    Reload();
}

void TDumpForm::SetDataView(int view)
{
    if (view < 0 || view > 2)
        return;
    PopupDataItems[size_t(view)]->setChecked(true);
    const auto v = dumptable::PositionView(view);
    // Reading numbers and dates cost three words a byte: kept only while
    // the table shows them.
    const bool details = v != dumptable::PositionView::Address;
    // Tagging again is needed only when the details come or go. Address to reading numbers tags
    // with them, reading numbers to dates finds them already kept, and the way back to addresses
    // drops them. For a full 16 MB image they take three 4-byte words a byte, 192 MB.
    if (details != m_doc.KeepDetails) {
        m_doc.KeepDetails = details;
        // An image without tags has nothing to decode again; the flag set above still counts for
        // the next load.
        if (m_doc.Tagged() && !m_doc.RawImageMode) {
            BusyScope wait = WindowJob(QStringLiteral("Tagging the dump"));
            m_doc.TagData();
        }
    }
    // Comes after the tagging, so that the numbers and dates exist by the time the model is asked
    // for them.
    m_data->SetView(v);
    m_data->Reload();
}

void TDumpForm::DumpUploadItemClick()
{
    if (!UploadOpener) {
        host::prompts().Message(QStringLiteral("This program was built without the upload window."),
                                QStringLiteral("UA/UD Dumper"), host::Icon::Warning);
        return;
    }
    BusyScope wait = WindowJob(QStringLiteral("Upload"));
    // The opener gets the document's own images, not copies, so they must stay in place until it
    // returns. The BusyScope above makes RefuseLoadWhileBusy turn loads away for that time.
    UploadOpener(this, &m_doc.Image(DumpDocument::Data), &m_doc.Image(DumpDocument::XRAM),
                 &m_doc.Image(DumpDocument::CSIOP), &m_doc.Image(DumpDocument::EEPROM), &m_doc.Image(DumpDocument::RTC));
}

// Creates the folder on first use and keeps it for later logs; QTemporaryDir removes it with its
// files when the window is destroyed. The result is empty when the folder could not be made.
QString TDumpForm::LogFolder() const
{
    if (!m_tmp)
        m_tmp = std::make_unique<QTemporaryDir>();
    return m_tmp->isValid() ? m_tmp->path() : QString();
}

// Writes the EEPROM lines of the last split to a temporary file and opens a log window on it.
// Returns null when no dump was split, the dump had no EEPROM block, or the file could not be
// written or read.
TLogForm* TDumpForm::OpenCommandLog()
{
    const std::vector<std::string>* lines = m_doc.EEPROMLines();
    if (!m_doc.UDSplitDone() || !lines)
        return nullptr;
    const QString folder = LogFolder();
    if (folder.isEmpty())
        return nullptr;
    // From here on each path must reach the line that enables the item again, so a failure sets
    // log to null instead of returning early.
    OpenCommandLogItem->setEnabled(false);
    const QString file = QDir(folder).filePath(QStringLiteral("EEPROM.UD"));
    QByteArray text;
    for (const std::string& l : *lines)
        text += QByteArray::fromStdString(l) + "\r\n";
    // The log window reads the file: it is opened only when the whole
    // EEPROM block was written.
    QString why;
    const bool written = platform::SaveFileSafely(file, text, &why);
    TLogForm* log = nullptr;
    if (!written) {
        host::prompts().Message(QStringLiteral("The command log could not be written to %1: %2")
                                    .arg(QDir::toNativeSeparators(file), why),
                                QStringLiteral("UA/UD Dumper"), host::Icon::Error);
    } else {
        // The log window gets this window's parent, not this window, so closing the dump does not
        // take the log with it.
        log = new TLogForm(parentWidget());
        log->show();
        // A log that cannot be read is closed and its pointer cleared, so the caller never
        // receives a closed window.
        if (!log->LoadLogFile(file)) {
            log->close();
            log = nullptr;
        }
    }
    OpenCommandLogItem->setEnabled(true);
    return log;
}

// Follows a change of image bytes. The position is not used, and insert and fill pass -1: one byte
// can move the bounds of the readings after it, so the whole image is tagged again. With Disable
// Update checked only the hex cells are repainted.
void TDumpForm::byteEdited(int32_t)
{
    if (!DisableUpdateItem->isChecked()) {
        // Comes before TagData, which takes the rev level and the First_space address from the
        // map. Under "auto-detect" the revision is read from the XRAM, so an edit there can change
        // both.
        m_doc.SelectRevision();
        if (!m_doc.RawImageMode)
            m_doc.TagData();
        const varmap::VarList* list = &m_doc.Map().MainVars;
        if (m_varsKind == DumpDocument::RTC)
            list = &m_doc.Map().RTCVars;
        else if (m_varsKind == DumpDocument::CSIOP)
            list = &m_doc.Map().CSIOPVars;
        m_vars->SetVars(list, &m_doc.Image(m_varsKind));
        m_data->SetImage(&m_doc.DataImage(), m_doc.Tagged() && !m_doc.RawImageMode);
    }
    VKTHexFrame->HFTable->viewport()->update();
}

// Row 1 and column 1 hold byte 0, so row 3, column 5 is 2 * 16 + 5 - 1 = 36. Without an active
// data row the result is -1, and as the start header search begins one byte after it, that search
// then starts at byte 0.
int32_t TDumpForm::activeByte() const
{
    const int row = VKTHexFrame->ActiveRow();
    if (row < 1)
        return -1;
    return int32_t(row - 1) * 16 + VKTHexFrame->ActiveColumn() - 1;
}

void TDumpForm::JumpToStartHeader()
{
    XModemArray& image = m_doc.Image(m_shown);
    const int32_t p = DumpDocument::JumpToStartHeader(image, activeByte());
    // After a hit the cursor is already at p. When there is no further start record the search
    // puts the old cursor back and returns the window end, and it is this line that moves the
    // cursor there.
    image.SetCursor(p);
    // For p = 36 this gives row 37 / 16 + 1 = 3 and column 37 % 16 = 5, the cell of the 0xFF byte
    // itself. activeByte reads 36 back from it, so the next jump searches from 37 on.
    const int row = (p + 1) / 16 + 1;
    // Updates are held back so that the scroll and the new active cell appear in one repaint.
    VKTHexFrame->HFTable->setUpdatesEnabled(false);
    VKTHexFrame->SetTopRow(row);
    VKTHexFrame->SetActiveCell(row, (p + 1) % 16);
    VKTHexFrame->HFTable->setUpdatesEnabled(true);
}

void TDumpForm::JumpToZeroRegion()
{
    XModemArray& image = m_doc.Image(m_shown);
    // A negative address counts as 0. Unlike the start header search, this one includes the byte
    // it starts from: begun at 100 with zeros in 100 to 131, it returns 131 - 31 = 100 and so
    // stays at the run.
    image.SetCursor(DumpDocument::JumpToZeroRegion(image, std::max(0, VKTHexFrame->ActiveAddress())));
    VKTHexFrame->ShowEnd();
}

void TDumpForm::JumpToLastNonZero()
{
    // Only the image carries the result from this call to ShowEnd, so the order of the two
    // matters.
    m_doc.Image(m_shown).FindDataEnd(true);
    VKTHexFrame->ShowEnd();
}

// Clears at most the first 64 KB of the shown image, or all of a smaller one, such as bytes 0 to
// 0xFF of the CSIOP. byteEdited then brings the map, the tags and the tables up to date, as after
// an edit by hand.
void TDumpForm::FillBytes()
{
    DumpDocument::FillBytes(m_doc.Image(m_shown));
    byteEdited(-1);
    VKTHexFrame->Refresh();
}
