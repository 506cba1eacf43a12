// What the device link needs of the windows above it. The main window and
// the data window implement these; until they exist (and in tests and batch
// runs) the default host answers: messages go to standard error and every
// question takes its default answer.
//
// Every method has a default body, so adding one here breaks no implementer.
#pragma once

#include "devicelink/RunState.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>

class BusyState;
class DFileVKT;

namespace host {

// A data window's file type codes (SetFileType): 0 takes the type from the
// name's extension.
enum ChildFileType : int {
    FileTypeFromName = 0,
    FileTypeVN2 = 1,
    FileTypeDAT = 2,
    FileTypeDLD = 3,
    FileTypeVKT = 4,
    FileTypeGRF = 5,
    FileTypeBMP = 6,
    FileTypeASC = 8,
    FileTypeTXT = 9,
    FileTypeFR = 10,
    FileTypeCSV = 16,
};

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };
enum class Icon { None, Information, Warning, Error, Question };

// What a save dialog offers: its filters (Qt's "Name (*.EXT)" form), the
// one chosen at first, and the suffix a name without one gets.
struct SaveTypes {
    QStringList Filters;
    int Selected = 0;
    QString Suffix;
    // A data file (a download, Make Data): VN2.
    static SaveTypes DataFile()
    {
        return {{QStringLiteral("KESTROM Data Files (*.VN2 *.vn2)")}, 0, QStringLiteral("VN2")};
    }
    // An image written as Intel HEX text (the command log, the dump's data
    // memory): UA, HEX (chosen), VN2, all files.
    static SaveTypes HexImage()
    {
        return {{QStringLiteral("UA Files (*.UA *.ua)"), QStringLiteral("Intel Hex Files (*.HEX *.hex)"),
                 QStringLiteral("VN2 Files (*.VN2 *.vn2)"), QStringLiteral("All Files (*)")},
                1,
                QStringLiteral("HEX")};
    }
    static SaveTypes Pdf() { return {{QStringLiteral("PDF Files (*.pdf *.PDF)")}, 0, QStringLiteral("pdf")}; }
    // Plain text (an OR listing): TXT, all files.
    static SaveTypes Text()
    {
        return {{QStringLiteral("Text Files (*.TXT *.txt)"), QStringLiteral("All Files (*)")}, 0, QStringLiteral("TXT")};
    }
    // No type of its own (a test pane saved under whatever name is given):
    // every file shown, no suffix appended.
    static SaveTypes AnyName() { return {{QStringLiteral("All Files (*)")}, 0, QString()}; }
    // A UD dump as the terminal captures it: UD, all files.
    static SaveTypes UDDump()
    {
        return {{QStringLiteral("QUELD UD Files (*.UD *.ud)"), QStringLiteral("All Files (*)")}, 0, QStringLiteral("UD")};
    }
    // A terminal capture: CAP, all files.
    static SaveTypes Capture()
    {
        return {{QStringLiteral("QUELD Capture Files (*.CAP *.cap)"), QStringLiteral("All Files (*)")}, 0,
                QStringLiteral("CAP")};
    }
};

// Message boxes and questions. In batch mode nothing may wait for a
// person: the default host prints and answers with the default.
class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void Message(const QString& text, const QString& caption, Icon icon = Icon::None);
    virtual Answer Ask(const QString& text, const QString& caption, Buttons buttons,
                       Answer defaultAnswer);
    // The save dialog offering types: the chosen file name, empty when
    // cancelled (the default host cancels).
    virtual QString SaveFileName(const QString& caption, const QString& folder, const QString& proposedName,
                                 const SaveTypes& types = SaveTypes::DataFile())
    {
        (void)caption; (void)folder; (void)proposedName; (void)types;
        return {};
    }
    // The modal low-memory and low-battery warnings; *disableAfter is set
    // when the user ticked "Disable This Message".
    virtual void LowMemoryWarning(double cutoffPercent, bool* disableAfter)
    {
        (void)disableAfter;
        Message(QStringLiteral("The memory free in this QUELD is below %1 percent").arg(cutoffPercent),
                QStringLiteral("Low Memory Warning!!!"), Icon::Warning);
    }
    virtual void LowBatteryWarning(double limitVolts, bool* disableAfter)
    {
        (void)disableAfter;
        Message(QStringLiteral("The voltage in this QUELD is below %1 volts").arg(limitVolts),
                QStringLiteral("Low Battery Warning!!!"), Icon::Warning);
    }
};

