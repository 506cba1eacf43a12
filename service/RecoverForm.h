// "Hex File Recovery": the four images of a recovery side by side
// (original, corrupted, logical codes, rebuilt target), the tools and the
// codes entered by hand, coloured cells, synchronised scrolling, and the
// labels of the logical table's active byte. The work is done by
// RecoveryDocument; this window only shows it.
#pragma once

#include "service/Recovery.h"
#include "service/ToolWindow.h"

#include <array>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QSplitter;
class TPictureMessage;
class TVKTHexFrame;

class TRecoverForm : public TToolWindow {
    Q_OBJECT
public:
    explicit TRecoverForm(QWidget* owner = nullptr);
    ~TRecoverForm() override;

    service::RecoveryDocument& Document() { return doc_; }
    TVKTHexFrame* Frame(service::RecoveryImage which) const { return frames_[size_t(which)]; }
    TVKTHexFrame* HFOriginal = nullptr;
    TVKTHexFrame* HFCorrupted = nullptr;
    TVKTHexFrame* HFLogical = nullptr;
    TVKTHexFrame* HFTarget = nullptr;

    // Menu items.
    QAction *FileLoadOriginalItem = nullptr, *FileLoadCorruptedItem = nullptr, *FileLoadLogicalItem = nullptr,
            *FileLoadTargetItem = nullptr, *FileSaveLogicalItem = nullptr, *FileSaveTargetItem = nullptr;
    QAction *ToolsSourceErrorItem = nullptr, *ToolsOriginalEndItem = nullptr, *ToolsCorruptedEndItem = nullptr,
            *ToolsCopyValidItem = nullptr, *ToolsSyncItem = nullptr, *ToolsSynthesizeItem = nullptr,
            *ToolsFalseIntervalItem = nullptr;
    QAction *PopupItemManual05 = nullptr, *PopupItemShortReal06 = nullptr, *PopupItemShortManual07 = nullptr,
            *PopupItemLongNegative09 = nullptr, *PopupItemLongPositive0A = nullptr, *PopupItemDay1 = nullptr,
            *PopupItemJump = nullptr;

    // The labels at the bottom, by name ("Address", "Original", ...).
    QLabel* ValueLabel(const QString& name) const;

    // File choices (tests answer them here): the open and save dialogs,
    // given the title; empty when cancelled.
    std::function<QString(const QString& title)> openFileHook;
    std::function<QString(const QString& title)> saveFileHook;
    // The jump dialog (tests): true for OK.
    std::function<bool(TPictureMessage&)> jumpDialogHook;

    // Handlers.
    void FileLoadOriginalItemClick() { loadItem(service::RecoveryImage::Original); }
    void FileLoadCorruptedItemClick() { loadItem(service::RecoveryImage::Corrupted); }
    void FileLoadLogicalItemClick() { loadItem(service::RecoveryImage::Logical); }
    void FileLoadTargetItemClick() { loadItem(service::RecoveryImage::Target); }
    void FileSaveLogicalItemClick() { saveItem(service::RecoveryImage::Logical); }
    void FileSaveTargetItemClick() { saveItem(service::RecoveryImage::Target); }
    void ToolsCopyValidItemClick();
    void ToolsSynthesizeItemClick();
    void PopupItemManual05Click();
    void PopupItemShortReal06Click();
    void PopupItemShortManual07Click();
    void PopupItemLongNegative09Click();
    void PopupItemLongPositive0AClick();
    void PopupItemDay1Click();
    void PopupItemJumpClick();
    void HFLogicalHFTableActiveCellChanged();
    // The top row (from 1) of a table.
    int TopRow(service::RecoveryImage which) const;
    void SetTopRow(service::RecoveryImage which, int row);

protected:
    void resizeEvent(QResizeEvent* ev) override;

private:
    void loadItem(service::RecoveryImage which);
    void saveItem(service::RecoveryImage which);
    void redraw(std::initializer_list<service::RecoveryImage> which);
    void topRowChanged(service::RecoveryImage which, int value);
    int32_t activeByte() const;
    void manual(bool (service::RecoveryDocument::*item)(int32_t));
    QString askOpen(const QString& title);
    QString askSave(const QString& title);

    service::RecoveryDocument doc_;
    std::array<TVKTHexFrame*, 4> frames_{};
    QSplitter* splitter_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    std::array<QLabel*, 9> values_{};
    bool syncing_ = false;
};

namespace service {
// "Data File Recovery": a new window at every use.
TRecoverForm* OpenRecoverForm(QWidget* owner);
}  // namespace service
