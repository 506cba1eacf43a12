// The data window itself: its table and header bars, closing, the view of
// the document, the record edits with their undo copy, the jumps and the
// display modes.
#include "app/ChildParts.h"

#include "app/Dialogs.h"
#include "app/GraphSetup.h"
#include "app/ReadingsModel.h"
#include "app/ReadingsView.h"
#include "app/TextReport.h"
#include "app/Utility.h"
#include "app/Wkstmain.h"
#include "devicelink/CommandLine.h"
#include "devicelink/HostServices.h"
#include "platform/PrintDevice.h"
#include "recording/DFileVKT.h"
#include "recording/RawImageOpening.h"
#include "recording/SaveGuard.h"
#include "recording/VKTDate.h"
#include "recording/ui/Flowcalc.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStatusTipEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

using child_detail::Local;

// The first window constructed puts itself here and its destructor takes it out again. It can be
// null at any time, so callers either test it or go through DataChild().
TVKTChild* VKTChild = nullptr;

namespace {

// The data-file layer's messages and questions go to the program's prompts.
class FilePrompts : public DataFilePrompts {
public:
    // The caption alone picks the icon: exactly "Warning" gives the warning sign, any other text
    // the error sign.
    void Message(const std::string& text, const std::string& caption) override
    {
        // A file read short is a warning: its readings were opened.
        host::prompts().Message(Local(text), Local(caption),
                                caption == "Warning" ? host::Icon::Warning : host::Icon::Error);
    }
    // defaultYes only chooses the preset answer; any answer other than Yes comes back as false.
    bool AskYesNo(const std::string& text, const std::string& caption, bool defaultYes) override
    {
        return host::prompts().Ask(Local(text), Local(caption), host::Buttons::YesNo,
                                   defaultYes ? host::Answer::Yes : host::Answer::No) == host::Answer::Yes;
    }
};
// One object for the whole run. Its address also serves to tell whether the prompts now installed
// are these.
FilePrompts g_filePrompts;

// Kept after use, so a window that has been destroyed can be built anew by the next DataChild().
std::function<void()> g_buildDataChild;
bool g_buildingDataChild = false;

}  // namespace

// Returns the data window, building it on first demand. The builder returns nothing; the new
// window's constructor sets VKTChild, which is read afterwards. The flag stops a DataChild()
// called during the build from starting a second build: that call gets VKTChild as it stands,
// possibly null. Callers must expect null, as there may be no builder at all.
TVKTChild* DataChild()
{
    if (!VKTChild && g_buildDataChild && !g_buildingDataChild) {
        g_buildingDataChild = true;
        g_buildDataChild();
        g_buildingDataChild = false;
    }
    return VKTChild;
}

// Tells whether a window exists or could be built, without building one.
bool HaveDataChild() { return VKTChild || bool(g_buildDataChild); }

void SetDataChildBuilder(std::function<void()> build)
{
    // With a builder in place the file layer gets its prompts at once, before a window exists, so
    // files can be read and questions asked without one. Taking the builder away removes the
    // prompts only when no window is left and nobody has installed others since.
    g_buildDataChild = std::move(build);
    if (g_buildDataChild)
        SetDataFilePrompts(&g_filePrompts);
    else if (!VKTChild && &dataFilePrompts() == &g_filePrompts)
        SetDataFilePrompts(nullptr);
}

// ---------------------------------------------------------------------------
// Header bars

