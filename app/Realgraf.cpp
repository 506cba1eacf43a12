#include "app/Realgraf.h"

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
#include <QPainter>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>

#include "app/Child.h"
#include "recording/BusyState.h"
#include "app/GraphSetup.h"
#include "app/MakeHexData.h"
#include "app/Progress.h"
#include "app/PrintTarget.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "platform/Ticks.h"
#include "plotting/Vktgraph.h"

using namespace kplot;

TRealGraphForm* RealGraphForm = nullptr;

std::function<QString(const QString&, const QString&)> SaveFileNameHook;
std::function<void(const QString&, const QString&)> SaveMessageHook;

namespace {

constexpr TColor kSeriesColour[4] = {0x0000FF, 0xFF0000, 0x008000, 0x808080};
constexpr int kMaxPolyPoints = 8192;
constexpr int kPumpEvery = 1024;  // points between message pumps while plotting

// The general float-to-text form ("0", "0.5", "12").
QString FloatText(double v) { return QString::number(v, 'g', 15); }

// Whole seconds as "HHhh:mm:ss": hours blank-padded to four places with at
// least two digits, so that long runs show their total hours.
QString ElapsedText(long long seconds)
{
    if (seconds < 0)
        seconds = 0;
    const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    return QString("%1:%2:%3")
        .arg(QString("%1").arg(h, 2, 10, QChar('0')), 4, QChar(' '))
        .arg(m, 2, 10, QChar('0'))
        .arg(s, 2, 10, QChar('0'));
}

QString ColourStyle(int32_t colour)
{
    return QString("QStatusBar { background-color: rgb(%1,%2,%3); }")
        .arg(colour & 0xFF)
        .arg((colour >> 8) & 0xFF)
        .arg((colour >> 16) & 0xFF);
}

GraphOwner& DefaultGraphOwner()
{
    static GraphOwner owner;
    return owner;
}
LiveGraphHost& DefaultLiveHost()
{
    static LiveGraphHost host;
    return host;
}

}  // namespace

// ---------------------------------------------------------------------------
// Default hosts

DFileVKT* GraphOwner::GraphFile() { return host::dataWindow().DataFile(); }
QString GraphOwner::GraphFileName() const { return host::dataWindow().FileName(); }
bool GraphOwner::GraphFileChanged() const { return !host::dataWindow().Saved(); }
BusyState* GraphOwner::GraphBusy() { return host::dataWindow().DocumentBusy(); }

bool TRealGraphForm::HoldDocument(BusyScope& scope, const char* job)
{
    BusyState* state = Owner().GraphBusy();
    if (!state)
        return true;
    scope = BusyScope::TryEnter(*state, job);
    if (!scope)
        host::prompts().Message(QString::fromStdString(state->BusyText()), "Graph", host::Icon::Information);
    return scope.Held();
}

bool LiveGraphHost::RealTimeGraphActive() const
{
    return VKTModule ? VKTModule->GetRealTimeGraphActive() : active_;
}

void LiveGraphHost::SetRealTimeGraphActive(bool on)
{
    if (VKTModule)
        VKTModule->SetRealTimeGraphActive(on);
    active_ = on;
}

void LiveGraphHost::PacketOff()
{
    if (VKTModule)
        VKTModule->SetPacketEnabled(false);
}

void LiveGraphHost::StopLiveStream()
{
    if (!VKTModule)
        return;
    if (RadioUnitSelect > 0) {
        PortLease lease;
        VKTModule->SleepRadioUnits(true, true, lease);
        return;
    }
    const bool found = VKTModule->DeviceSearch ? VKTModule->DeviceSearch() : VKTModule->FindQUELD();
    if (found) {
        VKTModule->SendQUELD("RF");
        VKTModule->SendQUELD("PD");
        platform::Pause(8);
    }
}

void LiveGraphHost::ReleasePort()
{
    if (VKTModule)
        VKTModule->ReleasePort();
}

void LiveGraphHost::EndOperation() { host::mainWindow().EndOperation(); }

