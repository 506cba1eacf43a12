/*
 * Runs the graph window, which shows either a recording's data or a live stream, with live_
 * choosing between them in the menus. The constructor builds the graph, menus and status bar, and
 * FormResize fits the plot to the room left. A drawing or printing pass calls PumpAndCheckClose
 * along the way and ends with EndDrawingPass; CloseState, shared with closeEvent, holds a close
 * back until the pass has stopped. Data, file name and busy state come from a GraphOwner, and the
 * steps that end a stream go to a LiveGraphHost, each with a default when none is given.
 */
#include "app/Realgraf.h"
#include "platform/ui/StandardKeys.h"
#include "app/RealgrafParts.h"

#include <QApplication>
#include <QColorDialog>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

#include "recording/BusyState.h"
#include "app/GraphSetup.h"
#include "app/MakeHexData.h"
#include "platform/PrintDevice.h"
#include "app/Progress.h"
#include "app/PrintTarget.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "platform/Ticks.h"
#include "platform/SaveFile.h"
#include "plotting/Vktgraph.h"

using namespace kplot;

// The destructor clears this when it still points to the window being destroyed.
TRealGraphForm* RealGraphForm = nullptr;

// When set, called in place of the file dialog with the caption and the suggested path; its result
// is used as the chosen name.
std::function<QString(const QString&, const QString&)> SaveFileNameHook;
// When set, called in place of the warning box, with the text first and the caption second.
std::function<void(const QString&, const QString&)> SaveMessageHook;

namespace {


// The general float-to-text form ("0", "0.5", "12").
QString FloatText(double v) { return QString::number(v, 'g', 15); }

// The colour number has red in its lowest byte: 0x0080FF becomes rgb(255,128,0).
QString ColourStyle(int32_t colour)
{
    return QString("QStatusBar { background-color: rgb(%1,%2,%3); }")
        .arg(colour & 0xFF)
        .arg((colour >> 8) & 0xFF)
        .arg((colour >> 16) & 0xFF);
}

// Made at the first call and shared by the windows that were given no data source of their own.
GraphOwner& DefaultGraphOwner()
{
    static GraphOwner owner;
    return owner;
}

}  // namespace

namespace realgraf_detail {

LiveGraphHost& DefaultLiveHost()
{
    static LiveGraphHost host;
    return host;
}

}  // namespace realgraf_detail

using namespace realgraf_detail;


// ---------------------------------------------------------------------------
// Default hosts

DFileVKT* GraphOwner::GraphFile() { return host::dataWindow().DataFile(); }
QString GraphOwner::GraphFileName() const { return host::dataWindow().FileName(); }
// The data window reports "saved", so the answer is turned round here.
bool GraphOwner::GraphFileChanged() const { return !host::dataWindow().Saved(); }
void GraphOwner::GraphViewData() { host::dataWindow().ShowData(); }
BusyState* GraphOwner::GraphBusy() { return host::dataWindow().DocumentBusy(); }

bool TRealGraphForm::HoldDocument(BusyScope& scope, const char* job)
{
    // No busy state means that there is nothing to guard, and the job may go on with an empty
    // scope.
    BusyState* state = Owner().GraphBusy();
    if (!state)
        return true;
    // The hold lives in the caller's scope object, so the document is released when that object
    // goes. On refusal the user is told which work is in the way and the caller must stop.
    scope = BusyScope::TryEnter(*state, job);
    if (!scope)
        host::prompts().Message(QString::fromStdString(state->BusyText()), "Graph", host::Icon::Information);
    return scope.Held();
}

// ---------------------------------------------------------------------------
// Save-name question (shared with Make Hex Data File)

