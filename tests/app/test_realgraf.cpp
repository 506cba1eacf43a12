// The graph window, offscreen: data-file graphs, printing, the live graph.
#include "app/Realgraf.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include "platform/PrintDevice.h"
#include "tests/app/PrintTestSupport.h"
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "app/GraphSetup.h"
#include "app/MakeHexData.h"
#include "app/RealgrafParts.h"
#include "devicelink/Settings.h"
#include "TestSupport.h"
#include "plotting/Vktgraph.h"

namespace {

struct TestOwner : GraphOwner {
    DFileVKT* file = nullptr;
    QString name = "/data/wells/Test Well.VKT";
    bool changed = false;
    int viewData = 0;
    DFileVKT* GraphFile() override { return file; }
    QString GraphFileName() const override { return name; }
    bool GraphFileChanged() const override { return changed; }
    void GraphViewData() override { ++viewData; }
};

struct TestLiveHost : LiveGraphHost {
    bool active = true;
    QStringList calls;
    bool RealTimeGraphActive() const override { return active; }
    void SetRealTimeGraphActive(bool on) override
    {
        active = on;
        calls << QString("active %1").arg(on);
    }
    void PacketOff() override { calls << "packet off"; }
    void StopLiveStream() override { calls << "stop"; }
    void ReleasePort() override { calls << "release"; }
    void EndOperation() override { calls << "end"; }
    void ShowClosing() override { calls << "show closing"; }
    void HideClosing() override { calls << "hide closing"; }
};

std::unique_ptr<DFileVKT> MakeFile(int columns, int records, uint32_t stepHundredths = 6000)
{
    auto f = std::make_unique<DFileVKT>();
    f->RecordCount = records;
    f->ColumnCount = static_cast<uint8_t>(columns);
    f->ChannelCount = static_cast<uint8_t>(columns);
    f->StartDate = 150000;
    CopyText(f->WellName, "W1");
    EXPECT_TRUE(f->Records->Resize(columns, records));
    for (int i = 0; i < records; ++i) {
        f->Records->Times[i] = static_cast<uint32_t>(i) * stepHundredths;
        f->Records->Dates[i] = 150000;
        f->Records->TimesOfDay[i] = 3600 + static_cast<int>(i * (stepHundredths / 100));
        f->Records->RecordNumbers[i] = i + 1;
    }
    for (int c = 0; c < columns; ++c) {
        DColVKT* col = f->Column(c);
        col->Kind = c == 0 ? KindPressure : KindTemperature;
        CopyText(col->Name, "C" + std::to_string(c));
        CopyText(col->Units, c == 0 ? "PSIA" : "DEGF");
        for (int i = 0; i < records; ++i)
            col->Values[i] = 1000.0 * (c + 1) + 200.0 * std::sin(i * 0.05 + c);
    }
    return f;
}

int CountPixels(const QImage& img, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            n += (line[x] | 0xFF000000u) == (colour | 0xFF000000u);
    }
    return n;
}

class GraphWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        settings::Current().PressureUnits = 0;
    }
    void TearDown() override
    {
        settings::Current().PressureUnits = 0;
        SaveFileNameHook = nullptr;
        SaveMessageHook = nullptr;
    }
    TestOwner owner;
};

TEST_F(GraphWindow, FileGraphOfFourChannels)
{
    auto f = MakeFile(4, 1000);
    owner.file = f.get();
    owner.changed = true;
    QPointer<TRealGraphForm> w = new TRealGraphForm(nullptr, &owner);
    w->resize(1000, 700);
    w->ViewGraphSensor();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Data Graph - Test Well.VKT (modified)");
    EXPECT_EQ(w->VKTgraph->Id(), "QUELD Graph of W1");
    EXPECT_EQ(w->PointsPlotted, 4 * 1000);
    EXPECT_EQ(w->DrawingPasses, 1);
    EXPECT_EQ(w->CloseState, 0);
    EXPECT_FALSE(w->Drawing);
    // Four channels: both axes with their second scales.
    EXPECT_TRUE(w->VKTgraph->RightYAxis());
    EXPECT_TRUE(w->VKTgraph->YAxisL().Axis2());
    EXPECT_TRUE(w->VKTgraph->YAxisR().Axis2());
    EXPECT_EQ(w->VKTgraph->YAxisL().AxisLabel(), "PSIA");
    EXPECT_EQ(w->VKTgraph->YAxisR().AxisLabel(), "DEGF");
    EXPECT_EQ(w->VKTgraph->XAxis().AxisLabel(), "Hours");
    EXPECT_TRUE(w->VKTgraph->XAxis().UseCustomAnnotation());
    EXPECT_EQ(w->VKTgraph->XAxis().CustomAnnotation().first(), "0");
    // Every channel's curve is on the backing bitmap in its colour.
    const QImage& img = w->VKTgraph->BackingBitmap();
    for (QRgb c : {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 128, 0), qRgb(128, 128, 128)})
        EXPECT_GT(CountPixels(img, c), 50) << std::hex << c;

    // Refresh redraws from the settings; View Data asks the data window.
    w->RefreshMenuClick();
    EXPECT_EQ(w->DrawingPasses, 2);
    w->GraphPopupMenuPopup();
    EXPECT_TRUE(w->GraphViewDataItem->isEnabled());
    w->GraphViewDataItemClick();
    EXPECT_EQ(owner.viewData, 1);

    // Esc closes the window.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &esc);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