void LiveGraphHost::ShowClosing()
{
    TProgressForm* p = EnsureProgressForm(nullptr);
    p->SetTitleText("Closing...  Please wait...");
    p->ShowTitle("Closing Real-Time Graphing...");
}

void LiveGraphHost::HideClosing()
{
    if (ProgressForm)
        ProgressForm->Close();
}

// ---------------------------------------------------------------------------
// Save-name question (shared with Make Hex Data File)

QString DocumentsFolderForSaving()
{
    QString folder;
    if (VKTModule)
        folder = VKTModule->GetDocumentsFolder();
    if (folder.isEmpty()) {
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        folder = (docs.isEmpty() ? QDir::homePath() : docs) + "/QUELD";
    }
    QDir().mkpath(folder);
    return folder;
}

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& fixedName,
                        const QString& filter)
{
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

bool TRealGraphForm::PrintersAvailable() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

TRealGraphForm::TRealGraphForm(QWidget* owner, GraphOwner* dataSource)
    : QMainWindow(owner), dataSource_(dataSource)
{
    setWindowFlag(Qt::Window);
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
    RefreshMenu = menuBar()->addAction("&Refresh");
    WindowMenu = menuBar()->addMenu("&Window");
    connect(FileSaveAsItem, &QAction::triggered, this, [this] { FileSaveAsItemClick(); });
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
    GraphStatusBar->setStyleSheet(ColourStyle(GraphStatusColor));
    GraphStatusBar->installEventFilter(this);
    setStatusBar(GraphStatusBar);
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

    if (QScreen* s = QGuiApplication::primaryScreen())
        setGeometry(s->availableGeometry());
    setWindowState(Qt::WindowMaximized);
}

TRealGraphForm::~TRealGraphForm()
{
    if (RealGraphForm == this)
        RealGraphForm = nullptr;
}

GraphOwner& TRealGraphForm::Owner() const { return dataSource_ ? *dataSource_ : DefaultGraphOwner(); }

void TRealGraphForm::SetLiveHost(LiveGraphHost* host) { liveHost_ = host; }

bool TRealGraphForm::PressureInBar() const { return PressureUnits == 1; }

QString TRealGraphForm::PanelText(int panel) const
{
    return panel >= 0 && panel < static_cast<int>(StatusPanels.size()) ? StatusPanels[panel]->text()
                                                                      : QString();
}

QPrinter* TRealGraphForm::Printer()
{
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return printer_.get();
}

// ---------------------------------------------------------------------------
// Axes

void TRealGraphForm::ApplySeriesRow(int s)
{
    static const bool rows[4][6] = {
        // RightYAxis, UseRightYAxis, left Axis2, right Axis2, left UseAxis2, right UseAxis2
        {false, false, false, false, false, false},
        {true, true, false, false, false, false},
        {true, true, false, true, false, true},
        {true, false, true, true, true, false},
    };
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
    const int divs = std::max(1, scale.Divisions);
    const double unit = scale.Unit;
    XOrigin = static_cast<float>(unit * scale.Start * 100.0);
    XEnd = static_cast<float>(unit * scale.Step * 100.0 * divs + XOrigin);
    VKTgraph->XAxis().SetNdivs(divs);
    VKTgraph->SetAxis(VKTgraph->XAxis(), XOrigin, unit * scale.Step * 100.0, divs, false);
}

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
    // Never below one pixel, however small the window.
    const QRect outer = frameGeometry();
    TAxis& x = VKTgraph->XAxis();
    TAxis& l = VKTgraph->YAxisL();
    TAxis& r = VKTgraph->YAxisR();
    x.SetDivWidth(std::max(1, (outer.width() - 150) / std::max(1, x.NumberOfDivisions())));
    l.SetDivWidth(std::max(1, (outer.height() - 150) / std::max(1, l.NumberOfDivisions())));
    r.SetDivWidth(std::max(1, (outer.height() - 150) / std::max(1, r.NumberOfDivisions())));
}

