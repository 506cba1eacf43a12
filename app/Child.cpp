#include "app/Child.h"

#include "app/DeltaTime.h"
#include "app/GraphSetup.h"
#include "app/MakeHexData.h"
#include "app/Realgraf.h"
#include "app/Dialogs.h"
#include "app/PrintList.h"
#include "app/PrintTarget.h"
#include "app/Progress.h"
#include "app/ReadingsModel.h"
#include "app/TextImport.h"
#include "app/TextReport.h"
#include "app/Utility.h"
#include "devicelink/CommandLine.h"
#include "devicelink/HostServices.h"
#include "recording/DFileDAT.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/SaveGuard.h"
#include "recording/VKTDate.h"
#include "recording/XModemArray.h"
#include "recording/ui/Flowcalc.h"
#include "recording/ui/Flowman.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDateEdit>
#include <QDateTime>
#include <QLineEdit>
#include <QPointer>
#include <QTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

TVKTChild* VKTChild = nullptr;
int BatchExitStatus = 0;

const char* const ChildFileFilter =
    "All QUELD formats|*.DAT;*.VN2;*.DLD;*.VKT;*.FR|KESTROM Data Files (*.VN2)|*.VN2|TKOVR Data Files (*.DAT)|*.DAT|"
    "Download Files (*.DLD)|*.DLD|QUELD Data Files (*.VKT)|*.VKT|Raw Download Files (*.FR)|*.FR|All Files (*.*)|*.*";

const char* const ChildSaveFilter =
    "All QUELD formats|*.VN2;*.DAT;*.VKT|KESTROM Data Files (*.VN2)|*.VN2|TKOVR Data Files (*.DAT)|*.DAT|"
    "QUELD Data Files (*.VKT)|*.VKT";

int SaveFilterCode(int index)
{
    // 1 derives the type from the name; 2 VN2, 3 DAT; 4 (and the old
    // "All Files" 5) VKT.
    switch (index) {
    case 2: return 1;
    case 3: return 2;
    case 4:
    case 5: return 4;
    default: return 0;
    }
}

namespace {

const char* const kSaveQuestion = "Changes have been made to data in memory -- do you wish to save?";

QString Local(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }
std::string Local8(const QString& s) { return s.toLocal8Bit().toStdString(); }

// The data-file layer's messages and questions go to the program's prompts.
class FilePrompts : public DataFilePrompts {
public:
    void Message(const std::string& text, const std::string& caption) override
    {
        host::prompts().Message(Local(text), Local(caption), host::Icon::Error);
    }
    bool AskYesNo(const std::string& text, const std::string& caption, bool defaultYes) override
    {
        return host::prompts().Ask(Local(text), Local(caption), host::Buttons::YesNo,
                                   defaultYes ? host::Answer::Yes : host::Answer::No) == host::Answer::Yes;
    }
};
FilePrompts g_filePrompts;

int g_printersOverride = -1;

}  // namespace

// ---------------------------------------------------------------------------
// Names

namespace childnames {

namespace {
int ExtensionPoint(const QString& name)
{
    const int dot = name.lastIndexOf('.');
    const int slash = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    return dot > slash ? dot : -1;
}

struct CodeExt {
    int code;
    const char* ext;
};
const CodeExt kCodes[] = {{FileTypeVKT, ".VKT"}, {FileTypeVN2, ".VN2"}, {FileTypeDAT, ".DAT"},
                          {FileTypeDLD, ".DLD"}, {FileTypeBMP, ".BMP"}, {FileTypeGRF, ".GRF"},
                          {FileTypeASC, ".ASC"}, {FileTypeTXT, ".TXT"}, {FileTypeCSV, ".CSV"},
                          {FileTypeFR, ".FR"}};
}  // namespace

QString UpperExtension(const QString& name)
{
    const int p = ExtensionPoint(name);
    return p < 0 ? QString() : name.mid(p).toUpper();
}

int CodeOfExtension(const QString& upperExt)
{
    for (const CodeExt& c : kCodes)
        if (upperExt == c.ext)
            return c.code;
    return 0;
}

QString ExtensionOfCode(int code)
{
    for (const CodeExt& c : kCodes)
        if (c.code == code)
            return c.ext;
    return {};
}

QString ApplyFileType(const QString& name, int code, int* type)
{
    const int p = ExtensionPoint(name);
    const QString ext = p < 0 ? QString() : name.mid(p).toUpper();
    const QString stem = p < 0 ? name : name.left(p);
    if (ext.isEmpty() && code == 0)
        code = 1;
    if (code == 0) {
        *type = CodeOfExtension(ext);
        return name;
    }
    *type = code;
    const QString own = ExtensionOfCode(code);
    return stem + (own.isEmpty() ? ext : own);
}

QString SafeWellName(const QString& wellName)
{
    QString s = wellName;
    for (QChar& c : s)
        if (QString("/:*?\"\\<>|").contains(c))
            c = '-';
    return s;
}

QString OrFileName(const QDateTime& now)
{
    return "ORFILE" + now.toString("MMdd") + now.toString("hh") + now.toString("ss");
}

QString QtFilter(const QString& pipeFilter)
{
    const QStringList parts = pipeFilter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList pats = parts[i + 1].split(';', Qt::SkipEmptyParts);
        QStringList all = pats;
        for (const QString& p : pats)
            if (p.toLower() != p && !all.contains(p.toLower()))
                all << p.toLower();
        out << parts[i] + " (" + all.join(' ') + ")";
    }
    return out.join(";;");
}

}  // namespace childnames

using namespace childnames;

ChildMenuRules ComputeChildMenuRules(const ChildMenuState& s)
{
    ChildMenuRules r;
    // Without a printer the record list is printed to a PDF file.
    r.print = s.document;
    r.printSetup = s.printers;
    r.undo = s.undo;
    r.viewFlowGraph = s.flow || s.turbine || s.production;
    r.flowColumn = s.advanced || (s.dpCell && !s.flow) || (s.turbine && !s.dpCell);
    r.cumProd = (s.flow || s.turbine) && !s.production;
    r.popupFlowColumn = s.dpCell && !s.flow;
    r.advancedItems = s.advanced;
    return r;
}

