// The "Command Log" window: uploads the gauge's command and event log
// ("EU"), opens and saves it as Intel HEX, shows the decoded records and
// the editable hex dump of the log image, and exports the temperature and
// voltage histories. "Log Display" shows a record's multi-line output.
//
// The upload receives into a working file in the settings folder; only
// Save writes a file the user chose. A failed upload (transfer error, the
// gauge's ERROR, no Intel HEX data) leaves the log as it was.
#pragma once

#include "service/CommandLog.h"
#include "service/ToolWindow.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class LogTableModel;
class LogDumpModel;
class QAction;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QStatusBar;
class QTableView;

class TLogEditForm : public QWidget {
    Q_OBJECT
public:
    explicit TLogEditForm(QWidget* parent = nullptr);
    QPlainTextEdit* LogMemo = nullptr;
};

class TLogForm : public TToolWindow {
    Q_OBJECT
    // Read by the main window when the program is quit: an uploaded log not
    // saved is asked for as this window's own Close asks.
    Q_PROPERTY(bool unsavedWork READ HasUnsavedWork)
public:
    explicit TLogForm(QWidget* parent = nullptr);
    ~TLogForm() override;

    VKTCommandLog& Log() { return m_log; }
    bool Saved() const { return m_saved; }
    bool HasUnsavedWork() const { return !m_saved; }

    // Loads an Intel HEX log file into a cleared image; false (and the
    // log as it was) when the file cannot be read or holds no log.
    bool LoadLog(const QString& fileName);
    // LoadLog, then the log counts as unsaved (a log taken from a dump).
    bool LoadLogFile(const QString& fileName);
    // File > Open's chosen file: its folder becomes the current folder and
    // the export folder, then LoadLog.
    bool OpenChosenFile(const QString& fileName);
    void Refresh();
    // Writes the whole image; the log counts as saved only when it was
    // written.
    bool SaveLog(const QString& fileName);
    // The Save item: asks for a name, then SaveLog.
    void SaveItemClick();
    // Asks to save an unsaved log before what `caption` names takes its
    // place; false when the caller must not go on: the question was
    // cancelled, or the save was wanted but did not happen.
    bool CheckUnsavedFile(const QString& caption = QStringLiteral("Close"));

    // The upload from the gauge; refused while another transfer or device
    // job runs.
    void UploadItemClick();
    // What the gauge sends for "EU", all of which the upload receives: the
    // echo "EU" LF, the whole log as Intel HEX lines of 16 bytes (":10",
    // address, type, 32 digits, checksum, CR LF), the end line and "OK" CR
    // LF. The upload's progress counts against it.
    static const qint64 UploadReplyBytes;
    bool Uploading() const { return m_uploading; }
    // The transfer's completion.
    void LogFileReceived(bool success);
    QString UploadFileName() const;

    enum class Export { Voltage, Temperature, XdcrTemperature, Both };
    // Writes the list (CR LF lines) into the export folder and opens it.
    bool ExportList(Export which);
    static QString ExportFileName(Export which);
    // Where the exports go (the current folder unless set).
    QString ExportFolder;
    // Opens an exported file (default: the desktop's handler, not in batch
    // mode); false when nothing could open it.
    std::function<bool(const QString&)> OpenExportedFile;

    void SetZeroTimestamp(bool on);
    void SetDescending(bool on);
    void SetBoardLevel(int level);
    void SetHighlights(bool faults, bool temperatures);
    // A double-click on a dump byte: the decoder panel shows the address
    // and the flag bits of a stamp starting there.
    void DecodeAt(int position);
    // A double-click on an Output cell (row 0-based).
    void ShowOutputOf(int row);
    TLogEditForm* LogEditForm() const { return m_editForm; }

    LogTableModel* TableModel() const { return m_table; }
    LogDumpModel* DumpModel() const { return m_dump; }
    QTableView* LogTable = nullptr;
    QTableView* DumpTable = nullptr;  // a LogDumpView
    // Whether Enter in the window (outside the dump table) moves the focus on.
    bool KeyPreview() const { return m_keyPreview; }
    QLabel* DCDValueAddress = nullptr;
    // Box26SingleByte, Box25SNCMD, Box24PWCMD, Box36PRDN, Box35WKUP,
    // Box46INPUT, Box45OUTPUT, Box56USB, Box66EMPTY
    std::array<QCheckBox*, 9> FlagBoxes{};
    QStatusBar* StatusBar = nullptr;

    QAction* OpenItem = nullptr;
    QAction* SaveItem = nullptr;
    QAction* UploadItem = nullptr;
    QAction* ZeroItem = nullptr;
    QAction* AscendingItem = nullptr;
    QAction* DescendingItem = nullptr;
    QAction* SyncItem = nullptr;
    QAction* CommandLogItem = nullptr;
    QAction* DumpTableItem = nullptr;
    QAction* HighlightFAItem = nullptr;
    QAction* HighlightTempItem = nullptr;
    std::array<QAction*, 6> BoardItems{};  // JH, JA, JB, JC, JE, JG

protected:
    void closeEvent(QCloseEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void WindowClosing() override;

private:
    void buildMenus();
    bool loadLines(const QStringList& lines, QString* why, HexArrayHost* host = nullptr);
    void syncDump();
    void showTables(QAction* toggled);
    void setStatus(const QString& text);

    VKTCommandLog m_log;
    LogTableModel* m_table = nullptr;
    LogDumpModel* m_dump = nullptr;
    bool m_saved = true;
    // The gauge whose log the window holds from an upload (empty for a
    // log opened from a file): its save is recorded for that gauge.
    QString m_uploadedSerial;
    bool m_uploading = false;
    bool m_completionInstalled = false;
    // Enter moves the focus on, once the focus has left the dump table.
    bool m_keyPreview = false;
    ToolJob m_uploadJob;
    QPointer<TLogEditForm> m_editForm;
};
