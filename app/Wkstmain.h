// The main window: the activity caption, the status panel with the gauge's
// last known state, the four function buttons (Show Status, Download,
// Tools, Exit), the main menu with the COM Port menu, and the status bar.
// It is the host of the device link's calls into the windows.
//
// Every device action here holds the program's one device-job state
// (VKTModule->DeviceJob) for its whole run; while a job runs, another
// device action, a port change and the automatic status are refused (the
// automatic status is deferred) and a close waits for the job's end.
#pragma once

#include "app/Realgraf.h"
#include "app/Status.h"
#include "devicelink/HostServices.h"
#include "recording/BusyState.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPushButton;
class DFileVKT;
class HexArray;
class TProgressForm;
class TStatusForm;
namespace widgets {
class ElidedLabel;
}
namespace platform {
class DeviceWatcher;
}

// Openers of the windows that other parts of the program bring (device
// programming, flashing, service tools). An empty opener leaves its menu
// item disabled; the part that owns the window fills its opener (for
// example at start-up: MainForm->Openers.Flash = [] { ... };) and calls
// MainForm->UpdateMenus(), which enables the item.
struct TMainFormOpeners {
    std::function<void()> ProgramQUELD;       // Tools > Program QUELD, tools window Program
    std::function<void()> StopRecording;      // Tools > Stop Recording (built-in when empty)
    std::function<void()> RealTimeReadings;   // Tools > Real-time Readings
    std::function<void()> RealTimeGraphics;   // Tools > Real-time Graphics
    std::function<void()> TerminalMode;       // Options > Terminal Mode, Ctrl+Alt+M
    std::function<void()> TerminalFromFlash;  // the flashing progress list's Terminal Mode
    std::function<void()> Flash;              // Advanced > Flash (after the COM type question)
    std::function<void()> VN2Dump;            // Advanced > VN2 Dump (after the variable-map check)
    std::function<void()> UDDump;             // Advanced > UD Dump (after the variable-map check)
    // The dump viewer's Upload: the upload window (owner; data, XRAM,
    // CSIOP, EEPROM and clock images of the viewer).
    std::function<void(QWidget*, HexArray*, HexArray*, HexArray*, HexArray*, HexArray*)> DumpUpload;
    std::function<void()> XFUpload;           // Advanced > XF Upload (after the variable-map check)
    std::function<void()> CommandLog;         // Advanced > Command Log
    std::function<void()> RTC;                // Advanced > Diagnostics > RTC (new each time)
    std::function<void()> AD;                 // Advanced > Diagnostics > A/D (new each time)
    std::function<void()> Commands;           // Advanced > Diagnostics > Commands (after a lease)
    std::function<void()> DataFileRecovery;   // Advanced > Data File Recovery (new each time)
    std::function<void()> TransducerCoefficients;
    std::function<void()> FATest;             // Advanced > FA Test
    std::function<void()> PowerSupply;        // Advanced > Power Supply (developer mode)
    std::function<void()> LairdTransceiver;   // Advanced > Laird Transceiver
    std::function<void()> DaylightSavings;    // Advanced > Daylight Savings Offset
    std::function<void(const QStringList& page)> FieldAnomalies;  // the field-anomaly window
};