// A file with two pressures, a wellhead pressure beside a bottom-hole
// pressure of 4600 to 5400 psi: the right axis's second scale reads the
// BHP divided by a power of ten, and its title says which ("PSIA *10" with
// the exponent raised), so 5400 never reads as 540; the scales shown as
// they stand keep their plain titles, the left second scale included.
TEST_F(GraphWindow, APressureOnASecondScaleSaysItsPowerOfTen)
{
    // A file that stores no units (a .VKT file) has no titles: the mark
    // then stands alone.
    for (bool withUnits : {true, false}) {
    SCOPED_TRACE(withUnits ? "with units" : "without units");
    auto f = MakeFile(4, 200);
    const char* units[] = {"PSIA", "DEGF", "PSIA", "DEGF"};
    for (int c = 0; c < 4; ++c) {
        DColVKT* col = f->Column(c);
        col->Kind = c % 2 == 0 ? KindPressure : KindTemperature;
        CopyText(col->Units, withUnits ? units[c] : "");
        for (int i = 0; i < 200; ++i) {
            const double t = i / 199.0;
            col->Values[i] = c == 0 ? 1200.0 + 200.0 * t : c == 1 ? 150.0 + 50.0 * t : c == 2 ? 4600.0 + 800.0 * t
                                                                                     : 60.0 + 30.0 * t;
        }
    }
    f->UpdateMinMax();
    owner.file = f.get();
    QPointer<TRealGraphForm> w = new TRealGraphForm(nullptr, &owner);
    w->resize(1000, 700);
    struct Text {
        int x, y;
        QString text;
        int angle;
        kplot::TTextAlign align;
        kplot::TColor colour;
    };
    std::vector<Text> texts;
    w->VKTgraph->BitmapCanvas().OnText = [&](int x, int y, const QString& t, const kplot::TGraphCanvas& c) {
        texts.push_back({x, y, t, c.TextAngle, c.TextAlign, c.FontStyle().Color});
    };
    w->ViewGraphSensor();
    const kplot::TVKTgraph& g = *w->VKTgraph;
    ASSERT_TRUE(g.YAxisR().Axis2());
    ASSERT_TRUE(g.YAxisL().Axis2());
    auto side = [&](const Text& t) { return t.x > g.Xend() ? 1 : t.x < g.Xorigin() ? -1 : 0; };
    auto title = [&](int where, const QString& text) -> const Text* {
        for (const Text& t : texts)
            if (t.text == text && t.angle == 900 && t.align == kplot::TTextAlign::BaselineCentre && side(t) == where)
                return &t;
        return nullptr;
    };
    // The BHP title on the right, below the middle, with its exponent.
    const Text* bhp = title(1, withUnits ? "PSIA *10" : "*10");
    ASSERT_NE(bhp, nullptr);
    EXPECT_GT(bhp->y, g.Layout().CY);
    int power = 0;
    for (const Text& t : texts)
        if (side(t) == 1 && t.angle == 900 && t.align == kplot::TTextAlign::BaselineLeft && t.y < bhp->y &&
            t.y > g.Layout().CY)
            power = t.text.toInt();
    ASSERT_GT(power, 0);
    // The numbers of that scale, times the power, reach the highest BHP.
    double highest = 0;
    for (const Text& t : texts) {
        bool ok = false;
        const double v = t.text.toDouble(&ok);
        if (ok && side(t) == 1 && t.colour == g.YAxisR().Font2().Color && &t != bhp)
            highest = std::max(highest, v);
    }
    const double reach = highest * std::pow(10.0, power);
    EXPECT_GE(reach, 5400.0) << highest << " *10^" << power;
    EXPECT_LT(reach, 5400.0 * 3);
    // The temperature on the right and the one on the left as they stand.
    EXPECT_EQ(title(1, "DEGF") != nullptr, withUnits);
    EXPECT_EQ(title(-1, "DEGF") != nullptr, withUnits);
    EXPECT_EQ(title(1, "DEGF *10"), nullptr);
    EXPECT_EQ(title(-1, "DEGF *10"), nullptr);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Esc closes the window as before once one of its menus was opened and
// closed again (by Esc, by one of its items, by a click on the graph),
// whatever part of the window has the keyboard then: the key goes in
// through the window, as a person's does. Esc after a menu closed by Esc
// first leaves the menu bar, as everywhere; a second one closes.
TEST_F(GraphWindow, EscClosesAfterAMenuWasOpened)
{
    auto f = MakeFile(2, 200);
    owner.file = f.get();
    enum How { ByEsc, ByItem, ByClickOnTheGraph, PopupByEsc };
    for (How how : {ByEsc, ByItem, ByClickOnTheGraph, PopupByEsc}) {
        SCOPED_TRACE(how);
        QPointer<TRealGraphForm> w = new TRealGraphForm(nullptr, &owner);
        w->resize(800, 600);
        w->ViewGraphSensor();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QWindow* window = w->windowHandle();
        QMenu* menu = how == PopupByEsc ? w->GraphPopupMenu : w->WindowMenu;
        if (how == PopupByEsc) {
            const QPoint at = w->VKTgraph->rect().center();
            QContextMenuEvent ev(QContextMenuEvent::Mouse, at, w->VKTgraph->mapToGlobal(at));
            QApplication::sendEvent(w->VKTgraph, &ev);
        } else {
            QMenuBar* bar = w->menuBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        }
        ASSERT_TRUE(testsupport::WaitFor([&] { return menu->isVisible(); }));
        switch (how) {
        case ByEsc:
        case PopupByEsc:
            QTest::keyClick(window, Qt::Key_Escape);
            break;
        case ByItem:
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(1)).center());
            break;
        case ByClickOnTheGraph:
            QTest::mouseClick(window, Qt::LeftButton, {}, w->VKTgraph->mapTo(w, w->VKTgraph->rect().center()));
            break;
        }
        ASSERT_TRUE(testsupport::WaitFor([&] { return !menu->isVisible(); }));
        QCoreApplication::processEvents();
        for (int press = 0; press < 2 && w && w->isVisible(); ++press) {
            QTest::keyClick(window, Qt::Key_Escape);
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull() || !w->isVisible()) << "focus on "
                                                   << (QApplication::focusWidget()
                                                           ? QApplication::focusWidget()->metaObject()->className()
                                                           : "nothing");
        delete w.data();
    }
}

TEST_F(GraphWindow, AxesFollowTheNumberOfChannels)
{
    struct Case {
        int columns;
        bool right, leftSecond, rightSecond;
    } cases[] = {{1, false, false, false}, {2, true, false, false}, {3, true, false, true},
                 {4, true, true, true}};
    auto w = std::make_unique<TRealGraphForm>(nullptr, &owner);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    // Largest first: fewer channels must take the extra axes away again.
    for (int i = 3; i >= 0; --i) {
        const Case& c = cases[i];
        auto f = MakeFile(c.columns, 50);
        owner.file = f.get();
        w->ViewGraphSensor();
        EXPECT_EQ(w->VKTgraph->RightYAxis(), c.right) << c.columns;
        EXPECT_EQ(w->VKTgraph->YAxisL().Axis2(), c.leftSecond) << c.columns;
        EXPECT_EQ(w->VKTgraph->YAxisR().Axis2(), c.rightSecond) << c.columns;
        owner.file = nullptr;
    }
    // No data file: nothing happens.
    const int passes = w->DrawingPasses;
    w->ViewGraphSensor();
    w->ViewGraph();
    EXPECT_EQ(w->DrawingPasses, passes);
    w->GraphPopupMenuPopup();
    EXPECT_FALSE(w->GraphViewDataItem->isEnabled());
}

