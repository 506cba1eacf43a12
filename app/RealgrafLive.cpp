/*
 * Draws the live graph of a running stream and passes its stop requests to the data module.
 * StartRealTimeGraph sets up an empty graph on starting scales. Each reading is stored in
 * PointList and then drawn by AddPoint, which sets NeedsRescale when a value or time leaves the
 * axes. RealGraphRefresh then fits the scales to each series' running minimum and maximum and
 * replays the stored points through the same AddPoint. The flags Drawing and replaying_ keep
 * refreshes from nesting. The free functions at the end act on the window in RealGraphForm and do
 * nothing harmful without one.
 */
#include "app/Realgraf.h"
#include "app/RealgrafParts.h"
#include "app/Realread.h"  // the waiting text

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
#include <QPointer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <cmath>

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

using namespace realgraf_detail;

namespace {

// Whole seconds as "HHhh:mm:ss": hours blank-padded to four places with at
// least two digits, so that long runs show their total hours.
QString ElapsedText(long long seconds)
{
    // A reading stamped before the start time gives a negative difference, which is shown as zero.
    if (seconds < 0)
        seconds = 0;
    // 3725 seconds give h = 1, m = 62 % 60 = 2 and s = 5, shown as 01:02:05 after two blanks.
    const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    return QString("%1:%2:%3")
        .arg(QString("%1").arg(h, 2, 10, QChar('0')), 4, QChar(' '))
        .arg(m, 2, 10, QChar('0'))
        .arg(s, 2, 10, QChar('0'));
}

}  // namespace

// The module's flag counts while there is a module, and active_ answers only without one. The
// setter writes both, so the last value set here outlives the module.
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

