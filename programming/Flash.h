// The flashing window "Flash Programming": loads code and factors from an
// Intel HEX file or from the gauge, edits the calibration factors, reads
// the gauge's identity and options, shows the image in the hex editor and
// runs the programming chain with its progress list.
//
// The window is thin: the image, the factor rows, the identification and
// the chain live in FlashImage, FactorRows, FlashIdent and FlashChain. Its
// reads from the gauge and the chain take the device job and one lease
// each; the window refuses to close while one of them runs.
#pragma once

#include "programming/FactorRows.h"
#include "programming/FlashImage.h"
#include "programming/Progresslist.h"
#include "devicelink/Datamod.h"
#include "recording/BusyState.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabBar;

namespace flash {
class FlashChain;
class ProgressSteps;
}

// A radio group: a titled box of radio buttons with an index (-1: none).
// Setting the index from code runs the group's click handler, as a click
// does, when the selection changes.
class TRadioGroup {
public:
    QGroupBox* Box = nullptr;
    QButtonGroup* Group = nullptr;
    std::function<void()> OnClick;
    int ItemIndex() const;
    void SetItemIndex(int index);  // beyond the last item selects the last
    void SetEnabled(bool on);
    bool Enabled() const;
    void SetItemText(int index, const QString& text);
    int Count() const;
};

class TFlashForm : public QDialog, public ProgressListHost {
    Q_OBJECT
public:
    explicit TFlashForm(QWidget* owner = nullptr);
    ~TFlashForm() override;

    // ---- state
    flash::FlashImage& Image() { return *image_; }
    flash::FactorTable Factors;
    bool ProgramToEEPROM = true;
    bool CoeffBusy = false;
    bool ReadRunning() const { return readRunning_; }
    flash::FlashChain* Chain() { return chain_.get(); }
    // What the progress list of the last Program Flash shows (null before).
    flash::ProgressSteps* Steps() { return steps_.get(); }
    QString FileName() const { return fileName_; }

    // ---- controls
    QPushButton *ButtonReadQUELD, *ButtonReadLoadOS, *ButtonUpdateXDCR, *ButtonUpdateOS;
    QLabel *ValueQUELD, *ValueXDType, *ValueXDCRSN, *ValueFirmware;
    QLineEdit* FlashFileEdit;
    QPushButton* FlashSpeedButtonFile;
    QLabel* FlashLabelRevision;
    QRadioButton *RadioButtonCodeFactors, *RadioButtonFactorsOnly;
    QPushButton* FlashButtonLoad;
    TRadioGroup FlashRadioGroupCode, FlashRadioGroupFactors;
    QTabBar* FlashTabControl;
    QLabel* FlashLabels[4];
    QLineEdit* FlashEdits[4];
    TRadioGroup RadioGroupBoard, RadioGroupXDCR, RadioGroupPlug, RadioGroupRS232, RadioGroupRTD;
    QPushButton *FlashButtonVerify, *FlashBitBtnView, *FlashButtonProgram, *FlashButtonClose;
    QLabel* FlashStatusPanels[4];
    QStatusBar* FlashStatusBar;
    QAction *FastFlashItem, *DisableVoltItem, *EnableVMItem, *EnableSCADAItem, *EnableRTDItem, *EnableRTDHighItem;
    QAction *PopupItemEEPROM, *PopupItemFlash;

    // The recent-files list of the File menu (at most 6, newest first),
    // kept in section "TFlashForm" of KESTROM.INI.
    QStringList RecentFiles() const { return recent_; }
    void AddRecentFile(const QString& file);
    void OvcMenuMRU1Click(const QString& file);

    // The open dialog (tests answer it here): a file name or empty.
    std::function<QString()> openDialog;

    // ---- handlers
    void FlashSpeedButtonFileClick();
    // Returns true when a read from the gauge was started (it finishes later).
    bool FlashButtonLoadClick();
    bool FlashButtonFactorsClick();
    void FlashRadioGroupCodeClick();
    void RadioButtonFactorsOnlyClick();
    void FlashRadioGroupFactorsClick();
    void FlashButtonVerifyClick();
    void FlashBitBtnViewClick();
    void FlashButtonProgramClick();
    void ButtonReadQUELDClick();
    void ButtonReadLoadOSClick();
    void ButtonUpdateXDCRClick();
    void RadioGroupBoardClick(TRadioGroup* sender);
    void ShowOptionStatus();
    void EnableRTDHighItemClick();

    // ---- operations
    flash::FlashImage::Load LoadCodeImage(const QString& file);
    bool LoadFactorsFile(const QString& file);
    bool StartImageRead(const QString& command, const QString& file);
    void CodeFileReceived(bool success);
    bool ReadCoefficients();
    void UpdateViewButton();
    void ShowFactorTab(int tab);
    void FlashEditExit(int row);
    flash::FlashOptions Options() const;
    void SetOptions(const flash::FlashOptions& o);
    // The colour of the View button's caption ("red", "green", "orange").
    QString ViewButtonColour() const { return viewColour_; }

    // ---- ProgressListHost
    bool ChainRunning() const override;
    void CancelChain() override;
    void CloseFlashWindow() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;

private:
    void build();
    void enableProgram(bool on);
    void tellLoadError(const QString& file);
    // A file that is not there is told once, with its folder and what to
    // do; true when it is there.
    bool codeFileThere(const QString& file, const QString& what);
    // The read that goes on after a load (Read QUELD/Load OS, Read
    // OS/QUELD/XDCR), unless that load failed: then nothing more is said.
    void loadThen(std::function<void()> next);
    void afterCodeLoaded();
    bool startCoeffRead(const QString& command, const QString& file);

    std::unique_ptr<flash::FlashImage> image_;
    std::unique_ptr<flash::ProgressSteps> steps_;
    std::unique_ptr<flash::FlashChain> chain_;
    QString fileName_ = QStringLiteral("QUELDIII.HEX");
    // Why Program Flash is off, shown when no hint is.
    QString standingNote_;
    int shownTab_ = 0;
    bool readRunning_ = false;
    bool coeffRead_ = false;         // the running read is the coefficient block
    bool coeffReadRunning_ = false;  // ReadCoefficients is on the stack
    bool coeffLoaded_ = false;       // the last coefficient read loaded its block
    bool identBusy_ = false;         // Read QUELD is asking the gauge
    BusyScope readJob_;
    PortLease readLease_;
    std::function<void()> afterRead_;
    bool loadFailed_ = false;  // the last load from disk did not load
    QString viewColour_;
    QStringList recent_;
    QMenu* fileMenu_ = nullptr;
    QList<QAction*> recentActions_;
    void loadRecent();
    void saveRecent();
    void showRecent();
};

extern TFlashForm* FlashForm;

// Opens the flashing window (created on first use) and shows it; the main
// window's Advanced menu item calls this.
TFlashForm* OpenFlashForm(QWidget* owner);