class TMainForm : public QMainWindow, public TLiveGraphMainHost, public StatusFormHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* owner = nullptr);
    ~TMainForm() override;

    // ---- host::MainWindow ----
    void SetActivityText(const QString& text) override;
    void EndOperation() override;
    bool BuildPortMenu() override;
    bool PortMenuStandsFor(int port) const override;
    bool SettingsWritePending() const override { return defaultSettingsPending_; }
    void ShowPortStatus() override;
    void UpdateMenus() override;
    void SetStatusPanelText(int panel, const QString& text) override;
    void EnableDownloadButton(bool on) override;
    void CloseMainWindow() override;
    void EnableAdvancedMenuItems() override;
    void SetAdvancedMenuVisible(bool on) override;
    void ShowStatusDocument(const DFileVKT& doc) override;
    void ShowGaugeNotConnected() override;
    void AddRecentFile(const QString& fileName) override;
    void TransferProgress(int phase, const QString& caption, const QString& title) override;
    void ReportGaugeNotFound(int comNumber) override;
    void PrintStatusReport(const DFileVKT& doc) override;
    void PrintStatusReport(const DFileVKT& doc, const QString& incomplete) override;
    void SetDLDOnlyChecked(bool on) override;
    void ShowFieldAnomalies(const QStringList& pageLines) override;

    // ---- the window itself ----
    QString ActivityText() const;
    QString StatusBarText(int panel) const;
    // The six status values: 0 status, 1 S/N, 2 readings, 3 memory free,
    // 4 batteries, 5 well name.
    void SetStatusPanelValue(int row, const QString& text) override;
    QString StatusPanelValue(int row) const;
    void ClearStatusPanel() override;
    void EnableReadingsItems(bool enable, bool release);
    void EnableProgramButtons(bool enable);
    // The two stop controls (Tools > Stop Recording and the tools window's
    // Stop Recording button): off for the whole Stop action, a download it
    // started included. A tools window opened meanwhile shows them so.
    void EnableStopControls(bool enable);
    bool StopControlsEnabled() const { return stopControlsOn; }
    void PanelStatusClick();
    void ButtonExitClick() { close(); }
    void FormDblClick();
    // Show and activation: runs the pending automatic status.
    void FormShow();
    // A serial port arrived or went away.
    void OnDeviceChange(bool arrival);
    // Builds the COM Port menu; autoSelect lets it choose a gauge USB port
    // by itself (start-up and a gauge USB arrival only).
    bool BuildPortMenu(bool autoSelect);
    void ComClick(int tag);
    void OptionsPortItemClick();
    // The COM Port menu's "Choose Device...": points a COM number at a
    // serial device the person picks or types, keeps it in the settings and
    // selects that port.
    void PortDeviceItemClick();
    QAction* PortDeviceItem = nullptr;  // rebuilt with the menu

    // ---- device actions ----
    void ButtonStatusClick();
    // The status window's Update.
    void StatusUpdate(TStatusForm* form) override;
    void ButtonDownloadClick();
    void ButtonToolsClick();
    void ButtonSampleClick();
    void ButtonReadingsClick();
    void ButtonGraphicsClick();
    void ButtonStopClick();
    void ButtonProgramClick();
    void OptionsSearchItemClick();
    void OptionsTerminalItemClick();
    void AdvancedSizeItemClick();
    void AdvancedPrintStatusItemClick();
    void AdvancedCommandsItemClick();

    // ---- other menu handlers ----
    void AboutClick();
    void OptionsAdvancedItemClick();
    void OptionsDriverItemClick();
    void OptionsDefaultItemClick();
    bool CheckVarIniFiles();
    void AdvancedEditIniItemClick();
    void AdvancedVN2DumpItemClick();
    void AdvancedUDDumpItemClick();
    void AdvancedXFUploadItemClick();
    void AdvancedFlashItemClick();
    void AdvancedDispatchItemClick();
    // A new dispatch log file in the documents folder, and the log on.
    void StartDispatchLog();
    void AdvancedTraceItemClick();
    void AdvancedDLDOnlyItemClick();
    void AdvancedBHPDumpItemClick();
    void AdvancedOffsetIntervalItemClick();
    void EditItemClick(QAction* item);
    void ViewDataItemClick();
    void FilePrintItemClick();

    // ---- state ----
    int CloseState = 0;  // 0 idle, 1 search running, 2 close requested, 3 close now
    bool AutoStatusPending = true;
    bool DevicePresent = false;
    // The selected port the COM Port menu was last built for (0: not built).
    int portMenuSelected_ = 0;
    // More than one printer listed (exactly one counts as none).
    bool PrinterAvailable = false;
    // Printers the system lists (File > Print needs at least one); -1
    // until something needs to know (asking the print system is slow, and
    // most runs never print).
    int PrinterCount = -1;
    TMainFormOpeners Openers;

    // ---- seams for the windows' own dialogs ----
    // The open dialog (caption, filter, filter index 1-based); empty when
    // cancelled. Default: the system file dialog in the documents folder.
    std::function<QString(const QString& caption, const QString& filter, int filterIndex)> OpenFileName;
    // Where the printed status report goes as PDF instead of a printer
    // (empty: the default printer, or a PDF file asked for when there is
    // none).
    QString ReportPdfPath;
    // The last printed report as text lines.
    QStringList LastReportLines;
    // The recent files (at most 6), newest first, kept in the settings
    // file's section "TMainForm".
    QStringList RecentFiles;
    void LoadRecentFiles();
    // The last Reading Size message.
    QString LastMessage;

    // ---- controls ----
    // The activity caption: a long one is cut, the window keeps its width.
    widgets::ElidedLabel* AdvSmoothPanel1 = nullptr;
    QLabel* StatusPnlValue[6] = {};
    QPushButton* ButtonStatus = nullptr;
    QPushButton* ButtonDownload = nullptr;
    QPushButton* ButtonProgram = nullptr;  // "&3": the tools window
    QPushButton* ButtonTools = nullptr;    // the same button
    QPushButton* ButtonExit = nullptr;
    QMenu* FileMenu = nullptr;
    QMenu* EditMenu = nullptr;
    QMenu* ViewMenu = nullptr;
    QMenu* ToolsMenu = nullptr;
    QMenu* ComPortMenu = nullptr;
    QMenu* OptionsMenu = nullptr;
    QMenu* AdvancedMenu = nullptr;
    QMenu* HelpMenu = nullptr;
    // File
    QAction* FileOpenItem = nullptr;
    QAction* FileSaveItem = nullptr;
    QAction* FileSaveAsItem = nullptr;
    QAction* FileMakeTextItem = nullptr;
    QAction* FileDeltaItem = nullptr;
    QAction* FileCSVItem = nullptr;
    QAction* FilePrintItem = nullptr;
    QAction* FilePrintSetupItem = nullptr;
    QAction* FilePageSetupItem = nullptr;
    QAction* FileExitItem = nullptr;
    // Edit
    QAction* EditUndoItem = nullptr;
    QAction* EditItems[7] = {};
    QAction* EditJumpItem = nullptr;
    // View
    QAction* ViewDataItem = nullptr;
    QAction* ViewGraphSensorItem = nullptr;
    QAction* ViewGraphFlowItem = nullptr;
    // Tools
    QAction* ToolsStatusItem = nullptr;
    QAction* ToolsDownloadItem = nullptr;
    QAction* ToolsSampleItem = nullptr;
    QAction* ToolsReadingsItem = nullptr;
    QAction* ToolsGraphicsItem = nullptr;
    QAction* ToolsProgramItem = nullptr;
    QAction* ToolsStopItem = nullptr;
    QAction* FlowManualItem = nullptr;
    QAction* FlowColumnItem = nullptr;
    QAction* FlowCumulativeItem = nullptr;
    // Options
    QAction* OptionsPortItem = nullptr;
    QAction* OptionsAdvancedItem = nullptr;  // "&Parameters"
    QAction* OptionsDefaultItem = nullptr;
    QAction* OptionsTerminalItem = nullptr;
    QAction* OptionsDriverItem = nullptr;
    // Advanced
    QAction* AdvancedFlashItem = nullptr;
    QAction* AdvancedValuesItem = nullptr;
    QAction* AdvancedImportItem = nullptr;
    QAction* AdvancedVN2DumpItem = nullptr;
    QAction* AdvancedUDDumpItem = nullptr;
    QAction* AdvancedXFUploadItem = nullptr;
    QAction* AdvancedOffsetIntervalItem = nullptr;
    QAction* AdvancedEditIniItem = nullptr;
    QAction* AdvancedDispatchItem = nullptr;
    QAction* AdvancedTraceItem = nullptr;
    QAction* AdvancedCommandLogItem = nullptr;
    QAction* DiagCPUItem = nullptr;
    QAction* DiagRTCItem = nullptr;
    QAction* DiagADItem = nullptr;
    QAction* DiagCommandsItem = nullptr;
    QAction* DiagStressItem = nullptr;
    QAction* AdvancedSizeItem = nullptr;
    QAction* AdvancedPrintStatusItem = nullptr;
    QAction* AdvancedBHPDumpItem = nullptr;
    QAction* EnableUSBErrorReportItem = nullptr;
    QAction* AdvancedResetUSBItem = nullptr;
    QAction* AdvancedRecoveryItem = nullptr;
    QAction* AdvancedCoefficientsItem = nullptr;
    QAction* AdvancedOptionsItem = nullptr;
    QAction* AdvancedFATestItem = nullptr;
    QAction* AdvancedPowerSupplyItem = nullptr;
    QAction* AdvancedLairdItem = nullptr;
    QAction* AdvancedDaylightItem = nullptr;
    QAction* AdvancedDLDOnlyItem = nullptr;
    QAction* HelpAboutItem = nullptr;

    // The search and status steps' progress window (with Cancel), made
    // when steps first show it (nullptr before).
    TProgressForm* StepProgress = nullptr;
    // The file of the serial dispatch log while it is on (empty when off):
    // written when it is switched off, and at shutdown when still on.
    QString DispatchLogName;

