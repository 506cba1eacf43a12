// The main window's menus: enabling items as the state changes, the Advanced
// menu, the recent files.

#include "app/Wkstmain.h"
#include "app/WkstmainParts.h"

#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/Frmtools.h"
#include "app/Iniedit.h"
#include "app/Utility.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Datamod.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/PortAccess.h"  // the device watcher, the port log switches
#include "devicelink/PortChoice.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "platform/IniFile.h"  // the window's own section
#include "platform/Ticks.h"
#include "recording/DFileVKT.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDate>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

namespace {
// Switches menu items and buttons according to the loaded recording, the openers the program
// installed, the settings and the stop-controls flag, and keeps the list of recent files.
// UpdateMenus works the items out afresh from that state at every call, so it can be run again
// after a change. The recent files are held newest first in RecentFiles; the File menu's entries
// are rebuilt from that list, and the settings file mirrors it as File1 to File6. The limit below
// governs reading, trimming and saving alike, so the three stay in step.
constexpr int kMaxRecentFiles = 6;
}  // namespace

void TMainForm::UpdatePrintItem(bool ask)
{
    (void)ask;
    // As the data window's own Print: a document goes to the printer, or
    // without one to a PDF file, so the print system is not asked here.
    FilePrintItem->setEnabled(VKTChild && VKTChild->DataFile);
}

void TMainForm::UpdateMenus()
{
    const bool loaded = VKTChild && VKTChild->DataFile;
    for (QAction* a : {FileSaveAsItem, FileMakeTextItem, FileDeltaItem, FilePageSetupItem})
        a->setEnabled(loaded);
    EditMenu->setEnabled(loaded);
    EditMenu->menuAction()->setEnabled(loaded);
    ViewMenu->setEnabled(loaded);
    ViewMenu->menuAction()->setEnabled(loaded);
    UpdatePrintItem(false);
    // A data window still to be built counts as the empty one it will be.
    if (HaveDataChild()) {
        // VKTChild is tested again because HaveDataChild also holds for a window that is still to
        // be built. Each lookup then answers false, as it would for a window without columns.
        auto has = [](int kind) { return VKTChild && VKTChild->FindColumn(kind) >= 0; };
        // Advanced mode offers the flow column whatever the columns are. Otherwise a KindDPCell
        // column must be there and a KindFlow column must not: a recording with only KindDPCell
        // enables the item, and adding KindFlow disables it again.
        FlowColumnItem->setEnabled(settings::Current().AdvancedMode || (has(KindDPCell) && !has(KindFlow)));
        // Either kind of flow column will do as the source, but a KindProduction column already
        // present turns the item off.
        FlowCumulativeItem->setEnabled((has(KindFlow) || has(KindTurbineFlow)) && !has(KindProduction));
        ViewGraphFlowItem->setVisible(has(KindFlow) || has(KindTurbineFlow) || has(KindProduction));
    } else {
        FlowColumnItem->setEnabled(false);
        FlowCumulativeItem->setEnabled(false);
        ViewGraphFlowItem->setEnabled(false);
    }
    // Items whose windows come from other parts: enabled once their opener
    // is there.
    ToolsProgramItem->setEnabled(bool(Openers.ProgramQUELD));
    ToolsReadingsItem->setEnabled(bool(Openers.RealTimeReadings));
    ToolsGraphicsItem->setEnabled(bool(Openers.RealTimeGraphics));
    OptionsTerminalItem->setEnabled(bool(Openers.TerminalMode));
    AdvancedFlashItem->setEnabled(bool(Openers.Flash));
    AdvancedVN2DumpItem->setEnabled(bool(Openers.VN2Dump));
    AdvancedUDDumpItem->setEnabled(bool(Openers.UDDump));
    AdvancedXFUploadItem->setEnabled(bool(Openers.XFUpload));
    AdvancedCommandLogItem->setEnabled(bool(Openers.CommandLog));
    DiagRTCItem->setEnabled(bool(Openers.RTC));
    DiagADItem->setEnabled(bool(Openers.AD));
    DiagCommandsItem->setEnabled(bool(Openers.Commands));
    AdvancedRecoveryItem->setEnabled(bool(Openers.DataFileRecovery));
    AdvancedCoefficientsItem->setEnabled(bool(Openers.TransducerCoefficients));
    // The item stays disabled: its window's Store writes the gauge's FT/FV
    // registers.
    AdvancedFATestItem->setEnabled(false);
    AdvancedPowerSupplyItem->setEnabled(settings::Current().DeveloperMode && bool(Openers.PowerSupply));
    AdvancedLairdItem->setEnabled(bool(Openers.LairdTransceiver));
    AdvancedDaylightItem->setEnabled(bool(Openers.DaylightSavings));
    AdvancedDLDOnlyItem->setChecked(host::Run().DLDOnly);
    // stopControlsOn holds what EnableStopControls was last told, so a menu refresh repeats that
    // state and does not undo it.
    ToolsStopItem->setEnabled(stopControlsOn);
    // The tools window may not exist, and its buttons are tested one by one as well, so a refresh
    // works without them.
    if (fmTools) {
        if (fmTools->agbStopRecording)
            fmTools->agbStopRecording->setEnabled(stopControlsOn);
        if (fmTools->agbProgramQUELD)
            fmTools->agbProgramQUELD->setEnabled(bool(Openers.ProgramQUELD));
        if (fmTools->ToolsReadingsButton)
            fmTools->ToolsReadingsButton->setEnabled(bool(Openers.RealTimeReadings));
        if (fmTools->ToolsGraphicsButton)
            fmTools->ToolsGraphicsButton->setEnabled(bool(Openers.RealTimeGraphics));
    }
}