void TRealGraphForm::FormResize(QObject*)
{
    QWidget* client = centralWidget();
    const int w = client->width(), h = client->height();
    VKTgraph->setGeometry(0, 0, std::max(1, w), std::max(1, h));
    if (GraphStatusBar->isVisibleTo(this)) {
        const int n = LiveChannels.Count;
        while (static_cast<int>(StatusPanels.size()) < n + 1) {
            auto* label = new QLabel(GraphStatusBar);
            label->setFrameShape(QFrame::Panel);
            label->setFrameShadow(QFrame::Sunken);
            GraphStatusBar->addWidget(label);
            StatusPanels.push_back(label);
        }
        const int width = std::max(0, (GraphStatusBar->width() - 16) / (n + 1));
        for (int i = 0; i < n && i < static_cast<int>(StatusPanels.size()); ++i)
            StatusPanels[static_cast<std::size_t>(i)]->setMinimumWidth(width);
    }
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
    if (CloseState == 3) {
        close();
        return;
    }
    CloseState = 0;
}

void TRealGraphForm::FreeLiveState() { PointList.reset(); }

void TRealGraphForm::closeEvent(QCloseEvent* ev)
{
    if (CloseState == 1) {
        CloseState = 2;  // the running pass stops at its next point
        ev->ignore();
        return;
    }
    if (CloseState == 2) {
        ev->ignore();
        return;
    }
    if (live_ && !closingDone_) {
        closingDone_ = true;
        LiveGraphHost& h = liveHost_ ? *liveHost_ : DefaultLiveHost();
        h.ShowClosing();
        h.PacketOff();
        const bool active = h.RealTimeGraphActive();
        if (active)
            h.StopLiveStream();
        h.SetRealTimeGraphActive(false);
        FreeLiveState();
        h.HideClosing();
        h.ReleasePort();
        h.EndOperation();
    }
    ev->accept();
}

