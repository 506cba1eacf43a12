// The data window's menus: the enabling rules as a table, applied when the
// menus open, and the graph and flow actions they start.
#include "app/Child.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "recording/ui/Flowcalc.h"
#include "test_childdocs.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace childdocs;

namespace {

TEST(ChildMenus, EnablingRules)
{
    // document, undo, printers, advanced, d/p cell, turbine, flow, production ->
    // print, undo, flow graph, flow column, cum. prod., popup flow column
    struct Case {
        const char* what;
        ChildMenuState s;
        ChildMenuRules r;
    } cases[] = {
        {"plain pressure file", {true, false, false, false, false, false, false, false},
         {false, false, false, false, false, false, false}},
        {"printers and an undo copy", {true, true, true, false, false, false, false, false},
         {true, true, false, false, false, false, false}},
        {"only a turbine column", {true, false, false, false, false, true, false, false},
         {false, false, true, true, true, false, false}},
        {"turbine with production", {true, false, false, false, false, true, false, true},
         {false, false, true, true, false, false, false}},
        {"d/p cell without flow", {true, false, false, false, true, false, false, false},
         {false, false, false, true, false, true, false}},
        {"d/p cell with flow", {true, false, false, false, true, false, true, false},
         {false, false, true, false, true, false, false}},
        {"d/p cell, flow and production", {true, false, false, false, true, false, true, true},
         {false, false, true, false, false, false, false}},
        {"d/p cell and turbine", {true, false, false, false, true, true, false, false},
         {false, false, true, true, true, true, false}},
        {"advanced: the Flow menu's item always", {true, false, false, true, false, false, false, false},
         {false, false, false, true, false, false, true}},
        {"advanced with flow: popup item off", {true, false, false, true, true, false, true, false},
         {false, false, true, true, true, false, true}},
    };
    for (const Case& c : cases) {
        const ChildMenuRules r = ComputeChildMenuRules(c.s);
        // Printing works without a printer (to a PDF file); Print Setup
        // needs one.
        EXPECT_TRUE(r.print) << c.what;
        EXPECT_EQ(r.printSetup, c.s.printers) << c.what;
        EXPECT_EQ(r.undo, c.r.undo) << c.what;
        EXPECT_EQ(r.viewFlowGraph, c.r.viewFlowGraph) << c.what;
        EXPECT_EQ(r.flowColumn, c.r.flowColumn) << c.what;
        EXPECT_EQ(r.cumProd, c.r.cumProd) << c.what;
        EXPECT_EQ(r.popupFlowColumn, c.r.popupFlowColumn) << c.what;
        EXPECT_EQ(r.advancedItems, c.r.advancedItems) << c.what;
    }
}

std::unique_ptr<DFileVKT> WithKinds(std::vector<int> kinds)
{
    std::vector<Col> cols;
    for (int k : kinds)
        cols.push_back({"C", "U", 0, 0, k});
    std::vector<double> v(kinds.size(), 1.0);
    const int32_t d = DMYToDate(1, 1, 2015);
    return Make("M", "1", 0, 100, int(kinds.size()), cols, {{1, 0, d, 0, v}, {2, 100, d, 1, v}});
}

TEST(ChildMenus, AppliedWhenTheMenusOpen)
{
    ScriptedPrompts prompts;
    SetPrintersAvailableOverride(0);
    TVKTChild w;
    // A document with only a turbine column besides pressure.
    w.InstallDocument(WithKinds({KindPressure, KindTurbineFlow}).release(), true);
    emit w.FileMenu->aboutToShow();
    // No printer: printing goes to a PDF file; Print Setup has no meaning.
    EXPECT_TRUE(w.ChildPrintItem->isEnabled());
    EXPECT_FALSE(w.FilePrintSetupItem->isEnabled());
    emit w.EditMenu->aboutToShow();
    EXPECT_FALSE(w.ChildUndoItem->isEnabled());
    emit w.ViewMenu->aboutToShow();
    EXPECT_TRUE(w.ViewGraphFlowItem->isEnabled());
    emit w.FlowMenu->aboutToShow();
    EXPECT_TRUE(w.ChildFlowItem->isEnabled());
    EXPECT_TRUE(w.ChildCumulativeItem->isEnabled());
    // Enabled but it does nothing without a d/p cell column.
    w.ChildFlowItem->trigger();
    EXPECT_EQ(FlowFormCalc, nullptr);
    emit w.ChildPopupMenu->aboutToShow();
    EXPECT_FALSE(w.PopupFlowItem->isEnabled());
    EXPECT_TRUE(w.PopupCumulativeItem->isEnabled());
    EXPECT_TRUE(w.PopupGraphFlowItem->isVisible());
    EXPECT_TRUE(w.PopupPrintItem->isEnabled());
    EXPECT_FALSE(w.ChildToggleIntervalItem->isVisible());
    EXPECT_FALSE(w.ChildAbsoluteItem->isVisible());
    EXPECT_FALSE(w.FileExportCSVItem->isEnabled());
    EXPECT_FALSE(w.FileOpenItem->isVisible());

    // A production column switches both Cum. Prod. items off; an edit
    // leaves an undo copy; printers switch the print items on.
    SetPrintersAvailableOverride(1);
    w.ReplaceData(WithKinds({KindPressure, KindTurbineFlow, KindProduction}).release());
    emit w.FlowMenu->aboutToShow();
    EXPECT_FALSE(w.ChildCumulativeItem->isEnabled());
    emit w.ChildPopupMenu->aboutToShow();
    EXPECT_FALSE(w.PopupCumulativeItem->isEnabled());
    EXPECT_TRUE(w.PopupUndoItem->isEnabled());
    EXPECT_TRUE(w.PopupPrintItem->isEnabled());
    emit w.EditMenu->aboutToShow();
    EXPECT_TRUE(w.ChildUndoItem->isEnabled());
    emit w.FileMenu->aboutToShow();
    EXPECT_TRUE(w.ChildPrintItem->isEnabled());
    EXPECT_TRUE(w.FilePrintSetupItem->isEnabled());

    // Advanced mode: the Flow menu's item always, the popup's only with a
    // d/p cell and no flow column; the display items show.
    settings::Current().AdvancedMode = true;
    w.ReplaceData(WithKinds({KindPressure, KindDPCell, KindFlow}).release());
    emit w.FlowMenu->aboutToShow();
    EXPECT_TRUE(w.ChildFlowItem->isEnabled());
    emit w.ChildPopupMenu->aboutToShow();
    EXPECT_FALSE(w.PopupFlowItem->isEnabled());
    EXPECT_TRUE(w.ChildToggleIntervalItem->isVisible());
    EXPECT_TRUE(w.ChildHexItem->isVisible());
    settings::Current().AdvancedMode = false;
    SetPrintersAvailableOverride(-1);
}

TEST(ChildMenus, GraphItems)
{
    ScriptedPrompts prompts;
    TVKTChild w;
    w.InstallDocument(WithKinds({KindPressure, KindFlow}).release(), true);
    std::vector<int> modes;
    w.graphHook = [&](int mode) { modes.push_back(mode); };
    w.ViewGraphSensorItem->trigger();
    w.ViewGraphFlowItem->trigger();
    w.PopupGraphSensorItem->trigger();
    w.ViewGraphClick();
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 1, 0}));

    // With the live graph running every graph item is refused.
    TVKTModule module(nullptr);
    TVKTModule* saved = VKTModule;
    VKTModule = &module;
    module.SetRealTimeGraphActive(true);
    modes.clear();
    w.ViewGraphSensorItem->trigger();
    w.PopupGraphFlowItem->trigger();
    EXPECT_TRUE(modes.empty());
    EXPECT_EQ(prompts.messages.count(": Can't view data graph while Real-time Graph is active."), 2);
    module.SetRealTimeGraphActive(false);
    w.ViewGraphFlowItem->trigger();
    EXPECT_EQ(modes, std::vector<int>{2});
    VKTModule = saved;
}

