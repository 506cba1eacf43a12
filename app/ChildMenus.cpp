// The data window's menus: the enabling rules, the items enabled as each
// menu opens, and the building of the menu bar and the popup.
#include "app/ChildParts.h"

#include "platform/ui/StandardKeys.h"
#include "app/ReadingsModel.h"
#include "recording/DFileVKT.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <functional>

// Decides from eight plain flags which menu items are enabled or shown, and builds the menu bar
// and the popup that use those decisions. When the File, Edit, View or Flow menu or the popup is
// about to open, its handler gathers the flags afresh with MenuState, passes them to
// ComputeChildMenuRules and applies the results it needs, so nothing has to be told when the
// document changes. BuildMenus must run first, because the handlers use the item pointers it fills
// in. The Advanced menu itself is set while building, not as it opens.
ChildMenuRules ComputeChildMenuRules(const ChildMenuState& s)
{
    ChildMenuRules r;
    // Without a printer the record list is printed to a PDF file.
    r.print = s.document;
    r.printSetup = s.printers;
    r.undo = s.undo;
    // One of the three columns is enough for a flow graph. A document with only the DP cell column
    // does not qualify until a flow column has been added.
    r.viewFlowGraph = s.flow || s.turbine || s.production;
    // Advanced mode allows this in any case. Otherwise a DP cell column counts only while there is
    // no flow column, and a turbine column only while there is no DP cell column. With DP cell and
    // flow both present the item is off, while with a turbine column alone it is on, even if a
    // flow column exists.
    r.flowColumn = s.advanced || (s.dpCell && !s.flow) || (s.turbine && !s.dpCell);
    // There must be a rate to add up, and the item goes off once a production column is present.
    r.cumProd = (s.flow || s.turbine) && !s.production;
    // Narrower than flowColumn: neither advanced mode nor a turbine column opens it. A document
    // with just a turbine column therefore has the item enabled in the Flow menu but disabled in
    // the popup.
    r.popupFlowColumn = s.dpCell && !s.flow;
    r.advancedItems = s.advanced;
    return r;
}

ChildMenuState TVKTChild::MenuState(bool askPrinters) const
{
    ChildMenuState s;
    s.document = DataFile != nullptr;
    s.undo = UndoFile != nullptr;
    // The short circuit keeps PrintersAvailable from being called unless the caller asks. Without
    // the request the flag is false whatever printers exist, so printSetup must not be read from
    // such a state.
    s.printers = askPrinters && PrintersAvailable();
    s.advanced = viewsettings::Advanced();
    // FindColumn answers with a column index, and -1 means that the document has no column of that
    // kind. Index 0 is a valid hit, hence the comparison with -1.
    s.dpCell = FindColumn(KindDPCell) != -1;
    s.turbine = FindColumn(KindTurbineFlow) != -1;
    s.flow = FindColumn(KindFlow) != -1;
    s.production = FindColumn(KindProduction) != -1;
    return s;
}

void TVKTChild::FileMenuClick()
{
    // Asks for the printers because printSetup depends on them. The other handlers use no rule
    // that does, so they leave the question out.
    const ChildMenuRules r = ComputeChildMenuRules(MenuState(true));
    ChildPrintItem->setEnabled(r.print);
    FilePrintSetupItem->setEnabled(r.printSetup);
}

void TVKTChild::EditMenuClick() { ChildUndoItem->setEnabled(ComputeChildMenuRules(MenuState()).undo); }

void TVKTChild::ViewMenuClick() { ViewGraphFlowItem->setEnabled(ComputeChildMenuRules(MenuState()).viewFlowGraph); }

void TVKTChild::FlowMenuClick()
{
    const ChildMenuRules r = ComputeChildMenuRules(MenuState());
    ChildFlowItem->setEnabled(r.flowColumn);
    ChildCumulativeItem->setEnabled(r.cumProd);
}

void TVKTChild::ChildPopupMenuPopup()
{
    const ChildMenuRules r = ComputeChildMenuRules(MenuState());
    PopupFlowItem->setEnabled(r.popupFlowColumn);
    PopupCumulativeItem->setEnabled(r.cumProd);
    // Hidden when it does not apply, whereas the matching item of the View menu stays visible and
    // is only disabled.
    PopupGraphFlowItem->setVisible(r.viewFlowGraph);
    PopupUndoItem->setEnabled(r.undo);
    PopupPrintItem->setEnabled(r.print);
    ChildToggleIntervalItem->setVisible(r.advancedItems);
    // The separator follows the advanced items, otherwise the popup would end in a bare line when
    // they are hidden.
    PopupSeparator->setVisible(r.advancedItems);
    ChildAbsoluteItem->setVisible(r.advancedItems);
    ChildRelativeItem->setVisible(r.advancedItems);
    ChildHexItem->setVisible(r.advancedItems);
}