// With a radio unit selected, the units are put to sleep under a lease local to that branch, and
// no commands are sent from here. Otherwise the gauge is searched for first, and RF and PD go out
// only if it is found.
void LiveGraphHost::StopLiveStream()
{
    if (!VKTModule)
        return;
    if (host::Run().RadioUnitSelect > 0) {
        PortLease lease;
        VKTModule->SleepRadioUnits(true, true, lease);
        return;
    }
    // DeviceSearch is a replaceable search; FindQUELD serves when none has been set.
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
// Live graph

void TRealGraphForm::StartRealTimeGraph(QObject*)
{
    // The window stays hidden until its axes, labels and size are set, and is shown in the last
    // step.
    hide();
    live_ = true;
    FileSaveAsItem->setEnabled(true);
    if (!RealGraphForm)
        RealGraphForm = this;
    // Series 0 and 3 belong to the left axis, 1 and 2 to the right one. The unit labels here and
    // the axis choice in the loops below and in RealGraphRefresh must agree on this.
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
    // Min starts above Max, which marks a series without readings. RealGraphRefresh tests for
    // that, and the first reading replaces both.
    for (auto& s : SeriesState) {
        s.Min = 10000000.0f;
        s.Max = -10000000.0f;
    }
    // The time axis starts out with room for 150 seconds; later refreshes pass the real span.
    YSCALE time;
    ChooseTimeUnit(time, 150, 0);
    SetTimeAxis(time);

    ValueScale.Divisions = 10;
    const int series = std::min(4, LiveChannels.Count);
    // The first series starts on 0 to 10000, converted when pressures are in bar (about 689), and
    // the others on 0 to 1000.
    const double bar = PressureInBar() ? kPsiToBar : 1.0;
    for (int s = 0; s < series; ++s) {
        const double hi = s == 0 ? 10000.0 * bar : 1000.0;
        ChooseValueStep(ValueScale, 0.0f, static_cast<float>(hi));
        ApplySeriesRow(s);
        Series& st = SeriesState[s];
        // YStart and YEnd are the limits AddPoint tests. The end follows from the axis's own
        // division count: ten divisions of 1000 from 0 end at 10000.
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

// Once a point is stored, the call changes nothing. The label is made on the first call and reused
// after that; AddPoint hides it.
void TRealGraphForm::ShowWaiting(int intervalSeconds, const QDateTime& started)
{
    if (PointList && !PointList->empty())
        return;
    if (!GraphWaiting) {
        GraphWaiting = new QLabel(GraphStatusBar);
        GraphWaiting->setObjectName("GraphWaiting");
        GraphWaiting->setTextFormat(Qt::PlainText);
        // The text wraps in a narrow window rather than widening it.
        GraphWaiting->setWordWrap(true);
        GraphWaiting->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        GraphStatusBar->insertWidget(0, GraphWaiting, 1);
    }
    GraphWaiting->setText(LiveWaitingText(intervalSeconds, started));
    GraphWaiting->show();
}

// Draws one reading on the scales now in force without storing it. New points, the replay and the
// print all come through here, so it must not touch PointList.
void TRealGraphForm::AddPoint(const RealGraphList& point)
{
    if (GraphWaiting)
        GraphWaiting->hide();
    // Without a valid start or reading time, the point is placed at time zero.
    const double seconds = StartTime.isValid() && point.Time.isValid()
                               ? StartTime.msecsTo(point.Time) / 1000.0
                               : 0.0;
    if (!StatusPanels.empty())
        StatusPanels[0]->setText("Delta Time: " + ElapsedText(static_cast<long long>(std::floor(seconds))));
    // The time axis counts hundredths of a second, so 12.5 seconds lie at 1250; XEnd is compared
    // in the same unit.
    const double elapsed = seconds * 100.0;
    const int series = std::min(4, LiveChannels.Count);
    for (int s = 0; s < series; ++s) {
        // A missing value leaves the series' last point as it was, so the next reading is joined
        // to the last one present, across the gap.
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
            // A series' first reading has no line yet: it is drawn as a
            // point where it lies, on the scale of its series.
            VKTgraph->MoveScaledTo(elapsed, v);
            VKTgraph->SetSymbolStyle(TSymbolStyle::syCircle, 2, 1, kSeriesColour[s], kSeriesColour[s],
                                     TBrushStyle::bsSolid);
            VKTgraph->DrawSymbol(VKTgraph->XGraph(), VKTgraph->YGraph());
            HasPrevious[s] = true;
        }
        ++PointsPlotted;
        st.LastTime = static_cast<float>(elapsed);
        st.LastValue = v;
        // Panel 0 holds the time, so series s writes to panel s + 1, if there is one.
        if (static_cast<std::size_t>(s + 1) < StatusPanels.size())
            StatusPanels[static_cast<std::size_t>(s + 1)]->setText(
                LiveChannels.Labels[static_cast<std::size_t>(s)] + ": " + QString::number(v, 'f', 2));
        // The two tests are separate because a first reading, say 14.7, must become both Min and
        // Max. Only a new extreme can leave the fitted range, so the axis limits are checked only
        // then.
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
    // During a replay the flag is only set, as a refresh is already at work.
    if (NeedsRescale && !replaying_)
        RealGraphRefresh();
}

void TRealGraphForm::AppendPoint(const RealGraphList& point)
{
    if (!PointList)
        PointList = std::make_unique<std::vector<RealGraphList>>();
    // The point is stored before it is drawn: AddPoint may refresh at once, and that replay must
    // include it.
    PointList->push_back(point);
    AddPoint(point);
    // The first two points always cause a refresh, since the starting ranges are only guesses and
    // small readings would lie flat on the axis. From the third on, the scale changes only when it
    // has to.
    if (NeedsRescale || PointList->size() < 3)
        RealGraphRefresh();
}

void TRealGraphForm::RealGraphRefresh(QObject*)
{
    LiveGraphHost& h = liveHost_ ? *liveHost_ : DefaultLiveHost();
    // Drawing turns away a refresh asked for during a refresh or a print, and an empty list leaves
    // the starting scales in place.
    if (!live_ || !h.RealTimeGraphActive() || Drawing || !PointList || PointList->empty())
        return;
    Drawing = true;
    if (CloseState == 0)
        CloseState = 1;
    ++DrawingPasses;
    // Each curve must begin anew with its point symbol; otherwise the replay would draw a line
    // from the newest reading back to the first.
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
        // Min above Max means that the series has no reading yet.
        if (st.Min <= st.Max) {
            ChooseValueStep(ValueScale, st.Min, st.Max);
            // A series of one value so far (its first reading) would lie on
            // the axis itself, or too close above it for its point to be
            // seen whole: it gets a division of room below it.
            if (st.Min == st.Max && st.Min - ValueScale.Start < ValueScale.Step) {
                // With a start of 100 and a step of 10, a lone reading of 104 lies 4 above the
                // start, so both ends move down and the axis begins at 90.
                ValueScale.Start -= ValueScale.Step;
                ValueScale.End -= ValueScale.Step;
            }
        } else  // no reading of this series yet: the starting range
            ChooseValueStep(ValueScale, 0.0f, static_cast<float>(s == 0 ? 10000.0 * bar : 1000.0));
        ApplySeriesRow(s);
        // The limits are taken after the shift above, so that AddPoint tests the range really
        // shown.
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
    // Points are fetched by index because push_back may move the vector's storage while messages
    // run. With 3000 points, messages are let through after 1024 and 2048, and a refused pump ends
    // the replay early.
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
// Live feed

void AddLiveGraphPoint(const host::LivePoint& point)
{
    if (!RealGraphForm || !RealGraphForm->IsLive())
        return;
    RealGraphList p;
    p.Time = point.time;
    // The feed marks a missing value with NaN; a reading of 0 is drawn.
    for (int i = 0; i < 4; ++i)
        p.Values[i] = std::isnan(point.values[i]) ? RealGraphList::NoValue() : point.values[i];
    if (!RealGraphForm->PointList)
        RealGraphForm->PointList = std::make_unique<std::vector<RealGraphList>>();
    // Stored first for the same reason as in AppendPoint: a refresh started by AddPoint replays
    // the list.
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

// True means that the graph has already stopped, and whenStopped is then not kept; the caller
// simply goes on. On false, the window has taken the callback.
bool StopLiveGraph(std::function<void()> whenStopped)
{
    if (!RealGraphForm || RealGraphForm->LiveStopped())
        return true;
    // close() may delete the window, so a guarded pointer is used, which turns null in that case.
    QPointer<TRealGraphForm> w = RealGraphForm;
    w->close();
    if (!w || w->LiveStopped())
        return true;
    // The close waits for a drawing pass below us (or the stream is being
    // ended there): the caller comes back once it has stopped.
    w->WhenLiveStopped(std::move(whenStopped));
    return false;
}