// One point of the live graph: arrival time and four values (NaN: no
// value; 0 is a reading like any other).
struct LivePoint {
    static constexpr float NoValue = std::numeric_limits<float>::quiet_NaN();
    QDateTime time;
    float values[4] = {NoValue, NoValue, NoValue, NoValue};
};

// The main window's services that the device link calls.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual void SetActivityText(const QString& text) { (void)text; }
    virtual void EndOperation() {}
    virtual bool BuildPortMenu() { return false; }
    // Whether the COM Port menu, as last built, stands for port as the
    // selected port and nothing has changed since (a rebuild would give the
    // same menu and selection).
    virtual bool PortMenuStandsFor(int port) const
    {
        (void)port;
        return false;
    }
    // True while a first start's settings wait to be written whole once
    // the window has painted: a setting changed meanwhile is written with
    // them.
    virtual bool SettingsWritePending() const { return false; }
    virtual void ShowPortStatus() {}
    virtual void UpdateMenus() {}
    virtual void SetStatusPanelText(int panel, const QString& text) { (void)panel; (void)text; }
    // Sets the Download button's enabled state.
    virtual void EnableDownloadButton(bool on) { (void)on; }
    // Number of panels of the status bar (the lease count shows in panel 3
    // only when there are more than three).
    virtual int StatusPanelCount() const { return 3; }
    // Closes the main window (ends the run); batch mode's first idle moment.
    virtual void CloseMainWindow() {}
    // Enables Options > Parameters and the trace and dispatch log items,
    // disables "Enable USB Error Report".
    virtual void EnableAdvancedMenuItems() {}
    // Shows and enables the Advanced menu exactly when on.
    virtual void SetAdvancedMenuVisible(bool on) { (void)on; }
    // The status window takes a copy of the status document and shows it
    // (with the main window's status panel).
    virtual void ShowStatusDocument(const DFileVKT& doc) { (void)doc; }
    // The gauge no longer answers (it went in a transfer): the status panel
    // says it is not connected instead of the status it had.
    virtual void ShowGaugeNotConnected() {}
    // Closes the live graph window when it runs.
    virtual void CloseLiveGraph() {}
    // Closes the live graph and says whether its stream has stopped (its
    // end sent, its lease given back). False while the close waits for the
    // graph (a drawing pass runs below the caller): the caller must not use
    // the port now; whenStopped, when set, is run (posted) once it stopped.
    virtual bool StopLiveGraph(std::function<void()> whenStopped)
    {
        (void)whenStopped;
        CloseLiveGraph();
        return true;
    }
    // The field-anomaly window with the page read (shown only when the page
    // holds anomalies).
    virtual void ShowFieldAnomalies(const QStringList& pageLines) { (void)pageLines; }
    // Prints the status report of the document (its ExtraLines included).
    // incomplete: why its extended status lines are incomplete (empty when
    // they came whole); the report and its end say so.
    virtual void PrintStatusReport(const DFileVKT& doc, const QString& incomplete)
    {
        (void)doc;
        (void)incomplete;
    }
    virtual void AddRecentFile(const QString& fileName) { (void)fileName; }
    // The check mark of Advanced > "&Allow DLD only".
    virtual void SetDLDOnlyChecked(bool on) { (void)on; }
    // The device search found no gauge: one message, which the window may
    // extend with what to check (port and path, cable, battery). The
    // default host says "QUELD Not Found!!!".
    virtual void ReportGaugeNotFound(int comNumber);
    // The transfer's progress window: phase 0 show (with Cancel calling the
    // data module's CancelProtocol), 1 new title, 2 close.
    virtual void TransferProgress(int phase, const QString& caption, const QString& title)
    {
        (void)phase; (void)caption; (void)title;
    }
    // The live readings window: whether it exists, how many rows its view
    // shows whole at its present size and font, and a new row (the window
    // keeps at most maxRows rows, dropping the oldest first).
    virtual bool LiveReadingsOpen() const { return false; }
    virtual int LiveReadingsRowLimit() const { return 0; }
    virtual void AddLiveReadingRow(const QString& row, int maxRows) { (void)row; (void)maxRows; }
    // The live graph window: a new point (the window owns it from then on),
    // whether it needs a full redraw, its point count, the redraw.
    virtual void AddLiveGraphPoint(const LivePoint& point) { (void)point; }
    virtual bool LiveGraphNeedsRescale() const { return false; }
    virtual int LiveGraphPointCount() const { return 0; }
    virtual void LiveGraphRefresh() {}
};