namespace {

// A framed strip that passes mouse actions on to two callbacks. An empty callback means that the
// action does nothing on this bar.
class HeaderBar : public QFrame {
public:
    HeaderBar(QWidget* parent, std::function<void()> click, std::function<void()> dbl)
        : QFrame(parent), click_(std::move(click)), dbl_(std::move(dbl))
    {
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
    }

protected:
    // Reacts to the press, not the release. In a double click the first press therefore runs
    // click_ before dbl_ follows.
    void mousePressEvent(QMouseEvent* ev) override
    {
        if (ev->button() == Qt::LeftButton && click_)
            click_();
    }
    // Does not call the base class, whose version would pass the second press to mousePressEvent
    // and run click_ again.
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
    // The window owns both adapters; the program is given plain pointers to them further down, and
    // the destructor withdraws these before the adapters go.
    host_ = std::make_unique<Host>(this);
    flow_ = std::make_unique<Flow>(this);

    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    table_ = new ReadingsTable(central);
    VKTChildTable = table_;
    VKTChildTable->setObjectName("VKTChildTable");
    model_ = new ReadingsModel(this);
    Model = model_;
    VKTChildTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VKTChildTable->setSelectionBehavior(QAbstractItemView::SelectColumns);
    VKTChildTable->verticalHeader()->hide();
    VKTChildTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    VKTChildTable->verticalHeader()->setDefaultSectionSize(22);
    VKTChildTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    VKTChildTable->horizontalHeader()->setDefaultSectionSize(100);
    table_->SetSource(model_);
    VKTChildTable->setGridStyle(Qt::DotLine);
    // The table builds no menu of its own but emits a signal with the position. The slot runs
    // ChildPopupMenuPopup before the menu opens. The position is relative to the viewport, so the
    // viewport has to translate it to the screen.
    VKTChildTable->setContextMenuPolicy(Qt::CustomContextMenu);
    VKTChildTable->horizontalHeader()->setSectionsClickable(true);
    connect(VKTChildTable, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        ChildPopupMenuPopup();
        ChildPopupMenu->popup(VKTChildTable->viewport()->mapToGlobal(pos));
    });
    connect(VKTChildTable->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
            [this](int c) { TableHeadingDoubleClick(c); });
    connect(VKTChildTable, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { TableDoubleClick(); });
    auto* tableRow = new QHBoxLayout;
    tableRow->setContentsMargins(0, 0, 0, 0);
    tableRow->setSpacing(0);
    tableRow->addWidget(VKTChildTable, 1);
    tableRow->addWidget(table_->RecordBar());
    lay->addLayout(tableRow, 1);
    // Creates the entries of bars_, so it must run before the loop that puts them into the layout.
    BuildBars();
    for (QWidget* b : bars_)
        lay->addWidget(b);
    setCentralWidget(central);

    BuildMenus();
    ApplyColours();
    ArrangeStatusBars();

    // Registration comes after the table, bars and menus exist, so a call that arrives through
    // these adapters finds them in place.
    host::SetDataWindow(host_.get());
    SetFlowHost(flow_.get());
    SetDataFilePrompts(&g_filePrompts);
    // A second window takes over the registrations above but leaves VKTChild with the first.
    if (!VKTChild)
        VKTChild = this;
}

TVKTChild::~TVKTChild()
{
    DocumentBusy.ClearDeferred();
    if (QWidget* g = GraphForm) {
        // Gone before this window stops being a TVKTChild.
        GraphForm = nullptr;
        // Signals the graph sends while it is being deleted must not reach the slots of a window
        // that is itself half gone.
        disconnect(g, nullptr, this, nullptr);
        delete g;
    }
    // Only a registration that is still this window's own is withdrawn; one that a later window
    // has made stays.
    if (&host::dataWindow() == host_.get())
        host::SetDataWindow(nullptr);
    if (&flowHost() == flow_.get())
        SetFlowHost(nullptr);
    if (&dataFilePrompts() == &g_filePrompts)
        SetDataFilePrompts(nullptr);
    if (VKTChild == this)
        VKTChild = nullptr;
    // The model is a child object and outlives this destructor's body, so it has to let go of the
    // document before that is deleted.
    model_->SetDocument(nullptr);
    // The window owns the shown document and the undo copy; either may be null.
    delete DataFile;
    DataFile = nullptr;
    delete UndoFile;
    UndoFile = nullptr;
}

// Fills bars_ and panels_. Bars 0 and 1 belong to the channels, 2 to 4 to the file's heading;
// UpdateView and BarText rely on these numbers.
void TVKTChild::BuildBars()
{
    const char* names[5] = {"StatusBarCH1Child", "StatusBarCH2Child", "StatusBarTopChild", "StatusBarMiddleChild",
                            "StatusBarBottomChild"};
    for (int b = 0; b < 5; ++b) {
        // Only the middle bar reacts to a single click, which switches between voltage and sample
        // window. All five share the double click.
        auto click = b == 3 ? std::function<void()>([this] { StatusBarMiddleChildClick(); }) : std::function<void()>();
        auto* bar = new HeaderBar(this, click, [this] { StatusBarDoubleClick(); });
        bar->setObjectName(names[b]);
        auto* h = new QHBoxLayout(bar);
        h->setContentsMargins(2, 1, 2, 1);
        h->setSpacing(2);
        // Bars 3 and 4 have two panels, so their third entry in panels_ is not created here;
        // BarText tests for that.
        const int panels = (b == 3 || b == 4) ? 2 : 3;
        for (int p = 0; p < panels; ++p) {
            panels_[b][p] = new QLabel(bar);
            panels_[b][p]->setFrameShape(QFrame::Panel);
            panels_[b][p]->setFrameShadow(QFrame::Sunken);
            // Equal parts of the bar at any width (their texts do not
            // hold the window wider).
            panels_[b][p]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            h->addWidget(panels_[b][p], 1);
        }
        bars_[b] = bar;
    }
}