TEST_F(GraphWindow, BarModeConvertsTheFirstColumnOnly)
{
    settings::Current().PressureUnits = 1;
    auto f = MakeFile(2, 100);
    owner.file = f.get();
    auto w = std::make_unique<TRealGraphForm>(nullptr, &owner);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->ViewGraphSensor();
    EXPECT_EQ(w->VKTgraph->YAxisL().AxisLabel(), "bar");
    EXPECT_EQ(w->VKTgraph->YAxisR().AxisLabel(), "DEGF");
    // 800..1200 psi is 55..83 bar: the left axis holds the bar range.
    const RepGraphChannel& ch0 = f->Graph.Channel[0];
    EXPECT_LE(ch0.AxisStart, 800 / 14.504);
    EXPECT_GE(ch0.AxisEnd, 1200 / 14.504);
    EXPECT_LT(ch0.AxisEnd, 1000.0f);
    EXPECT_GT(f->Graph.Channel[1].AxisEnd, 2000.0f);
}

TEST_F(GraphWindow, FlowGraphAndMissingValues)
{
    auto f = MakeFile(2, 400);
    f->AddColumn(KindFlow);
    f->AddColumn(KindProduction);
    for (int i = 0; i < 400; ++i) {
        f->Column(2)->Values[i] = i % 50 == 7 ? std::nan("") : 5000.0 + i;
        f->Column(3)->Values[i] = i * 0.01;
    }
    owner.file = f.get();
    auto w = std::make_unique<TRealGraphForm>(nullptr, &owner);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->ViewGraphFlow();
    EXPECT_EQ(w->windowTitle(), "Flow Graph - Test Well.VKT");
    EXPECT_EQ(w->VKTgraph->YAxisL().OriginLabel(), "FLOW ");
    EXPECT_EQ(w->VKTgraph->YAxisR().OriginLabel(), "CUM ");
    EXPECT_EQ(w->VKTgraph->YAxisL().AxisLabel(), "Mcf/d");
    EXPECT_EQ(w->VKTgraph->YAxisR().AxisLabel(), "MMcf");
    // Records without a flow value are left out of the line.
    EXPECT_EQ(w->PointsPlotted, 400 - 8 + 400);
}