QString DocumentsFolderForSaving()
{
    // The data module's folder comes first, then a QUELD folder in the user's documents, or in the
    // home folder when the system names no documents folder. It is made before use because a new
    // profile may not have it.
    QString folder;
    if (VKTModule)
        folder = VKTModule->GetDocumentsFolder();
    if (folder.isEmpty()) {
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        folder = (docs.isEmpty() ? QDir::homePath() : docs) + "/QUELD";
    }
    platform::MakeFolders(folder, platform::FolderAccess::Private);
    return folder;
}

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& fixedName,
                        const QString& filter)
{
    // fixedName is only a suggestion in the saving folder. A cancelled dialog gives an empty name,
    // which callers must test for.
    const QString suggested = QDir(DocumentsFolderForSaving()).filePath(fixedName);
    if (SaveFileNameHook)
        return SaveFileNameHook(caption, suggested);
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

void ShowSaveMessage(QWidget* parent, const QString& text, const QString& caption)
{
    if (SaveMessageHook) {
        SaveMessageHook(text, caption);
        return;
    }
    QMessageBox::warning(parent, caption, text);
}

// ---------------------------------------------------------------------------
// Construction

TRealGraphForm::TRealGraphForm(QWidget* owner, GraphOwner* dataSource)
    : QMainWindow(owner), dataSource_(dataSource)
{
    setWindowFlag(Qt::Window);
    // An accepted close also deletes the window, which is why closeEvent must refuse while a pass
    // is still using it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("RealGraphForm");
    setWindowTitle("Real-Time Graph");

    auto* client = new QWidget(this);
    setCentralWidget(client);
    VKTgraph = new TVKTgraph(client);
    VKTgraph->setObjectName("VKTgraph");
    VKTgraph->move(0, 0);
    VKTgraph->SetAutoSize(false);
    VKTgraph->SetRightYAxis(true);
    VKTgraph->SetMinorXGridDivisions(6);
    VKTgraph->SetMinorYGridDivisions(5);
    VKTgraph->SetTitle("");
    VKTgraph->SetSubtitle("");
    VKTgraph->SetIdentification("Transducer Readings vs. Time");
    VKTgraph->SetMetaWideLines(true);
    TAxis& x = VKTgraph->XAxis();
    x.SetNdivs(12);
    x.SetAxisLabel("Time");
    // Each Y axis can carry two scales, told apart by colour and label: CH0 and CH3 on the left,
    // CH1 and CH2 on the right. ApplySeriesRow relies on the same pairing.
    TAxis& l = VKTgraph->YAxisL();
    l.SetNdivs(10);
    l.SetNdecs(0);
    l.SetAxisLabel("PSIA");
    l.SetFontColor(clRed);
    l.SetLabelFontColor(clRed);
    l.SetFont2Color(clLime);
    l.SetOriginLabel("CH0 ");
    l.SetOriginLabel2("CH3 ");
    TAxis& r = VKTgraph->YAxisR();
    r.SetNdivs(10);
    r.SetFontColor(clBlue);
    r.SetLabelFontColor(clBlue);
    r.SetFont2Color(clGreen);
    r.SetOriginLabel("CH1 ");
    r.SetOriginLabel2("CH2 ");
    // The button and key set here must agree with the zoom hint given as tool tip and status tip
    // below.
    TZoomBox& z = VKTgraph->ZoomBox();
    z.SetEnabled(true);
    z.SetButton(TZButton::MouseLeft);
    z.SetKey(TZKey::Ctrl);
    z.SetColor(clLime);
    z.SetAutoErase(true);
    VKTgraph->OnMouseUp = [](TVKTgraph*, TMouseButton, TShiftState, int, int) {};

    // Menus.
    FileMenu = menuBar()->addMenu("&File");
    FileSaveAsItem = FileMenu->addAction("Save &As");
    PrintMenu = menuBar()->addAction("&Print Graph");
    SetupMenu = menuBar()->addAction("Print &Setup");
    CloseMenu = menuBar()->addAction("&Close");
    widgets::GiveStandardKey(this, PrintMenu, QKeySequence::Print);
    widgets::GiveStandardKey(this, CloseMenu, QKeySequence::Close);
    widgets::GiveHelpKey(this);
    RefreshMenu = menuBar()->addAction("&Refresh");
    WindowMenu = menuBar()->addMenu("&Window");
    connect(FileSaveAsItem, &QAction::triggered, this, [this] { FileSaveAsItemClick(); });
    // live_ is looked at when the action is triggered, not when the menu is built, so one action
    // serves both kinds of graph.
    connect(PrintMenu, &QAction::triggered, this, [this] {
        if (live_) RealGraphPrint(); else GraphPrintButtonClick();
    });
    connect(SetupMenu, &QAction::triggered, this, [this] { GraphPrintSetupButtonClick(); });
    connect(CloseMenu, &QAction::triggered, this, [this] { GraphCloseItemClick(); });
    connect(RefreshMenu, &QAction::triggered, this, [this] { RefreshMenuClick(); });
    WindowMenu->addAction("&Minimize", this, [this] { showMinimized(); });
    WindowMenu->addAction("&Restore", this, [this] { showNormal(); });

    GraphPopupMenu = new QMenu(this);
    GraphPrintItem = GraphPopupMenu->addAction("&Print Graph");
    GraphPrintSetupItem = GraphPopupMenu->addAction("Printer Set&up");
    GraphCloseItem = GraphPopupMenu->addAction("&Close");
    GraphRefreshItem = GraphPopupMenu->addAction("&Refresh");
    GraphViewDataItem = GraphPopupMenu->addAction("&View Data");
    connect(GraphPrintItem, &QAction::triggered, this, [this] {
        if (live_) RealGraphPrint(); else GraphPrintButtonClick();
    });
    connect(GraphPrintSetupItem, &QAction::triggered, this, [this] { GraphPrintSetupButtonClick(); });
    connect(GraphCloseItem, &QAction::triggered, this, [this] { GraphCloseItemClick(); });
    connect(GraphRefreshItem, &QAction::triggered, this, [this] { RefreshMenuClick(); });
    connect(GraphViewDataItem, &QAction::triggered, this, [this] { GraphViewDataItemClick(); });
    VKTgraph->setContextMenuPolicy(Qt::CustomContextMenu);
    // The popup's items are brought up to date just before it opens, since the kind of graph or
    // the file may have changed since the last time.
    connect(VKTgraph, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        GraphPopupMenuPopup();
        GraphPopupMenu->popup(VKTgraph->mapToGlobal(pos));
    });

    ToolBar1 = addToolBar("Graph");
    GraphPrintButton = ToolBar1->addAction("Print");
    GraphPrintSetupButton = ToolBar1->addAction("Print Setup");
    connect(GraphPrintButton, &QAction::triggered, this, [this] { GraphPrintButtonClick(); });
    connect(GraphPrintSetupButton, &QAction::triggered, this,
            [this] { GraphPrintSetupButtonClick(); });
    ToolBar1->setVisible(false);
    ToolBar1->setEnabled(false);

    GraphStatusBar = new QStatusBar(this);
    GraphStatusBar->setObjectName("GraphStatusBar");
    GraphStatusBar->setSizeGripEnabled(false);
    GraphStatusBar->setStyleSheet(ColourStyle(settings::Current().GraphStatusColor));
    // The filter catches the double click that opens the colour choice.
    GraphStatusBar->installEventFilter(this);
    // The graph follows the room the status bar leaves it (its waiting
    // text may take more than one line).
    client->installEventFilter(this);
    // The window sees Esc before its menu bar does: a menu closed with Esc
    // leaves the keyboard with the bar, which would take every Esc after
    // it (this window has no control of its own to give it back to).
    menuBar()->installEventFilter(this);
    setStatusBar(GraphStatusBar);
    // While the bar is hidden FormResize makes no panels for it.
    GraphStatusBar->setVisible(false);

    // Without a printer the graph is printed to a PDF file; Print Setup
    // needs a printer.
    const bool printers = PrintersAvailable();
    SetupMenu->setEnabled(printers);
    GraphPrintSetupItem->setEnabled(printers);
    // Save As writes the live point list; a data graph has none.
    FileSaveAsItem->setEnabled(false);
    FileSaveAsItem->setStatusTip("Save the live graph's points as text");
    const QString zoomHint = "Zoom: hold Ctrl and drag a box with the left mouse button";
    VKTgraph->setToolTip(zoomHint);
    VKTgraph->setStatusTip(zoomHint);

    // The size to return to when the window is restored from its maximized state.
    if (QScreen* s = QGuiApplication::primaryScreen())
        setGeometry(s->availableGeometry());
    setWindowState(Qt::WindowMaximized);
}