// A menu item's hint goes to the main window's status bar (its first
// panel, where the main window's own menu hints go) while the item is
// highlighted, as a person moves through the data window's menus.
TEST(ChildMenus, HintsGoToTheMainWindowsStatusBar)
{
    struct PanelSpy : host::MainWindow {
        QString panel0;
        void SetStatusPanelText(int panel, const QString& text) override
        {
            if (panel == 0)
                panel0 = text;
        }
    } spy;
    host::SetMainWindow(&spy);
    ScriptedPrompts prompts;
    TVKTChild w;
    w.InstallDocument(WithKinds({KindPressure}).release(), true);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const struct {
        QMenu* menu;
        QAction* item;
        const char* hint;
    } cases[] = {
        {w.FileMenu, w.FileExportTextItem, "Make ASCII file of report with .TXT extension"},
        {w.FileMenu, w.ChildPrintItem, "Print designated records to the selected system printer"},
        {w.EditMenu, w.EditItems[1], "Set a range of records to force an upward trend"},
        {w.EditMenu, w.EditItems[5], "Condense database to eliminate 'redundant' readings"},
        {w.ViewMenu, w.ViewGraphSensorItem, "Graph the current database to a window"},
        {w.FlowMenu, w.FlowManualItem, "Perform manual flow calculations on inputted data"},
    };
    for (const auto& c : cases) {
        QMenuBar* bar = w.menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(c.menu->menuAction()).center());
        QCoreApplication::processEvents();
        ASSERT_TRUE(c.menu->isVisible()) << c.hint;
        spy.panel0.clear();
        c.menu->setActiveAction(c.item);
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.panel0.toStdString(), c.hint);
        c.menu->close();
        QCoreApplication::processEvents();
    }
    host::SetMainWindow(nullptr);
}

}  // namespace