TEST_F(GraphWindow, PrintsTheFileGraphToPdf)
{
    QTemporaryDir dir;
    auto f = MakeFile(4, 3000);
    owner.file = f.get();
    auto w = std::make_unique<TRealGraphForm>(nullptr, &owner);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->ViewGraphSensor();
    const long long screenPoints = w->PointsPlotted;
    const QString pdf = dir.filePath("graph.pdf");
    w->Printer()->setOutputFormat(platform::Printer::PdfFormat);
    w->Printer()->setOutputFileName(pdf);
    w->GraphPrintButtonClick();
    EXPECT_EQ(w->PointsPlotted - screenPoints, 4 * 3000);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GT(bytes.size(), 5000);
    // Back to the screen afterwards, controls enabled again.
    EXPECT_EQ(w->VKTgraph->PlotDestination(), kplot::TPlotDestination::ScreenOnly);
    EXPECT_TRUE(w->VKTgraph->MinorGrid());
    EXPECT_TRUE(w->GraphPrintButton->isEnabled());
    EXPECT_EQ(w->CloseState, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Without the print module (a copy of this test program away from the
// build) the graph's Print and Print Setup say why; nothing is drawn for a
// page, and the window is back on the screen's drawing.
TEST_F(GraphWindow, WithoutThePrintModuleThePrintSaysWhy)
{
    if (!printtest::InACopyWithoutModules()) {
        printtest::RunInACopyWithoutModules("GraphWindow.WithoutThePrintModuleThePrintSaysWhy");
        return;
    }
    auto f = MakeFile(4, 300);
    owner.file = f.get();
    auto w = std::make_unique<TRealGraphForm>(nullptr, &owner);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->ViewGraphSensor();
    const long long screenPoints = w->PointsPlotted;
    QStringList told;
    SaveMessageHook = [&](const QString& text, const QString& caption) { told << caption + ": " + text; };
    w->GraphPrintButtonClick();
    w->GraphPrintSetupButtonClick();
    const QString why = printtest::WithoutThePrintModule();
    EXPECT_EQ(told, (QStringList{"Print: " + why, "Print Setup: " + why}));
    EXPECT_EQ(w->PointsPlotted, screenPoints);
    EXPECT_TRUE(w->LastPrintTarget.isEmpty());
    EXPECT_EQ(w->VKTgraph->PlotDestination(), kplot::TPlotDestination::ScreenOnly);
    EXPECT_TRUE(w->GraphPrintButton->isEnabled());
    EXPECT_FALSE(w->Drawing);
    EXPECT_EQ(w->CloseState, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(GraphWindow, ClosingWhilePlottingWaitsForTheLoopToStop)
{
    auto f = MakeFile(4, 200000, 100);
    owner.file = f.get();
    QPointer<TRealGraphForm> w = new TRealGraphForm(nullptr, &owner);
    bool refused = false;
    // The close arrives in the middle of the plotting loop, which lets
    // window messages through as it goes.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 20 && w) {
            w->close();
            refused = w->isVisible();
            timer.stop();
        }
    });
    timer.start();
    w->ViewGraphSensor();
    EXPECT_TRUE(refused);
    ASSERT_FALSE(w.isNull());  // freed only once the loop has stopped
    EXPECT_GT(w->PointsPlotted, 0);
    EXPECT_LT(w->PointsPlotted, 4 * 200000);
    EXPECT_FALSE(w->Drawing);
    EXPECT_EQ(w->CloseState, 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

// ---------------------------------------------------------------------------
// Live graph

struct LiveFixture : GraphWindow {
    TestLiveHost liveHost;
    QPointer<TRealGraphForm> w;
    QDateTime t0 = QDateTime(QDate(2026, 12, 15), QTime(8, 0, 0));

    void Start(int channels)
    {
        w = new TRealGraphForm(nullptr, nullptr);
        RealGraphForm = w;
        w->SetLiveHost(&liveHost);
        w->LiveChannels.Count = channels;
        for (int i = 0; i < channels; ++i) {
            w->LiveChannels.Present[i] = true;
            w->LiveChannels.Labels[i] = QString("OT%1").arg(i);
            w->LiveChannels.Units[i] = i == 0 ? "PSIA" : "DEGF";
        }
        w->WellName = "LIVE-3";
        w->resize(900, 600);
        w->StartRealTimeGraph();
        w->PointList = std::make_unique<std::vector<RealGraphList>>();
        w->StartTime = t0;
    }
    RealGraphList Point(double seconds, std::vector<float> values)
    {
        RealGraphList p;
        p.Time = t0.addMSecs(static_cast<qint64>(seconds * 1000));
        for (std::size_t i = 0; i < values.size() && i < 4; ++i)
            p.Values[i] = values[i];
        return p;
    }
    void TearDown() override
    {
        if (w) {
            w->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        GraphWindow::TearDown();
    }
};

TEST_F(LiveFixture, StartSetsTheDefaultScales)
{
    Start(2);
    EXPECT_TRUE(w->IsLive());
    EXPECT_EQ(w->VKTgraph->Id(), "Real-time Graph of LIVE-3");
    EXPECT_TRUE(w->GraphStatusBar->isVisible());
    EXPECT_TRUE(w->PrintMenu->isVisible());  // Print Graph prints the points so far
    // 150 s on the half-minute row: 0 to 6 minutes, 12 divisions.
    EXPECT_EQ(w->XOrigin, 0.0f);
    EXPECT_EQ(w->XEnd, 36000.0f);
    EXPECT_EQ(w->VKTgraph->XAxis().AxisLabel(), "Minutes");
    EXPECT_EQ(w->SeriesState[0].YEnd, 20000.0f);
    EXPECT_EQ(w->SeriesState[1].YEnd, 2000.0f);
    EXPECT_EQ(w->VKTgraph->YAxisL().AxisLabel(), "PSIA");
    EXPECT_EQ(w->VKTgraph->YAxisR().AxisLabel(), "DEGF");
}

// Rows of the left number column (the ink nearest the plot, in the
// axis's colour) split into runs, one per number drawn.
struct NumberRun {
    int top = 0, bottom = 0, ink = 0;
};
std::vector<NumberRun> LeftNumberRuns(const kplot::TVKTgraph& g)
{
    const QImage& img = g.BackingBitmap();
    const std::uint32_t ink = kplot::PixelOf(kplot::clRed);
    auto inked = [&](int x, int y) { return (img.pixel(x, y) | 0xFF000000u) == ink; };
    auto column = [&](int x) {
        for (int y = 0; y < img.height(); ++y)
            if (inked(x, y))
                return true;
        return false;
    };
    int right = g.Xorigin() - 1;
    while (right > 0 && !column(right))
        --right;
    int left = right;
    while (left > 0 && column(left - 1))
        --left;
    std::vector<NumberRun> runs;
    bool open = false;
    for (int y = 0; y < img.height(); ++y) {
        int n = 0;
        for (int x = left; x <= right; ++x)
            n += inked(x, y);
        if (n && !open)
            runs.push_back({y, y, 0});
        if (n) {
            runs.back().bottom = y;
            runs.back().ink += n;
        }
        open = n != 0;
    }
    return runs;
}

// Columns of the band beside a Y axis (left of the plot, or right of it)
// that hold ink of a colour, as runs [first, last].
std::vector<std::pair<int, int>> InkColumns(const kplot::TVKTgraph& g, bool right, kplot::TColor colour)
{
    const QImage& img = g.BackingBitmap();
    const std::uint32_t ink = kplot::PixelOf(colour);
    const int x0 = right ? g.Xend() + 1 : 0, x1 = right ? img.width() - 1 : g.Xorigin() - 1;
    std::vector<std::pair<int, int>> runs;
    for (int x = std::max(0, x0); x <= std::min(img.width() - 1, x1); ++x) {
        bool inked = false;
        for (int y = 0; y < img.height() && !inked; ++y)
            inked = (img.pixel(x, y) | 0xFF000000u) == ink;
        if (!inked)
            continue;
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

// The turned title beside each Y axis (drawn here in a colour of its own)
// keeps more than a word's space from every number of that side, the
// origin's with its channel name ("CH0 114") and the second scale's
// included; a second title stands in the title's own column.
void ExpectTitlesClearOfNumbers(const kplot::TVKTgraph& g, const std::string& what)
{
    constexpr kplot::TColor kTitleInk = 0xC000C0;
    for (bool right : {false, true}) {
        if (right && !g.RightYAxis())
            continue;
        const kplot::TAxis& a = right ? g.YAxisR() : g.YAxisL();
        if (a.AxisLabel().isEmpty())
            continue;
        const auto title = InkColumns(g, right, kTitleInk);
        ASSERT_FALSE(title.empty()) << what << (right ? " right" : " left");
        const int tl = title.front().first, tr = title.back().second;
        for (kplot::TColor c : {a.Font().Color, a.Font2().Color}) {
            for (const auto& [first, last] : InkColumns(g, right, c)) {
                // The second scale's title, in the title's column, and its
                // raised mark half a line beside it.
                if (first >= tl - (tr - tl + 1) && last <= tr + 2)
                    continue;
                const int clear = std::max(first - tr, tl - last) - 1;
                EXPECT_GE(clear, 4) << what << (right ? " right" : " left") << ": title at columns " << tl << "-"
                                    << tr << ", numbers at " << first << "-" << last;
            }
        }
    }
}

void TitleInk(kplot::TVKTgraph& g)
{
    g.YAxisL().SetLabelFontColor(0xC000C0);
    g.YAxisR().SetLabelFontColor(0xC000C0);
    g.Refresh();
}

// The graph of that many channels at that size, its titles inked.
void ExpectTitlesClearOfNumbersAt(kplot::TVKTgraph& g, int channels, QSize size)
{
    TitleInk(g);
    ExpectTitlesClearOfNumbers(g, std::to_string(channels) + " channels in " + std::to_string(size.width()) + "x" +
                                      std::to_string(size.height()));
}

TEST_F(GraphWindow, AxisTitlesKeepClearOfTheNumbers)
{
    for (int channels = 1; channels <= 4; ++channels) {
        auto f = MakeFile(channels, 200);
        for (int i = 0; i < 200; ++i)
            f->Column(0)->Values[i] = 114.8f + 0.05f * i;
        owner.file = f.get();
        for (QSize size : {QSize(1000, 700), QSize(600, 400)}) {
            QPointer<TRealGraphForm> w = new TRealGraphForm(nullptr, &owner);
            w->resize(size);
            w->ViewGraphSensor();
            ExpectTitlesClearOfNumbersAt(*w->VKTgraph, channels, size);
            w->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// On a short live graph no two numbers meet: the lowest ("CH0 0") stands
// alone and every number is whole, as a tall graph shows it.
TEST_F(LiveFixture, NumbersNeverMeetOnAShortGraph)
{
    Start(2);
    w->resize(900, 1400);
    QApplication::processEvents();
    w->VKTgraph->Refresh();
    const std::vector<NumberRun> tall = LeftNumberRuns(*w->VKTgraph);
    ASSERT_GE(tall.size(), 10u);
    auto same = [](const NumberRun& r, const NumberRun& q) {
        return std::abs((r.bottom - r.top) - (q.bottom - q.top)) <= 1 && std::abs(r.ink - q.ink) <= std::max(2, q.ink / 50);
    };
    for (int height : {600, 400, 300, 240}) {
        w->resize(900, height);
        QApplication::processEvents();
        w->VKTgraph->Refresh();
        const std::vector<NumberRun> runs = LeftNumberRuns(*w->VKTgraph);
        ASSERT_FALSE(runs.empty()) << height;
        EXPECT_TRUE(same(runs.back(), tall.back()))
            << height << ": the origin's number meets the next (rows " << runs.back().top << "-" << runs.back().bottom
            << ")";
        for (const NumberRun& r : runs)
            EXPECT_TRUE(std::any_of(tall.begin(), tall.end(), [&](const NumberRun& q) { return same(r, q); }))
                << height << ": numbers meet at rows " << r.top << "-" << r.bottom;
    }
}

TEST_F(LiveFixture, AxisTitlesKeepClearOfTheNumbers)
{
    for (int channels = 1; channels <= 4; ++channels) {
        Start(channels);
        for (int i = 0; i < 20; ++i)
            w->AppendPoint(Point(i * 10, {114.8f + 0.3f * i, 75.0f + i, 12.5f, 3000.0f + i}));
        for (QSize size : {QSize(900, 600), QSize(600, 400), QSize(500, 260)}) {
            w->resize(size);
            QApplication::processEvents();
            ExpectTitlesClearOfNumbersAt(*w->VKTgraph, channels, size);
        }
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(LiveFixture, RescalesAsPointsArrive)
{
    Start(2);
    struct Step {
        double seconds;
        float p, t;
    } steps[] = {
        {1, 1500, 75},  {2, 1510, 76},   {3, 1505, 75.5f}, {4, 1506, 75.6f}, {5, 2500, 76},
        {6, 2400, 10},  {7, 2450, 50},   {8, 2451, 51},    {400, 2450, 50},  {401, 2449, 50},
        {20000, 2300, 60},
    };
    int rescales = 0;
    for (const auto& s : steps) {
        // A pass is due while the list is short, when a value leaves its
        // axis and when the time passes the end of the time axis.
        const bool due = w->PointList->size() < 2 || s.p < w->SeriesState[0].YStart ||
                         s.p > w->SeriesState[0].YEnd || s.t < w->SeriesState[1].YStart ||
                         s.t > w->SeriesState[1].YEnd || s.seconds * 100 > w->XEnd;
        const int passes = w->DrawingPasses;
        w->AppendPoint(Point(s.seconds, {s.p, s.t}));
        EXPECT_EQ(w->DrawingPasses > passes, due) << s.seconds;
        rescales += due;
        EXPECT_FALSE(w->NeedsRescale);
        for (int k = 0; k < 2; ++k) {
            EXPECT_LE(w->SeriesState[k].YStart, w->SeriesState[k].Min) << s.seconds;
            EXPECT_GE(w->SeriesState[k].YEnd, w->SeriesState[k].Max) << s.seconds;
        }
        EXPECT_GE(w->XEnd, s.seconds * 100) << s.seconds;
    }
    EXPECT_GE(rescales, 5);
    EXPECT_LT(rescales, static_cast<int>(std::size(steps)));
    EXPECT_EQ(w->SeriesState[0].Min, 1500.0f);
    EXPECT_EQ(w->SeriesState[0].Max, 2500.0f);
    EXPECT_EQ(w->PanelText(0), "Delta Time:   05:33:20");
    EXPECT_EQ(w->PanelText(1), "OT0: 2300.00");
    EXPECT_EQ(w->PanelText(2), "OT1: 60.00");
    EXPECT_EQ(w->VKTgraph->XAxis().AxisLabel(), "Hours");
}

TEST_F(LiveFixture, AbsentValuesAreSkippedAndZeroReadingsDrawn)
{
    Start(2);
    for (double s : {1.0, 2.0, 3.0})
        w->AppendPoint(Point(s, {100, 50}));
    const long long drawn = w->PointsPlotted;
    // Series 1 has no value in this point; series 0 reads a real zero.
    w->AppendPoint(Point(4, {0.0f, RealGraphList::NoValue()}));
    EXPECT_EQ(w->SeriesState[0].Min, 0.0f);
    EXPECT_EQ(w->SeriesState[0].LastValue, 0.0f);
    EXPECT_EQ(w->SeriesState[1].LastTime, 300.0f);  // still the point at 3 s
    EXPECT_EQ(w->PanelText(2), "OT1: 50.00");
    EXPECT_GE(w->PointsPlotted - drawn, 1);
    // The next value of series 1 joins the last one drawn.
    w->AppendPoint(Point(5, {10, 55}));
    EXPECT_EQ(w->SeriesState[1].LastTime, 500.0f);
}

// The first reading is drawn as it comes, on every scale (the two Y axes
// and their second scales): a point in the series' colour where it lies,
// clear of the axis, before any second reading gives it a line; also a
// reading just above a whole step, whose scale would start right under it.
TEST_F(LiveFixture, TheFirstReadingIsDrawnAsAPoint)
{
    const float readings[][4] = {{5000, 150, 500, 50}, {4500.01f, 75.02f, 20.01f, 3.02f}};
    for (const float* values : readings) {
        for (int s = 0; s < 4; ++s) {
            Start(4);
            liveHost.active = true;  // the last window's close marked it inactive
            std::vector<float> point(4, RealGraphList::NoValue());
            point[size_t(s)] = values[s];
            w->AppendPoint(Point(30, point));
            const kplot::TVKTgraph& g = *w->VKTgraph;
            const QImage& img = g.BackingBitmap();
            const std::uint32_t ink = kplot::PixelOf(realgraf_detail::kSeriesColour[s]);
            int n = 0;
            long long sx = 0, sy = 0;
            for (int y = g.Yend() + 1; y < g.Yorigin(); ++y)
                for (int x = g.Xorigin() + 1; x < g.Xend(); ++x)
                    if ((img.pixel(x, y) | 0xFF000000u) == ink) {
                        ++n;
                        sx += x;
                        sy += y;
                    }
            ASSERT_GT(n, 4) << "series " << s;
            // Where the reading lies: 30 s along the time axis, and its value on
            // the scale of its series.
            const kplot::TAxis& a = s == 0 || s == 3 ? g.YAxisL() : g.YAxisR();
            const bool second = s >= 2;
            const double origin = second ? a.OriginValue2() : a.OriginValue();
            const double step = second ? a.ScalePerDivision2() : a.ScalePerDivision();
            const double y = g.Yorigin() - (values[s] - origin) / step * a.DivisionWidth();
            EXPECT_NEAR(double(sx) / n, g.RealX2Canvas(3000.0), 2.0) << "series " << s;
            EXPECT_NEAR(double(sy) / n, y, 2.0) << "series " << s;
            EXPECT_LT(y, g.Yorigin() - 4) << "series " << s << " at " << values[s] << ": clear of the axis";
            w->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// Every tick of both Y axes carries its number at the graph's low end
// too: the origin's number, with its channel's name ("CH1 0.0"), stands
// centred on its tick where the time axis's numbers leave it room, so that
// the number above it keeps its place in a lower window too (the test
// screen is too small for such a window: its divisions are set as the
// window would set them).
TEST_F(LiveFixture, EveryTickHasItsNumberAtTheLowEnd)
{
    for (int divs : {0, 45}) {  // as it opens here; as a window 600 pixels high divides its axes
        Start(2);
        QApplication::processEvents();  // the window's own sizing first
        if (divs) {
            w->VKTgraph->YAxisL().SetDivWidth(divs);
            w->VKTgraph->YAxisR().SetDivWidth(divs);
        }
        std::vector<std::pair<int, QString>> left, rightSide;
        w->VKTgraph->BitmapCanvas().OnText = [&](int x, int y, const QString& t, const kplot::TGraphCanvas& c) {
            if (c.TextAngle != 900 || t.endsWith(" *10") || c.TextAlign != kplot::TTextAlign::BaselineCentre)
                return;
            if (t.startsWith("CH0 ")) {  // a frame begins its Y numbers: only the last frame counts
                left.clear();
                rightSide.clear();
            }
            if (x < w->VKTgraph->Xorigin())
                left.push_back({y, t});
            else if (x > w->VKTgraph->Xend())
                rightSide.push_back({y, t});
        };
        w->VKTgraph->Refresh();
        const int n = w->VKTgraph->YAxisL().NumberOfDivisions();
        for (const auto* side : {&left, &rightSide}) {
            QStringList texts;
            for (const auto& [y, t] : *side)
                texts << t;
            EXPECT_EQ(side->size(), size_t(n + 1)) << texts.join(", ").toStdString();
        }
        ASSERT_FALSE(rightSide.empty());
        EXPECT_EQ(rightSide.front().second, "CH1 0.0");
        EXPECT_EQ(rightSide.front().first, w->VKTgraph->Yorigin()) << "centred on its tick";
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The numbers a frame writes beside the two Y axes (their titles left
// out), with the box each covers.
struct AxisNumber {
    bool right;
    QString text;
    QRect box;
};
// Records such numbers on a canvas of the graph, whose plot runs across
// from left to right.
std::function<void(int, int, const QString&, const kplot::TGraphCanvas&)>
RecordYAxisNumbers(std::vector<AxisNumber>& numbers, std::function<int()> left, std::function<int()> right)
{
    return [&numbers, left, right](int x, int y, const QString& t, const kplot::TGraphCanvas& c) {
        if (c.TextAngle != 900 || c.TextAlign != kplot::TTextAlign::BaselineCentre || (x >= left() && x <= right()))
            return;
        QString value = t;
        if (value.startsWith("CH"))
            value = value.section(' ', 1);  // the origin's number, after its channel
        bool ok = false;
        value.toDouble(&ok);
        if (!ok)
            return;
        const int w = c.TextWidth(t), up = c.TextAscent(), down = c.TextHeight(t) - up;
        numbers.push_back({x > right(), t, QRect(x - up, y - w / 2 - w % 2, up + down, w)});
    };
}

std::vector<AxisNumber> YAxisNumbers(kplot::TVKTgraph& g)
{
    QApplication::processEvents();  // the window's own sizing first: one frame is recorded
    std::vector<AxisNumber> numbers;
    g.BitmapCanvas().OnText = RecordYAxisNumbers(numbers, [&g] { return g.Xorigin(); }, [&g] { return g.Xend(); });
    g.Refresh();
    g.BitmapCanvas().OnText = nullptr;
    return numbers;
}

// Every gridline has its number on both Y axes, and no number meets
// another (letter boxes touching at their edges aside).
void ExpectEveryGridlineNumbered(kplot::TVKTgraph& g, const std::string& what,
                                 const std::vector<AxisNumber>& numbers)
{
    for (bool right : {false, true}) {
        QStringList texts;
        for (const AxisNumber& n : numbers)
            if (n.right == right)
                texts << n.text;
        const kplot::TAxis& a = right ? g.YAxisR() : g.YAxisL();
        EXPECT_EQ(texts.size(), (a.NumberOfDivisions() + 1) * (a.Axis2() ? 2 : 1))
            << what << (right ? " right: " : " left: ") << texts.join(", ").toStdString();
    }
    for (std::size_t i = 0; i < numbers.size(); ++i)
        for (std::size_t j = i + 1; j < numbers.size(); ++j) {
            const QRect both = numbers[i].box & numbers[j].box;
            EXPECT_FALSE(both.width() > 1 && both.height() > 1)
                << what << ": \"" << numbers[i].text.toStdString() << "\" meets \"" << numbers[j].text.toStdString()
                << "\"";
        }
}

void ExpectEveryGridlineNumbered(kplot::TVKTgraph& g, const std::string& what)
{
    ExpectEveryGridlineNumbered(g, what, YAxisNumbers(g));
}

// The file graph of a bottom-hole pressure and a temperature, and the live
// graph while it waits and after its first reading, each at the window's
// full size on the screen: a short window (as at a scale factor of 2, run
// by GraphNumbersAtScale.OneAndTwo) keeps every number too.
TEST_F(LiveFixture, EveryGridlineHasItsNumber)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const std::string where = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
    {
        auto f = MakeFile(2, 300);
        for (int i = 0; i < 300; ++i) {
            f->Column(0)->Values[i] = 4600.0 + 800.0 * i / 299;
            f->Column(1)->Values[i] = 150.0 + 30.0 * i / 299;
        }
        owner.file = f.get();
        QPointer<TRealGraphForm> g = new TRealGraphForm(nullptr, &owner);
        g->ViewGraphSensor();
        QApplication::processEvents();
        ExpectEveryGridlineNumbered(*g->VKTgraph, "file graph on " + where);
        // Printed, the page shows them as the screen does.
        QTemporaryDir dir;
        g->Printer()->setOutputFormat(platform::Printer::PdfFormat);
        g->Printer()->setOutputFileName(dir.filePath("graph.pdf"));
        std::vector<AxisNumber> printed;
        kplot::TVKTgraph& graph = *g->VKTgraph;
        graph.PrinterCanvas().OnText =
            RecordYAxisNumbers(printed, [&graph] { return graph.PrinterXorigin(); }, [&graph] { return graph.PrinterXend(); });
        g->GraphPrintButtonClick();
        graph.PrinterCanvas().OnText = nullptr;
        ExpectEveryGridlineNumbered(graph, "printed file graph on " + where, printed);
        g->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        owner.file = nullptr;
    }
    Start(2);
    w->setGeometry(screen);
    w->ShowWaiting(30, t0);
    QApplication::processEvents();
    ExpectEveryGridlineNumbered(*w->VKTgraph, "waiting live graph on " + where);
    w->AppendPoint(Point(30, {2620.0f, 100.0f}));
    QApplication::processEvents();
    ExpectEveryGridlineNumbered(*w->VKTgraph, "live graph after its first reading on " + where);
}

// While the live graph waits, its status bar says so, on more than one
// line in a narrow window: the graph keeps to the room above it, and its
// time axis with its title ("Minutes") stands whole within the graph (run
// on small screens at a scale factor of 2 by GraphNumbersAtScale.OneAndTwo).
TEST_F(LiveFixture, TheTimeTitleStaysClearOfTheWaitingText)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
    {
        Start(2);
        w->setGeometry(screen);
        QApplication::processEvents();
        w->ShowWaiting(30, t0);
        QApplication::processEvents();
        const kplot::TVKTgraph& g = *w->VKTgraph;
        const int statusTop = w->GraphStatusBar->mapTo(w.data(), QPoint(0, 0)).y();
        const int graphTop = g.mapTo(w.data(), QPoint(0, 0)).y();
        EXPECT_LE(graphTop + g.height(), statusTop) << "the graph goes under the status bar";
        int baseline = -1, descent = 0;
        w->VKTgraph->BitmapCanvas().OnText = [&](int, int y, const QString& t, const kplot::TGraphCanvas& c) {
            if (t == "Minutes") {
                baseline = y;
                descent = c.TextHeight(t) - c.TextAscent();
            }
        };
        w->VKTgraph->Refresh();
        w->VKTgraph->BitmapCanvas().OnText = nullptr;
        ASSERT_GE(baseline, 0);
        EXPECT_LE(baseline + descent, g.height()) << "\"Minutes\" is cut at the graph's foot";
        EXPECT_LE(graphTop + baseline + descent, statusTop) << "\"Minutes\" goes under the waiting text";
        ExpectEveryGridlineNumbered(*w->VKTgraph, "waiting live graph");
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The graph as screens of 1920 x 1080 and 1366 x 768 pixels show it at
// scale factors 1 and 2 (fixed when the application starts: the test
// program runs again for each).
TEST(GraphNumbersAtScale, OneAndTwo)
{
    if (qEnvironmentVariableIsSet("KESTROM_GRAPH_SCALE"))
        GTEST_SKIP() << "the child run itself";
    QTemporaryDir dir;
    const struct {
        int width, height;
        const char* factor;
    } runs[] = {{1920, 1080, "1"}, {1920, 1080, "2"}, {1366, 768, "1"}, {1366, 768, "2"}};
    for (const auto& run : runs) {
        const char* factor = run.factor;
        SCOPED_TRACE(std::to_string(run.width) + "x" + std::to_string(run.height) + " at " + factor);
        const QString config = dir.filePath(QString("screen-%1-%2.json").arg(run.width).arg(factor));
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": true, "screens": [{"name":)"
                        R"( "Wide", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96,)"
                        R"( "dpr": 1}]})")
                    .arg(run.width)
                    .arg(run.height)
                    .toUtf8());
        f.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
        env.insert("KESTROM_GRAPH_SCALE", factor);
        env.insert("QT_SCALE_FACTOR", factor);
        env.remove("QT_FONT_DPI");
        env.remove("QT_ENABLE_HIGHDPI_SCALING");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=LiveFixture.EveryGridlineHasItsNumber:LiveFixture.TheTimeTitleStaysClearOfTheWaitingText"});
        ASSERT_TRUE(child.waitForFinished(300000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 2 tests")) << out.toStdString();
    }
}

TEST_F(LiveFixture, RefreshNeedsTheLiveGraphActive)
{
    Start(1);
    w->AppendPoint(Point(1, {100}));
    const int passes = w->DrawingPasses;
    liveHost.active = false;
    w->RealGraphRefresh();
    EXPECT_EQ(w->DrawingPasses, passes);
    liveHost.active = true;
    w->RealGraphRefresh();
    EXPECT_EQ(w->DrawingPasses, passes + 1);
    // A live window ignores the file-graph entries.
    w->ViewGraph();
    EXPECT_EQ(w->DrawingPasses, passes + 1);
}

TEST_F(LiveFixture, SaveAsWritesThePointList)
{
    Start(2);
    w->AppendPoint(Point(1, {1234.5f, 75.25f}));
    w->AppendPoint(Point(2, {1235.0f, RealGraphList::NoValue()}));
    QTemporaryDir dir;
    QString suggested;
    SaveFileNameHook = [&](const QString&, const QString& s) {
        suggested = s;
        return dir.filePath("points.txt");
    };
    w->FileSaveAsItemClick();
    EXPECT_TRUE(suggested.endsWith("/grphlst.txt"));
    QFile file(dir.filePath("points.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" 1234.50 75.25 0.00 0.00")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" 1235.00 0.00 0.00 0.00")) << lines[1].toStdString();

    // A data-file graph has no point list: nothing is asked or written.
    suggested.clear();
    auto f = MakeFile(1, 10);
    owner.file = f.get();
    auto fileGraph = std::make_unique<TRealGraphForm>(nullptr, &owner);
    fileGraph->setAttribute(Qt::WA_DeleteOnClose, false);
    fileGraph->FileSaveAsItemClick();
    EXPECT_TRUE(suggested.isEmpty());
}

TEST_F(LiveFixture, ClosingEndsTheStreamOnce)
{
    Start(1);
    w->AppendPoint(Point(1, {100}));
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(RealGraphForm, nullptr);
    const QStringList expected{"show closing", "packet off", "stop", "active 0", "hide closing", "release", "end"};
    EXPECT_EQ(liveHost.calls, expected);
}

}  // namespace

namespace {

TEST_F(LiveFixture, FedThroughTheMainWindowHost)
{
    TLiveGraphMainHost feed;
    host::SetMainWindow(&feed);
    host::LivePoint p;
    p.time = t0.addSecs(1);
    p.values[0] = 1234.56f;
    p.values[1] = 75.2f;
    host::mainWindow().AddLiveGraphPoint(p);  // no live graph yet: dropped
    EXPECT_EQ(host::mainWindow().LiveGraphPointCount(), 0);

    Start(2);
    for (int i = 1; i <= 5; ++i) {
        p.time = t0.addSecs(i);
        p.values[0] = 1234.56f + i;
        p.values[1] = i == 3 ? host::LivePoint::NoValue : 75.2f;  // the feed's "no value"
        host::mainWindow().AddLiveGraphPoint(p);
        if (host::mainWindow().LiveGraphNeedsRescale() || host::mainWindow().LiveGraphPointCount() < 3)
            host::mainWindow().LiveGraphRefresh();
        EXPECT_FALSE(host::mainWindow().LiveGraphNeedsRescale());
    }
    EXPECT_EQ(host::mainWindow().LiveGraphPointCount(), 5);
    EXPECT_EQ(w->SeriesState[0].Max, 1239.56f);
    EXPECT_EQ(w->SeriesState[1].LastTime, 500.0f);
    host::mainWindow().CloseLiveGraph();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    host::SetMainWindow(nullptr);
}

}  // namespace

namespace {

// A reading of exactly 0 from the feed is drawn like any other.
TEST_F(LiveFixture, ZeroReadingsFromTheFeedAreDrawn)
{
    TLiveGraphMainHost feed;
    host::SetMainWindow(&feed);
    Start(2);
    host::LivePoint p;
    for (int i = 1; i <= 3; ++i) {
        p.time = t0.addSecs(i);
        p.values[0] = 100.0f * i;
        p.values[1] = 20.0f;
        host::mainWindow().AddLiveGraphPoint(p);
    }
    const long long drawn = w->PointsPlotted;
    p.time = t0.addSecs(4);
    p.values[0] = 0.0f;
    p.values[1] = 0.0f;
    host::mainWindow().AddLiveGraphPoint(p);
    EXPECT_EQ(w->PointsPlotted - drawn, 2);
    EXPECT_EQ(w->SeriesState[0].LastValue, 0.0f);
    EXPECT_EQ(w->SeriesState[1].LastTime, 400.0f);
    EXPECT_EQ(w->SeriesState[1].Min, 0.0f);
    EXPECT_EQ(w->PanelText(2), "OT1: 0.00");
    host::SetMainWindow(nullptr);
}

// A stop asked for while a drawing pass lets messages through: the caller
// is told to wait, and is called back only after the stream was ended and
// the lease given back.
TEST_F(LiveFixture, StopWaitsForTheDrawingPassAndCallsBackAfterTheRelease)
{
    EXPECT_TRUE(StopLiveGraph());  // no live graph: nothing to wait for
    Start(1);
    for (int i = 0; i < 4000; ++i)  // more than one message pump's worth
        w->PointList->push_back(Point(i, {float(i % 500)}));
    bool asked = false, stoppedAtOnce = true;
    QStringList callsAtCallback;
    int callbacks = 0;
    QTimer::singleShot(0, [&] {
        asked = true;
        stoppedAtOnce = StopLiveGraph([&] {
            ++callbacks;
            callsAtCallback = liveHost.calls;
        });
        EXPECT_FALSE(liveHost.calls.contains("stop"));
    });
    w->RealGraphRefresh();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(stoppedAtOnce);
    EXPECT_TRUE(liveHost.calls.contains("release"));
    EXPECT_EQ(callbacks, 0);  // posted, not run under the close
    QCoreApplication::processEvents();
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(callsAtCallback.contains("stop"));
    EXPECT_TRUE(callsAtCallback.contains("release"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(StopLiveGraph());
}

}  // namespace