void TMainForm::EnableDownloadButton(bool on)
{
    ButtonDownload->setEnabled(on);
    ToolsDownloadItem->setEnabled(on);
}

void TMainForm::CloseMainWindow()
{
    // The batch run ends once the command line has done all its switches.
    if (cmdline::Running())
        return;
    // The close is posted to the event loop, so the caller's own work returns before the window
    // starts to close.
    QTimer::singleShot(0, this, &QWidget::close);
}

void TMainForm::EnableAdvancedMenuItems()
{
    OptionsAdvancedItem->setEnabled(true);
    AdvancedTraceItem->setEnabled(true);
    AdvancedDispatchItem->setEnabled(true);
    EnableUSBErrorReportItem->setEnabled(false);
}

void TMainForm::SetAdvancedMenuVisible(bool on)
{
    AdvancedMenu->menuAction()->setVisible(on);
    AdvancedMenu->setEnabled(on);
}

void TMainForm::LoadRecentFiles()
{
    RecentFiles.clear();
    if (VKTModule) {
        const platform::IniFile ini(VKTModule->SettingsFileName());
        for (int i = 1; i <= kMaxRecentFiles; ++i) {
            const QString f = ini.ReadString(QStringLiteral("TMainForm"), QStringLiteral("File%1").arg(i), QString());
            // Reading stops at the first empty entry, so the numbering must have no gaps: with
            // File1, File2 and File4 stored, two files are loaded. AddRecentFile writes the list
            // in a form that meets this.
            if (f.isEmpty())
                break;
            RecentFiles << f;
        }
    }
    RebuildRecentMenu();
}

void TMainForm::RebuildRecentMenu()
{
    // Deleting an action also takes it out of the File menu. The list is emptied right after, or
    // the next rebuild would delete the same actions again.
    for (QAction* a : recentActions)
        delete a;
    recentActions.clear();
    int n = 0;
    for (const QString& f : RecentFiles) {
        // The number doubles as the keyboard mnemonic, as in "&1 name" for the newest file. The
        // name is filled in last, so a percent sign in it is not taken for a placeholder.
        QAction* a = new QAction(QStringLiteral("&%1 %2").arg(++n).arg(f), FileMenu);
        // Each entry goes directly before the separator and so after the ones already inserted,
        // which keeps the menu in list order.
        FileMenu->insertAction(recentSeparator, a);
        // The name is captured by copy, because opening a file may reorder RecentFiles while the
        // handler still needs it.
        connect(a, &QAction::triggered, this, [f] {
            if (TVKTChild* c = DataChild())
                c->OpenNamedFile(nullptr, f);
        });
        recentActions << a;
    }
}

void TMainForm::AddRecentFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    // Removing the name before putting it in front keeps it unique: A, B, C with C opened again
    // becomes C, A, B. Names are compared exactly, including case.
    RecentFiles.removeAll(fileName);
    RecentFiles.prepend(fileName);
    while (RecentFiles.size() > kMaxRecentFiles)
        RecentFiles.removeLast();
    RebuildRecentMenu();
    if (!VKTModule)
        return;
    // The list lives in the settings file's own section; the rest of the
    // file is read afresh and kept.
    platform::IniFile ini;
    ini.Load(VKTModule->SettingsFileName());
    // All six keys are visited so that old entries do not outlive a shorter list: with four files,
    // File1 to File4 are written and File5 and File6 deleted.
    for (int i = 1; i <= kMaxRecentFiles; ++i) {
        const QString key = QStringLiteral("File%1").arg(i);
        if (i <= RecentFiles.size())
            ini.WriteString(QStringLiteral("TMainForm"), key, RecentFiles[i - 1]);
        else
            ini.DeleteKey(QStringLiteral("TMainForm"), key);
    }
    // A failed save costs only the stored copy; the list in memory and the menu already have the
    // new entry.
    if (QString why; !ini.Save(&why))
        host::prompts().Message(QStringLiteral("The list of recent files was not saved. ") + why,
                                QStringLiteral("Settings"), host::Icon::Warning);
}

void TMainForm::SetDLDOnlyChecked(bool on) { AdvancedDLDOnlyItem->setChecked(on); }

// Without an installed opener the lines are dropped silently.
void TMainForm::ShowFieldAnomalies(const QStringList& pageLines)
{
    if (Openers.FieldAnomalies)
        Openers.FieldAnomalies(pageLines);
}