TRealGraphForm::~TRealGraphForm()
{
    // Another window may have taken the global pointer since; that one is left alone.
    if (RealGraphForm == this)
        RealGraphForm = nullptr;
    // Whoever waits for the stream's end is not left waiting.
    stopped_ = true;
    runWhenStopped();
}

void TRealGraphForm::WhenLiveStopped(std::function<void()> fn)
{
    if (!fn)
        return;
    // Stored first and run afterwards, so a function handed in after the stream has ended takes
    // the same path as an earlier one.
    whenStopped_.push_back(std::move(fn));
    if (LiveStopped())
        runWhenStopped();
}

// Emptying the list before running makes each function run once, though both closeEvent and the
// destructor come here. The functions are posted to the application object, not to this window, so
// they still run after the window is gone, and never inside the caller.
void TRealGraphForm::runWhenStopped()
{
    std::vector<std::function<void()>> fns;
    fns.swap(whenStopped_);
    for (auto& fn : fns)
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(fn));
}

// A reference is always returned, so callers need no null test for the owner, only for its file
// and busy state.
GraphOwner& TRealGraphForm::Owner() const { return dataSource_ ? *dataSource_ : DefaultGraphOwner(); }

// Not owned, so the host must outlive its use here. With nullptr closeEvent falls back to the
// default host.
void TRealGraphForm::SetLiveHost(LiveGraphHost* host) { liveHost_ = host; }

