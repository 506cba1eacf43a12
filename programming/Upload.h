// "Upload to QUELD JH": sends the RTC memory of the memory dump viewer's
// images back into the gauge (UploadChain). The other memories and the two
// compare modes are offered but not carried out; choosing them says so.
#pragma once

#include <QDialog>

class HexArray;
class QButtonGroup;
class QCheckBox;
class QPushButton;
class QRadioButton;
class QStatusBar;
class TVKTModule;

namespace flash {
class UploadChain;
}

class TUploadForm : public QDialog {
    Q_OBJECT
public:
    // The five images belong to the caller (the memory dump viewer); any
    // may be null.
    TUploadForm(QWidget* owner, TVKTModule& module, HexArray* data, HexArray* xram, HexArray* csiop,
                HexArray* eeprom, HexArray* rtc);
    ~TUploadForm() override;

    QCheckBox *CheckBoxData, *CheckBoxXRAM, *CheckBoxRTC, *CheckBoxCSIOP, *CheckBoxEEPROM;
    QRadioButton *RadioUploadOnly, *RadioCompare, *RadioUploadCompare;
    QPushButton *OKButton, *CancelButton;
    QStatusBar* StatusBar;

    void CheckBoxClick();
    void OKButtonClick();
    flash::UploadChain& Chain() { return *chain_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* ev) override;

private:
    TVKTModule& m_;
    HexArray* rtc_ = nullptr;
    flash::UploadChain* chain_ = nullptr;  // deleted later, never under its own wait
    bool closePending_ = false;  // a close waits for the upload's end
    bool inClose_ = false;
};

extern TUploadForm* UploadForm;
