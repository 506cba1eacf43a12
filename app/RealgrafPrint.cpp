// The live graph's Print Graph: the points received so far, drawn on the
// printer (or, without a printer, into a PDF file), and a message that
// says where the print went.
#include "app/Realgraf.h"

#include "app/MakeHexData.h"
#include "app/PrintTarget.h"
#include "devicelink/HostServices.h"
#include "plotting/Vktgraph.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

using namespace kplot;

void TRealGraphForm::RealGraphPrint(QObject*)
{
    if (!live_ || Drawing)
        return;
    if (!PointList || PointList->empty()) {
        host::prompts().Message("The live graph has no readings to print yet.", "Print Graph",
                                host::Icon::Information);
        return;
    }
    Drawing = true;
    if (CloseState == 0)
        CloseState = 1;
    QPrinter& printer = *Printer();
    bool madePdf = false;
    const QString base = WellName.isEmpty() ? QString("Real-time graph") : "Real-time graph " + WellName;
    if (!PreparePrintTarget(printer, this, base, nullptr, &madePdf)) {
        if (CloseState == 2)
            CloseState = 3;
        Drawing = false;
        EndDrawingPass();
        return;
    }

    // The print replays the points; the screen's drawing state is the same
    // afterwards, so the next point joins the curve as before.
    const std::array<bool, 4> hadPrevious{HasPrevious[0], HasPrevious[1], HasPrevious[2], HasPrevious[3]};
    Series savedSeries[4];
    std::copy(std::begin(SeriesState), std::end(SeriesState), savedSeries);
    const bool savedRescale = NeedsRescale;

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
        // No messages run meanwhile: a live point arriving now would be
        // drawn on the page. It waits in the port's buffer instead.
        replaying_ = true;
        for (bool& b : HasPrevious)
            b = false;
        for (const RealGraphList& p : *PointList)
            AddPoint(p);
        replaying_ = false;
        VKTgraph->NoPrinterClipping();
        VKTgraph->DetachPrinter();
        const bool done = painter.end();
        LastPrintTarget = done ? PrintTargetText(printer, "The live graph") : QString();
        if (done)
            host::prompts().Message(LastPrintTarget, "Print Graph", host::Icon::Information);
        else
            ShowSaveMessage(this, "The live graph could not be printed.", "Print");
    } else {
        LastPrintTarget.clear();
        ShowSaveMessage(this, "The printer could not be started.", "Print");
    }
    EndPrintTarget(printer, madePdf);
    VKTgraph->SetMinorGrid(true);
    VKTgraph->SetPlotDestination(TPlotDestination::ScreenOnly);
    for (int s = 0; s < 4; ++s) {
        HasPrevious[s] = hadPrevious[static_cast<std::size_t>(s)];
        SeriesState[s] = savedSeries[s];
    }
    NeedsRescale = savedRescale;
    EnablePrintControls(true);
    if (CloseState == 2)
        CloseState = 3;
    Drawing = false;
    EndDrawingPass();
}