bool TRealGraphForm::PressureInBar() const { return settings::Current().PressureUnits == 1; }

QString TRealGraphForm::PanelText(int panel) const
{
    return panel >= 0 && panel < static_cast<int>(StatusPanels.size()) ? StatusPanels[panel]->text()
                                                                      : QString();
}

platform::Printer* TRealGraphForm::Printer(QString* why)
{
    // Made at first need and then kept, so choices made in Print Setup still hold for the next
    // print. After a failure the pointer stays null and the next call tries again.
    if (!printer_)
        printer_ = NewPrinter(true, why);
    return printer_.get();
}

// ---------------------------------------------------------------------------
// Axes

void TRealGraphForm::ApplySeriesRow(int s)
{
    // One row per series. The Use columns choose the scale the next curve is drawn against: series
    // 0 the left first, 1 the right first, 2 the right second and 3 the left second. The other
    // columns say which scales exist, and these add up: row 3 keeps the right axis and its second
    // scale while drawing on the left.
    static const bool rows[4][6] = {
        // RightYAxis, UseRightYAxis, left Axis2, right Axis2, left UseAxis2, right UseAxis2
        {false, false, false, false, false, false},
        {true, true, false, false, false, false},
        {true, true, false, true, false, true},
        {true, false, true, true, true, false},
    };
    // A number outside the table is drawn as the nearest row: -1 as 0, 7 as 3.
    const bool* r = rows[std::clamp(s, 0, 3)];
    VKTgraph->SetRightYAxis(r[0]);
    VKTgraph->SetUseRightYAxis(r[1]);
    VKTgraph->YAxisL().SetAxis2(r[2]);
    VKTgraph->YAxisR().SetAxis2(r[3]);
    VKTgraph->YAxisL().SetUseAxis2(r[4]);
    VKTgraph->YAxisR().SetUseAxis2(r[5]);
}