void TVKTChild::ApplyColours()
{
    // The person's own colours count only in advanced mode. Outside it the fixed ones are shown
    // and the stored choice is left as it is.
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
    // The heading cells are coloured by a style sheet, the table body by its palette.
    VKTChildTable->horizontalHeader()->setStyleSheet(
        QString("QHeaderView::section { background-color: %1; }").arg(heading.name()));
}

void TVKTChild::ArrangeStatusBars()
{
    // The bars' layouts share each bar out in equal parts.
    for (QWidget* b : bars_)
        if (b && b->layout())
            b->layout()->invalidate();
}

void TVKTChild::resizeEvent(QResizeEvent* ev)
{
    QMainWindow::resizeEvent(ev);
    ArrangeStatusBars();
}

bool TVKTChild::event(QEvent* ev)
{
    // The window has no status bar of its own: its menus' hints go to the
    // main window's, as the main window's own do.
    if (ev->type() == QEvent::StatusTip) {
        host::mainWindow().SetStatusPanelText(0, static_cast<QStatusTipEvent*>(ev)->tip());
        return true;
    }
    return QMainWindow::event(ev);
}

void TVKTChild::showEvent(QShowEvent* ev)
{
    QMainWindow::showEvent(ev);
    // exchange() sets the flag and returns its former value, so the window is centred on its first
    // show and later stays where the person has put it.
    if (std::exchange(centred_, true))
        return;
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // The centre of the screen's free area minus the centre of a frame placed at the origin gives
    // the top left corner. With 1920 x 1040 free and a frame of 800 x 600: (959, 519) - (399, 299)
    // = (560, 220).
    if (screen)
        move(screen->availableGeometry().center() - QRect(QPoint(), frameGeometry().size()).center());
}

void TVKTChild::closeEvent(QCloseEvent* ev)
{
    // Every way of closing comes through here, and a running job refuses it without a word.
    // ChildCloseItemClick gives the message before it gets this far.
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
    // Escape takes the same way as the menu item, including its refusal during a job.
    if (ev->key() == Qt::Key_Escape) {
        ev->accept();
        ChildCloseItemClick(nullptr);
        return;
    }
    QMainWindow::keyPressEvent(ev);
}

void TVKTChild::ChildCloseItemClick(QObject*)
{
    // Said, not silently ignored: a job (a print, a download) holds it.
    if (RefuseWhileBusy())
        return;
    close();
}

// A plain switch and not a counter: one SetRedraw(true) resumes painting, however many
// SetRedraw(false) calls came before it.
void TVKTChild::SetRedraw(bool on)
{
    VKTChildTable->setUpdatesEnabled(on);
}

// ---------------------------------------------------------------------------
// Showing

namespace {

// Holds a window's painting from its show until the main window has taken
// the activation from it (or has painted, or a second has passed), then
// paints it once, as it then stands: inactive, its focus given up.
class PaintHold : public QObject {
public:
    // The held window is the parent, so the hold cannot outlive it. main may be null; then the
    // window's own deactivation, its hiding or the timer ends the hold.
    PaintHold(QWidget* w, QWidget* main) : QObject(w), w_(w), main_(main)
    {
        w->setUpdatesEnabled(false);
        w->installEventFilter(this);
        if (main)
            main->installEventFilter(this);
        // The timer is the last resort, so the window does not stay unpainted when none of the
        // awaited events comes.
        QTimer::singleShot(1000, this, &PaintHold::Release);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // A hidden window is released at once, so updates are on again by the time it is next
        // shown.
        if (o == w_ && e->type() == QEvent::Hide)
            Release();
        else if ((o == w_ && e->type() == QEvent::WindowDeactivate) || (o == main_ && e->type() == QEvent::Paint))
            // The focus leaves the window after its deactivation: the
            // paint waits for that.
            QMetaObject::invokeMethod(this, &PaintHold::Release, Qt::QueuedConnection);
        // The filter only watches; both windows still get their events.
        return false;
    }

private:
    // Can be reached more than once, by the timer and by several queued calls, so the flag lets
    // the first one do the work.
    void Release()
    {
        if (released_)
            return;
        released_ = true;
        w_->removeEventFilter(this);
        if (main_)
            main_->removeEventFilter(this);
        w_->setUpdatesEnabled(true);
        // At once: a batch run may end right after the main window's paint.
        if (w_->isVisible())
            w_->repaint();
        // Deleted later and not here, because this may be running inside the object's own event
        // filter.
        deleteLater();
    }
    QWidget* w_;
    // The main window may be destroyed during the hold, and this pointer then turns null. w_ needs
    // no such guard, being the parent.
    QPointer<QWidget> main_;
    bool released_ = false;
};

}  // namespace

