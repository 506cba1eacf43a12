// The graph window. One class, two uses:
//  - the live graph (global RealGraphForm, owned by the main window): plots
//    the readings the gauge streams while it records, one line segment per
//    series and point, rescaling when a value leaves the axes;
//  - the data-file graph (one per data window): plots up to four columns of
//    the open document as its graph settings (RepGraph) describe them.
// All drawing goes through the plotting control TVKTgraph.
#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QString>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "devicelink/HostServices.h"
#include "recording/DFileVKT.h"

class BusyState;
class BusyScope;
class QAction;
class QColorDialog;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
namespace kplot { class TVKTgraph; }
namespace platform { class Printer; }

// One live point: its arrival time and four values, series 0 to 3, already
// in display units. A series without a value in this point holds NaN (see
// NoValue); 0.0 is a real reading and is drawn.
struct RealGraphList {
    QDateTime Time;
    float Values[4] = {NoValue(), NoValue(), NoValue(), NoValue()};
    static float NoValue() { return std::numeric_limits<float>::quiet_NaN(); }
    static bool HasValue(float v) { return !std::isnan(v); }
};

// The live channel table the starter fills (the main window's query of
// the gauge): which of the 13 live channels are present, and for each
// present channel in order its label and units.
struct LiveChannelTable {
    std::array<bool, 13> Present{};
    int Count = 0;                  // channels present
    std::array<QString, 13> Labels; // by series position (present channels in order)
    std::array<QString, 13> Units;
};

// What the data-file graph needs of its data window. The default works
// through the data window host (host::dataWindow()).
class GraphOwner {
public:
    virtual ~GraphOwner() = default;
    virtual DFileVKT* GraphFile();
    virtual QString GraphFileName() const;
    // True when the data have changed since the last save.
    virtual bool GraphFileChanged() const;
    // Refreshes the data window's view and shows it.
    virtual void GraphViewData();
    // The document's busy state, held while the graph is drawn or printed
    // (nullptr: none is kept).
    virtual BusyState* GraphBusy();
};

// What the live graph needs of the device side. The default works through
// the data module (VKTModule) and the main window host.
class LiveGraphHost {
public:
    virtual ~LiveGraphHost() = default;
    virtual bool RealTimeGraphActive() const;
    virtual void SetRealTimeGraphActive(bool on);
    // Switches the data module's live packet collector off.
    virtual void PacketOff();
    // Ends the gauge's stream: radio units to sleep, or the gauge found and
    // sent "RF" and "PD".
    virtual void StopLiveStream();
    virtual void ReleasePort();
    virtual void EndOperation();
    // The progress window while the live graph closes.
    virtual void ShowClosing();
    virtual void HideClosing();
private:
    bool active_ = false;  // when there is no data module
};

class TRealGraphForm : public QMainWindow {
    Q_OBJECT
public:
    // owner: the main window (live graph) or the data window (file graph).
    // dataSource: the data window's services for the file graph (nullptr:
    // the data window host).
    explicit TRealGraphForm(QWidget* owner = nullptr, GraphOwner* dataSource = nullptr);
    ~TRealGraphForm() override;

    // ---- live graph ----
    void StartRealTimeGraph(QObject* sender = nullptr);
    // The live graph's status bar says that it waits for the first reading
    // and when it is due (LiveWaitingText), until the first point comes.
    void ShowWaiting(int intervalSeconds, const QDateTime& started);
    // Draws one live point (the list already holds it).
    void AddPoint(const RealGraphList& point);
    // The packet handler's step: appends the point to the list, draws it,
    // and rescales when needed or while the list is short.
    void AppendPoint(const RealGraphList& point);
    void RealGraphRefresh(QObject* sender = nullptr);
    // Prints the points received so far (app/RealgrafPrint.cpp); says where
    // the print went.
    void RealGraphPrint(QObject* sender = nullptr);

    // ---- data-file graph ----
    void ViewGraph(QObject* sender = nullptr);
    void ViewGraphSensor(QObject* sender = nullptr) { ShowFileGraph(1); }
    void ViewGraphFlow(QObject* sender = nullptr) { ShowFileGraph(2); }
    void ShowFileGraph(int kind);

    // ---- layout and handlers ----
    void FormResize(QObject* sender = nullptr);
    void GraphPrintButtonClick(QObject* sender = nullptr);
    void GraphPrintSetupButtonClick(QObject* sender = nullptr);
    void GraphCloseItemClick(QObject* sender = nullptr);
    void FileSaveAsItemClick(QObject* sender = nullptr);
    void GraphViewDataItemClick(QObject* sender = nullptr);
    void GraphPopupMenuPopup();
    void GraphStatusBarDblClick();
    void RefreshMenuClick();

