/*
 * Draws up to four columns of the open document as curves, following the settings in its RepGraph.
 * ViewGraph runs a pass: it holds the document, sets up axes, colours and labels, shows the window
 * and then has PlotFileChannels draw the lines. SetupChannelAxis serves both stages, with scaling
 * while the axes are prepared and without it just before each line. Drawing and CloseState are
 * shared by the whole pass, because events run in the middle of it and may ask for the window to
 * close.
 */
#include "app/Realgraf.h"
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
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>

#include "recording/BusyState.h"
#include "app/GraphSetup.h"
#include "app/MakeHexData.h"
#include "app/Progress.h"
#include "app/PrintTarget.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "platform/Ticks.h"
#include "plotting/PolylineBatch.h"
#include "plotting/Vktgraph.h"

using namespace kplot;

using namespace realgraf_detail;

// ---------------------------------------------------------------------------
// Data-file graph

void TRealGraphForm::ShowFileGraph(int kind)
{
    DFileVKT* f = Owner().GraphFile();
    if (!f || live_)
        return;
    // The reset has to come first, since ViewGraph draws whatever f->Graph holds at that moment.
    ResetFileGraph(f, kind);
    ViewGraph();
}

// Channels 0 and 3 belong to the left axis, 1 and 2 to the right; 0 and 1 use the axis's main
// label, 2 and 3 its second one. With scaling false the start and step stay untouched and only
// colours, labels and the series row are applied again.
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

// Writes the channel's name at the control's canvas position as it stands on entry, so it has to
// be called right after that channel's line and before the next one is plotted. The leading space
// keeps the text off the curve.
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
    // Screen and printer are tested separately, as each has its own position. On screen the text
    // goes to both the visible canvas and the bitmap.
    if (VKTgraph->ScreenEnabled()) {
        draw(VKTgraph->Canvas(), VKTgraph->XCanvas(), VKTgraph->YCanvas());
        draw(VKTgraph->BitmapCanvas(), VKTgraph->XCanvas(), VKTgraph->YCanvas());
        VKTgraph->update();
    }
    if (VKTgraph->PrinterEnabled())
        draw(VKTgraph->PrinterCanvas(), VKTgraph->PrinterXcanvas(), VKTgraph->PrinterYcanvas());
}

// Returns false as soon as a close request stops the pass, leaving the remaining channels undrawn.
// A missing file counts as a completed pass. Captions are drawn only when ownPass is true.
bool TRealGraphForm::PlotFileChannels(bool ownPass)
{
    DFileVKT* f = Owner().GraphFile();
    if (!f)
        return true;
    const RepGraph& g = f->Graph;
    const DRecordVKT& rec = *f->Records;
    const int usable = std::min<long long>(f->UsableRecords(), static_cast<long long>(rec.Times.size()));
    // FirstRecord and LastRecord count from 1 and are both included, while the loop counts from 0.
    // With FirstRecord 5, LastRecord 200 and 120 usable records, first is 4 and last is 119.
    const int first = std::max(1, g.FirstRecord) - 1;
    const int last = std::min(g.LastRecord, usable) - 1;
    for (int c = 0; c < 4; ++c) {
        const RepGraphChannel& ch = g.Channel[c];
        if (ch.Column == 0)
            continue;
        // Column also counts from 1, with 0 meaning that the channel is not used.
        const DColVKT* col = f->Column(ch.Column - 1);
        if (!col)
            continue;
        SetupChannelAxis(c, false);
        const double divisor = PressureInBar() && ch.Column == 1 ? pressure::kPsiPerBarRounded : 1.0;
        // A column may hold fewer values than there are records, so its own length limits the loop
        // too. If nothing is left, the channel gets neither line nor caption.
        const int end = std::min<long long>(last, static_cast<long long>(col->Values.size()) - 1);
        if (first > end)
            continue;
        kplot::PolylineBatch line(*VKTgraph);
        for (int r = first; r <= end; ++r) {
            const double v = col->Values[static_cast<std::size_t>(r)];
            if (!std::isfinite(v)) {
                // A record without a value breaks the line.
                line.Break();
                continue;
            }
            // TimeOffset shifts the curve along the time axis: a record at time 600 with an offset
            // of 30 is plotted at 630.
            line.Add(static_cast<double>(rec.Times[static_cast<std::size_t>(r)]) + g.TimeOffset, v / divisor);
            if ((r - first + 1) % kPumpEvery == 0 && !PumpAndCheckClose()) {
                PointsPlotted += line.Plotted();
                return false;
            }
        }
        line.Finish();
        PointsPlotted += line.Plotted();
        if (ownPass)
            DrawCurveCaption(c);
        if (!PumpAndCheckClose())
            return false;
    }
    return true;
}

// Drawing also guards against re-entry: an event let through during a pass could call this again,
// and that call returns at once.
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
    // Only an idle state becomes busy, so a close request already noted is not overwritten.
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
    // SetupChannelAxis sets labels only for channels in use, so labels from earlier settings would
    // otherwise remain.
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

    // Start and Step are multiples of Unit, times 100: Unit 0.1, Start 3 and Step 2 give an axis
    // starting at 30 in steps of 20. XOrigin keeps the same start as a float.
    const YSCALE& ts = g.TimeScale;
    VKTgraph->SetAxis(x, ts.Unit * static_cast<double>(ts.Start) * 100.0,
                      ts.Unit * static_cast<double>(ts.Step) * 100.0, x.NumberOfDivisions(), false);
    XOrigin = static_cast<float>(ts.Unit * static_cast<double>(ts.Start) * 100.0);
    ApplySeriesRow(0);  // one channel shows no right axis
    for (int c = 0; c < 4; ++c)
        if (g.Channel[c].Column != 0)
            SetupChannelAxis(c, true);

    // The annotation is set before the window lays the graph out: the
    // division widths leave room for the numbers as they are written.
    SetTimeAnnotation(ts);
    l.SetOriginLabel(QString::fromStdString(g.OriginLabels[0]));
    r.SetOriginLabel(QString::fromStdString(g.OriginLabels[1]));
    r.SetOriginLabel2(QString::fromStdString(g.OriginLabels[2]));
    l.SetOriginLabel2(QString::fromStdString(g.OriginLabels[3]));
    // The window is shown and laid out before the frame is drawn, and the curves come last, on the
    // finished axes.
    show();
    FormResize();

    VKTgraph->Refresh();
    if (CloseState == 2) {  // a close came in while the frame was drawn
        CloseState = 3;
        Drawing = false;
    } else {
        // The result is not needed: completed or stopped, the pass ends the same way, with Drawing
        // cleared before EndDrawingPass.
        PlotFileChannels(true);
    }
    Drawing = false;
    EndDrawingPass();
}
