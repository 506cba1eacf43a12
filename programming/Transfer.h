// "TransferForm": the transducer coefficient window. Two 256-byte images
// side by side (the coefficient image, a working copy, on top; the
// transducer image below), coloured where they differ, one of them
// decoded into the 74 named fields, the byte tools, and the reads and the
// programming of CoefficientLink. Frees itself when closed; refuses to
// close while a device operation runs.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTableView;
class TVKTHexFrame;
class TVKTModule;
class XModemArray;
class HexArrayHost;

namespace coeff {
class CoefficientLink;
class CoefficientListModel;
}

class TTransferForm : public QWidget {
    Q_OBJECT
public:
    explicit TTransferForm(QWidget* owner, TVKTModule& module);
    ~TTransferForm() override;

    XModemArray& CoeffImage() { return *coeff_; }
    XModemArray& TransducerImage() { return *xdcr_; }
    coeff::CoefficientLink& Link() { return *link_; }
    coeff::CoefficientListModel& ListModel() { return *model_; }

    TVKTHexFrame *HFCoeff, *HFTransducer;
    QTableView* ListView1;
    QRadioButton *RadioButtonRAM, *RadioButtonXD;
    QPushButton *ButtonReadTransducer, *ButtonReadFlash, *ButtonProgram, *ButtonCopy, *ButtonChecksum, *ButtonClose,
        *ButtonCancel;
    QAction *TransferFileLoadItem, *TransferFileTransducerItem, *TransferFileFlashItem, *TransferFileSaveItem,
        *TransferFileSaveXDItem, *TransferToolsProgramItem, *TransferToolsCopyItem, *TransferToolsFillItem,
        *TransferToolsZeroItem, *TransferToolsRandomItem, *TransferToolsChecksumItem, *TransferExitItem;
    QStatusBar* StatusBar;
    QString StatusText() const;

    // The file dialogs (tests answer them here): a file name or empty.
    std::function<QString()> openDialog;
    std::function<QString(const QString& caption)> saveDialog;

    // ---- handlers
    bool LoadCoefficientFile(const QString& file);
    void TransferFileLoadItemClick();
    void TransferFileTransducerItemClick();
    void TransferFileFlashItemClick();
    bool SaveImage(bool transducer, const QString& file);
    void TransferToolsProgramItemClick();
    void TransferToolsCopyItemClick();
    void TransferToolsFillItemClick();
    void TransferToolsZeroItemClick();
    void TransferToolsRandomItemClick();
    void TransferToolsChecksumItemClick();
    void CancelClick();
    void DecodeCoefficients();

    bool Running() const;
    // The outcome text of the last device operation.
    QString LastMessage() const { return lastMessage_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void build();
    void coeffChanged();
    void redraw();
    void selectDecode(bool transducer);
    void enableDevice(bool on);
    void setStatus(const QString& t);
    void report(const QString& caption, const QString& text, bool error);

    TVKTModule& m_;
    std::unique_ptr<XModemArray> coeff_, xdcr_;
    std::unique_ptr<HexArrayHost> hexHost_;
    std::unique_ptr<coeff::CoefficientLink> link_;
    coeff::CoefficientListModel* model_ = nullptr;
    QLabel* status_ = nullptr;
    QString lastMessage_;
};

extern TTransferForm* TransferForm;

// Opens the coefficient window (one, shown not modal).
TTransferForm* OpenTransferForm(QWidget* owner);