// Brings the view up to date and then shows the window, or leaves the showing to
// ShowWithMainWindow. It waits only when a main window exists but is not visible yet; without one
// the data window appears at once.
void TVKTChild::ShowData()
{
    if (!DataFile)
        return;
    UpdateView();
    // The command line (a batch run, or a file opened at start-up) fills
    // the window before its main window is shown. Shown now, it would take
    // the activation and be painted, then be painted again when the main
    // window shows and takes the activation from it.
    if ((host::BatchMode() || cmdline::Running()) && MainForm && !MainForm->isVisible() && !isVisible()) {
        showWithMain_ = true;
        return;
    }
    showWithMain_ = false;
    if (isMinimized())
        showNormal();
    show();
    raise();
}

void TVKTChild::ShowWithMainWindow()
{
    // The request is used up here even when there is no document or the window is already visible,
    // so a later call does not show it again.
    if (!std::exchange(showWithMain_, false) || !DataFile || isVisible())
        return;
    // Shown ahead of the main window, which then takes the activation.
    new PaintHold(this, MainForm);
    if (isMinimized())
        showNormal();
    show();
    raise();
}

int TVKTChild::FindColumn(int kind) const { return DataFile ? DataFile->FindColumn(kind) : -1; }

// Gives an empty text for a number out of range, a panel that does not exist or a hidden bar.
// isHidden() looks at the bar's own state, so texts can be read before the window itself has been
// shown.
QString TVKTChild::BarText(int bar, int panel) const
{
    if (bar < 0 || bar > 4 || panel < 0 || panel > 2 || !panels_[bar][panel] || bars_[bar]->isHidden())
        return {};
    return panels_[bar][panel]->text();
}

bool TVKTChild::BarVisible(int bar) const { return bar >= 0 && bar < 5 && !bars_[bar]->isHidden(); }

namespace {
// What the window shows for what its document does not know.
const QString kUnknown = QStringLiteral("unknown");

QString DayDateTime(int32_t date, int32_t time)
{
    const int dow = DayOfWeek(date);
    // DayOfWeek counts Sunday as 0 while QLocale has Monday 1 to Sunday 7, so 0 becomes 7. Below 0
    // there is no day, and the text starts with the comma.
    const QString day = dow < 0 ? QString() : QLocale().dayName(dow == 0 ? 7 : dow, QLocale::ShortFormat);
    // The division drops the hundredths of a second.
    return day + ", " + reportfmt::DateTextMDY(date) + " " + reportfmt::HMSText(time / 100);
}
}  // namespace