    // ---- state (read by the packet handler and tests) ----
    bool Drawing = false;
    bool HasPrevious[4] = {false, false, false, false};
    int CloseState = 0;  // 0 idle, 1 busy, 2 close requested, 3 close now
    float XOrigin = 0, XEnd = 0;
    struct Series {
        float Min = 1e7f, Max = -1e7f, LastTime = 0, LastValue = 0, YStart = 0, YEnd = 0;
    };
    Series SeriesState[4];
    bool NeedsRescale = false;
    QDateTime StartTime;
    // The point list (live mode; nullptr for a file graph). Owned.
    std::unique_ptr<std::vector<RealGraphList>> PointList;
    YSCALE ValueScale;
    LiveChannelTable LiveChannels;
    QString WellName;  // read from the gauge ("No Wellname" when none)
    bool IsLive() const { return live_; }
    // The window's own flag when no data module exists.
    LiveGraphHost* LiveHost() const { return liveHost_; }
    // True unless a live stream still runs or is being ended (a file graph:
    // always).
    bool LiveStopped() const { return !live_ || stopped_; }
    // Runs fn (posted to the event loop) once the live stream has stopped:
    // its end sent and its lease given back.
    void WhenLiveStopped(std::function<void()> fn);
    void SetLiveHost(LiveGraphHost* host);  // nullptr: the default host

    // Counts for tests and the benchmark.
    int DrawingPasses = 0;
    long long PointsPlotted = 0;

    // Controls.
    kplot::TVKTgraph* VKTgraph = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QAction* GraphPrintButton = nullptr;
    QAction* GraphPrintSetupButton = nullptr;
    QStatusBar* GraphStatusBar = nullptr;
    // The live graph's waiting text (ShowWaiting): a label of the status
    // bar, so that a hint shown there meanwhile does not take it away.
    QLabel* GraphWaiting = nullptr;
    std::vector<QLabel*> StatusPanels;
    QMenu* GraphPopupMenu = nullptr;
    QAction* GraphPrintItem = nullptr;
    QAction* GraphPrintSetupItem = nullptr;
    QAction* GraphCloseItem = nullptr;
    QAction* GraphRefreshItem = nullptr;
    QAction* GraphViewDataItem = nullptr;
    QMenu* FileMenu = nullptr;
    QAction* FileSaveAsItem = nullptr;
    QAction* PrintMenu = nullptr;
    QAction* SetupMenu = nullptr;
    QAction* CloseMenu = nullptr;
    QAction* RefreshMenu = nullptr;
    QMenu* WindowMenu = nullptr;

    QString PanelText(int panel) const;
    // The printer the print items use (created on first use); nullptr, with
    // *why saying so, when the print module cannot be had. Tests point it
    // at a PDF file.
    platform::Printer* Printer(QString* why = nullptr);
    // Print Setup's dialog; tests replace it (false = cancelled).
    std::function<bool(platform::Printer&)> PrintSetupHook;

    // Where the last Print Graph went, as told the user.
    QString LastPrintTarget;

protected:
    void closeEvent(QCloseEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void resizeEvent(QResizeEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void ApplySeriesRow(int series);
    void SetTimeAxis(const YSCALE& scale);
    void SetTimeAnnotation(const YSCALE& scale);
    void SetDivisionWidths();
    void SetupChannelAxis(int channel, bool scaling);
    // False when the pass stopped for a close request.
    bool PlotFileChannels(bool ownPass);
    void DrawCurveCaption(int channel);
    void EndDrawingPass();
    void EnablePrintControls(bool on);
    void PrintOnPrinter(platform::Printer& printer, bool madePdf, const QString& what, const std::function<void()>& plot);
    // Lets window messages run; false when a close was requested meanwhile.
    bool PumpAndCheckClose();
    void FreeLiveState();
    bool PressureInBar() const;
    GraphOwner& Owner() const;
    // Holds the document for a drawing or printing pass; false (and the
    // busy message said) when another job uses it.
    bool HoldDocument(BusyScope& scope, const char* job);

    bool live_ = false;
    bool replaying_ = false;
    bool closingDone_ = false;
    bool stopped_ = false;
    std::vector<std::function<void()>> whenStopped_;
    void runWhenStopped();
    GraphOwner* dataSource_ = nullptr;
    LiveGraphHost* liveHost_ = nullptr;
    std::unique_ptr<platform::Printer> printer_;
};

// The live graph window, empty when none runs.
extern TRealGraphForm* RealGraphForm;

// The live feed of the data module's packet handler, for the running live
// graph (RealGraphForm); nothing happens while none runs. The feed's points
// mark a missing value with NaN; readings of 0 are drawn.
void AddLiveGraphPoint(const host::LivePoint& point);
bool LiveGraphNeedsRescale();
int LiveGraphPointCount();
void LiveGraphRefresh();
void CloseLiveGraph();
// Closes the live graph; true when its stream has stopped (or none ran).
// False while the close has to wait for the graph: then whenStopped (when
// set) runs once it has stopped.
bool StopLiveGraph(std::function<void()> whenStopped = {});

// A main-window host that forwards the live feed to the graph window; the
// main window's host derives from it.
class TLiveGraphMainHost : public host::MainWindow {
public:
    void AddLiveGraphPoint(const host::LivePoint& point) override { ::AddLiveGraphPoint(point); }
    bool LiveGraphNeedsRescale() const override { return ::LiveGraphNeedsRescale(); }
    int LiveGraphPointCount() const override { return ::LiveGraphPointCount(); }
    void LiveGraphRefresh() override { ::LiveGraphRefresh(); }
    void CloseLiveGraph() override { ::CloseLiveGraph(); }
    bool StopLiveGraph(std::function<void()> whenStopped) override { return ::StopLiveGraph(std::move(whenStopped)); }
    // The live readings window (app/Realread.h).
    bool LiveReadingsOpen() const override;
    int LiveReadingsRowLimit() const override;
    void AddLiveReadingRow(const QString& row, int maxRows) override;
};
