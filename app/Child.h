// The data window: the one window that owns the open document (a DFileVKT)
// and through which everything that changes it passes: opening by the
// file's extension, saving in the format of the extension, Save As, the
// text exports, printing, the text import, the record edits with their one
// undo copy, the flow columns and the graphs.
//
// The window is created once and lives for the whole run; closing it only
// hides it and leaves the document in memory.
#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ChildMenus.h"
#include "app/ChildNames.h"
#include "app/PrintTarget.h"
#include "app/PrintList.h"
#include "devicelink/HostServices.h"
#include "app/TextReport.h"
#include "recording/BusyState.h"

class DFileVKT;
class DFileDAT;
class DFileVN2;
class QAction;
class QLabel;
class QMenu;
class QTableView;
class RawImageOpening;
class ReadingsModel;
class ReadingsTable;
class TASCIIForm;
class TPictureMessage;
class TUtilityForm;
namespace host { class DataWindow; }
class FlowHost;

// Set when an export of the command line could not be written; the
// program's entry returns it as its exit status in batch mode.
extern int BatchExitStatus;

class TVKTChild : public QMainWindow {
    Q_OBJECT
public:
    explicit TVKTChild(QWidget* owner = nullptr);
    ~TVKTChild() override;

    // ---- fields read and written by others ----
    bool IntervalMode = false;
    bool ShowDownloadVoltage = true;
    DFileVKT* DataFile = nullptr;  // the open document; owned
    DFileVKT* UndoFile = nullptr;  // the undo copy; owned
    int FileType = FileTypeVN2;
    QString FileName;
    bool Saved = true;
    QWidget* GraphForm = nullptr;  // the window's graph window, owned
    unsigned char HexRecord[24] = {};

    // ---- lifecycle ----
    void ChildCloseItemClick(QObject* Sender = nullptr);
    // The document's busy state: every job that uses the document (a plot,
    // a print, an export, an import, a flow or production column, a raw
    // image decode) holds a scope on it while it runs; the actions that
    // replace, close or undo refuse (naming the job) or wait for its end.
    BusyState DocumentBusy;
    // True while such a job runs: the window cannot be closed and its
    // document cannot be replaced meanwhile. The main window checks it
    // before it closes (say BusyText() and keep running).
    bool Busy() const { return DocumentBusy.Busy(); }
    QString BusyText() const { return QString::fromStdString(DocumentBusy.BusyText()); }

    // ---- opening ----
    void FileOpen(QObject* Sender);
    // True when the file was read and shown (a recent-files item whose
    // file is gone gives false and can be dropped).
    bool OpenNamedFile(QObject* Sender, const QString& name);
    // Reads FileName into a new document by its extension and shows it. A
    // read that fails keeps the current document (and its name).
    bool LoadFile();
    // A raw image already being opened (the command line's, started while
    // the program was built): the first raw image the window opens takes
    // it when it is of the same file; otherwise it is dropped then.
    void SetEarlyOpening(std::unique_ptr<RawImageOpening> opening);
    // Drops an opening no open has taken (waiting for its end).
    void DropEarlyOpening();
    // The name an opening is made and matched by: the whole path, in the
    // bytes the file system has.
    static std::string OpeningName(const QString& name);

    // ---- saving ----
    // True when the document was written (or nothing needed writing and
    // the caller may go on); false when it was not saved.
    bool SaveFile(QObject* Sender);
    bool SaveAs(QObject* Sender);
    // Offers to save unsaved changes (Yes, No, Cancel). False when the
    // user cancelled or the save did not happen: the caller must then not
    // discard the document.
    bool QuerySave(QObject* Sender);

    // ---- names ----
    void SetFileType(int code);
    QString MakeAutoFileName();
    QString MakeOrFileName(int code);

    // ---- showing ----
    void ShowData();
    // A batch run fills the window before its main window is shown; it is
    // shown then, just ahead of the main window (called from its show).
    void ShowWithMainWindow();
    int FindColumn(int kind) const;
    void UpdateView();
    void ArrangeStatusBars();
    QString Caption() const { return windowTitle(); }
    // Text of a header bar's panel: bar 0 CH1, 1 CH2, 2 top, 3 middle,
    // 4 bottom; empty for a hidden bar.
    QString BarText(int bar, int panel) const;
    bool BarVisible(int bar) const;