// Writes everything the window shows about its document: modes, table, bars and width. Methods
// that change the document or what is shown of it call this afterwards. It reads the document and
// changes nothing in it.
void TVKTChild::UpdateView()
{
    if (!DataFile)
        return;
    const DFileVKT& d = *DataFile;
    // A locale may give an empty decimal point; the first character is taken only when there is
    // one.
    const QChar dp = QLocale().decimalPoint().isEmpty() ? QChar('.') : QLocale().decimalPoint().at(0);
    model_->SetBar(viewsettings::PressureInBar());
    model_->SetIntervalMode(IntervalMode);
    ApplyModes();
    AdvancedMenu->menuAction()->setVisible(viewsettings::Advanced());
    AdvancedMenu->menuAction()->setEnabled(viewsettings::Advanced());
    model_->Refresh();
    for (int ch = 1; ch <= 2; ++ch) {
        const int b = ch - 1;
        // Column 0 has no bar of its own. The bar for column 1 needs at least two channels and two
        // columns, the one for column 2 at least three of each.
        const bool show = d.ChannelCount > ch && d.ColumnCount > ch && d.Column(ch);
        bars_[b]->setVisible(show);
        if (!show)
            continue;
        const DColVKT* c = d.Column(ch);
        panels_[b][0]->setText(QString("CH%1:   ").arg(ch) + (headUnknown_ ? kUnknown : Local(TextOf(c->Name))));
        panels_[b][1]->setText("Type:   " + (headUnknown_ ? kUnknown : QString(ColumnKindName(c->Kind))));
        // The turbine's factor is read from column 0, not from the channel's own column. Other
        // kinds show a range whose end is computed: a minimum of 15 and a span of 85 read "15.00
        // to  100.00".
        if (headUnknown_)
            panels_[b][2]->setText("Range:   " + kUnknown);
        else if (c->Kind == KindTurbineFlow)
            panels_[b][2]->setText("Factor:   " + reportfmt::FixedText(d.Column(0)->Factor, 5, dp));
        else
            panels_[b][2]->setText("Range:   " + reportfmt::FixedText(c->RangeMin, 2, dp) + "  to  " +
                                   reportfmt::FixedText(c->RangeMin + c->RangeSpan, 2, dp));
    }
    panels_[2][0]->setText("Wellname:    " + (headUnknown_ ? kUnknown : Local(TextOf(d.WellName))));
    panels_[2][1]->setText("Serial Number:   " + (headUnknown_ ? kUnknown : Local(TextOf(d.SerialNumber))));
    panels_[2][2]->setText("Records:   " + QString::number(d.RecordCount));
    panels_[3][0]->setText("Started on:   " + DayDateTime(d.StartDate, d.StartTime));
    // A voltage the gauge did not give is kept as below 0: unknown.
    if (ShowDownloadVoltage && (headUnknown_ || d.BatteryVoltage < 0.0f))
        panels_[3][1]->setText("Download Voltage:   " + kUnknown);
    else if (ShowDownloadVoltage && d.BatteryVoltage != 0.0f)
        panels_[3][1]->setText("Download Voltage:   " + reportfmt::FixedText(d.BatteryVoltage, 3, dp) + " volts");
    else if (viewsettings::PressureInBar())
        panels_[3][1]->setText("Sample Window:   " + reportfmt::FixedText(d.SampleWindow * SampleWindowToBar, 3, dp) +
                               " Bar");
    else
        panels_[3][1]->setText("Sample Window:   " + reportfmt::FixedText(d.SampleWindow * 0.001, 2, dp) + " PSIA");
    panels_[4][0]->setText("Ended on:    " + DayDateTime(d.EndDate, d.EndTime));
    QString rate = "Sample Rate:   " + (headUnknown_ ? kUnknown : reportfmt::HMSText(d.SampleRate / 100));
    // The rate is in hundredths of a second and the fraction appears only when there is one. A
    // rate of 105 gives one second and ".05"; the padding to two digits keeps it from reading
    // ".5".
    if (!headUnknown_ && d.SampleRate % 100 != 0)
        rate += QString(".%1").arg(d.SampleRate % 100, 2, 10, QChar('0'));
    panels_[4][1]->setText(rate);
    // The table has four more columns than the document, each 100 wide. Three document columns
    // give 7 * 100 + 29 = 729; the width ends at 1900.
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
    // Built on the first edit and used again for later ones.
    if (!UtilityForm)
        UtilityForm = new TUtilityForm(this, this);
    UtilityForm->ShowForItem(Sender);
}

// Takes over doc in every case: it becomes the shown document, or is deleted when a job is
// running. The caller must not use or delete it afterwards.
void TVKTChild::ReplaceData(DFileVKT* doc)
{
    if (!doc)
        return;
    if (RefuseWhileBusy()) {
        delete doc;
        return;
    }
    // One step of undo is kept. The older copy goes, and the document shown until now moves into
    // its place without being copied.
    delete UndoFile;
    UndoFile = DataFile;
    // The whole buffer counts as records, so the caller must hand over a document whose Records
    // exist and are filled to capacity.
    doc->RecordCount = doc->Records->Capacity;
    SetRedraw(false);
    DataFile = doc;
    // RecalcData and SetTopRow work through the model, so it must point to the new document before
    // they run.
    model_->SetDocument(doc);
    RecalcData();
    SetTopRow(2);
    MarkSaved(false);
    // The next graph is set up from the new data, as the graph it was
    // (a flow graph stays one; the sensor graph when none was set up).
    ResetFileGraph(doc, doc->Graph.GraphKind ? kGraphStored : kGraphSensor);
    UpdateView();
    SetRedraw(true);
}

