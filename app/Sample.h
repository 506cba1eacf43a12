// "Sample Active Channels": asks the gauge which channels are active and
// reads one current value of channel 0 (the internal pressure transducer)
// and the external channels 1 and 2. The dialog holds one port lease for
// as long as it is open, so that Update samples again without reopening
// the port.
#pragma once

#include "devicelink/Datamod.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QStatusBar;

class TFormSample : public QDialog {
    Q_OBJECT
public:
    explicit TFormSample(QWidget* owner = nullptr);
    ~TFormSample() override;

    // One sampling pass. False when the gauge was not found (the dialog
    // then closes itself).
    bool SampleButtonUpdateClick();
    // Closes unless a pass runs; the lease goes back and the dialog frees
    // itself.
    void SampleButtonCloseClick() { close(); }
    bool PassRunning() const { return running_; }
    bool HoldsLease() const { return lease_.Held(); }

    QLabel* SampleValueCH0 = nullptr;
    QLabel* SampleValueCH1 = nullptr;
    QLabel* SampleValueCH2 = nullptr;
    QPushButton* SampleButtonUpdate = nullptr;
    QPushButton* SampleButtonClose = nullptr;
    QStatusBar* SampleStatusBar = nullptr;

protected:
    void closeEvent(QCloseEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    // Every way out (Close, Esc, the title bar, a done() from anywhere)
    // goes through closeEvent, which gives the lease back.
    void reject() override { close(); }
    void done(int result) override;

private:
    PortLease lease_;
    bool running_ = false;
    bool closed_ = false;
};

extern TFormSample* FormSample;
