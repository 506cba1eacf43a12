// The live graph's Print Graph: the points received so far, drawn on the
// printer (or, without a printer, into a PDF file), and a message that
// says where the print went.
#include "app/Realgraf.h"

#include "app/MakeHexData.h"
#include "app/PrintTarget.h"
#include "devicelink/HostServices.h"
#include "platform/PrintDevice.h"
#include "plotting/Vktgraph.h"

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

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
    QString missing;
    platform::Printer* shared = Printer(&missing);
    if (!shared) {
        LastPrintTarget.clear();
        ShowSaveMessage(this, missing, "Print");
        if (CloseState == 2)
            CloseState = 3;
        Drawing = false;
        EndDrawingPass();
        return;
    }
    platform::Printer& printer = *shared;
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

    PrintOnPrinter(printer, madePdf, "The live graph", [this] {
        // No messages run meanwhile: a live point arriving now would be
        // drawn on the page. It waits in the port's buffer instead.
        replaying_ = true;
        for (bool& b : HasPrevious)
            b = false;
        for (const RealGraphList& p : *PointList)
            AddPoint(p);
        replaying_ = false;
    });
    for (int s = 0; s < 4; ++s) {
        HasPrevious[s] = hadPrevious[static_cast<std::size_t>(s)];
        SeriesState[s] = savedSeries[s];
    }
    NeedsRescale = savedRescale;
    if (CloseState == 2)
        CloseState = 3;
    Drawing = false;
    EndDrawingPass();
}
