// The flash hex editor: the flashing window's own image in the hex view
// frame, edited in place, with the checksum line and the save of the code
// range as Intel HEX. The flashing window closes it before it frees the
// image. Enter moves to the next control; hints show in its status bar.
#pragma once

#include <QDialog>

class HexArray;
class QLabel;
class QPushButton;
class QStatusBar;
class TVKTHexFrame;

class TFlashEditForm : public QDialog {
    Q_OBJECT
public:
    TFlashEditForm(QWidget* owner, HexArray* image);
    ~TFlashEditForm() override;

    TVKTHexFrame* VKTHexFrame = nullptr;
    QPushButton* FlashEditButtonChecksum = nullptr;
    QLabel* FlashEditLabelChecksum = nullptr;
    QPushButton* FlashEditButtonSave = nullptr;
    QPushButton* FlashEditButtonClose = nullptr;
    QStatusBar* FlashEditStatusBar = nullptr;

    void FlashEditButtonChecksumClick();
    void FlashEditButtonSaveClick();
    // Lets go of the image (its owner is about to free it) and closes.
    void DetachAndClose();

protected:
    bool event(QEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;

private:
    HexArray* image_ = nullptr;
};

extern TFlashEditForm* FlashEditForm;