    // ---- edits, undo, jumps ----
    void ChildEditClick(QObject* Sender);
    // Installs an edited copy; the current document becomes the undo copy.
    void ReplaceData(DFileVKT* doc);
    void ChildUndoItemClick(QObject* Sender = nullptr);
    void SaveUndo();
    void RecalcData();
    void ChildGotoItemClick(QObject* Sender = nullptr);
    void EditJumpMaxItemClick(QObject* Sender = nullptr);
    // The table row at the top (2 is the first record).
    int TopRow() const { return topRow_; }
    void SetTopRow(int row);
    // Installs a new document without keeping an undo copy (loads,
    // downloads, imports); nullptr empties the window.
    void InstallDocument(DFileVKT* doc, bool saved);

    // ---- exports, print, import ----
    bool ExportFile(QObject* Sender, int type);
    void FileExportASCIIItemClick(QObject* Sender = nullptr) { ExportFile(Sender, FileTypeASC); }
    void MakeTextMenuClick(QObject* Sender = nullptr) { ExportFile(Sender, FileTypeTXT); }
    void ChildPrintItemClick(QObject* Sender = nullptr);
    void FilePrintSetupItemClick(QObject* Sender = nullptr);
    void ImportText(QObject* Sender = nullptr);
    void FileImportASCIIItemClick(QObject* Sender = nullptr) { ImportText(Sender); }
    // The main window's Advanced > Offset Intervals: the record-range
    // dialog in its offset layout (code 8) on the document.
    void AdvancedOffsetIntervalsClick() { ChildEditClick(nullptr); }

    // ---- display modes ----
    void ChildToggleIntervalItemClick(QObject* Sender = nullptr);
    void ChildAbsoluteItemClick(QObject* Sender);
    void AdvancedReverseDateItemClick(QObject* Sender = nullptr);
    void StatusBarMiddleChildClick();
    // Advanced mode: a double click on a heading (d/p Cell mark or heading
    // colour) or elsewhere in the table (table colour).
    void TableHeadingDoubleClick(int column);
    void TableDoubleClick();
    void StatusBarDoubleClick();

    // ---- graphs and flow ----
    void ViewGraphSensorItemClick(QObject* Sender = nullptr) { ViewDataGraph(Sender, 1); }
    void ViewGraphFlowItemClick(QObject* Sender = nullptr) { ViewDataGraph(Sender, 2); }
    void ViewGraphClick(QObject* Sender = nullptr) { ViewDataGraph(Sender, 0); }
    void ViewDataGraph(QObject* Sender, int mode);
    // Opens the window's own graph window (created on first use) in that mode.
    void ShowGraph(int mode);
    void FlowManualItemClick(QObject* Sender = nullptr);
    void ChildFlowItemClick(QObject* Sender = nullptr);
    void ChildCumulativeItemClick(QObject* Sender = nullptr);
    void AdvancedHexDataItemClick(QObject* Sender = nullptr);

    // ---- menus ----
    // The state of the window and its document; `printers` only when
    // asked for (the print system is slow to ask, and only the File menu
    // needs it).
    ChildMenuState MenuState(bool askPrinters = false) const;
    void FileMenuClick();
    void EditMenuClick();
    void ViewMenuClick();
    void FlowMenuClick();
    void ChildPopupMenuPopup();