void TRealGraphForm::SetTimeAxis(const YSCALE& scale)
{
    // At least one division, so that the axis always has a length.
    const int divs = std::max(1, scale.Divisions);
    const double unit = scale.Unit;
    // Axis positions are the scale's numbers times its unit times 100. With unit 60, start 2, step
    // 5 and 12 divisions the origin is 12000, a division 30000 and the end 372000.
    XOrigin = static_cast<float>(unit * scale.Start * 100.0);
    XEnd = static_cast<float>(unit * scale.Step * 100.0 * divs + XOrigin);
    VKTgraph->XAxis().SetNdivs(divs);
    VKTgraph->SetAxis(VKTgraph->XAxis(), XOrigin, unit * scale.Step * 100.0, divs, false);
}

// Labels the divisions in the scale's own numbers, without unit or factor: start 2, step 5 and 12
// divisions give 13 labels from "2" to "62". Call it after SetTimeAxis, because the number of
// labels is read from the axis.
void TRealGraphForm::SetTimeAnnotation(const YSCALE& scale)
{
    QStringList texts;
    for (int j = 0; j <= VKTgraph->XAxis().NumberOfDivisions(); ++j)
        texts << FloatText(static_cast<double>(j) * scale.Step + scale.Start);
    VKTgraph->XAxis().SetCustomAnnotation(texts);
    VKTgraph->XAxis().SetUseCustomAnnotation(true);
    VKTgraph->XAxis().SetAxisLabel(QString::fromStdString(scale.Name));
}

void TRealGraphForm::SetDivisionWidths()
{
    // Never below one pixel, however small the window. The Y axes leave
    // the graph room for its titles and time annotation above and below
    // the plot, so that nothing of them goes under the status bar; the
    // time axis leaves room beside the plot for the Y axes' numbers (on a
    // short graph on more than one line) and titles.
    const QRect outer = frameGeometry();
    TAxis& x = VKTgraph->XAxis();
    TAxis& l = VKTgraph->YAxisL();
    TAxis& r = VKTgraph->YAxisR();
    const int fitsHigh = VKTgraph->height() - VKTgraph->HeightBesidePlot();
    for (TAxis* y : {&l, &r}) {
        const int n = std::max(1, y->NumberOfDivisions());
        // The smaller of two limits wins. A window 900 high with 10 divisions allows 75; a graph
        // 800 high that needs 120 beside the plot allows 68, so 68 is used.
        y->SetDivWidth(std::max(1, std::min((outer.height() - 150) / n, fitsHigh / n)));
    }
    const int fitsWide = VKTgraph->width() - VKTgraph->WidthBesidePlot();
    const int n = std::max(1, x.NumberOfDivisions());
    x.SetDivWidth(std::max(1, std::min((outer.width() - 150) / n, fitsWide / n)));
}

void TRealGraphForm::FormResize(QObject*)
{
    QWidget* client = centralWidget();
    const int w = client->width(), h = client->height();
    VKTgraph->setGeometry(0, 0, std::max(1, w), std::max(1, h));
    // Visible relative to this window, so panels are also made before the window itself is on the
    // screen.
    if (GraphStatusBar->isVisibleTo(this)) {
        const int n = LiveChannels.Count;
        // One panel for each channel and one more. Panels are added when short and not removed
        // here, so going back to fewer channels leaves the others in place.
        while (static_cast<int>(StatusPanels.size()) < n + 1) {
            auto* label = new QLabel(GraphStatusBar);
            label->setFrameShape(QFrame::Panel);
            label->setFrameShadow(QFrame::Sunken);
            GraphStatusBar->addWidget(label);
            StatusPanels.push_back(label);
        }
        // The width is shared among the n + 1 panels, but only the channel panels get it as a
        // minimum. A bar 1000 wide with 3 channels gives (1000 - 16) / 4 = 246.
        const int width = std::max(0, (GraphStatusBar->width() - 16) / (n + 1));
        for (int i = 0; i < n && i < static_cast<int>(StatusPanels.size()); ++i)
            StatusPanels[static_cast<std::size_t>(i)]->setMinimumWidth(width);
    }
    // Last, because the division widths are worked out from the graph's new size.
    SetDivisionWidths();
}

