// The "UA/UD Dumper" window: the variables of the dump's map (upper table),
// the hex view of one of the five images (bytes edited in place, 0xFF red,
// others lime), the revision list, Load, Save, Make Data and Close, the
// jumps and the fill of the hex view's menu, and the command log of the
// dump's EEPROM. The logic lives in DumpDocument; this window shows it.
//
// Each window has its own temporary folder for what it hands on (the
// EEPROM log file), so two windows never share files.
#pragma once

#include "service/DumpDocument.h"
#include "service/ToolWindow.h"

#include <QTemporaryDir>

#include <array>

class HexImageModel;
class QAction;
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

    DumpDocument& Document() { return m_doc; }
    QString DumpFile() const { return m_file; }

    // Loads the dump; the caption names it. False (and told) on failure.
    bool OpenDumpFile(const QString& fileName);
    void DumpButtonLoadClick();
    // Writes the data image as Intel HEX; never over the loaded dump, and
    // an existing file only when the user agreed.
    bool SaveDataImage(const QString& fileName);
    void DumpButtonSaveClick();
    // Make Data: fromButton offers the Save As of a download; from the
    // command line the automatic name and, with save, the save.
    bool DumpButtonMakeClick(bool fromButton, bool save = false);

    // The image of the hex view and the list of the variables table.
    void ShowImage(DumpDocument::Kind kind);
    void ShowVars(DumpDocument::Kind kind);  // XRAM, RTC or CSIOP
    void SelectRevisionEntry(int index);
    // The command log in the dump's EEPROM, in a new log window.
    TLogForm* OpenCommandLog();
    void JumpToStartHeader();
    void JumpToZeroRegion();
    void JumpToLastNonZero();
    void FillBytes();
    // Refreshes both tables after the document changed.
    void Reload();

    QTableView* OvcTableVars = nullptr;
    QTableView* HexTable = nullptr;
    QComboBox* OvcComboBox = nullptr;
    QPushButton* LoadButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* MakeButton = nullptr;
    QStatusBar* StatusBar = nullptr;
    QAction* OpenCommandLogItem = nullptr;
    QAction* DisableUpdateItem = nullptr;
    QAction* FalseEndHeaderItem = nullptr;
    QAction* UploadMenu = nullptr;
    std::array<QAction*, 6> VarFileItems{};
    VarsModel* Vars() const { return m_vars; }
    HexImageModel* Hex() const { return m_hex; }
    DumpDocument::Kind ShownImage() const { return m_shown; }

private:
    void fillRevisionCombo();
    void byteEdited(int32_t position);
    void showPosition(int32_t position);

    DumpDocument m_doc;
    QTemporaryDir m_tmp;
    QString m_file;
    VarsModel* m_vars = nullptr;
    HexImageModel* m_hex = nullptr;
    DumpDocument::Kind m_shown = DumpDocument::Data;
    DumpDocument::Kind m_varsKind = DumpDocument::Data;
};
