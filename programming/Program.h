// The recording programme window: well name, CH0 name, interval, pressure
// window, two external transducer channels, the system channel, the count
// channels, the turbine meter, the clock and the start; its OK button
// runs the programme (programming/ProgramSequence.h) on the gauge that the
// Program action found. The menus' check marks are the user's defaults for
// the next programming (programming/ProgramDefaults.h).
#pragma once

#include "app/ProgramActions.h"
#include "programming/ProgramDefaults.h"
#include "programming/ProgramSequence.h"

#include <QColor>
#include <QDialog>
#include <QMap>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTimeEdit;
class QTimer;
class TDateTimePickerEx;
class TVKTModule;

class TProgramForm : public QDialog, public programming::ProgramUi {
    Q_OBJECT
public:
    // revLevel, boardType: of the attached gauge (the source names follow
    // them). iniFile: where the check marks live (empty: no store).
    TProgramForm(QWidget* owner, int revLevel, int boardType, const QString& iniFile);
    ~TProgramForm() override;

    // ---- ProgramUi ----
    programming::ProgramSetup Setup() override;
    void SetProgressText(const QString& text) override;
    void ShowProgress(const QString& caption) override;
    void HideProgress() override;
    void CloseProgress() override;
    // The turbine settings the gauge took become the program's.
    void TurbineProgrammed(const programming::ProgramSetup& s) override;

    // The send button: runs the programme on the data module's gauge.
    void ButtonOKClick();
    void BuildProgramSummary();
    void ClockTick();
    void ApplyFirstShow();
    void ChannelTypeChange(int channel);
    void MeterSizeChange();
    void ChannelBoxClick(int channel);   // 1, 2; 3: the system box
    // Sets a channel box (1, 2; 3: the system box); its click runs only
    // when that changes the box.
    void SetChannelBox(int channel, bool on);
    void IntervalExit();
    void SaveDefaults();
    // Double-click on the window (advanced mode only): a colour dialog on
    // the window's colour; the chosen one becomes the stored window colour.
    void FormDblClick();
    // The window's colour: the stored one in advanced mode, red otherwise.
    void ApplyFormColour();
    // The colour dialog; tests replace it (an invalid colour = cancelled).
    std::function<QColor(const QColor& start)> ColourDialogHook;

    // Result for the Program action.
    recordingactions::ProgrammeWindowResult Result() const;

    programming::ProgramDefaults Defaults;
    bool ProgramBusy = false;
    bool FirstShowDone = false;
    // What the last run gave (tests).
    programming::ProgramOutcome LastOutcome;
    // The gauge the send button programs (default: VKTModule).
    TVKTModule* Module = nullptr;

    // Controls.
    QTabWidget* Tabs = nullptr;
    QLineEdit* ProgramValueWellname = nullptr;
    QLineEdit* ProgramValueCH0Label = nullptr;
    QComboBox* ProgramIntervalComboBox = nullptr;
    QDoubleSpinBox* ProgramValueWindow = nullptr;
    QLabel* WindowLabel = nullptr;
    QCheckBox* ProgramCheckStart = nullptr;
    QCheckBox* ProgramCHCheckBox[2] = {};
    QComboBox* ProgramCHComboBox[2] = {};
    QLineEdit* ProgramCHValueName[2] = {};
    QDoubleSpinBox* ProgramCHValueMin[2] = {};
    QDoubleSpinBox* ProgramCHValueMax[2] = {};
    QLabel* ProgramCHLabels[2][4] = {};
    TDateTimePickerEx* ProgramValueCurrentDate = nullptr;
    QTimeEdit* ProgramValueCurrentTime = nullptr;
    QCheckBox* ProgramCheckSystem = nullptr;
    TDateTimePickerEx* ProgramValueStartDate = nullptr;
    QTimeEdit* ProgramValueStartTime = nullptr;
    QCheckBox* ProgramCheckStartTime = nullptr;
    QCheckBox* ProgramCH4CheckBox = nullptr;
    QRadioButton* RadioButtonGals = nullptr;
    QRadioButton* RadioButtonBbls = nullptr;
    QRadioButton* RadioButtonMin = nullptr;
    QRadioButton* RadioButtonHr = nullptr;
    QRadioButton* RadioButtonDay = nullptr;
    QComboBox* ComboBoxMeterSize = nullptr;
    QDoubleSpinBox* SimpleFieldCalFactor = nullptr;
    QLabel* LabelMultiplierFactor = nullptr;
    QComboBox* ProgramCH3ComboBox = nullptr;
    QCheckBox* ProgramCH3CheckBox = nullptr;
    QCheckBox* ProgramCH5CheckBox = nullptr;
    QCheckBox* ProgramCH6CheckBox = nullptr;
    QCheckBox* ProgramCH7CheckBox = nullptr;
    QCheckBox* ProgramBiAnalogCheckBox = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ProgramButtonCancel = nullptr;
    QStatusBar* StatusBarActive = nullptr;
    QStatusBar* StatusBarTime = nullptr;
    QStatusBar* ProgramStatusBar = nullptr;
    QLabel* ActivePanels[3] = {};
    QLabel* TimePanels[2] = {};
    QLabel* ProgramPanels[2] = {};
    QTimer* VKTTimer = nullptr;
    // The menu items by name (the 26 stored ones and the others).
    QMap<QString, QAction*> Items;
    // Pop-up: mask items of channel 1 and 2 (index = source - 1).
    QList<QAction*> MaskItems[2];
    QAction* TenXSpanItem = nullptr;
    float TurbineCalFactor = 2950.0f;
    float TurbineMultiplier = 0.0f;

protected:
    bool event(QEvent* ev) override;
    void showEvent(QShowEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    // Cancel, Escape, File > Exit and the close box end the window only
    // while no programme runs: the run's own end closes it.
    void done(int r) override;
    void closeEvent(QCloseEvent* ev) override;
    void contextMenuEvent(QContextMenuEvent* ev) override;
    void mouseDoubleClickEvent(QMouseEvent* ev) override;

private:
    void BuildMenus(QMenuBar* bar);
    void SyncMenusToDefaults();
    void SetWindowByChoice(int k);
    void IntervalRule(int channel);
    void EnableChannel(int channel);
    void EnableTurbine();
    void StartNowClick(bool fromFirstTab);
    QString iniFile_;
    int rev_ = 0;
    int board_ = 0;
    bool guard_[2] = {false, false};
    QMenu* popup_ = nullptr;
};

// The programme window as the Program action opens it (modal, new each
// time). Installs it for recordingactions::ButtonProgramClick.
recordingactions::ProgrammeWindowResult RunProgramForm(QWidget* owner);
void InstallProgrammeWindow();

// Empty while no programme window exists.
extern TProgramForm* ProgramForm;