void TRealGraphForm::keyPressEvent(QKeyEvent* ev)
{
    if (ev->key() == Qt::Key_Escape) {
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
// Live graph

void TRealGraphForm::StartRealTimeGraph(QObject*)
{
    hide();
    live_ = true;
    FileSaveAsItem->setEnabled(true);
    if (!RealGraphForm)
        RealGraphForm = this;
    TAxis& l = VKTgraph->YAxisL();
    TAxis& r = VKTgraph->YAxisR();
    l.SetAxisLabel(LiveChannels.Units[0]);
    l.SetAxisLabel2(LiveChannels.Units[3]);
    r.SetAxisLabel(LiveChannels.Units[1]);
    r.SetAxisLabel2(LiveChannels.Units[2]);
    for (bool& b : HasPrevious)
        b = false;
    NeedsRescale = false;

    // Print Graph prints the points received so far; Print Setup needs a
    // printer.
    PrintMenu->setVisible(true);
    GraphPrintItem->setVisible(true);
    SetupMenu->setVisible(PrintersAvailable());
    GraphPrintSetupItem->setVisible(PrintersAvailable());
    GraphStatusBar->setVisible(true);

    VKTgraph->SetIdentification("Real-time Graph of " + (WellName.isEmpty() ? QString("No Wellname") : WellName));
    for (auto& s : SeriesState) {
        s.Min = 10000000.0f;
        s.Max = -10000000.0f;
    }
    YSCALE time;
    ChooseTimeUnit(time, 150, 0);
    SetTimeAxis(time);

    ValueScale.Divisions = 10;
    const int series = std::min(4, LiveChannels.Count);
    const double bar = PressureInBar() ? kPsiToBar : 1.0;
    for (int s = 0; s < series; ++s) {
        const double hi = s == 0 ? 10000.0 * bar : 1000.0;
        ChooseValueStep(ValueScale, 0.0f, static_cast<float>(hi));
        ApplySeriesRow(s);
        Series& st = SeriesState[s];
        st.YStart = ValueScale.Start;
        st.YEnd = static_cast<float>(l.NumberOfDivisions() * static_cast<double>(ValueScale.Step) + ValueScale.Start);
        VKTgraph->SetAxis(s == 0 || s == 3 ? l : r, ValueScale.Start, ValueScale.Step,
                          l.NumberOfDivisions(), false);
    }
    SetTimeAnnotation(time);
    FormResize();
    VKTgraph->Refresh();
    show();
}

void TRealGraphForm::AddPoint(const RealGraphList& point)
{
    const double seconds = StartTime.isValid() && point.Time.isValid()
                               ? StartTime.msecsTo(point.Time) / 1000.0
                               : 0.0;
    if (!StatusPanels.empty())
        StatusPanels[0]->setText("Delta Time: " + ElapsedText(static_cast<long long>(std::floor(seconds))));
    const double elapsed = seconds * 100.0;
    const int series = std::min(4, LiveChannels.Count);
    for (int s = 0; s < series; ++s) {
        const float v = point.Values[s];
        if (!RealGraphList::HasValue(v))
            continue;
        Series& st = SeriesState[s];
        ApplySeriesRow(s);
        VKTgraph->SetPlotColor(kSeriesColour[s]);
        if (HasPrevious[s]) {
            VKTgraph->MoveScaledTo(st.LastTime, st.LastValue);
            VKTgraph->LineScaledTo(elapsed, v);
        } else {
            VKTgraph->MoveScaledTo(elapsed, v);
            HasPrevious[s] = true;
        }
        ++PointsPlotted;
        st.LastTime = static_cast<float>(elapsed);
        st.LastValue = v;
        if (static_cast<std::size_t>(s + 1) < StatusPanels.size())
            StatusPanels[static_cast<std::size_t>(s + 1)]->setText(
                LiveChannels.Labels[static_cast<std::size_t>(s)] + ": " + QString::number(v, 'f', 2));
        if (v < st.Min) {
            st.Min = v;
            if (v < st.YStart)
                NeedsRescale = true;
        }
        if (v > st.Max) {
            st.Max = v;
            if (v > st.YEnd)
                NeedsRescale = true;
        }
    }
    if (elapsed > XEnd)
        NeedsRescale = true;
    if (NeedsRescale && !replaying_)
        RealGraphRefresh();
}

void TRealGraphForm::AppendPoint(const RealGraphList& point)
{
    if (!PointList)
        PointList = std::make_unique<std::vector<RealGraphList>>();
    PointList->push_back(point);
    AddPoint(point);
    if (NeedsRescale || PointList->size() < 3)
        RealGraphRefresh();
}

void TRealGraphForm::RealGraphRefresh(QObject*)
{
    LiveGraphHost& h = liveHost_ ? *liveHost_ : DefaultLiveHost();
    if (!live_ || !h.RealTimeGraphActive() || Drawing || !PointList || PointList->empty())
        return;
    Drawing = true;
    if (CloseState == 0)
        CloseState = 1;
    ++DrawingPasses;
    for (bool& b : HasPrevious)
        b = false;

    const RealGraphList& last = PointList->back();
    const long long span = StartTime.isValid() && last.Time.isValid()
                               ? std::max<long long>(0, StartTime.msecsTo(last.Time) / 1000)
                               : 0;
    YSCALE time;
    ChooseTimeUnit(time, span, 0);
    SetTimeAxis(time);

    TAxis& l = VKTgraph->YAxisL();
    TAxis& r = VKTgraph->YAxisR();
    const int series = std::min(4, LiveChannels.Count);
    const double bar = PressureInBar() ? kPsiToBar : 1.0;
    for (int s = 0; s < series; ++s) {
        Series& st = SeriesState[s];
        ValueScale.Divisions = 10;
        if (st.Min <= st.Max)
            ChooseValueStep(ValueScale, st.Min, st.Max);
        else  // no reading of this series yet: the starting range
            ChooseValueStep(ValueScale, 0.0f, static_cast<float>(s == 0 ? 10000.0 * bar : 1000.0));
        ApplySeriesRow(s);
        st.YStart = ValueScale.Start;
        st.YEnd = static_cast<float>(l.NumberOfDivisions() * static_cast<double>(ValueScale.Step) + ValueScale.Start);
        VKTgraph->SetAxis(s == 0 || s == 3 ? l : r, ValueScale.Start, ValueScale.Step,
                          l.NumberOfDivisions(), false);
        if (s == 0)
            l.SetNdecs(0);
    }
    SetTimeAnnotation(time);
    SetDivisionWidths();
    VKTgraph->Refresh();

    replaying_ = true;
    std::size_t i = 0;
    bool stopped = false;
    // The list may grow while messages are let through: replay what it held.
    const std::size_t count = PointList->size();
    for (; i < count && PointList; ++i) {
        AddPoint((*PointList)[i]);
        if ((i + 1) % kPumpEvery == 0 && !PumpAndCheckClose()) {
            stopped = true;
            break;
        }
    }
    replaying_ = false;
    (void)stopped;
    NeedsRescale = false;
    Drawing = false;
    EndDrawingPass();
}

// ---------------------------------------------------------------------------
// Data-file graph

void TRealGraphForm::ShowFileGraph(int kind)
{
    DFileVKT* f = Owner().GraphFile();
    if (!f || live_)
        return;
    ResetFileGraph(f, kind);
    ViewGraph();
}

void TRealGraphForm::SetupChannelAxis(int c, bool scaling)
{
    DFileVKT* f = Owner().GraphFile();
    if (!f)
        return;
    const RepGraphChannel& ch = f->Graph.Channel[c];
    ApplySeriesRow(c);
    const TColor colour = static_cast<TColor>(ch.Colour);
    VKTgraph->SetPlotColor(colour);
    const QString units = QString::fromStdString(TextOf(ch.Units));
    TAxis& l = VKTgraph->YAxisL();
    TAxis& r = VKTgraph->YAxisR();
    switch (c) {
    case 0:
        l.SetFontColor(colour);
        l.SetLabelFontColor(colour);
        l.SetAxisLabel(PressureInBar() && units == "PSIA" ? QString("bar") : units);
        break;
    case 1:
        r.SetFontColor(colour);
        r.SetLabelFontColor(colour);
        r.SetAxisLabel(units);
        break;
    case 2:
        r.SetFont2Color(colour);
        r.SetAxisLabel2(units);
        break;
    default:
        l.SetFont2Color(colour);
        l.SetAxisLabel2(units);
        break;
    }
    TAxis& axis = c == 0 || c == 3 ? l : r;
    axis.SetNdecs(0);
    if (scaling)
        VKTgraph->SetAxis(axis, ch.AxisStart, ch.AxisStep, f->Graph.YDivisions, false);
}

void TRealGraphForm::DrawCurveCaption(int c)
{
    DFileVKT* f = Owner().GraphFile();
    if (!f)
        return;
    const RepGraphChannel& ch = f->Graph.Channel[c];
    const QString text = " " + QString::fromStdString(TextOf(ch.Name));
    auto draw = [&](TGraphCanvas& canvas, int x, int y) {
        if (!canvas.IsBound())
            return;
        canvas.SetFont(VKTgraph->YAxisL().Font(), std::max(8, VKTgraph->Layout().YLFontPx));
        canvas.SetFontColor(static_cast<TColor>(ch.Colour));
        canvas.TransparentText = true;
        canvas.TextAlign = TTextAlign::BaselineLeft;
        canvas.TextOut(x, y, text);
    };
    if (VKTgraph->ScreenEnabled()) {
        draw(VKTgraph->Canvas(), VKTgraph->XCanvas(), VKTgraph->YCanvas());
        draw(VKTgraph->BitmapCanvas(), VKTgraph->XCanvas(), VKTgraph->YCanvas());
        VKTgraph->update();
    }
    if (VKTgraph->PrinterEnabled())
        draw(VKTgraph->PrinterCanvas(), VKTgraph->PrinterXcanvas(), VKTgraph->PrinterYcanvas());
}

bool TRealGraphForm::PlotFileChannels(bool ownPass)
{
    DFileVKT* f = Owner().GraphFile();
    if (!f)
        return true;
    const RepGraph& g = f->Graph;
    const DRecordVKT& rec = *f->Records;
    const int usable = std::min<long long>(f->UsableRecords(), static_cast<long long>(rec.Times.size()));
    const int first = std::max(1, g.FirstRecord) - 1;
    const int last = std::min(g.LastRecord, usable) - 1;
    // Screen and printer both take the points as polylines of at most 8,192
    // points (each piece starts where the last one ended): a line call per
    // record makes the print of a long file crawl.
    std::vector<double> xs, ys;
    xs.reserve(kMaxPolyPoints);
    ys.reserve(kMaxPolyPoints);
    for (int c = 0; c < 4; ++c) {
        const RepGraphChannel& ch = g.Channel[c];
        if (ch.Column == 0)
            continue;
        const DColVKT* col = f->Column(ch.Column - 1);
        if (!col)
            continue;
        SetupChannelAxis(c, false);
        const double divisor = PressureInBar() && ch.Column == 1 ? 14.504 : 1.0;
        const int end = std::min<long long>(last, static_cast<long long>(col->Values.size()) - 1);
        if (first > end)
            continue;
        bool penDown = false;
        double lastX = 0, lastY = 0;
        auto flush = [&](bool keepLast) {
            if (xs.size() >= 2)
                VKTgraph->PolyLineScaled(xs.data(), static_cast<int>(xs.size()) - 1, ys.data(),
                                         static_cast<int>(ys.size()) - 1, static_cast<int>(xs.size()));
            PointsPlotted += static_cast<long long>(xs.size()) - (keepLast ? 1 : 0);
            const double x = xs.empty() ? 0 : xs.back(), y = ys.empty() ? 0 : ys.back();
            xs.clear();
            ys.clear();
            if (keepLast) {
                xs.push_back(x);
                ys.push_back(y);
            }
        };
        for (int r = first; r <= end; ++r) {
            const double v = col->Values[static_cast<std::size_t>(r)];
            if (!std::isfinite(v)) {
                // A record without a value breaks the line.
                flush(false);
                penDown = false;
                continue;
            }
            const double x = static_cast<double>(rec.Times[static_cast<std::size_t>(r)]) + g.TimeOffset;
            const double y = v / divisor;
            if (!penDown) {
                VKTgraph->MoveScaledTo(x, y);
                penDown = true;
            }
            xs.push_back(x);
            ys.push_back(y);
            if (static_cast<int>(xs.size()) >= kMaxPolyPoints)
                flush(true);
            lastX = x;
            lastY = y;
            if ((r - first + 1) % kPumpEvery == 0 && !PumpAndCheckClose())
                return false;
        }
        flush(false);
        if (penDown)
            VKTgraph->MoveScaledTo(lastX, lastY);
        if (ownPass)
            DrawCurveCaption(c);
        if (!PumpAndCheckClose())
            return false;
    }
    return true;
}

void TRealGraphForm::ViewGraph(QObject*)
{
    if (live_ || Drawing)
        return;
    // The document may not be freed or replaced while its points are drawn
    // (the pass lets events through every few thousand points).
    BusyScope job;
    if (!HoldDocument(job, "plotting the graph"))
        return;
    Drawing = true;
    if (CloseState == 0)
        CloseState = 1;
    DFileVKT* f = Owner().GraphFile();
    if (!f) {
        Drawing = false;
        EndDrawingPass();
        return;
    }
    ++DrawingPasses;
    RepGraph& g = f->Graph;
    if (g.FirstRecord == 0)  // never set up: the stored kind, else the sensor graph
        ResetFileGraph(f, g.GraphKind ? kGraphStored : kGraphSensor);

    TAxis& x = VKTgraph->XAxis();
    TAxis& l = VKTgraph->YAxisL();
    TAxis& r = VKTgraph->YAxisR();
    l.SetAxisLabel("");
    l.SetAxisLabel2("");
    r.SetAxisLabel("");
    r.SetAxisLabel2("");

    QString caption = QString::fromStdString(g.CaptionPrefix) +
                      QFileInfo(Owner().GraphFileName()).fileName().trimmed();
    if (Owner().GraphFileChanged())
        caption += " (modified)";
    setWindowTitle(caption);

    VKTgraph->SetIdentification(QString::fromStdString(g.Title));
    VKTgraph->SetMinorXGridDivisions(g.MinorXDivisions);
    x.SetNdivs(std::max(1, g.XDivisions));
    VKTgraph->SetMinorYGridDivisions(g.MinorYDivisions);
    l.SetNdivs(std::max(1, g.YDivisions));
    r.SetNdivs(std::max(1, g.YDivisions));
    VKTgraph->SetMajorGridColor(static_cast<TColor>(g.GridColour));
    VKTgraph->SetPlotBackGroundColor(static_cast<TColor>(g.BackgroundColour));
    x.SetFontColor(static_cast<TColor>(g.XAxisColour));
    x.SetFont2Color(static_cast<TColor>(g.XAxisColour));
    x.SetLabelFontColor(static_cast<TColor>(g.LabelColour));
    TFontStyle id = VKTgraph->IdFont();
    id.Color = static_cast<TColor>(g.LabelColour);
    VKTgraph->SetIdentificationFont(id);
    if (isMinimized())
        showNormal();

    const YSCALE& ts = g.TimeScale;
    VKTgraph->SetAxis(x, ts.Unit * static_cast<double>(ts.Start) * 100.0,
                      ts.Unit * static_cast<double>(ts.Step) * 100.0, x.NumberOfDivisions(), false);
    XOrigin = static_cast<float>(ts.Unit * static_cast<double>(ts.Start) * 100.0);
    ApplySeriesRow(0);  // one channel shows no right axis
    for (int c = 0; c < 4; ++c)
        if (g.Channel[c].Column != 0)
            SetupChannelAxis(c, true);

    show();
    FormResize();

    SetTimeAnnotation(ts);
    l.SetOriginLabel(QString::fromStdString(g.OriginLabels[0]));
    r.SetOriginLabel(QString::fromStdString(g.OriginLabels[1]));
    r.SetOriginLabel2(QString::fromStdString(g.OriginLabels[2]));
    l.SetOriginLabel2(QString::fromStdString(g.OriginLabels[3]));

    VKTgraph->Refresh();
    if (CloseState == 2) {  // a close came in while the frame was drawn
        CloseState = 3;
        Drawing = false;
    } else {
        PlotFileChannels(true);
    }
    Drawing = false;
    EndDrawingPass();
}

// ---------------------------------------------------------------------------
// Printing, saving, status bar, popup

void TRealGraphForm::EnablePrintControls(bool on)
{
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
    if (live_ || Drawing || !Owner().GraphFile())
        return;
    BusyScope job;
    if (!HoldDocument(job, "printing the graph"))
        return;
    Drawing = true;
    if (CloseState == 0)
        CloseState = 1;
    QPrinter& printer = *Printer();
    bool madePdf = false;
    if (!PreparePrintTarget(printer, this, QFileInfo(Owner().GraphFileName()).completeBaseName() + " graph", nullptr,
                            &madePdf)) {
        Drawing = false;
        EndDrawingPass();
        return;
    }
    EnablePrintControls(false);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPrintRange(QPrinter::AllPages);
    VKTgraph->SetPlotDestination(TPlotDestination::PrinterOnly);
    VKTgraph->SetMinorGrid(false);
    QPainter painter;
    if (painter.begin(&printer)) {
        VKTgraph->AttachPrinter(&painter);
        VKTgraph->SetPrinterPenWidth(2);
        const double ppi = std::max(1, printer.resolution());
        const double widthInches = printer.pageLayout().paintRectPixels(printer.resolution()).width() / ppi;
        VKTgraph->PrintGrids(0, 0, widthInches);
        PlotFileChannels(false);
        VKTgraph->NoPrinterClipping();
        VKTgraph->DetachPrinter();
        const bool done = painter.end();
        LastPrintTarget = done ? PrintTargetText(printer, "The graph") : QString();
        if (done)
            host::prompts().Message(LastPrintTarget, "Print Graph", host::Icon::Information);
        else
            ShowSaveMessage(this, "The graph could not be printed.", "Print");
    } else {
        ShowSaveMessage(this, "The printer could not be started.", "Print");
    }
    EndPrintTarget(printer, madePdf);
    VKTgraph->SetMinorGrid(true);
    VKTgraph->SetPlotDestination(TPlotDestination::ScreenOnly);
    EnablePrintControls(true);
    Drawing = false;
    EndDrawingPass();
}

void TRealGraphForm::GraphPrintSetupButtonClick(QObject*)
{
    QPrinter& printer = *Printer();
    if (PrintSetupHook) {
        PrintSetupHook(printer);
        return;
    }
    QPageSetupDialog dialog(&printer, this);
    dialog.exec();
}

void TRealGraphForm::FileSaveAsItemClick(QObject*)
{
    if (!PointList)
        return;
    const QString name = AskSaveFileName(this, "Save Graph Points", "grphlst.txt",
                                         "Text files (*.txt);;All files (*)");
    if (name.isEmpty())
        return;
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        ShowSaveMessage(this, "The file " + name + " could not be written: " + file.errorString(), "Error");
        return;
    }
    const QLocale locale;
    for (const RealGraphList& p : *PointList) {
        // The locale's date, then the time with its seconds in every
        // locale (short time forms drop them).
        QString line = locale.toString(p.Time.date(), QLocale::ShortFormat) + " " + p.Time.time().toString("HH:mm:ss");
        for (float v : p.Values)
            line += " " + QString::number(RealGraphList::HasValue(v) ? v : 0.0f, 'f', 2);
        line += "\r\n";
        file.write(line.toLocal8Bit());
    }
    if (!file.commit())
        ShowSaveMessage(this, "The file " + name + " could not be written: " + file.errorString(), "Error");
}

void TRealGraphForm::GraphViewDataItemClick(QObject*)
{
    if (live_ || !Owner().GraphFile())
        return;
    if (dataSource_) {
        dataSource_->GraphViewData();
        return;
    }
    if (auto* child = qobject_cast<TVKTChild*>(parentWidget())) {
        child->UpdateView();
        child->show();
        child->raise();
        child->activateWindow();
    }
}

void TRealGraphForm::GraphPopupMenuPopup()
{
    GraphViewDataItem->setEnabled(!live_ && Owner().GraphFile() != nullptr);
}

void TRealGraphForm::GraphStatusBarDblClick()
{
    if (!AdvancedMode)
        return;
    const int32_t c = GraphStatusColor;
    const QColor start(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    const QColor chosen = QColorDialog::getColor(start, this, "Status Bar Colour");
    if (!chosen.isValid())
        return;
    GraphStatusColor = chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
    GraphStatusBar->setStyleSheet(ColourStyle(GraphStatusColor));
    if (VKTModule)
        VKTModule->SaveSettings(settings::GroupGraphStatusColor);
}

bool TRealGraphForm::eventFilter(QObject* obj, QEvent* ev)
{
    if (obj == GraphStatusBar && ev->type() == QEvent::MouseButtonDblClick) {
        GraphStatusBarDblClick();
        return true;
    }
    return QMainWindow::eventFilter(obj, ev);
}

// ---------------------------------------------------------------------------
// Live feed

void AddLiveGraphPoint(const host::LivePoint& point)
{
    if (!RealGraphForm || !RealGraphForm->IsLive())
        return;
    RealGraphList p;
    p.Time = point.time;
    // The feed's points still mark a missing value with 0.
    for (int i = 0; i < 4; ++i)
        p.Values[i] = point.values[i] == 0.0f ? RealGraphList::NoValue() : point.values[i];
    if (!RealGraphForm->PointList)
        RealGraphForm->PointList = std::make_unique<std::vector<RealGraphList>>();
    RealGraphForm->PointList->push_back(p);
    RealGraphForm->AddPoint(p);
}

bool LiveGraphNeedsRescale() { return RealGraphForm && RealGraphForm->NeedsRescale; }

int LiveGraphPointCount()
{
    return RealGraphForm && RealGraphForm->PointList ? static_cast<int>(RealGraphForm->PointList->size())
                                                     : 0;
}

void LiveGraphRefresh()
{
    if (RealGraphForm)
        RealGraphForm->RealGraphRefresh();
}

void CloseLiveGraph()
{
    if (RealGraphForm)
        RealGraphForm->close();
}