    QTableView* VKTChildTable = nullptr;
    ReadingsModel* Model = nullptr;
    QMenu* ChildPopupMenu = nullptr;
    // Menu bar items by their captions' names (tests and the main window).
    QMenu* FileMenu = nullptr;
    QMenu* EditMenu = nullptr;
    QMenu* ViewMenu = nullptr;
    QMenu* FlowMenu = nullptr;
    QMenu* AdvancedMenu = nullptr;
    QAction* MakeTextMenu = nullptr;
    QAction* FileOpenItem = nullptr;
    QAction* FileSaveItem = nullptr;
    QAction* FileSaveAsItem = nullptr;
    QAction* FileExportTextItem = nullptr;
    QAction* FileExportASCIIItem = nullptr;
    QAction* FileExportCSVItem = nullptr;
    QAction* ChildPrintItem = nullptr;
    QAction* FilePrintSetupItem = nullptr;
    QAction* FilePageSetupItem = nullptr;
    QAction* ChildCloseItem = nullptr;
    QAction* ChildUndoItem = nullptr;
    QAction* EditItems[7] = {};
    QAction* ChildGotoItem = nullptr;
    QAction* EditJumpMaxItem = nullptr;
    QAction* ViewGraphSensorItem = nullptr;
    QAction* ViewGraphFlowItem = nullptr;
    QAction* FlowManualItem = nullptr;
    QAction* ChildFlowItem = nullptr;
    QAction* ChildCumulativeItem = nullptr;
    QAction* AdvancedHexDataItem = nullptr;
    QAction* AdvancedReverseDateItem = nullptr;
    // Popup items.
    QAction* PopupSaveItem = nullptr;
    QAction* PopupSaveAsItem = nullptr;
    QAction* PopupGotoItem = nullptr;
    QMenu* PopupEditMenu = nullptr;
    QAction* PopupEditItems[7] = {};
    QAction* PopupPrintItem = nullptr;
    QAction* PopupGraphSensorItem = nullptr;
    QAction* PopupGraphFlowItem = nullptr;
    QAction* PopupFlowItem = nullptr;
    QAction* PopupCumulativeItem = nullptr;
    QAction* PopupUndoItem = nullptr;
    QAction* ChildToggleIntervalItem = nullptr;
    QAction* PopupCloseItem = nullptr;
    QAction* PopupSeparator = nullptr;
    QAction* ChildAbsoluteItem = nullptr;
    QAction* ChildRelativeItem = nullptr;
    QAction* ChildHexItem = nullptr;