void TVKTChild::BuildMenus()
{
    // Adds an item that calls fn with the item itself as the sender, so one handler can serve
    // several items and tell them apart. The menu owns the action.
    auto add = [this](QMenu* m, const QString& text, std::function<void(QObject*)> fn, const QString& hint = {}) {
        QAction* a = m->addAction(text);
        if (!hint.isEmpty())
            a->setStatusTip(hint);
        // The action and fn are captured by value because the connection outlives this call.
        // Naming the window as the context ends the connection when the window is destroyed.
        connect(a, &QAction::triggered, this, [a, fn] { fn(a); });
        return a;
    };
    QMenuBar* bar = menuBar();
    FileMenu = bar->addMenu("&File");
    FileOpenItem = add(FileMenu, "&Open", [this](QObject* s) { FileOpen(s); });
    FileOpenItem->setVisible(false);
    FileOpenItem->setEnabled(false);
    FileSaveItem = add(FileMenu, "&Save File", [this](QObject* s) { SaveFile(s); });
    FileSaveAsItem = add(FileMenu, "Save File &As...", [this](QObject* s) { SaveAs(s); });
    FileExportTextItem = add(FileMenu, "Make Te&xt File", [this](QObject* s) { ExportFile(s, FileTypeTXT); },
                             "Make ASCII file of report with .TXT extension");
    FileExportASCIIItem = add(FileMenu, "Make &Delta Time File", [this](QObject* s) { ExportFile(s, FileTypeASC); },
                              "Make Delta Time file with .ASC extension");
    FileExportCSVItem = FileMenu->addAction("Make CS&V File");
    FileExportCSVItem->setEnabled(false);
    ChildPrintItem = add(FileMenu, "&Print", [this](QObject* s) { ChildPrintItemClick(s); },
                         "Print designated records to the selected system printer");
    FilePrintSetupItem = add(FileMenu, "Print Set&up", [this](QObject* s) { FilePrintSetupItemClick(s); });
    FilePageSetupItem = FileMenu->addAction("Pa&ge Setup");
    FilePageSetupItem->setVisible(false);
    FilePageSetupItem->setEnabled(false);
    ChildCloseItem = add(FileMenu, "&Close", [this](QObject* s) { ChildCloseItemClick(s); });
    // Open is not the data window's (the main window opens files).
    widgets::GiveStandardKey(this, FileSaveItem, QKeySequence::Save);
    // The enabled state is refreshed only when the File menu opens, so a key press can meet an
    // older state. ChildPrintItemClick therefore tests for a document itself.
    widgets::GiveStandardKey(this, ChildPrintItem, QKeySequence::Print);
    widgets::GiveStandardKey(this, ChildCloseItem, QKeySequence::Close);
    widgets::GiveHelpKey(this);
    connect(FileMenu, &QMenu::aboutToShow, this, [this] { FileMenuClick(); });

    // The position in this table is the number of the edit function. The popup captions and the
    // hints use the same order, so an entry moved in one table must be moved in all three. The
    // access letters differ for "Must Go Up" because U already belongs to Undo in this menu.
    static const char* editCaptions[7] = {"&Delete Records", "Must Go U&p", "Must Go Dow&n", "Filter &Less Than",
                                          "Filter &Greater Than", "&Condense Records", "&Mow the Lawn"};
    static const char* popupCaptions[7] = {"&Delete Records", "Must Go &Up", "Must Go Dow&n", "Filter &Less Than",
                                           "Filter &Greater Than", "&Condense Records", "&Mow the Lawn"};
    // An empty hint makes add leave the status tip unset.
    static const char* editHints[7] = {"",
                                       "Set a range of records to force an upward trend",
                                       "Set a range of records to force a downward trend",
                                       "Delete records less than a designated value",
                                       "Delete records greater than a designated value",
                                       "Condense database to eliminate 'redundant' readings",
                                       ""};
    EditMenu = bar->addMenu("&Edit");
    ChildUndoItem = add(EditMenu, "&Undo", [this](QObject* s) { ChildUndoItemClick(s); },
                        "Undo the last database edit function");
    for (int i = 0; i < 7; ++i) {
        EditItems[i] = add(EditMenu, editCaptions[i], [this](QObject* s) { ChildEditClick(s); }, editHints[i]);
        // The index travels with the action. The popup item in the same position gets the same
        // number, and both lead to ChildEditClick.
        EditItems[i]->setData(i);
    }
    ChildGotoItem = add(EditMenu, "&Jump to record", [this](QObject* s) { ChildGotoItemClick(s); });
    EditJumpMaxItem = add(EditMenu, "Jump to Ma&ximum", [this](QObject* s) { EditJumpMaxItemClick(s); });
    connect(EditMenu, &QMenu::aboutToShow, this, [this] { EditMenuClick(); });

    ViewMenu = bar->addMenu("&View");
    ViewGraphSensorItem = add(ViewMenu, "View &Graph (Sensors)", [this](QObject* s) { ViewGraphSensorItemClick(s); },
                              "Graph the current database to a window");
    ViewGraphFlowItem = add(ViewMenu, "View Graph (&Flow)", [this](QObject* s) { ViewGraphFlowItemClick(s); });
    connect(ViewMenu, &QMenu::aboutToShow, this, [this] { ViewMenuClick(); });

    FlowMenu = bar->addMenu("F&low");
    FlowManualItem = add(FlowMenu, "&Manual Calculation", [this](QObject* s) { FlowManualItemClick(s); },
                         "Perform manual flow calculations on inputted data");
    ChildFlowItem = add(FlowMenu, "&Calculate Flow Column", [this](QObject* s) { ChildFlowItemClick(s); },
                        "Perform manual flow calculations on a column");
    ChildCumulativeItem = add(FlowMenu, "Calculate C&um. Prod.", [this](QObject* s) { ChildCumulativeItemClick(s); });
    connect(FlowMenu, &QMenu::aboutToShow, this, [this] { FlowMenuClick(); });

    AdvancedMenu = bar->addMenu("&Advanced");
    AdvancedHexDataItem = add(AdvancedMenu, "Make &Hex Data File", [this](QObject* s) { AdvancedHexDataItemClick(s); });
    AdvancedReverseDateItem = add(AdvancedMenu, "Highlight &Reverse Dates",
                                  [this](QObject* s) { AdvancedReverseDateItemClick(s); });
    AdvancedReverseDateItem->setCheckable(true);
    // Advanced mode is read here once for the menu as a whole. The popup's advanced items, by
    // contrast, follow the setting each time the popup opens.
    AdvancedMenu->menuAction()->setVisible(viewsettings::Advanced());
    AdvancedMenu->menuAction()->setEnabled(viewsettings::Advanced());

    // This is an action placed directly on the bar, not a menu, so a click triggers it at once and
    // there is no aboutToShow to connect.
    MakeTextMenu = bar->addAction("&Make Text");
    connect(MakeTextMenu, &QAction::triggered, this, [this] { MakeTextMenuClick(MakeTextMenu); });

    // The window is the parent and so deletes the popup, together with its submenu and actions.
    ChildPopupMenu = new QMenu(this);
    ChildPopupMenu->setObjectName("ChildPopupMenu");
    PopupSaveItem = add(ChildPopupMenu, "&Save File", [this](QObject* s) { SaveFile(s); });
    PopupSaveAsItem = add(ChildPopupMenu, "Save File &As...", [this](QObject* s) { SaveAs(s); });
    PopupGotoItem = add(ChildPopupMenu, "&Jump to record", [this](QObject* s) { ChildGotoItemClick(s); });
    PopupEditMenu = ChildPopupMenu->addMenu("&Edit Records");
    for (int i = 0; i < 7; ++i) {
        PopupEditItems[i] = add(PopupEditMenu, popupCaptions[i], [this](QObject* s) { ChildEditClick(s); });
        PopupEditItems[i]->setData(i);
    }
    PopupPrintItem = add(ChildPopupMenu, "&Print Records", [this](QObject* s) { ChildPrintItemClick(s); });
    PopupGraphSensorItem =
        add(ChildPopupMenu, "&Graph Records (Sensors)", [this](QObject* s) { ViewGraphSensorItemClick(s); });
    PopupGraphFlowItem = add(ChildPopupMenu, "Graph Records (F&low)", [this](QObject* s) { ViewGraphFlowItemClick(s); });
    PopupFlowItem = add(ChildPopupMenu, "Calculate &Flow Column", [this](QObject* s) { ChildFlowItemClick(s); });
    PopupCumulativeItem =
        add(ChildPopupMenu, "Calculate C&um. Prod.", [this](QObject* s) { ChildCumulativeItemClick(s); });
    PopupUndoItem = add(ChildPopupMenu, "&Undo", [this](QObject* s) { ChildUndoItemClick(s); });
    ChildToggleIntervalItem =
        add(ChildPopupMenu, "&Toggle Reading/Interval", [this](QObject* s) { ChildToggleIntervalItemClick(s); });
    PopupCloseItem = add(ChildPopupMenu, "&Close", [this](QObject* s) { ChildCloseItemClick(s); });
    PopupSeparator = ChildPopupMenu->addSeparator();
    ChildAbsoluteItem = ChildPopupMenu->addAction("Absolute Reading");
    ChildRelativeItem = ChildPopupMenu->addAction("Relative Reading");
    ChildHexItem = ChildPopupMenu->addAction("QUELD Hex Format");
    for (QAction* a : {ChildAbsoluteItem, ChildRelativeItem, ChildHexItem}) {
        // The check mark is inverted by the handler itself.
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, a](bool) {
            // Qt has already flipped a checkable action when triggered arrives. If Absolute
            // Reading is checked and gets clicked, it arrives unchecked, and this line checks it
            // again so that the handler starts from the state before the click. setChecked emits
            // toggled but not triggered, so the handler is not entered twice.
            a->setChecked(!a->isChecked());  // undo Qt's own toggle
            ChildAbsoluteItemClick(a);
        });
    }
    // Marks the starting mode without running the click handler, since setChecked does not emit
    // triggered.
    ChildAbsoluteItem->setChecked(true);
    connect(ChildPopupMenu, &QMenu::aboutToShow, this, [this] { ChildPopupMenuPopup(); });
    // Gives the popup items their proper state before the first opening. It has to come last
    // because it touches items created throughout the popup section.
    ChildPopupMenuPopup();
}
