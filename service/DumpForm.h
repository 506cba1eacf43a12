// The "UA/UD Dumper" window: the variables of the dump's map (upper table),
// the elements of the data memory (middle table), the hex view frame on one
// of the five images (bytes edited in place, 0xFF red, others lime), the
// revision list, Load, Save, Make Data and Close, the jumps, insert and fill
// of the hex view's menu, the upload window and the command log of the
// dump's EEPROM. The logic lives in DumpDocument; this window shows it.
//
// Each window has its own temporary folder for what it hands on (the
// EEPROM log file), so two windows never share files.
#pragma once

#include "service/DumpDocument.h"
#include "service/ToolWindow.h"

#include <QTemporaryDir>

#include <array>
#include <functional>
#include <memory>

class DumpDataModel;
class HexArray;
class QAction;
class TVKTHexFrame;
class QComboBox;
class QPushButton;
class QStatusBar;
class QTableView;
class TLogForm;
class VarsModel;

class TDumpForm : public TToolWindow {
    Q_OBJECT
public:
    explicit TDumpForm(QWidget* parent = nullptr);
    ~TDumpForm() override;

    DumpDocument& Document() { return m_doc; }
    QString DumpFile() const { return m_file; }

    // Loads the dump; the caption names it. False (and told) on failure.
    bool OpenDumpFile(const QString& fileName);
    // The next load reads the file as a raw binary image.
    void SetRawImageMode(bool on) { m_doc.RawImageMode = on; }
    // A raw image of the file's size with the file in it (1 byte to
    // 16 MB); false (and told) otherwise, the window unchanged.
    // Both loads are refused (and the user told) while a wait of this
    // window runs, the upload window among them: it works on the images.
    bool LoadRawImage(const QString& fileName);
    void DumpButtonLoadClick();
    // Writes the data image as Intel HEX; never over the loaded dump, and
    // an existing file only when the user agreed (askBeforeReplacing false:
    // the save dialog has asked already).
    bool SaveDataImage(const QString& fileName, bool askBeforeReplacing = true);
    void DumpButtonSaveClick();
    // Make Data: fromButton offers the Save As of a download; from the
    // command line the automatic name and, with save, the save.
    bool DumpButtonMakeClick(bool fromButton, bool save = false);

    // The image of the hex view and the list of the variables table.
    void ShowImage(DumpDocument::Kind kind);
    void ShowVars(DumpDocument::Kind kind);  // XRAM, RTC or CSIOP
    void SelectRevisionEntry(int index);
    // The command log in the dump's EEPROM, in a new log window (through
    // EEPROM.UD in LogFolder()); nullptr, and told, when the file could not
    // be written or holds no log.
    TLogForm* OpenCommandLog();
    // This window's own folder for the files it hands on, made when first
    // asked for and taken away with the window; empty when it cannot be made.
    QString LogFolder() const;
    // The Upload menu's "Upload": the upload window with the five images.
    void DumpUploadItemClick();
    // Opens the upload window (owner, then data, XRAM, CSIOP, EEPROM and
    // clock images); the program fills it from the main window's openers.
    std::function<void(QWidget*, HexArray*, HexArray*, HexArray*, HexArray*, HexArray*)> UploadOpener;
    // The data table's first column: address, reading number or date.
    void SetDataView(int view);
    void JumpToStartHeader();
    void JumpToZeroRegion();
    void JumpToLastNonZero();
    void FillBytes();
    // Refreshes both tables after the document changed.
    void Reload();

    QTableView* OvcTableVars = nullptr;
    QTableView* OvcTableData = nullptr;
    TVKTHexFrame* VKTHexFrame = nullptr;
    QComboBox* OvcComboBox = nullptr;
    QPushButton* LoadButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* MakeButton = nullptr;
    QStatusBar* StatusBar = nullptr;
    QAction* OpenCommandLogItem = nullptr;
    QAction* DisableUpdateItem = nullptr;
    QAction* FalseEndHeaderItem = nullptr;
    QAction* UploadMenu = nullptr;
    std::array<QAction*, 5> UploadMemoryItems{};  // data, XRAM, RTC, CSIOP, EEPROM
    std::array<QAction*, 3> UploadTypeItems{};
    QAction* UploadItem = nullptr;
    std::array<QAction*, 4> WindowVarsItems{};  // XRAM, RTC, CSIOP, EEPROM
    std::array<QAction*, 4> PopupVarsItems{};   // CSIOP, XRAM, EEPROM, RTC
    std::array<QAction*, 3> PopupDataItems{};   // address, reading, date
    QAction* JumpStartItem = nullptr;
    QMenu* PopupMenuVars = nullptr;
    QMenu* PopupMenuData = nullptr;
    std::array<QAction*, 6> VarFileItems{};
    VarsModel* Vars() const { return m_vars; }
    DumpDataModel* DataTable() const { return m_data; }
    DumpDocument::Kind ShownImage() const { return m_shown; }

protected:
    // Hints of the menus and the hex view's items go to the status bar.
    bool event(QEvent* e) override;
    // Enter moves to the next control, as Tab does.
    void keyPressEvent(QKeyEvent* ev) override;
    // The window opens in the middle of the screen, at the size it shows.
    void showEvent(QShowEvent* ev) override;

private:
    bool m_centred = false;
    // True (and told) when a load must wait for this window's job.
    bool RefuseLoadWhileBusy(const QString& fileName);
    void fillRevisionCombo();
    void byteEdited(int32_t position);
    void showImageInFrame();
    int32_t activeByte() const;

    DumpDocument m_doc;
    mutable std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_file;
    VarsModel* m_vars = nullptr;
    DumpDataModel* m_data = nullptr;
    DumpDocument::Kind m_shown = DumpDocument::Data;
    DumpDocument::Kind m_varsKind = DumpDocument::Data;
};