    // ---- where a person is asked (tests replace these) ----
    // A file dialog: returns the chosen name, "" for Cancel. *filterIndex
    // holds the proposed entry (from 1) and takes the chosen one.
    std::function<QString(const QString& title, const QString& pipeFilter, const QString& proposed,
                          bool forSave, int* filterIndex)>
        fileDialogHook;
    // The print dialog on the shared printer; false for Cancel.
    std::function<bool(platform::Printer& printer, int recordCount)> printDialogHook;
    std::function<bool(TPictureMessage& dialog)> jumpDialogHook;
    // Replaces the graph window (tests): mode 0 data, 1 sensors, 2 flow.
    std::function<void(int mode)> graphHook;
    // Replaces Make Hex Data File (tests).
    std::function<void()> hexDataHook;
    // Where the last print went (printer or PDF file), as told the user.
    QString LastPrintTarget;
    // The pages of the last print-out.
    std::vector<PrintPage> LastPrintedPages;
    // Set when the last export failed (for the command line).
    QString LastExportError;
    // The shared printer (created on first use); nullptr, with *why saying
    // so, when the print module cannot be had.
    platform::Printer* Printer(QString* why = nullptr);
    // Marks the document saved or changed as an edit would (tests).
    void MarkSavedForTest(bool saved) { MarkSaved(saved); }

protected:
    bool event(QEvent* ev) override;
    void closeEvent(QCloseEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void resizeEvent(QResizeEvent* ev) override;
    void showEvent(QShowEvent* ev) override;

private:
    class Host;
    class Flow;
    class DecodeProgress;
    class GraphSource;
    friend class Host;
    friend class Flow;

    void BuildMenus();
    void BuildBars();
    void ApplyColours();
    // guarded: the caller asks before replacing a file (the save guard),
    // so the dialog does not ask as well.
    QString AskFileName(const QString& title, const QString& filter, const QString& proposed, bool forSave,
                        int* filterIndex, bool guarded = false);
    bool WriteDocument(const QString& name, int type, QString* why);
    DFileVKT* ReadDocument(const QString& name, bool* handled);
    DFileVKT* DecodeRawImage(const QString& name);
    bool RefuseWhileBusy();
    // An open that did not replace the document leaves the changes the
    // save question was told to drop unsaved again.
    void KeepDeclinedChanges();
    bool declinedSave_ = false;
    // The document is a download not saved yet: a save as .VN2 writes its
    // read-only .DLD beside it (Host::KeepAsDownload).
    bool unsavedDownload_ = false;
    // Told when that save has written both files.
    host::DataWindow::SavedLater downloadSavedLater_;
    // The document is a raw image whose status was not kept beside it: its
    // serial number, names, kinds, ranges, interval and download voltage are
    // not known (shown so).
    bool headUnknown_ = false;
    bool openedHeadUnknown_ = false;
    // The columns (bit k for column k) of such a raw image whose values
    // need a calibration it was not decoded with: shown as unknown.
    uint32_t valuesUnknown_ = 0;
    uint32_t openedValuesUnknown_ = 0;
    // Writes that .DLD beside the .VN2 vn2 (numbered when its name is
    // taken: an earlier download's is never replaced); false and why when
    // it was not written.
    bool WriteDownloadCopy(const QString& vn2, QString* where, QString* why);
    void InstallPending();
    ExportOptions Options() const;
    void SetRedraw(bool on);
    void MarkSaved(bool saved);
    // The caption from the file name and the saved state.
    void UpdateCaption();
    void ApplyModes();

    ReadingsModel* model_ = nullptr;
    ReadingsTable* table_ = nullptr;  // VKTChildTable
    // ShowData came while a batch run's main window was not yet shown.
    bool showWithMain_ = false;
    // Centred on its screen when first shown; where the person puts it later.
    bool centred_ = false;
    QWidget* bars_[5] = {};
    QLabel* panels_[5][3] = {};
    int topRow_ = 2;
    // Counts the documents installed (an import sees whether a download
    // came in while it ran).
    unsigned installs_ = 0;
    // The name of the document as it was loaded or saved.
    QString documentName_;
    int documentType_ = FileTypeVN2;
    std::unique_ptr<platform::Printer> printer_;
    // A document that arrived while a job ran (a download), with the name,
    // type and saved state the device link gave it meanwhile; installed
    // when the job ends.
    std::unique_ptr<DFileVKT> pending_;
    bool pendingSaved_ = true;
    bool pendingSet_ = false;
    bool pendingHasDoc_ = false;
    QString pendingName_;
    int pendingType_ = FileTypeVN2;
    void BeginPending();
    // Held while a download uses the document (see HoldForDownload).
    BusyScope downloadHold_;
    // Whether installing what was kept aside shows the window: not for a
    // download's document, which the download shows when its readings are in.
    bool pendingShows_ = true;
    // Empties the caption and the header bars when no document is held.
    void ClearView();
    // Installs doc at once: for the owner of the running job (or idle).
    void InstallNow(DFileVKT* doc, bool saved);
    // The automatic name of a document (see MakeAutoFileName).
    QString AutoFileNameFor(const DFileVKT* doc, int* type) const;
    // Holds the document for a job the user started; an empty scope (and
    // the busy message said) when another job runs.
    BusyScope TakeDocument(const std::string& job);
    bool WriteDocumentOf(const DFileVKT* doc, const QString& name, int type, QString* why);
    std::unique_ptr<Host> host_;
    std::unique_ptr<Flow> flow_;
    std::unique_ptr<GraphSource> graphSource_;
    std::unique_ptr<RawImageOpening> earlyOpening_;
};

extern TVKTChild* VKTChild;

// The data window, built when first used: the program says how to build it
// (SetDataChildBuilder) instead of building it before its main window can
// paint. nullptr when there is none and none is to be built.
TVKTChild* DataChild();
// Whether the program has a data window: built, or to be built when first
// used (an empty one until then).
bool HaveDataChild();
// Also installs the data window's prompts for data files at once, as the
// window does when it is built.
void SetDataChildBuilder(std::function<void()> build);