void TRealGraphForm::resizeEvent(QResizeEvent* ev)
{
    QMainWindow::resizeEvent(ev);
    FormResize();
}

// ---------------------------------------------------------------------------
// Drawing passes and closing

bool TRealGraphForm::PumpAndCheckClose()
{
    // Lets waiting events in, among them a close. CloseState goes from 0 (idle) to 1 (pass
    // running), to 2 when closeEvent meets a running pass, and to 3 here once the pass has been
    // told to stop. On false the caller must leave its drawing loop and end with EndDrawingPass.
    QCoreApplication::processEvents();
    if (CloseState == 2) {
        CloseState = 3;
        Drawing = false;
        return false;
    }
    return CloseState != 3;
}

void TRealGraphForm::EndDrawingPass()
{
    // The close held back during the pass is made now. State 3 gets past the tests in closeEvent
    // that refuse states 1 and 2.
    if (CloseState == 3) {
        close();
        return;
    }
    CloseState = 0;
}

// Without the list, Save As does nothing and a resize no longer redraws points.
void TRealGraphForm::FreeLiveState() { PointList.reset(); }

void TRealGraphForm::closeEvent(QCloseEvent* ev)
{
    if (CloseState == 1) {
        CloseState = 2;  // the running pass stops at its next point
        ev->ignore();
        return;
    }
    // A further request while the first still waits for the pass; the state must stay 2 until
    // PumpAndCheckClose has seen it.
    if (CloseState == 2) {
        ev->ignore();
        return;
    }
    if (live_ && closingDone_ && !stopped_) {
        // The stream is being ended below us: that close finishes the job.
        ev->ignore();
        return;
    }
    if (live_ && !closingDone_) {
        // Set before the first step, so that a second close arriving while the stream is being
        // ended is refused above and does not repeat the work.
        closingDone_ = true;
        LiveGraphHost& h = liveHost_ ? *liveHost_ : DefaultLiveHost();
        h.ShowClosing();
        h.PacketOff();
        // Asked before the flag is cleared below; the stream is stopped only when the host still
        // counts the graph as active.
        const bool active = h.RealTimeGraphActive();
        if (active)
            h.StopLiveStream();
        h.SetRealTimeGraphActive(false);
        // The points are dropped only after the stream has been stopped, and the port is released
        // after that.
        FreeLiveState();
        h.HideClosing();
        h.ReleasePort();
        h.EndOperation();
        // From here on a close is accepted, and those waiting for the end of the stream can be
        // told.
        stopped_ = true;
        runWhenStopped();
    }
    ev->accept();
}

void TRealGraphForm::keyPressEvent(QKeyEvent* ev)
{
    if (ev->key() == Qt::Key_Escape) {
        // Esc goes through closeEvent like every other way of closing, so a running pass or stream
        // is ended in order.
        close();
        return;
    }
    QMainWindow::keyPressEvent(ev);
}

void TRealGraphForm::GraphCloseItemClick(QObject*) { close(); }

void TRealGraphForm::RefreshMenuClick()
{
    if (live_)
        RealGraphRefresh();
    else
        ViewGraph();
}

// ---------------------------------------------------------------------------
// Printing, saving, status bar, popup