bool PrintersAvailable()
{
    if (g_printersOverride >= 0)
        return g_printersOverride != 0;
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

void SetPrintersAvailableOverride(int value) { g_printersOverride = value; }

// ---------------------------------------------------------------------------
// The window's services for the device link (the download road).

namespace {
// The format a name and type are saved in: 1 VN2, 2 DAT, 4 VKT; 0 none.
int WritableType(const QString& name, int fileType)
{
    const QString ext = UpperExtension(name);
    if (ext == ".DAT")
        return 2;
    if (ext == ".VN2" || fileType == 3)
        return 1;
    if (ext == ".VKT")
        return 4;
    return 0;
}
}  // namespace

class TVKTChild::Host : public host::DataWindow {
public:
    explicit Host(TVKTChild* w) : w_(w) {}
    // While a job uses the document, what the device link hands over (a
    // downloaded document, its name, type and saved state) is kept aside
    // and installed when the job ends; reads see what was kept aside.
    DFileVKT* DataFile() override
    {
        return w_->pendingSet_ && w_->pendingHasDoc_ ? w_->pending_.get() : w_->DataFile;
    }
    void ReplaceData(DFileVKT* doc) override { w_->InstallDocument(doc, doc ? doc->Saved != 0 : true); }
    QString FileName() const override { return w_->pendingSet_ ? w_->pendingName_ : w_->FileName; }
    void SetFileName(const QString& name) override
    {
        if (w_->Busy()) {
            w_->BeginPending();
            w_->pendingName_ = name;
            return;
        }
        w_->FileName = name;
    }
    int FileType() const override { return w_->pendingSet_ ? w_->pendingType_ : w_->FileType; }
    void SetFileType(int type) override
    {
        if (w_->Busy()) {
            w_->BeginPending();
            int t = w_->pendingType_;
            w_->pendingName_ = ApplyFileType(w_->pendingName_, type, &t);
            w_->pendingType_ = t;
            return;
        }
        w_->SetFileType(type);
    }
    bool Saved() const override { return w_->pendingSet_ ? w_->pendingSaved_ : w_->Saved; }
    void SetSaved(bool saved) override
    {
        if (w_->Busy()) {
            w_->BeginPending();
            w_->pendingSaved_ = saved;
            if (w_->pendingHasDoc_ && w_->pending_)
                w_->pending_->Saved = saved ? 1 : 0;
            return;
        }
        w_->MarkSaved(saved);
    }
    bool QuerySave() override
    {
        // Nothing may replace the document while a job uses it.
        if (w_->RefuseWhileBusy())
            return false;
        return w_->QuerySave(nullptr);
    }
    void ShowGraph(int kind) override
    {
        TVKTChild* w = w_;
        w_->DocumentBusy.DeferUntilIdle([w, kind] { w->ShowGraph(kind); });
    }
    bool SaveFile() override
    {
        if (!w_->Busy())
            return w_->SaveFile(nullptr);
        // The document in use is never written meanwhile (a job may be
        // changing it); a document kept aside is.
        if (!w_->pendingSet_ || !w_->pendingHasDoc_ || !w_->pending_) {
            host::prompts().Message(w_->BusyText(), "QUELD Data", host::Icon::Information);
            return false;
        }
        const int type = WritableType(w_->pendingName_, w_->pendingType_);
        QString why;
        if (type == 0 || !w_->WriteDocumentOf(w_->pending_.get(), w_->pendingName_, type, &why)) {
            if (!why.isEmpty())
                host::prompts().Message("The data were not saved: " + why, "Error", host::Icon::Error);
            SetSaved(false);
            return false;
        }
        SetSaved(true);
        return true;
    }
    QString MakeAutoFileName() override
    {
        if (!w_->Busy())
            return w_->MakeAutoFileName();
        w_->BeginPending();
        int type = w_->pendingType_;
        w_->pendingName_ = w_->AutoFileNameFor(DataFile(), &type);
        w_->pendingType_ = type;
        return w_->pendingName_;
    }
    void RecalcData() override
    {
        if (!w_->Busy()) {
            w_->RecalcData();
            return;
        }
        if (w_->pendingSet_ && w_->pendingHasDoc_ && w_->pending_) {
            w_->pending_->UpdateMinMax();
            if (w_->pending_->UsableRecords() > 0)
                w_->pending_->RebaseTimes();
        }
    }
    void ShowData() override
    {
        TVKTChild* w = w_;
        w_->DocumentBusy.DeferUntilIdle([w] { w->ShowData(); });
    }
    BusyState* DocumentBusy() override { return &w_->DocumentBusy; }

private:
    TVKTChild* w_;
};

// The flow windows' access to the document.
class TVKTChild::Flow : public FlowHost {
public:
    explicit Flow(TVKTChild* w) : w_(w) {}
    bool PressureInBar() const override { return viewsettings::PressureInBar(); }
    DFileVKT* Document() override { return w_->DataFile; }
    int FindColumn(int kind) override { return w_->FindColumn(kind); }
    void SaveUndo() override { w_->SaveUndo(); }
    void UpdateView() override { w_->UpdateView(); }
    void RecalcData() override { w_->RecalcData(); }
    void ShowData() override { w_->ShowData(); }
    void MarkChanged() override { w_->MarkSaved(false); }
    void SetRedraw(bool on) override { w_->SetRedraw(on); }
    void ProgressText(const QString& text) override { EnsureProgressForm(w_)->ShowMeter(text); }
    void ProgressPercent(int percent) override
    {
        if (ProgressForm)
            ProgressForm->SetPercent(percent);
    }
    void ProgressClose() override
    {
        if (ProgressForm)
            ProgressForm->Close();
    }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    void Message(const QString& text, const QString& caption) override
    {
        host::prompts().Message(text, caption, host::Icon::Information);
    }
    BusyState* DocumentBusy() override { return &w_->DocumentBusy; }

private:
    TVKTChild* w_;
};

// The graph window's view of the document: the one shown here (never a
// download kept aside while a job runs).
class TVKTChild::GraphSource : public GraphOwner {
public:
    explicit GraphSource(TVKTChild* w) : w_(w) {}
    DFileVKT* GraphFile() override { return w_->DataFile; }
    QString GraphFileName() const override { return w_->FileName; }
    bool GraphFileChanged() const override { return !w_->Saved; }
    void GraphViewData() override
    {
        w_->UpdateView();
        w_->show();
        w_->raise();
        w_->activateWindow();
    }
    BusyState* GraphBusy() override { return &w_->DocumentBusy; }

private:
    TVKTChild* w_;
};

// Progress of decoding a raw image.
class TVKTChild::DecodeProgress : public DecoderHost {
public:
    explicit DecodeProgress(TVKTChild* w) : w_(w) {}
    void ProgressStart(bool withFile) override
    {
        TProgressForm* p = EnsureProgressForm(w_);
        if (withFile) {
            p->ShowMeter("Decoding Readings...");
        } else {
            p->SetTitleText("Allocating Memory, Please Wait");
            p->ShowTitle("Allocating Memory...");
        }
        QCoreApplication::processEvents();
    }
    void ProgressMeter(int percent) override
    {
        if (ProgressForm)
            ProgressForm->SetPercent(percent);
        QCoreApplication::processEvents();
    }
    void ProgressEnd() override
    {
        if (ProgressForm)
            ProgressForm->Close();
    }

private:
    TVKTChild* w_;
};

// ---------------------------------------------------------------------------
// Header bars

namespace {

class HeaderBar : public QFrame {
public:
    HeaderBar(QWidget* parent, std::function<void()> click, std::function<void()> dbl)
        : QFrame(parent), click_(std::move(click)), dbl_(std::move(dbl))
    {
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
    }

protected:
    void mousePressEvent(QMouseEvent* ev) override
    {
        if (ev->button() == Qt::LeftButton && click_)
            click_();
    }
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        if (dbl_)
            dbl_();
    }

private:
    std::function<void()> click_, dbl_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle

TVKTChild::TVKTChild(QWidget* owner) : QMainWindow(owner)
{
    setObjectName("VKTChild");
    setWindowTitle("QUELD Data");
    resize(792, 586);
    host_ = std::make_unique<Host>(this);
    flow_ = std::make_unique<Flow>(this);

    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    VKTChildTable = new QTableView(central);
    VKTChildTable->setObjectName("VKTChildTable");
    model_ = new ReadingsModel(this);
    Model = model_;
    VKTChildTable->setModel(model_);
    VKTChildTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VKTChildTable->setSelectionBehavior(QAbstractItemView::SelectColumns);
    VKTChildTable->verticalHeader()->hide();
    VKTChildTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    VKTChildTable->verticalHeader()->setDefaultSectionSize(22);
    VKTChildTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    VKTChildTable->horizontalHeader()->setDefaultSectionSize(100);
    VKTChildTable->setGridStyle(Qt::DotLine);
    VKTChildTable->setContextMenuPolicy(Qt::CustomContextMenu);
    VKTChildTable->horizontalHeader()->setSectionsClickable(true);
    connect(VKTChildTable, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        ChildPopupMenuPopup();
        ChildPopupMenu->popup(VKTChildTable->viewport()->mapToGlobal(pos));
    });
    connect(VKTChildTable->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
            [this](int c) { TableHeadingDoubleClick(c); });
    connect(VKTChildTable, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { TableDoubleClick(); });
    lay->addWidget(VKTChildTable, 1);
    BuildBars();
    for (QWidget* b : bars_)
        lay->addWidget(b);
    setCentralWidget(central);

    BuildMenus();
    ApplyColours();
    ArrangeStatusBars();

    host::SetDataWindow(host_.get());
    SetFlowHost(flow_.get());
    SetDataFilePrompts(&g_filePrompts);
    if (!VKTChild)
        VKTChild = this;
}

TVKTChild::~TVKTChild()
{
    DocumentBusy.ClearDeferred();
    if (QWidget* g = GraphForm) {
        // Gone before this window stops being a TVKTChild.
        GraphForm = nullptr;
        disconnect(g, nullptr, this, nullptr);
        delete g;
    }
    if (&host::dataWindow() == host_.get())
        host::SetDataWindow(nullptr);
    if (&flowHost() == flow_.get())
        SetFlowHost(nullptr);
    if (&dataFilePrompts() == &g_filePrompts)
        SetDataFilePrompts(nullptr);
    if (VKTChild == this)
        VKTChild = nullptr;
    model_->SetDocument(nullptr);
    delete DataFile;
    DataFile = nullptr;
    delete UndoFile;
    UndoFile = nullptr;
}

void TVKTChild::BuildBars()
{
    const char* names[5] = {"StatusBarCH1Child", "StatusBarCH2Child", "StatusBarTopChild", "StatusBarMiddleChild",
                            "StatusBarBottomChild"};
    for (int b = 0; b < 5; ++b) {
        auto click = b == 3 ? std::function<void()>([this] { StatusBarMiddleChildClick(); }) : std::function<void()>();
        auto* bar = new HeaderBar(this, click, [this] { StatusBarDoubleClick(); });
        bar->setObjectName(names[b]);
        auto* h = new QHBoxLayout(bar);
        h->setContentsMargins(2, 1, 2, 1);
        h->setSpacing(2);
        const int panels = (b == 3 || b == 4) ? 2 : 3;
        for (int p = 0; p < panels; ++p) {
            panels_[b][p] = new QLabel(bar);
            panels_[b][p]->setFrameShape(QFrame::Panel);
            panels_[b][p]->setFrameShadow(QFrame::Sunken);
            h->addWidget(panels_[b][p], p == panels - 1 ? 1 : 0);
        }
        bars_[b] = bar;
    }
}

void TVKTChild::ApplyColours()
{
    const bool adv = viewsettings::Advanced();
    const QColor barColour = adv ? WinColor(viewsettings::StatusColour()) : WinColor(10930928);
    for (QWidget* b : bars_) {
        QPalette pal = b->palette();
        pal.setColor(QPalette::Window, barColour);
        b->setPalette(pal);
    }
    const QColor table = adv ? WinColor(viewsettings::TableColour()) : WinColor(14207733);
    const QColor heading = adv ? WinColor(viewsettings::LockedColour()) : WinColor(16776176);
    QPalette pal = VKTChildTable->palette();
    pal.setColor(QPalette::Base, table);
    VKTChildTable->setPalette(pal);
    VKTChildTable->horizontalHeader()->setStyleSheet(
        QString("QHeaderView::section { background-color: %1; }").arg(heading.name()));
}

void TVKTChild::ArrangeStatusBars()
{
    const int w = width();
    for (int b = 0; b < 5; ++b) {
        const bool three = b < 3;
        const int first = three ? (w - 16) / 3 : (w - 12) / 2;
        panels_[b][0]->setFixedWidth(std::max(0, first));
        if (three)
            panels_[b][1]->setFixedWidth(std::max(0, first));
    }
}

void TVKTChild::resizeEvent(QResizeEvent* ev)
{
    QMainWindow::resizeEvent(ev);
    ArrangeStatusBars();
}

void TVKTChild::closeEvent(QCloseEvent* ev)
{
    if (Busy()) {
        ev->ignore();
        return;
    }
    if (GraphForm)
        GraphForm->close();
    QMainWindow::closeEvent(ev);
}

void TVKTChild::keyPressEvent(QKeyEvent* ev)
{
    if (ev->key() == Qt::Key_Escape) {
        ev->accept();
        ChildCloseItemClick(nullptr);
        return;
    }
    QMainWindow::keyPressEvent(ev);
}

void TVKTChild::ChildCloseItemClick(QObject*) { close(); }

void TVKTChild::InstallPending()
{
    if (!pendingSet_ || Busy())
        return;
    pendingSet_ = false;
    if (pendingHasDoc_) {
        pendingHasDoc_ = false;
        InstallNow(pending_.release(), pendingSaved_);
    }
    FileName = pendingName_;
    FileType = pendingType_;
    documentName_ = FileName;
    documentType_ = FileType;
    MarkSaved(pendingSaved_);
    if (DataFile)
        ShowData();
}

bool TVKTChild::RefuseWhileBusy()
{
    if (!Busy())
        return false;
    host::prompts().Message(BusyText(), "QUELD Data", host::Icon::Information);
    return true;
}

BusyScope TVKTChild::TakeDocument(const std::string& job)
{
    BusyScope scope = BusyScope::TryEnter(DocumentBusy, job);
    if (!scope)
        host::prompts().Message(BusyText(), "QUELD Data", host::Icon::Information);
    return scope;
}

void TVKTChild::BeginPending()
{
    if (pendingSet_)
        return;
    pendingSet_ = true;
    pendingHasDoc_ = false;
    pending_.reset();
    pendingName_ = FileName;
    pendingType_ = FileType;
    pendingSaved_ = Saved;
    DocumentBusy.DeferUntilIdle([this] { InstallPending(); });
}

void TVKTChild::SetRedraw(bool on)
{
    VKTChildTable->setUpdatesEnabled(on);
}

void TVKTChild::MarkSaved(bool saved)
{
    Saved = saved;
    if (DataFile)
        DataFile->Saved = saved ? 1 : 0;
    if (DataFile)
        setWindowTitle("QUELD Data - " +
                       (FileName.isEmpty() ? QString("UNTITLED") : QFileInfo(FileName).fileName().toUpper()) +
                       (Saved ? "" : " (modified)"));
}

ExportOptions TVKTChild::Options() const
{
    ExportOptions o;
    o.bar = viewsettings::PressureInBar();
    const QString dp = QLocale().decimalPoint();
    o.decimalPoint = dp.size() == 1 && dp[0].unicode() < 128 ? char(dp[0].unicode()) : '.';
    return o;
}

QPrinter* TVKTChild::Printer()
{
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return printer_.get();
}

QString TVKTChild::AskFileName(const QString& title, const QString& filter, const QString& proposed, bool forSave,
                               int* filterIndex)
{
    if (fileDialogHook)
        return fileDialogHook(title, filter, proposed, forSave, filterIndex);
    if (host::BatchMode())
        return {};
    QFileDialog dlg(this, title);
    // Always a folder that exists (a fresh profile has no data folder yet).
    dlg.setDirectory(ExistingDialogFolder(proposed));
    dlg.setAcceptMode(forSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(forSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = QtFilter(filter).split(";;");
    dlg.setNameFilters(filters);
    if (filterIndex && *filterIndex >= 1 && *filterIndex <= filters.size())
        dlg.selectNameFilter(filters[*filterIndex - 1]);
    if (!proposed.isEmpty())
        dlg.selectFile(QFileInfo(proposed).fileName());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    if (filterIndex)
        *filterIndex = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return dlg.selectedFiles().first();
}

// ---------------------------------------------------------------------------
// Documents

void TVKTChild::InstallDocument(DFileVKT* doc, bool saved)
{
    if (Busy()) {
        // Never replaced while a job uses it: the new document waits and
        // is installed when that job ends.
        BeginPending();
        pending_.reset(doc);
        pendingHasDoc_ = true;
        pendingSaved_ = saved;
        return;
    }
    InstallNow(doc, saved);
}

void TVKTChild::InstallNow(DFileVKT* doc, bool saved)
{
    ++installs_;
    delete UndoFile;
    UndoFile = nullptr;
    DFileVKT* old = DataFile;
    DataFile = doc;
    model_->SetDocument(doc);
    delete old;
    topRow_ = 2;
    MarkSaved(saved);
    if (doc)
        UpdateView();
}

DFileVKT* TVKTChild::ReadDocument(const QString& name, bool* handled)
{
    const QString ext = UpperExtension(name);
    const std::string file = Local8(name);
    *handled = true;
    auto doc = std::make_unique<DFileVKT>();
    if (ext == ".DAT") {
        auto dat = std::make_unique<DFileDAT>();
        if (!dat->ReadFile(file) || !doc->FromDAT(dat.get()))
            return nullptr;
        FileType = 2;
    } else if (ext == ".VN2" || ext == ".DLD") {
        auto vn2 = std::make_unique<DFileVN2>();
        if (!vn2->ReadFile(file) || !doc->FromVN2(vn2.get()))
            return nullptr;
        FileType = 1;
    } else if (ext == ".VKT") {
        if (!doc->ReadFile(file))
            return nullptr;
        FileType = 4;
    } else if (ext == ".FR") {
        DFileVKT* raw = DecodeRawImage(name);
        if (raw)
            FileType = 10;
        return raw;
    } else {
        *handled = false;
        return nullptr;
    }
    return doc.release();
}

DFileVKT* TVKTChild::DecodeRawImage(const QString& name)
{
    BusyScope job(DocumentBusy, "decoding " + Local8(QFileInfo(name).fileName()));
    const std::string file = Local8(name);
    auto image = std::make_unique<XModemArray>(0x1000000);
    DecodeProgress progress(this);
    image->Decoder = &progress;
    // A raw image with damaged lines still holds the readings of its good
    // ones: load leniently and say what was skipped.
    image->SkipBadLines = true;
    if (!image->LoadHexFile(file, true, 0xFF)) {
        host::prompts().Message("Cannot read the raw image " + name + ": " + Local(image->LoadError), "Error",
                                host::Icon::Error);
        return nullptr;
    }
    image->FindFirstData();
    image->CompactData();
    auto doc = std::make_unique<DFileVKT>();
    if (!image->DecodeIntoNewFile(*doc)) {
        if (image->DecodeOutOfMemory)
            host::prompts().Message("Not enough memory for the readings of " + name + ".", "Error", host::Icon::Error);
        else
            host::prompts().Message("Cannot decode the raw image " + name + ": " + Local(image->DecodeError), "Error",
                                    host::Icon::Error);
        return nullptr;
    }
    if (doc->RecordCount > 0) {
        doc->UpdateMinMax();
        doc->RebaseTimes();
    }
    if (image->SkippedLines > 0)
        host::prompts().Message(QStringLiteral("%1 damaged line(s) of %2 were skipped; the readings they held are missing.")
                                    .arg(image->SkippedLines)
                                    .arg(name),
                                "Warning", host::Icon::Warning);
    return doc.release();
}

bool TVKTChild::LoadFile()
{
    if (RefuseWhileBusy())
        return false;
    // The name is taken now: a decode lets events through, and whatever
    // renames the window meanwhile never names this document.
    const QString name = FileName;
    const int oldType = FileType;
    BusyScope job(DocumentBusy, "reading " + Local8(QFileInfo(name).fileName()));
    bool handled = false;
    DFileVKT* doc = ReadDocument(name, &handled);
    const int readType = FileType;
    if (!doc) {
        if (!handled)
            host::prompts().Message("Files of the kind " + (UpperExtension(name).isEmpty()
                                                                ? QString("without an extension")
                                                                : UpperExtension(name)) +
                                        " cannot be opened as data. The data in memory are unchanged.",
                                    "Error", host::Icon::Error);
        // The current document stays, under its own name.
        FileName = documentName_;
        FileType = DataFile ? documentType_ : oldType;
        return false;
    }
    InstallNow(doc, true);
    if (pendingSet_ && !pendingHasDoc_)
        pendingSet_ = false;  // a rename without a document: not this one's name
    FileName = name;
    FileType = readType;
    documentName_ = name;
    documentType_ = readType;
    MarkSaved(true);
    UpdateView();
    ShowData();
    return true;
}

void TVKTChild::FileOpen(QObject* Sender)
{
    if (RefuseWhileBusy() || !QuerySave(Sender))
        return;
    int index = 1;
    const QString name = AskFileName("Open QUELD File...", ChildFileFilter, {}, false, &index);
    if (name.isEmpty())
        return;
    FileName = name;
    LoadFile();
}

bool TVKTChild::OpenNamedFile(QObject* Sender, const QString& name)
{
    if (RefuseWhileBusy() || !QuerySave(Sender))
        return false;
    FileName = name;
    return LoadFile();
}


bool TVKTChild::WriteDocument(const QString& name, int type, QString* why)
{
    return WriteDocumentOf(DataFile, name, type, why);
}

bool TVKTChild::WriteDocumentOf(const DFileVKT* doc, const QString& name, int type, QString* why)
{
    if (!doc)
        return false;
    const std::string file = Local8(name);
    switch (type) {
    case 2: {
        auto dat = std::make_unique<DFileDAT>();
        return dat->FromVKT(doc) && dat->WriteFile(file);
    }
    case 1: {
        auto vn2 = std::make_unique<DFileVN2>();
        return vn2->FromVKT(doc) && vn2->WriteFile(file);
    }
    case 4: return const_cast<DFileVKT*>(doc)->WriteFile(file);
    default:
        if (why)
            *why = "no data format for this name";
        return false;
    }
}

bool TVKTChild::SaveFile(QObject* Sender)
{
    if (!DataFile)
        return true;
    if (RefuseWhileBusy())
        return false;
    const QString ext = UpperExtension(FileName);
    if (ext == ".DLD" && Sender)
        return SaveAs(Sender);
    const int type = FileName.isEmpty() ? 0 : WritableType(FileName, FileType);
    if (type == 0) {
        // Nowhere to write (an untitled import, a .TXT, .FR or .DLD name):
        // ask for a name instead of silently writing nothing.
        if (!host::BatchMode())
            return SaveAs(Sender ? Sender : this);
        host::prompts().Message("The data cannot be saved under the name \"" + FileName +
                                    "\": choose a .VN2, .DAT or .VKT name with Save As.",
                                "Error", host::Icon::Error);
        return false;
    }
    QString why;
    if (!WriteDocument(FileName, type, &why)) {
        // The writers have said why; the data stay marked unsaved.
        MarkSaved(false);
        if (!why.isEmpty())
            host::prompts().Message("The data were not saved: " + why, "Error", host::Icon::Error);
        return false;
    }
    documentName_ = FileName;
    documentType_ = FileType;
    MarkSaved(true);
    return true;
}

bool TVKTChild::SaveAs(QObject* Sender)
{
    if (!DataFile || RefuseWhileBusy())
        return false;
    const QString remembered = FileName;
    const int rememberedType = FileType;
    const int p = remembered.lastIndexOf('.');
    QString proposed = p > std::max(remembered.lastIndexOf('/'), remembered.lastIndexOf('\\')) ? remembered.left(p)
                                                                                                : remembered;
    int index = 1;
    for (;;) {
        const QString name = AskFileName("Save QUELD Data as...", ChildSaveFilter, proposed, true, &index);
        if (name.isEmpty()) {
            FileName = remembered;
            FileType = rememberedType;
            return false;
        }
        proposed = name;
        if (UpperExtension(name) == ".DLD") {
            // Download files are written only by the download road.
            host::prompts().Message("Download files (.DLD) are not written from here: choose another file type.",
                                    "Save As", host::Icon::Information);
            continue;
        }
        FileName = name;
        SetFileType(SaveFilterCode(index));
        proposed = FileName;
        if (FileType == 3) {
            host::prompts().Message("Download files (.DLD) are not written from here: choose another file type.",
                                    "Save As", host::Icon::Information);
            continue;
        }
        if (WritableType(FileName, FileType) == 0) {
            host::prompts().Message("Choose a name ending in .VN2, .DAT or .VKT.", "Save As", host::Icon::Information);
            continue;
        }
        if (!ConfirmSaveTarget(Local8(FileName)))
            continue;
        if (!SaveFile(Sender)) {
            FileName = remembered;
            FileType = rememberedType;
            MarkSaved(false);
            return false;
        }
        UpdateView();
        return true;
    }
}

bool TVKTChild::QuerySave(QObject* Sender)
{
    if (Saved || !DataFile)
        return true;
    const host::Answer a =
        host::prompts().Ask(kSaveQuestion, "Close", host::Buttons::YesNoCancel, host::Answer::Yes);
    if (a == host::Answer::Yes)
        return SaveFile(Sender);
    if (a == host::Answer::No) {
        MarkSaved(true);
        return true;
    }
    return false;
}

void TVKTChild::SetFileType(int code)
{
    int type = FileType;
    FileName = ApplyFileType(FileName, code, &type);
    FileType = type;
}

QString TVKTChild::AutoFileNameFor(const DFileVKT* doc, int* type) const
{
    QString name = SafeWellName(doc ? Local(TextOf(doc->WellName)) : QString()) + " " +
                   QDate::currentDate().toString("MMddyy");
    if (!host::Run().OutputName.isEmpty())
        name = host::Run().OutputName;
    name = ApplyFileType(name, 1, type);
    const QString folder = !host::Run().OutputFolder.isEmpty() ? host::Run().OutputFolder : viewsettings::SavePathFolder();
    name = QDir(folder).filePath(QFileInfo(name).fileName());
    if (QFileInfo::exists(name)) {
        const int p = name.lastIndexOf('.');
        const QString stem = name.left(p), ext = name.mid(p);
        QString candidate;
        for (int n = 1; n <= 999; ++n) {
            candidate = stem + QString("_%1").arg(n, 3, 10, QChar('0')) + ext;
            if (!QFileInfo::exists(candidate))
                break;
        }
        name = ApplyFileType(candidate, 1, type);
    }
    return name;
}

QString TVKTChild::MakeAutoFileName()
{
    int type = FileType;
    FileName = AutoFileNameFor(DataFile, &type);
    FileType = type;
    return FileName;
}

QString TVKTChild::MakeOrFileName(int code)
{
    (void)code;  // the capture's own type; the document's name is left alone
    return OrFileName(QDateTime::currentDateTime());
}

// ---------------------------------------------------------------------------
// Showing

void TVKTChild::ShowData()
{
    if (!DataFile)
        return;
    UpdateView();
    if (isMinimized())
        showNormal();
    show();
    raise();
}

int TVKTChild::FindColumn(int kind) const { return DataFile ? DataFile->FindColumn(kind) : -1; }

QString TVKTChild::BarText(int bar, int panel) const
{
    if (bar < 0 || bar > 4 || panel < 0 || panel > 2 || !panels_[bar][panel] || bars_[bar]->isHidden())
        return {};
    return panels_[bar][panel]->text();
}

bool TVKTChild::BarVisible(int bar) const { return bar >= 0 && bar < 5 && !bars_[bar]->isHidden(); }

namespace {
QString DayDateTime(int32_t date, int32_t time)
{
    const int dow = DayOfWeek(date);
    const QString day = dow < 0 ? QString() : QLocale().dayName(dow == 0 ? 7 : dow, QLocale::ShortFormat);
    return day + ", " + reportfmt::DateTextMDY(date) + " " + reportfmt::HMSText(time / 100);
}
}  // namespace

void TVKTChild::UpdateView()
{
    if (!DataFile)
        return;
    const DFileVKT& d = *DataFile;
    const QChar dp = QLocale().decimalPoint().isEmpty() ? QChar('.') : QLocale().decimalPoint().at(0);
    model_->SetBar(viewsettings::PressureInBar());
    model_->SetIntervalMode(IntervalMode);
    ApplyModes();
    AdvancedMenu->menuAction()->setVisible(viewsettings::Advanced());
    AdvancedMenu->menuAction()->setEnabled(viewsettings::Advanced());
    model_->Refresh();
    for (int ch = 1; ch <= 2; ++ch) {
        const int b = ch - 1;
        const bool show = d.ChannelCount > ch && d.ColumnCount > ch && d.Column(ch);
        bars_[b]->setVisible(show);
        if (!show)
            continue;
        const DColVKT* c = d.Column(ch);
        panels_[b][0]->setText(QString("CH%1:   ").arg(ch) + Local(TextOf(c->Name)));
        panels_[b][1]->setText("Type:   " + QString(ColumnKindName(c->Kind)));
        if (c->Kind == KindTurbineFlow)
            panels_[b][2]->setText("Factor:   " + reportfmt::FixedText(d.Column(0)->Factor, 5, dp));
        else
            panels_[b][2]->setText("Range:   " + reportfmt::FixedText(c->RangeMin, 2, dp) + "  to  " +
                                   reportfmt::FixedText(c->RangeMin + c->RangeSpan, 2, dp));
    }
    panels_[2][0]->setText("Wellname:    " + Local(TextOf(d.WellName)));
    panels_[2][1]->setText("Serial Number:   " + Local(TextOf(d.SerialNumber)));
    panels_[2][2]->setText("Records:   " + QString::number(d.RecordCount));
    panels_[3][0]->setText("Started on:   " + DayDateTime(d.StartDate, d.StartTime));
    if (ShowDownloadVoltage && d.BatteryVoltage != 0.0f)
        panels_[3][1]->setText("Download Voltage:   " + reportfmt::FixedText(d.BatteryVoltage, 3, dp) + " volts");
    else if (viewsettings::PressureInBar())
        panels_[3][1]->setText("Sample Window:   " + reportfmt::FixedText(d.SampleWindow * SampleWindowToBar, 3, dp) +
                               " Bar");
    else
        panels_[3][1]->setText("Sample Window:   " + reportfmt::FixedText(d.SampleWindow * 0.001, 2, dp) + " PSIA");
    panels_[4][0]->setText("Ended on:    " + DayDateTime(d.EndDate, d.EndTime));
    QString rate = "Sample Rate:   " + reportfmt::HMSText(d.SampleRate / 100);
    if (d.SampleRate % 100 != 0)
        rate += QString(".%1").arg(d.SampleRate % 100, 2, 10, QChar('0'));
    panels_[4][1]->setText(rate);
    const int cols = d.ColumnCount + 4;
    resize(std::min(100 * cols + 29, 1900), height());
    MarkSaved(Saved);
    update();
}

// ---------------------------------------------------------------------------
// Edits, undo, jumps

void TVKTChild::ChildEditClick(QObject* Sender)
{
    if (!DataFile || RefuseWhileBusy())
        return;
    if (!UtilityForm)
        UtilityForm = new TUtilityForm(this, this);
    UtilityForm->ShowForItem(Sender);
}

void TVKTChild::ReplaceData(DFileVKT* doc)
{
    if (!doc)
        return;
    if (RefuseWhileBusy()) {
        delete doc;
        return;
    }
    delete UndoFile;
    UndoFile = DataFile;
    doc->RecordCount = doc->Records->Capacity;
    SetRedraw(false);
    DataFile = doc;
    model_->SetDocument(doc);
    RecalcData();
    SetTopRow(2);
    MarkSaved(false);
    ResetFileGraph(doc, 1);  // the next graph is set up from the new data
    UpdateView();
    SetRedraw(true);
}

void TVKTChild::ChildUndoItemClick(QObject*)
{
    if (!UndoFile || RefuseWhileBusy())
        return;
    SetRedraw(false);
    DFileVKT* old = DataFile;
    DataFile = UndoFile;
    UndoFile = nullptr;
    model_->SetDocument(DataFile);
    delete old;
    Saved = DataFile->Saved != 0;
    UpdateView();
    SetRedraw(true);
}

void TVKTChild::SaveUndo()
{
    if (!DataFile)
        return;
    delete UndoFile;
    UndoFile = new DFileVKT(*DataFile);
}

void TVKTChild::RecalcData()
{
    if (!DataFile)
        return;
    SetRedraw(false);
    DataFile->UpdateMinMax();
    if (DataFile->UsableRecords() > 0)
        DataFile->RebaseTimes();
    model_->Refresh();
    SetRedraw(true);
}

void TVKTChild::SetTopRow(int row)
{
    const int rows = model_->rowCount();
    row = std::clamp(row, 2, std::max(2, rows + 1));
    topRow_ = row;
    if (rows > 0)
        VKTChildTable->scrollTo(model_->index(row - 2, 0), QAbstractItemView::PositionAtTop);
}

void TVKTChild::ChildGotoItemClick(QObject*)
{
    if (!DataFile)
        return;
    TPictureMessage dlg(this);
    dlg.Tag = DataFile->UsableRecords();
    const bool ok = jumpDialogHook ? jumpDialogHook(dlg) : dlg.exec() == QDialog::Accepted;
    if (!ok)
        return;
    dlg.PictureFieldExit();
    SetTopRow(int(dlg.Value()) + 1);
}

void TVKTChild::EditJumpMaxItemClick(QObject*)
{
    if (!DataFile || !DataFile->Column(0))
        return;
    SetTopRow(DataFile->Column(0)->Max.RecordNumber);
}

// ---------------------------------------------------------------------------
// Exports, print, import

bool TVKTChild::ExportFile(QObject*, int type)
{
    if (!DataFile || RefuseWhileBusy())
        return false;
    const QString rememberedName = FileName;
    const int rememberedType = FileType;
    QString filter;
    switch (type) {
    case FileTypeASC: filter = "ASCII files (*.ASC)|*.ASC|All files (*.*)|*.*"; break;
    case FileTypeCSV: filter = "CSV files (*.CSV)|*.CSV|All files (*.*)|*.*"; break;
    default:
        type = FileTypeTXT;
        filter = "Text files (*.TXT)|*.TXT|All files (*.*)|*.*";
        break;
    }
    if (FileName.isEmpty())
        FileName = "UNTITLED";
    SetFileType(type);
    QString target;
    if (!host::Run().OutputName.isEmpty()) {
        target = host::Run().OutputName;
        if (!host::Run().OutputFolder.isEmpty())
            target = QDir(host::Run().OutputFolder).filePath(QFileInfo(target).fileName());
    } else {
        int index = 1;
        target = AskFileName("Save QUELD Data as...", filter, FileName, true, &index);
    }
    if (target.isEmpty()) {
        FileName = rememberedName;
        FileType = rememberedType;
        return false;
    }
    FileName = target;
    SetFileType(type);
    target = FileName;
    FileName = rememberedName;
    FileType = rememberedType;

    BusyScope job = TakeDocument("writing " + QFileInfo(target).fileName().toStdString());
    if (!job)
        return false;
    TProgressForm* progress = nullptr;
    if (type == FileTypeTXT) {
        progress = EnsureProgressForm(this);
        progress->ShowMeter("ASCII Output");
    }
    ExportProgress tick;
    if (progress)
        tick = [](long long done, long long total) {
            if (ProgressForm)
                ProgressForm->SetProgress(done, total);
            QCoreApplication::processEvents();
        };
    QString why;
    const bool ok = ExportToFile(type, target, *DataFile, Options(), tick, &why);
    if (ProgressForm)
        ProgressForm->Close();
    job.End();  // what arrived meanwhile is installed now
    if (!ok) {
        LastExportError = why;
        host::prompts().Message(why, "Error", host::Icon::Error);
        if (host::BatchMode())
            BatchExitStatus = 1;
        return false;
    }
    LastExportError.clear();
    return true;
}

void TVKTChild::ChildPrintItemClick(QObject*)
{
    if (!DataFile)
        return;
    // The dialog and the print let events through: the document stays.
    BusyScope job = TakeDocument("printing the records");
    if (!job)
        return;
    const int n = DataFile->UsableRecords();
    if (n <= 0) {
        host::prompts().Message("The document holds no records to print.", "Print", host::Icon::Information);
        return;
    }
    QPrinter& p = *Printer();
    p.setFromTo(1, n);
    p.setPrintRange(QPrinter::PageRange);
    bool ok = false;
    const bool printers = PrintersAvailable();
    if (printDialogHook && printers) {
        ok = printDialogHook(p, n);
    } else if (printers) {
        QPrintDialog dlg(&p, this);
        dlg.setMinMax(1, n);
        dlg.setFromTo(1, n);
        dlg.setPrintRange(QAbstractPrintDialog::PageRange);
        dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
        ok = dlg.exec() == QDialog::Accepted;
    } else {
        ok = true;  // no printer: every record, to a PDF file named now
        p.setPrintRange(QPrinter::AllPages);
        p.setOutputFileName(QString());
    }
    if (!ok)
        return;
    bool madePdf = false;
    if (!PreparePrintTarget(p, this, FileName.isEmpty() ? QString("records") : FileName, nullptr, &madePdf))
        return;
    int first = 0, last = n - 1;
    if (p.printRange() == QPrinter::PageRange && p.fromPage() > 0) {
        first = std::clamp(p.fromPage(), 1, n) - 1;
        last = std::clamp(p.toPage() > 0 ? p.toPage() : n, 1, n) - 1;
    }
    QString why;
    if (!PrintRecordList(p, *DataFile, Local8(FileName), viewsettings::PressureInBar(), first, last, &LastPrintedPages,
                         &why))
        host::prompts().Message(why, "Print", host::Icon::Error);
    else
        LastPrintTarget = PrintTargetText(p, "The record list");
    if (!LastPrintTarget.isEmpty() && why.isEmpty() && madePdf)
        host::prompts().Message(LastPrintTarget, "Print", host::Icon::Information);
    EndPrintTarget(p, madePdf);
}

void TVKTChild::FilePrintSetupItemClick(QObject*)
{
    if (!PrintersAvailable())
        return;
    QPageSetupDialog dlg(Printer(), this);
    dlg.exec();
}

void TVKTChild::ImportText(QObject* Sender)
{
    if (RefuseWhileBusy() || !QuerySave(Sender))
        return;
    int index = 1;
    const QString name = AskFileName("Import Text Data...",
                                     "Text/ASCII files (*.TXT,*.ASC)|*.TXT;*.ASC|All files (*.*)|*.*", {}, false, &index);
    if (name.isEmpty())
        return;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        host::prompts().Message("Cannot read " + name + ": " + f.errorString(), "ASCII Import", host::Icon::Error);
        return;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    ImportScan scan;
    std::string error;
    if (!ScanImportText(bytes.toStdString(), scan, &error)) {
        host::prompts().Message(name + ": " + Local(error), "ASCII Import", host::Icon::Error);
        return;
    }
    if (!ASCIIForm)
        ASCIIForm = new TASCIIForm(this);
    QPointer<TASCIIForm> form = ASCIIForm;
    if (scan.startDate != 0) {
        int d = 0, m = 0, y = 0;
        DateToDMY(scan.startDate, d, m, y);
        form->ASCIIValueStartDate->setDate(QDate(y, m, d));
        form->ASCIIValueStartDate->setEnabled(false);
    }
    if (scan.startTime != 0) {
        form->SetStartSeconds(scan.startTime / 100);
        form->ASCIIValueStartTime->setEnabled(false);
    }
    if (!scan.wellName.empty())
        form->ASCIIValueWellname->setText(Local(scan.wellName));
    form->ASCIIValueLocation->setText("ASCII");
    const bool ok = asciiDialogHook ? asciiDialogHook(*form) : form->exec() == QDialog::Accepted;
    if (!form)
        return;
    ImportAnswers answers;
    answers.company = Local8(form->ASCIIValueCompany->text().left(39));
    answers.location = Local8(form->ASCIIValueLocation->text().left(39));
    answers.wellName = Local8(form->ASCIIValueWellname->text().left(24));
    const QDate date = form->ASCIIValueStartDate->date();
    answers.startDate = DMYToDate(date.day(), date.month(), date.year());
    answers.startSeconds = form->StartSeconds();
    form->deleteLater();
    ASCIIForm = nullptr;
    if (!ok)
        return;  // the data in memory stay as they were

    BusyScope job = TakeDocument("importing " + Local8(QFileInfo(name).fileName()));
    if (!job)
        return;
    TProgressForm* progress = EnsureProgressForm(this);
    progress->ShowMeter("ASCII Conversion");
    std::vector<ImportProblem> problems;
    std::unique_ptr<DFileVKT> doc = BuildImportedDocument(
        scan, answers, Options().decimalPoint,
        [](long long done, long long total) {
            if (ProgressForm)
                ProgressForm->SetProgress(done, total);
            QCoreApplication::processEvents();
        },
        &problems, &error);
    if (ProgressForm)
        ProgressForm->Close();
    if (pendingSet_ && pendingHasDoc_) {
        // A download arrived meanwhile: it wins over the import.
        job.End();
        host::prompts().Message("A download arrived while " + name +
                                    " was imported: the downloaded data are shown, the import was not kept.",
                                "ASCII Import", host::Icon::Warning);
        return;
    }
    if (!doc) {
        host::prompts().Message(name + ": " + Local(error), "ASCII Import", host::Icon::Error);
        return;
    }
    SetRedraw(false);
    InstallNow(doc.release(), false);
    job.End();
    // An imported document has no file of its own yet: Save asks for one.
    FileName.clear();
    FileType = FileTypeVN2;
    documentName_.clear();
    documentType_ = FileTypeVN2;
    SetRedraw(true);
    RecalcData();
    MarkSaved(false);
    UpdateView();
    ShowData();
    if (!problems.empty()) {
        QString text = QString("%1 line(s) of %2 could not be read and were left out:").arg(problems.size()).arg(name);
        for (size_t i = 0; i < problems.size() && i < 10; ++i)
            text += QString("\nline %1: %2").arg(problems[i].line).arg(Local(problems[i].reason));
        if (problems.size() > 10)
            text += "\n...";
        host::prompts().Message(text, "ASCII Import", host::Icon::Warning);
    }
}

// ---------------------------------------------------------------------------
// Display modes and advanced-mode actions

void TVKTChild::ApplyModes()
{
    // Outside advanced mode the items cannot be reached: absolute values.
    if (viewsettings::Advanced())
        model_->SetModes(ChildAbsoluteItem->isChecked(), ChildRelativeItem->isChecked(), ChildHexItem->isChecked());
    else
        model_->SetModes(true, false, false);
    model_->SetReverseDateHighlight(viewsettings::Advanced() && AdvancedReverseDateItem->isChecked());
}

void TVKTChild::ChildToggleIntervalItemClick(QObject*)
{
    SetRedraw(false);
    IntervalMode = !IntervalMode;
    model_->SetIntervalMode(IntervalMode);
    SetRedraw(true);
}

void TVKTChild::ChildAbsoluteItemClick(QObject* Sender)
{
    auto* a = qobject_cast<QAction*>(Sender);
    if (!a)
        return;
    SetRedraw(false);
    a->setChecked(!a->isChecked());
    ApplyModes();
    SetRedraw(true);
}

void TVKTChild::AdvancedReverseDateItemClick(QObject*)
{
    AdvancedReverseDateItem->setChecked(!AdvancedReverseDateItem->isChecked());
    ApplyModes();
}

void TVKTChild::StatusBarMiddleChildClick()
{
    if (!DataFile)
        return;
    if (DataFile->BatteryVoltage != 0.0f)
        ShowDownloadVoltage = !ShowDownloadVoltage;
    UpdateView();
}

void TVKTChild::TableHeadingDoubleClick(int column)
{
    if (!viewsettings::Advanced() || !DataFile)
        return;
    if (column > 4) {
        if (DColVKT* c = DataFile->Column(column - 4))
            c->Kind = KindDPCell;
        return;
    }
    const QColor c = QColorDialog::getColor(WinColor(viewsettings::LockedColour()), this);
    if (!c.isValid())
        return;
    viewsettings::SetLockedColour(ToWinColor(c));
    ApplyColours();
    viewsettings::SaveGroup(settings::GroupLockedColor);
}

void TVKTChild::TableDoubleClick()
{
    if (!viewsettings::Advanced())
        return;
    const QColor c = QColorDialog::getColor(WinColor(viewsettings::TableColour()), this);
    if (!c.isValid())
        return;
    viewsettings::SetTableColour(ToWinColor(c));
    ApplyColours();
    viewsettings::SaveGroup(settings::GroupTableColor);
}

void TVKTChild::StatusBarDoubleClick()
{
    if (!viewsettings::Advanced())
        return;
    const QColor c = QColorDialog::getColor(WinColor(viewsettings::StatusColour()), this);
    if (!c.isValid())
        return;
    viewsettings::SetStatusColour(ToWinColor(c));
    ApplyColours();
    viewsettings::SaveGroup(settings::GroupStatusColor);
}

// ---------------------------------------------------------------------------
// Graphs and flow

void TVKTChild::ViewDataGraph(QObject*, int mode)
{
    if (viewsettings::RealTimeGraphActive()) {
        host::prompts().Message("Can't view data graph while Real-time Graph is active.", "", host::Icon::None);
        return;
    }
    if (!DataFile)
        return;
    if (!viewsettings::ViewDataGraph(mode))
        ShowGraph(mode);
}

void TVKTChild::ShowGraph(int mode)
{
    if (!DataFile)
        return;
    if (graphHook) {
        graphHook(mode);
        return;
    }
    auto* g = qobject_cast<TRealGraphForm*>(GraphForm);
    if (!g) {
        if (!graphSource_)
            graphSource_ = std::make_unique<GraphSource>(this);
        g = new TRealGraphForm(this, graphSource_.get());
        GraphForm = g;
        connect(g, &QObject::destroyed, this, [this, g] {
            if (GraphForm == g)
                GraphForm = nullptr;
        });
    }
    switch (mode) {
    case 1: g->ViewGraphSensor(nullptr); break;
    case 2: g->ViewGraphFlow(nullptr); break;
    default: g->ViewGraph(nullptr); break;
    }
}

void TVKTChild::FlowManualItemClick(QObject*)
{
    if (!FlowFormManual)
        FlowFormManual = new TFlowFormManual(this);
    FlowFormManual->show();
}

void TVKTChild::ChildFlowItemClick(QObject*)
{
    if (FindColumn(KindDPCell) == -1)
        return;
    BusyScope job = TakeDocument("the flow column calculation");
    if (!job)
        return;
    if (!FlowFormCalc)
        FlowFormCalc = new TFlowFormCalc(this);
    FlowFormCalc->exec();
}

void TVKTChild::ChildCumulativeItemClick(QObject*)
{
    if (FindColumn(KindFlow) == -1 && FindColumn(KindTurbineFlow) == -1)
        return;
    BusyScope job = TakeDocument("the production calculation");
    if (!job)
        return;
    if (!FlowFormCalc)
        FlowFormCalc = new TFlowFormCalc(this);
    FlowFormCalc->CalculateProduction();
    if (FlowFormCalc)
        FlowFormCalc->close();
}

void TVKTChild::AdvancedHexDataItemClick(QObject*)
{
    if (hexDataHook) {
        hexDataHook();
        return;
    }
    if (DataFile)
        MakeHexDataFile(this, DataFile);
}

// ---------------------------------------------------------------------------
// Menus

ChildMenuState TVKTChild::MenuState() const
{
    ChildMenuState s;
    s.document = DataFile != nullptr;
    s.undo = UndoFile != nullptr;
    s.printers = PrintersAvailable();
    s.advanced = viewsettings::Advanced();
    s.dpCell = FindColumn(KindDPCell) != -1;
    s.turbine = FindColumn(KindTurbineFlow) != -1;
    s.flow = FindColumn(KindFlow) != -1;
    s.production = FindColumn(KindProduction) != -1;
    return s;
}

void TVKTChild::FileMenuClick()
{
    const ChildMenuRules r = ComputeChildMenuRules(MenuState());
    ChildPrintItem->setEnabled(r.print);
    FilePrintSetupItem->setEnabled(r.printSetup);
}

void TVKTChild::EditMenuClick() { ChildUndoItem->setEnabled(ComputeChildMenuRules(MenuState()).undo); }

void TVKTChild::ViewMenuClick() { ViewGraphFlowItem->setEnabled(ComputeChildMenuRules(MenuState()).viewFlowGraph); }

void TVKTChild::FlowMenuClick()
{
    const ChildMenuRules r = ComputeChildMenuRules(MenuState());
    ChildFlowItem->setEnabled(r.flowColumn);
    ChildCumulativeItem->setEnabled(r.cumProd);
}

void TVKTChild::ChildPopupMenuPopup()
{
    const ChildMenuRules r = ComputeChildMenuRules(MenuState());
    PopupFlowItem->setEnabled(r.popupFlowColumn);
    PopupCumulativeItem->setEnabled(r.cumProd);
    PopupGraphFlowItem->setVisible(r.viewFlowGraph);
    PopupUndoItem->setEnabled(r.undo);
    PopupPrintItem->setEnabled(r.print);
    ChildToggleIntervalItem->setVisible(r.advancedItems);
    PopupSeparator->setVisible(r.advancedItems);
    ChildAbsoluteItem->setVisible(r.advancedItems);
    ChildRelativeItem->setVisible(r.advancedItems);
    ChildHexItem->setVisible(r.advancedItems);
}

void TVKTChild::BuildMenus()
{
    auto add = [this](QMenu* m, const QString& text, std::function<void(QObject*)> fn, const QString& hint = {}) {
        QAction* a = m->addAction(text);
        if (!hint.isEmpty())
            a->setStatusTip(hint);
        connect(a, &QAction::triggered, this, [a, fn] { fn(a); });
        return a;
    };
    QMenuBar* bar = menuBar();
    FileMenu = bar->addMenu("&File");
    FileOpenItem = add(FileMenu, "&Open", [this](QObject* s) { FileOpen(s); });
    FileOpenItem->setVisible(false);
    FileOpenItem->setEnabled(false);
    FileSaveItem = add(FileMenu, "&Save File", [this](QObject* s) { SaveFile(s); });
    FileSaveAsItem = add(FileMenu, "Save File &As...", [this](QObject* s) { SaveAs(s); });
    FileExportTextItem = add(FileMenu, "Make Te&xt File", [this](QObject* s) { ExportFile(s, FileTypeTXT); },
                             "Make ASCII file of report with .TXT extension");
    FileExportASCIIItem = add(FileMenu, "Make &Delta Time File", [this](QObject* s) { ExportFile(s, FileTypeASC); },
                              "Make Delta Time file with .ASC extension");
    FileExportCSVItem = FileMenu->addAction("Make CS&V File");
    FileExportCSVItem->setEnabled(false);
    ChildPrintItem = add(FileMenu, "&Print", [this](QObject* s) { ChildPrintItemClick(s); },
                         "Print designated records to the selected system printer");
    FilePrintSetupItem = add(FileMenu, "Print Set&up", [this](QObject* s) { FilePrintSetupItemClick(s); });
    FilePageSetupItem = FileMenu->addAction("Pa&ge Setup");
    FilePageSetupItem->setVisible(false);
    FilePageSetupItem->setEnabled(false);
    ChildCloseItem = add(FileMenu, "&Close", [this](QObject* s) { ChildCloseItemClick(s); });
    connect(FileMenu, &QMenu::aboutToShow, this, [this] { FileMenuClick(); });

    static const char* editCaptions[7] = {"&Delete Records", "Must Go U&p", "Must Go Dow&n", "Filter &Less Than",
                                          "Filter &Greater Than", "&Condense Records", "&Mow the Lawn"};
    static const char* popupCaptions[7] = {"&Delete Records", "Must Go &Up", "Must Go Dow&n", "Filter &Less Than",
                                           "Filter &Greater Than", "&Condense Records", "&Mow the Lawn"};
    static const char* editHints[7] = {"",
                                       "Set a range of records to force an upward trend",
                                       "Set a range of records to force a downward trend",
                                       "Delete records less than a designated value",
                                       "Delete records greater than a designated value",
                                       "Condense database to eliminate 'redundant' readings",
                                       ""};
    EditMenu = bar->addMenu("&Edit");
    ChildUndoItem = add(EditMenu, "&Undo", [this](QObject* s) { ChildUndoItemClick(s); },
                        "Undo the last database edit function");
    for (int i = 0; i < 7; ++i) {
        EditItems[i] = add(EditMenu, editCaptions[i], [this](QObject* s) { ChildEditClick(s); }, editHints[i]);
        EditItems[i]->setData(i);
    }
    ChildGotoItem = add(EditMenu, "&Jump to record", [this](QObject* s) { ChildGotoItemClick(s); });
    EditJumpMaxItem = add(EditMenu, "Jump to Ma&ximum", [this](QObject* s) { EditJumpMaxItemClick(s); });
    connect(EditMenu, &QMenu::aboutToShow, this, [this] { EditMenuClick(); });

    ViewMenu = bar->addMenu("&View");
    ViewGraphSensorItem = add(ViewMenu, "View &Graph (Sensors)", [this](QObject* s) { ViewGraphSensorItemClick(s); },
                              "Graph the current database to a window");
    ViewGraphFlowItem = add(ViewMenu, "View Graph (&Flow)", [this](QObject* s) { ViewGraphFlowItemClick(s); });
    connect(ViewMenu, &QMenu::aboutToShow, this, [this] { ViewMenuClick(); });

    FlowMenu = bar->addMenu("F&low");
    FlowManualItem = add(FlowMenu, "&Manual Calculation", [this](QObject* s) { FlowManualItemClick(s); },
                         "Perform manual flow calculations on inputted data");
    ChildFlowItem = add(FlowMenu, "&Calculate Flow Column", [this](QObject* s) { ChildFlowItemClick(s); },
                        "Perform manual flow calculations on a column");
    ChildCumulativeItem = add(FlowMenu, "Calculate C&um. Prod.", [this](QObject* s) { ChildCumulativeItemClick(s); });
    connect(FlowMenu, &QMenu::aboutToShow, this, [this] { FlowMenuClick(); });

    AdvancedMenu = bar->addMenu("&Advanced");
    AdvancedHexDataItem = add(AdvancedMenu, "Make &Hex Data File", [this](QObject* s) { AdvancedHexDataItemClick(s); });
    AdvancedReverseDateItem = add(AdvancedMenu, "Highlight &Reverse Dates",
                                  [this](QObject* s) { AdvancedReverseDateItemClick(s); });
    AdvancedReverseDateItem->setCheckable(true);
    AdvancedMenu->menuAction()->setVisible(viewsettings::Advanced());
    AdvancedMenu->menuAction()->setEnabled(viewsettings::Advanced());

    MakeTextMenu = bar->addAction("&Make Text");
    connect(MakeTextMenu, &QAction::triggered, this, [this] { MakeTextMenuClick(MakeTextMenu); });

    ChildPopupMenu = new QMenu(this);
    ChildPopupMenu->setObjectName("ChildPopupMenu");
    PopupSaveItem = add(ChildPopupMenu, "&Save File", [this](QObject* s) { SaveFile(s); });
    PopupSaveAsItem = add(ChildPopupMenu, "Save File &As...", [this](QObject* s) { SaveAs(s); });
    PopupGotoItem = add(ChildPopupMenu, "&Jump to record", [this](QObject* s) { ChildGotoItemClick(s); });
    PopupEditMenu = ChildPopupMenu->addMenu("&Edit Records");
    for (int i = 0; i < 7; ++i) {
        PopupEditItems[i] = add(PopupEditMenu, popupCaptions[i], [this](QObject* s) { ChildEditClick(s); });
        PopupEditItems[i]->setData(i);
    }
    PopupPrintItem = add(ChildPopupMenu, "&Print Records", [this](QObject* s) { ChildPrintItemClick(s); });
    PopupGraphSensorItem =
        add(ChildPopupMenu, "&Graph Records (Sensors)", [this](QObject* s) { ViewGraphSensorItemClick(s); });
    PopupGraphFlowItem = add(ChildPopupMenu, "Graph Records (F&low)", [this](QObject* s) { ViewGraphFlowItemClick(s); });
    PopupFlowItem = add(ChildPopupMenu, "Calculate &Flow Column", [this](QObject* s) { ChildFlowItemClick(s); });
    PopupCumulativeItem =
        add(ChildPopupMenu, "Calculate C&um. Prod.", [this](QObject* s) { ChildCumulativeItemClick(s); });
    PopupUndoItem = add(ChildPopupMenu, "&Undo", [this](QObject* s) { ChildUndoItemClick(s); });
    ChildToggleIntervalItem =
        add(ChildPopupMenu, "&Toggle Reading/Interval", [this](QObject* s) { ChildToggleIntervalItemClick(s); });
    PopupCloseItem = add(ChildPopupMenu, "&Close", [this](QObject* s) { ChildCloseItemClick(s); });
    PopupSeparator = ChildPopupMenu->addSeparator();
    ChildAbsoluteItem = ChildPopupMenu->addAction("Absolute Reading");
    ChildRelativeItem = ChildPopupMenu->addAction("Relative Reading");
    ChildHexItem = ChildPopupMenu->addAction("QUELD Hex Format");
    for (QAction* a : {ChildAbsoluteItem, ChildRelativeItem, ChildHexItem}) {
        // The check mark is inverted by the handler itself.
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, a](bool) {
            a->setChecked(!a->isChecked());  // undo Qt's own toggle
            ChildAbsoluteItemClick(a);
        });
    }
    ChildAbsoluteItem->setChecked(true);
    connect(ChildPopupMenu, &QMenu::aboutToShow, this, [this] { ChildPopupMenuPopup(); });
    ChildPopupMenuPopup();
}