// Puts the undo copy back as the document. Nothing is kept of the state it replaces, so there is
// no redo and a second call does nothing until another edit has stored a copy.
void TVKTChild::ChildUndoItemClick(QObject*)
{
    if (!UndoFile || RefuseWhileBusy())
        return;
    SetRedraw(false);
    DFileVKT* old = DataFile;
    DataFile = UndoFile;
    UndoFile = nullptr;
    // The model is moved to the restored document before the old one is deleted; otherwise it
    // would point to freed memory.
    model_->SetDocument(DataFile);
    delete old;
    // The saved state comes from the restored document itself, not from the edit that is being
    // undone.
    Saved = DataFile->Saved != 0;
    UpdateView();
    SetRedraw(true);
}

// For edits that change the document in place: it must be called before the change. ReplaceData
// needs no such copy, as it keeps the old document itself.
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
    // The times are rebased only when there are usable records; extremes and table are refreshed
    // even for an empty document.
    if (DataFile->UsableRecords() > 0)
        DataFile->RebaseTimes();
    model_->Refresh();
    SetRedraw(true);
}

// Rows count from 2 for the first record, so record index = row - 2. With ten records, row 50 is
// cut to 11 and shows index 9, the last. With none, the inner max keeps the upper limit from
// falling below the lower one, which clamp does not allow, and the table is left alone.
void TVKTChild::SetTopRow(int row)
{
    const int rows = model_->rowCount();
    row = std::clamp(row, 2, std::max(2, rows + 1));
    topRow_ = row;
    if (rows > 0)
        table_->ShowRecordAtTop(row - 2);
}

void TVKTChild::ChildGotoItemClick(QObject*)
{
    if (!DataFile)
        return;
    TPictureMessage dlg(this);
    // Gives the dialog the number of usable records before it opens.
    dlg.Tag = DataFile->UsableRecords();
    // A hook, when set, stands in for the dialog and decides whether it counts as accepted.
    const bool ok = jumpDialogHook ? jumpDialogHook(dlg) : dlg.exec() == QDialog::Accepted;
    if (!ok)
        return;
    // Run here as well because the dialog can be accepted without the field having been left; the
    // value is read only afterwards.
    dlg.PictureFieldExit();
    // Record 1 stands at row 2, hence the 1 added.
    SetTopRow(int(dlg.Value()) + 1);
}

void TVKTChild::EditJumpMaxItemClick(QObject*)
{
    if (!DataFile || !DataFile->Column(0))
        return;
    SetTopRow(DataFile->Column(0)->Max.RecordNumber);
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
    // Outside advanced mode the highlight is off even if its item is still checked; the check
    // takes effect again when the mode returns.
    model_->SetReverseDateHighlight(viewsettings::Advanced() && AdvancedReverseDateItem->isChecked());
}

void TVKTChild::ChildToggleIntervalItemClick(QObject*)
{
    SetRedraw(false);
    IntervalMode = !IntervalMode;
    model_->SetIntervalMode(IntervalMode);
    SetRedraw(true);
}

// Flips whichever action sent the call, so one handler can serve several items. Anything that is
// not a QAction, null included, changes nothing.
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
    // Without a voltage (0) there is nothing to switch to. A value below 0 does count: the bar
    // then says that the voltage is unknown.
    if (DataFile->BatteryVoltage != 0.0f)
        ShowDownloadVoltage = !ShowDownloadVoltage;
    UpdateView();
}

void TVKTChild::TableHeadingDoubleClick(int column)
{
    if (!viewsettings::Advanced() || !DataFile)
        return;
    // Table column 5 is the document's column 1. A double click on it or one further right sets
    // that column's kind and opens no colour dialog; the columns up to 4 lead to the heading
    // colour.
    if (column > 4) {
        if (DColVKT* c = DataFile->Column(column - 4))
            c->Kind = KindDPCell;
        return;
    }
    const QColor c = QColorDialog::getColor(WinColor(viewsettings::LockedColour()), this);
    // A cancelled dialog returns an invalid colour, and then nothing is changed or saved.
    if (!c.isValid())
        return;
    // The setting must be stored first, because ApplyColours reads the colours back from the
    // settings. Only the group of this one colour is saved.
    viewsettings::SetLockedColour(ToWinColor(c));
    ApplyColours();
    viewsettings::SaveGroup(settings::GroupLockedColor);
}

// A double click on any cell chooses the colour of the whole table body; the cell itself plays no
// part.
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

// The colour applies to all five bars, whichever was clicked. On the middle bar the first press
// has already run its single click.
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