void TRealGraphForm::EnablePrintControls(bool on)
{
    // Calls must come in pairs, off and then on: Qt keeps override cursors on a stack, and a
    // missing second call would leave the wait cursor standing. Print Setup comes back only when
    // there is a printer.
    GraphPrintButton->setEnabled(on);
    GraphPrintItem->setEnabled(on);
    PrintMenu->setEnabled(on);
    SetupMenu->setEnabled(on && PrintersAvailable());
    if (on)
        QApplication::restoreOverrideCursor();
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TRealGraphForm::GraphPrintButtonClick(QObject*)
{
    // Only for a recording's graph, and not while another pass is drawing, which would share the
    // same graph object.
    if (live_ || Drawing || !Owner().GraphFile())
        return;
    // Lives to the end of the function, so the document stays held for the whole print.
    BusyScope job;
    if (!HoldDocument(job, "printing the graph"))
        return;
    Drawing = true;
    // From here a close is only noted. Each way out below must therefore clear Drawing and call
    // EndDrawingPass; without that the state would stay 1 and the window would refuse to close.
    if (CloseState == 0)
        CloseState = 1;
    QString missing;
    platform::Printer* shared = Printer(&missing);
    if (!shared) {
        LastPrintTarget.clear();
        ShowSaveMessage(this, missing, "Print");
        Drawing = false;
        EndDrawingPass();
        return;
    }
    platform::Printer& printer = *shared;
    bool madePdf = false;
    // On false nothing is printed and the pass ends. madePdf is passed on so that EndPrintTarget
    // can finish accordingly.
    if (!PreparePrintTarget(printer, this, QFileInfo(Owner().GraphFileName()).completeBaseName() + " graph", nullptr,
                            &madePdf)) {
        Drawing = false;
        EndDrawingPass();
        return;
    }
    // The curves are handed over as a function, because they may only be drawn once the painter is
    // attached and the grids are down.
    PrintOnPrinter(printer, madePdf, "The graph", [this] { PlotFileChannels(false); });
    Drawing = false;
    EndDrawingPass();
}

// One page of the graph on the printer (or the PDF file standing for one):
// the grids, what plot draws, and where the page went.
void TRealGraphForm::PrintOnPrinter(platform::Printer& printer, bool madePdf, const QString& what,
                                    const std::function<void()>& plot)
{
    EnablePrintControls(false);
    QPagedPaintDevice& device = *printer.Device();
    device.setPageOrientation(QPageLayout::Landscape);
    printer.setPrintRange(platform::Printer::AllPages);
    // The graph draws to the printer alone and without its minor grid during the job. Both
    // settings are put back at the end, on the failure path too.
    VKTgraph->SetPlotDestination(TPlotDestination::PrinterOnly);
    VKTgraph->SetMinorGrid(false);
    QPainter painter;
    if (painter.begin(&device)) {
        VKTgraph->AttachPrinter(&painter);
        VKTgraph->SetPrinterPenWidth(2);
        // At least 1, as the width in inches is divided by it: 3300 pixels at 300 per inch are 11
        // inches.
        const double ppi = std::max(1, printer.resolution());
        const double widthInches = device.pageLayout().paintRectPixels(printer.resolution()).width() / ppi;
        VKTgraph->PrintGrids(0, 0, widthInches);
        plot();
        VKTgraph->NoPrinterClipping();
        // The painter is local, so the graph must let go of it before it ends and goes out of
        // scope.
        VKTgraph->DetachPrinter();
        // Ending the painter can still fail after everything was drawn, so success is reported,
        // and the target remembered, only after it.
        const bool done = painter.end();
        LastPrintTarget = done ? PrintTargetText(printer, what) : QString();
        if (done)
            host::prompts().Message(LastPrintTarget, "Print Graph", host::Icon::Information);
        else
            ShowSaveMessage(this, what + " could not be printed.", "Print");
    } else {
        LastPrintTarget.clear();
        ShowSaveMessage(this, "The printer could not be started.", "Print");
    }
    EndPrintTarget(printer, madePdf);
    VKTgraph->SetMinorGrid(true);
    VKTgraph->SetPlotDestination(TPlotDestination::ScreenOnly);
    EnablePrintControls(true);
}

void TRealGraphForm::GraphPrintSetupButtonClick(QObject*)
{
    QString missing;
    platform::Printer* shared = Printer(&missing);
    if (!shared) {
        ShowSaveMessage(this, missing, "Print Setup");
        return;
    }
    platform::Printer& printer = *shared;
    // When set, the hook takes the place of the dialog.
    if (PrintSetupHook) {
        PrintSetupHook(printer);
        return;
    }
    ExecPageSetupDialog(printer, this);
}

void TRealGraphForm::FileSaveAsItemClick(QObject*)
{
    // The list exists only for a live graph and is dropped when that is closed.
    if (!PointList)
        return;
    const QString name = AskSaveFileName(this, "Save Graph Points", "grphlst.txt",
                                         "Text files (*.txt);;All files (*)");
    if (name.isEmpty())
        return;
    QByteArray bytes;
    const QLocale locale;
    for (const RealGraphList& p : *PointList) {
        // The locale's date, then the time with its seconds in every
        // locale (short time forms drop them).
        QString line = locale.toString(p.Time.date(), QLocale::ShortFormat) + " " + p.Time.time().toString("HH:mm:ss");
        // A channel without a value is written as 0.00, so each line keeps the same number of
        // columns. Values of 12.5 and none give " 12.50 0.00" after the time.
        for (float v : p.Values)
            line += " " + QString::number(RealGraphList::HasValue(v) ? v : 0.0f, 'f', 2);
        line += "\r\n";
        bytes += line.toLocal8Bit();
    }
    QString why;
    // The text is complete in memory before the file is touched, and a failure is shown with its
    // reason.
    if (!platform::SaveFileSafely(name, bytes, &why))
        ShowSaveMessage(this, why, "Error");
}

void TRealGraphForm::GraphViewDataItemClick(QObject*)
{
    if (live_ || !Owner().GraphFile())
        return;
    Owner().GraphViewData();
}

void TRealGraphForm::GraphPopupMenuPopup()
{
    GraphViewDataItem->setEnabled(!live_ && Owner().GraphFile() != nullptr);
}

void TRealGraphForm::GraphStatusBarDblClick()
{
    // The colour can be changed in advanced mode only; otherwise the double click does nothing.
    if (!settings::Current().AdvancedMode)
        return;
    const int32_t c = settings::Current().GraphStatusColor;
    const QColor start(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    const QColor chosen = QColorDialog::getColor(start, this, "Status Bar Colour");
    if (!chosen.isValid())
        return;
    // Packed with red in the lowest byte, the order ColourStyle reads. The new colour shows at
    // once, and is saved when there is a data module.
    settings::Current().GraphStatusColor = chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
    GraphStatusBar->setStyleSheet(ColourStyle(settings::Current().GraphStatusColor));
    if (VKTModule)
        VKTModule->SaveSettings(settings::GroupGraphStatusColor);
}

bool TRealGraphForm::eventFilter(QObject* obj, QEvent* ev)
{
    // Catches a change of the central area that comes without a resize of the window, such as a
    // taller status bar. When resizeEvent has already fitted the graph the sizes agree and nothing
    // is done twice.
    if (obj == centralWidget() && ev->type() == QEvent::Resize && VKTgraph && VKTgraph->size() != centralWidget()->size()) {
        FormResize();
        // Not during a pass, which is using the graph. With points the whole live graph is drawn
        // again; without them only the empty graph is refreshed.
        if (live_ && !Drawing) {
            if (PointList && !PointList->empty())
                RealGraphRefresh();
            else
                VKTgraph->Refresh();
        }
    }
    if (obj == GraphStatusBar && ev->type() == QEvent::MouseButtonDblClick) {
        GraphStatusBarDblClick();
        return true;
    }
    // Esc on the menu bar closes the window, unless a menu title is lit
    // (that Esc leaves the menu bar, as everywhere).
    if (obj == menuBar() && ev->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(ev)->key() == Qt::Key_Escape
        && !menuBar()->activeAction()) {
        close();
        return true;
    }
    return QMainWindow::eventFilter(obj, ev);
}