// The data window's services: it owns the open document.
class DataWindow {
public:
    virtual ~DataWindow() = default;
    // The open document, or nullptr when none.
    virtual DFileVKT* DataFile() { return nullptr; }
    // Takes ownership of doc (may be nullptr to empty the window).
    virtual void ReplaceData(DFileVKT* doc) { delete_doc(doc); }
    virtual QString FileName() const { return {}; }
    virtual void SetFileName(const QString& name) { (void)name; }
    virtual int FileType() const { return FileTypeFromName; }
    virtual void SetFileType(int type) { (void)type; }
    virtual bool Saved() const { return true; }
    virtual void SetSaved(bool saved) { (void)saved; }
    // Offers to save unsaved changes; false when the user cancelled or the
    // save failed (the caller must then not discard the document).
    virtual bool QuerySave() { return true; }
    // Shows the document's graph window: 0 the data graph, 1 the sensor
    // graph, 2 the flow graph.
    virtual void ShowGraph(int kind) { (void)kind; }
    // Writes the document under FileName() in the format of FileType() (1
    // VN2, 3 DLD, ...); false when it was not written (the old file stays).
    virtual bool SaveFile() { return false; }
    // The automatic file name of the document (well name and date, free),
    // which becomes the window's file name.
    virtual QString MakeAutoFileName() { return {}; }
    // Recomputes minima, maxima and times of the document.
    virtual void RecalcData() {}
    // Shows the readings table.
    virtual void ShowData() {}
    // The document's busy state (a job such as a plot or a decode uses the
    // document): nullptr when the window keeps none. While it is busy the
    // window keeps what arrives (ReplaceData, names, saves) aside for the
    // document in use and installs it when the job ends.
    virtual BusyState* DocumentBusy() { return nullptr; }
    // Holds the document for a download (on) until its readings are in
    // (off): meanwhile the window refuses to save, edit, print, import,
    // replace or close it, and keeps what the device link hands over aside
    // until the hold ends. A second hold is the same hold; off without a
    // hold does nothing.
    virtual void HoldForDownload(bool on) { (void)on; }
    // The download brought no readings (it failed, the gauge went, it was
    // refused): what it handed over during the hold is let go, and once the
    // hold ends the window shows the document it showed before, under its
    // own name. Nothing outside a hold.
    virtual void DropDownload() {}
    // The document is a download that was not saved (its Save As was
    // cancelled): its next save as a .VN2 also writes the download's
    // read-only .DLD beside it, as a download saved at once has, and then
    // tells savedLater both files. Any other document installed ends this.
    using SavedLater = std::function<void(const QString& vn2, const QString& dld)>;
    virtual void KeepAsDownload(SavedLater savedLater) { (void)savedLater; }
protected:
    static void delete_doc(DFileVKT* doc);
};

// The hosts in use. Never null: a default host stands in until a window
// installs itself (and again after it uninstalls). Every prompt asked
// through prompts() first runs PersonWaits(); InstalledPrompts() is the
// host itself, for a window that asks what kind it is.
Prompts& prompts();
Prompts& InstalledPrompts();
MainWindow& mainWindow();
DataWindow& dataWindow();
void SetPrompts(Prompts* p);        // nullptr restores the default
void SetMainWindow(MainWindow* w);  // nullptr restores the default
void SetDataWindow(DataWindow* w);  // nullptr restores the default

// Batch mode: messages go to standard error, no question waits.
// The run's state (the data module's TVKTModule::Run; before a data
// module exists, a value that stands in).
RunState& Run();
// Whether this is a batch run (Run().BatchMode).
bool BatchMode();
void SetBatchMode(bool on);

// Something is about to wait for a person: a message, a question, a file
// dialog (every prompt of prompts() runs this itself) or a modal window
// a device road opens (which calls it before its exec()). The hook the
// device link installs puts a gauge it woke to sleep: a gauge left awake
// drains its battery while the person reads. In batch mode nothing waits,
// so nothing runs; a hook that runs into a prompt of its own is not run
// again.
void PersonWaits();
// The hook PersonWaits() runs (nullptr: none).
void SetPersonWaitHook(std::function<void()> hook);

}  // namespace host
