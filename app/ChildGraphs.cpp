// The data window's graphs and flow: the graph window of the document,
// the flow and production columns, and Make Hex Data File.
#include "app/ChildParts.h"

#include "app/MakeHexData.h"
#include "app/Progress.h"
#include "app/ReadingsModel.h"
#include "app/Realgraf.h"
#include "devicelink/HostServices.h"
#include "recording/DFileVKT.h"
#include "recording/ui/Flowcalc.h"
#include "recording/ui/Flowman.h"

#include <QCoreApplication>

bool TVKTChild::Flow::PressureInBar() const { return viewsettings::PressureInBar(); }
DFileVKT* TVKTChild::Flow::Document() { return w_->DataFile; }
int TVKTChild::Flow::FindColumn(int kind) { return w_->FindColumn(kind); }
void TVKTChild::Flow::SaveUndo() { w_->SaveUndo(); }
void TVKTChild::Flow::UpdateView() { w_->UpdateView(); }
void TVKTChild::Flow::RecalcData() { w_->RecalcData(); }
void TVKTChild::Flow::ShowData() { w_->ShowData(); }
// Goes through MarkSaved, so the window's flag, the document's own Saved field and the
// "(modified)" caption change together.
void TVKTChild::Flow::MarkChanged() { w_->MarkSaved(false); }
void TVKTChild::Flow::SetRedraw(bool on) { w_->SetRedraw(on); }
// Creates the progress window if there is none; the percent and close calls below only use one
// that already exists and otherwise do nothing.
void TVKTChild::Flow::ProgressText(const QString& text) { EnsureProgressForm(w_)->ShowMeter(text); }

void TVKTChild::Flow::ProgressPercent(int percent)
{
    if (ProgressForm)
        ProgressForm->SetPercent(percent);
}

void TVKTChild::Flow::ProgressClose()
{
    if (ProgressForm)
        ProgressForm->Close();
}

// Lets user input and timers run in the middle of a calculation, so the document must be held busy
// around it: InstallDocument then keeps a new document aside instead of deleting this one.
void TVKTChild::Flow::ProcessMessages() { QCoreApplication::processEvents(); }

void TVKTChild::Flow::Message(const QString& text, const QString& caption)
{
    host::prompts().Message(text, caption, host::Icon::Information);
}

BusyState* TVKTChild::Flow::DocumentBusy() { return &w_->DocumentBusy; }

// Ask again at each use rather than keep the pointer: InstallNow deletes the old document when
// another is installed.
DFileVKT* TVKTChild::GraphSource::GraphFile() { return w_->DataFile; }
QString TVKTChild::GraphSource::GraphFileName() const { return w_->FileName; }
bool TVKTChild::GraphSource::GraphFileChanged() const { return !w_->Saved; }

void TVKTChild::GraphSource::GraphViewData()
{
    w_->UpdateView();
    w_->show();
    w_->raise();
    w_->activateWindow();
}

BusyState* TVKTChild::GraphSource::GraphBusy() { return &w_->DocumentBusy; }

void TVKTChild::ViewDataGraph(QObject*, int mode)
{
    if (viewsettings::RealTimeGraphActive()) {
        host::prompts().Message("Can't view data graph while Real-time Graph is active.", "", host::Icon::None);
        return;
    }
    if (!DataFile)
        return;
    // A true result means the request was dealt with there; only on false does the window open its
    // own graph.
    if (!viewsettings::ViewDataGraph(mode))
        ShowGraph(mode);
}

void TVKTChild::ShowGraph(int mode)
{
    // Checked here as well as in ViewDataGraph, because the device link calls this directly,
    // deferred until the document is idle, when there may be no document.
    if (!DataFile)
        return;
    if (graphHook) {
        graphHook(mode);
        return;
    }
    auto* g = qobject_cast<TRealGraphForm*>(GraphForm);
    if (!g) {
        // The form gets a bare pointer to the source, so the window owns it and reuses it for
        // later forms.
        if (!graphSource_)
            graphSource_ = std::make_unique<GraphSource>(this);
        g = new TRealGraphForm(this, graphSource_.get());
        GraphForm = g;
        connect(g, &QObject::destroyed, this, [this, g] {
            // Clears the pointer only if it still names this form, so the late end of an old form
            // cannot lose a newer one.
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
    // Held until the method returns, so it covers the whole of exec() and its event loop. When
    // refused, TakeDocument has already told the user why.
    BusyScope job = TakeDocument("the flow column calculation");
    if (!job)
        return;
    if (!FlowFormCalc)
        FlowFormCalc = new TFlowFormCalc(this);
    FlowFormCalc->exec();
}

void TVKTChild::ChildCumulativeItemClick(QObject*)
{
    // Either flow column is enough; it gives up only when both are missing.
    if (FindColumn(KindFlow) == -1 && FindColumn(KindTurbineFlow) == -1)
        return;
    BusyScope job = TakeDocument("the production calculation");
    if (!job)
        return;
    if (!FlowFormCalc)
        FlowFormCalc = new TFlowFormCalc(this);
    FlowFormCalc->CalculateProduction();
    // The pointer is tested afresh, as it may have been cleared during the calculation.
    if (FlowFormCalc)
        FlowFormCalc->close();
}

void TVKTChild::AdvancedHexDataItemClick(QObject*)
{
    // The hook comes before the document check and the busy scope, so it runs even with no
    // document and must do its own checks.
    if (hexDataHook) {
        hexDataHook();
        return;
    }
    if (!DataFile)
        return;
    // Its file dialog lets events through: the document stays meanwhile.
    BusyScope job = TakeDocument("making the hex data file");
    if (!job)
        return;
    MakeHexDataFile(this, DataFile);
}