protected:
    void closeEvent(QCloseEvent* ev) override;
    void showEvent(QShowEvent* ev) override;
    void changeEvent(QEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void mouseDoubleClickEvent(QMouseEvent* ev) override;
    bool eventFilter(QObject* o, QEvent* ev) override;

private:
    friend class DeviceSteps;
    void BuildMenus();
    // Says why the port cannot change now (a job, a lease or a transfer
    // uses it); false when it can.
    bool PortInUseSaid();
    void Shutdown();
    // What a start writes (the default settings of a first start, the
    // file associations' check and repair): once the window has painted,
    // or at the shutdown when it never did.
    void WriteAfterFirstPaint();
    bool defaultSettingsPending_ = false;
    bool associationsPending_ = false;
    // The device watcher's watch on /dev and its poll: started once the
    // window has painted (or a second after the start when it has not),
    // never once the shutdown has begun.
    void StartDeviceWatch();
    bool deviceWatchPending_ = false;
    // PrinterCount, asked of the print system the first time it is needed.
    int Printers();
    // File > Print: enabled with a document, as the data window's Print
    // (a printer, or without one a PDF file, takes the list); ask is kept
    // for the File menu's opening and asks the print system nothing.
    void UpdatePrintItem(bool ask);
    // Takes the device-job state for an action; an empty scope (and the
    // running job's name told) when another job runs.
    BusyScope BeginDeviceJob(const char* name, bool quiet = false);
    // The automatic Show Status, deferred while a device job runs.
    void RunAutoStatus();
    // The status query into slot, with the step window and its Cancel.
    bool RunStatusQuery(std::unique_ptr<DFileVKT>& slot, const char* job);
    void ShowUnknownStatus();
    // Takes the port, asks the gauge for its status and shows it in form.
    void QueryAndShowStatus(QPointer<TStatusForm> form);
    void BeginSteps(const QString& caption);
    void EndSteps();
    void EnsureStatusForm();
    void DeferClose();
    void RebuildRecentMenu();
    QString AskOpenFile(const QString& caption, const QString& filter, int filterIndex);

    QLabel* panels[3] = {};
    QActionGroup* comGroup = nullptr;
    QActionGroup* radioGroup = nullptr;
    platform::DeviceWatcher* watcher = nullptr;
    bool shutdownDone = false;
    // Shutdown has begun: the closing window's port menu is not rebuilt.
    bool shuttingDown = false;
    bool closeDeferred = false;
    bool stopControlsOn = true;
    bool stepsShown = false;
    bool stepsCancelled = false;
    TProgressForm* progress = nullptr;
    std::unique_ptr<DFileVKT> printStatusFile;
    BusyScope transferJob;
    QAction* recentSeparator = nullptr;
    QList<QAction*> recentActions;
};

extern TMainForm* MainForm;
