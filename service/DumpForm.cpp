#include "service/DumpForm.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "service/DumpModels.h"
#include "service/LogForm.h"
#include "service/MakeData.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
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

TDumpForm::TDumpForm(QWidget* parent) : TToolWindow(parent)
{
    setWindowTitle(QStringLiteral("UA/UD Dumper"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(632, 680);
    m_doc.MapFolder = ProgramFolder.toStdString();

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_vars = new VarsModel(this);
    m_hex = new HexImageModel(this);
    OvcTableVars = new QTableView(this);
    OvcTableVars->setObjectName(QStringLiteral("OvcTableVars"));
    OvcTableVars->setModel(m_vars);
    OvcTableVars->setEditTriggers(QAbstractItemView::NoEditTriggers);
    OvcTableVars->verticalHeader()->hide();
    const int widths[] = {60, 100, 60, 90, 130, 171};
    for (int c = 0; c < 6; ++c)
        OvcTableVars->setColumnWidth(c, widths[c]);
    HexTable = new QTableView(this);
    HexTable->setObjectName(QStringLiteral("HexTable"));
    HexTable->setFont(fixed);
    HexTable->verticalHeader()->hide();
    // Uniform rows: the view asks only for the rows it shows, also for a
    // 16 MB image's 1,048,576 rows.
    HexTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    HexTable->verticalHeader()->setDefaultSectionSize(QFontMetrics(fixed).height() + 4);
    HexTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    HexTable->setModel(m_hex);
    HexTable->setColumnWidth(0, 70);
    for (int c = 1; c <= 16; ++c)
        HexTable->setColumnWidth(c, 26);
    HexTable->setColumnWidth(17, 150);
    connect(m_hex, &HexImageModel::ByteEdited, this, &TDumpForm::byteEdited);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(OvcTableVars);
    split->addWidget(HexTable);
    split->setSizes({181, 400});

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
    connect(LoadButton, &QPushButton::clicked, this, &TDumpForm::DumpButtonLoadClick);
    connect(SaveButton, &QPushButton::clicked, this, &TDumpForm::DumpButtonSaveClick);
    connect(MakeButton, &QPushButton::clicked, this, [this] { DumpButtonMakeClick(true); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(OvcComboBox, &QComboBox::activated, this, &TDumpForm::SelectRevisionEntry);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);

    auto* menu = new QMenuBar(this);
    menu->addMenu(QStringLiteral("&File"));
    UploadMenu = menu->addMenu(QStringLiteral("&Upload"))->menuAction();
    UploadMenu->setEnabled(false);
    QMenu* window = menu->addMenu(QStringLiteral("&Window"));
    auto* varsGroup = new QActionGroup(this);
    const struct { const char* caption; DumpDocument::Kind kind; } vars[] = {
        {"XRAM Variables", DumpDocument::XRAM}, {"RTC Variables", DumpDocument::RTC},
        {"CSIOP Variables", DumpDocument::CSIOP}, {"EEPROM Variables", DumpDocument::EEPROM}};
    for (const auto& v : vars) {
        QAction* a = window->addAction(QString::fromLatin1(v.caption));
        a->setCheckable(true);
        a->setChecked(v.kind == DumpDocument::XRAM);
        varsGroup->addAction(a);
        const DumpDocument::Kind k = v.kind;
        connect(a, &QAction::triggered, this, [this, k] { ShowVars(k); });
    }
    window->addSeparator();
    OpenCommandLogItem = window->addAction(QStringLiteral("&Open Command Log"), this, [this] { OpenCommandLog(); });
    QMenu* options = menu->addMenu(QStringLiteral("&Options"));
    QMenu* varFiles = options->addMenu(QStringLiteral("&VAR files to use"));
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
            if (!any) {  // one always stays checked
                m_doc.MapFilesUsed[size_t(i)] = true;
                a->setChecked(true);
            }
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
    connect(FalseEndHeaderItem, &QAction::toggled, this, [this](bool on) { m_doc.FalseEndHeader = on; });

    // The hex view's menu.
    HexTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(HexTable, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu m(this);
        const struct { const char* caption; DumpDocument::Kind kind; } images[] = {
            {"&Data", DumpDocument::Data}, {"&CSIOP", DumpDocument::CSIOP}, {"&XRAM", DumpDocument::XRAM},
            {"&EEPROM", DumpDocument::EEPROM}, {"&RTC", DumpDocument::RTC}};
        for (const auto& im : images) {
            QAction* a = m.addAction(QString::fromLatin1(im.caption));
            a->setCheckable(true);
            a->setChecked(m_shown == im.kind);
            const DumpDocument::Kind k = im.kind;
            connect(a, &QAction::triggered, this, [this, k] { ShowImage(k); });
        }
        m.addSeparator();
        m.addAction(QStringLiteral("&Fill Bytes"), this, &TDumpForm::FillBytes);
        m.addSeparator();
        QAction* start = m.addAction(QStringLiteral("&Jump to Start Header"), this, &TDumpForm::JumpToStartHeader);
        start->setEnabled(m_shown == DumpDocument::Data);
        m.addAction(QStringLiteral("Jump to next &Zero region"), this, &TDumpForm::JumpToZeroRegion);
        m.addAction(QStringLiteral("Jump to last &Non-zero region"), this, &TDumpForm::JumpToLastNonZero);
        m.exec(HexTable->viewport()->mapToGlobal(p));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(menu);
    layout->addWidget(split, 1);
    layout->addWidget(bottom);
    layout->addWidget(StatusBar);

    m_doc.FillRevisionList();
    fillRevisionCombo();
    ShowImage(DumpDocument::Data);
    ShowVars(DumpDocument::Data);
}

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

void TDumpForm::Reload()
{
    const varmap::VarList* list = &m_doc.Map().MainVars;
    if (m_varsKind == DumpDocument::RTC)
        list = &m_doc.Map().RTCVars;
    else if (m_varsKind == DumpDocument::CSIOP)
        list = &m_doc.Map().CSIOPVars;
    m_vars->SetVars(list, &m_doc.Image(m_varsKind));
    m_hex->Reload();
    StatusBar->showMessage(QStringLiteral("%1  %2 readings").arg(QString::fromStdString(m_doc.Revision().Name)).arg(m_doc.ReadingCount()));
}

bool TDumpForm::OpenDumpFile(const QString& fileName)
{
    BusyScope wait = WindowJob(QStringLiteral("Loading the dump"));
    m_doc.RawImageMode = false;
    std::string why;
    if (!m_doc.LoadDumpFile(fileName.toStdString(), why)) {
        host::prompts().Message(QStringLiteral("%1 could not be loaded: %2.").arg(QDir::toNativeSeparators(fileName), QString::fromStdString(why)),
                                QStringLiteral("UA/UD Dumper"), host::Icon::Error);
        return false;
    }
    for (const std::string& p : m_doc.Problems())
        host::prompts().Message(QString::fromStdString(p), QStringLiteral("UA/UD Dumper"), host::Icon::Warning);
    m_file = QFileInfo(fileName).absoluteFilePath();
    if (m_doc.UDSplitDone())
        m_varsKind = DumpDocument::XRAM;
    setWindowTitle(QStringLiteral("UA/UD Dump of ") + QFileInfo(fileName).fileName());
    UploadMenu->setEnabled(true);
    Reload();
    return true;
}

void TDumpForm::DumpButtonLoadClick()
{
    LoadButton->setEnabled(false);
    const QString name = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open Dump"), QString(),
        QStringLiteral("UA, UD, and Hex Files (*.UA *.UD *.HEX *.ua *.ud *.hex);;Text Files (*.TXT *.ASC);;VN2 Files (*.VN2);;All Files (*)"));
    if (!name.isEmpty())
        OpenDumpFile(name);
    LoadButton->setEnabled(true);
}

bool TDumpForm::SaveDataImage(const QString& fileName)
{
    const QString target = QFileInfo(fileName).absoluteFilePath();
    if (!m_file.isEmpty() && target == m_file) {
        host::prompts().Message(QStringLiteral("%1 is the dump shown in this window; choose another name.").arg(QDir::toNativeSeparators(target)),
                                QStringLiteral("UA/UD Dumper"), host::Icon::Warning);
        return false;
    }
    if (QFileInfo::exists(target) &&
        host::prompts().Ask(QStringLiteral("%1 already exists.  Replace it?").arg(QDir::toNativeSeparators(target)),
                            QStringLiteral("Save"), host::Buttons::YesNo, host::Answer::No) != host::Answer::Yes)
        return false;
    XModemArray& data = m_doc.DataImage();
    data.ResetWindow();
    if (!data.SaveHexFile(target.toStdString(), false)) {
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
                                                      QStringLiteral("DUMP.HEX"));
    if (!name.isEmpty())
        SaveDataImage(name);
    SaveButton->setEnabled(true);
}

bool TDumpForm::DumpButtonMakeClick(bool fromButton, bool save)
{
    MakeButton->setEnabled(false);
    const bool ok = service::MakeDataFromDocument(m_doc, fromButton, save);
    MakeButton->setEnabled(true);
    Reload();
    return ok;
}

void TDumpForm::ShowImage(DumpDocument::Kind kind)
{
    m_shown = kind;
    m_hex->SetImage(&m_doc.Image(kind));
}

void TDumpForm::ShowVars(DumpDocument::Kind kind)
{
    if (kind == DumpDocument::EEPROM)
        return;  // no list of its own: list and image stay
    m_varsKind = kind;
    Reload();
}

TLogForm* TDumpForm::OpenCommandLog()
{
    const std::vector<std::string>* lines = m_doc.EEPROMLines();
    if (!m_doc.UDSplitDone() || !lines || !m_tmp.isValid())
        return nullptr;
    OpenCommandLogItem->setEnabled(false);
    const QString file = m_tmp.filePath(QStringLiteral("EEPROM.UD"));
    QFile f(file);
    TLogForm* log = nullptr;
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const std::string& l : *lines)
            f.write((l + "\r\n").c_str());
        f.close();
        log = new TLogForm(parentWidget());
        log->show();
        if (!log->LoadLogFile(file)) {
            log->close();
            log = nullptr;
        }
    }
    OpenCommandLogItem->setEnabled(true);
    return log;
}

void TDumpForm::byteEdited(int32_t)
{
    if (!DisableUpdateItem->isChecked()) {
        m_doc.SelectRevision();
        if (m_shown == DumpDocument::Data)
            m_doc.TagData();
        Reload();
    }
}

void TDumpForm::showPosition(int32_t position)
{
    const QModelIndex i = m_hex->IndexOf(position);
    if (i.isValid()) {
        HexTable->scrollTo(i, QAbstractItemView::PositionAtTop);
        HexTable->setCurrentIndex(i);
    }
}

void TDumpForm::JumpToStartHeader()
{
    const QModelIndex cur = HexTable->currentIndex();
    const int32_t from = cur.isValid() ? cur.row() * 16 + std::max(0, cur.column() - 1) : 0;
    showPosition(DumpDocument::JumpToStartHeader(m_doc.Image(m_shown), from));
}

void TDumpForm::JumpToZeroRegion()
{
    const QModelIndex cur = HexTable->currentIndex();
    const int32_t from = cur.isValid() ? cur.row() * 16 + std::max(0, cur.column() - 1) : 0;
    showPosition(DumpDocument::JumpToZeroRegion(m_doc.Image(m_shown), from));
}

void TDumpForm::JumpToLastNonZero()
{
    showPosition(std::max(0, m_doc.Image(m_shown).FindDataEnd(true)));
}

void TDumpForm::FillBytes()
{
    DumpDocument::FillBytes(m_doc.Image(m_shown));
    Reload();
}
