// "XF Dumper": an XF memory dump in two views, the elements its tagging
// found (one row each) and the hex table of the 1 MB image (odd bytes
// lime, even bytes red), with byte editing, loading and saving. The work is
// done by XFDumpDocument; this window only shows it.
#pragma once

#include "service/ToolWindow.h"
#include "service/XFDump.h"

#include <QAbstractTableModel>

#include <functional>

class QAction;
class QActionGroup;
class QComboBox;
class QKeyEvent;
class QLabel;
class QMenuBar;
class QPushButton;
class QShowEvent;
class QStatusBar;
class QTableView;
class TVKTHexFrame;

namespace service {

// The data table: one row per element.
class XFDataModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit XFDataModel(XFDumpDocument& doc, QObject* parent = nullptr) : QAbstractTableModel(parent), doc_(doc) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : doc_.ElementCount(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void SetMode(XFDumpDocument::Column0 mode);
    XFDumpDocument::Column0 Mode() const { return mode_; }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    XFDumpDocument& doc_;
    XFDumpDocument::Column0 mode_ = XFDumpDocument::Column0::Address;
};

}  // namespace service

class TXFDumpForm : public TToolWindow {
    Q_OBJECT
public:
    explicit TXFDumpForm(QWidget* owner = nullptr);
    ~TXFDumpForm() override;

    service::XFDumpDocument& Document() { return doc_; }
    service::XFDataModel* DataModel() const { return dataModel_; }

    QTableView* OvcTableVars = nullptr;
    QTableView* OvcTableData = nullptr;
    TVKTHexFrame* VKTHexFrame = nullptr;
    QPushButton *DumpButtonLoad = nullptr, *DumpButtonSave = nullptr, *DumpButtonMake = nullptr,
                *DumpButtonClose = nullptr;
    QComboBox* OvcComboBox = nullptr;  // "Revision Level" (hidden)
    QStatusBar* StatusBar = nullptr;
    QMenu* UploadMenu = nullptr;
    QAction *PopupItemAddress = nullptr, *PopupItemReading = nullptr, *PopupItemDate = nullptr;
    QAction* PopupItemJumptoStart = nullptr;

    // File choices (tests answer them here): empty when cancelled.
    std::function<QString()> openFileHook;
    std::function<QString()> saveFileHook;

    void DumpButtonLoadClick();
    void DumpButtonSaveClick();
    void DumpButtonCloseClick() { close(); }
    void PopupItemClick(service::XFDumpDocument::Column0 mode);
    void PopupItemJumptoStartClick();
    // After a byte edit in the hex table: tagged again, rows renewed.
    void DumpDoneEdit();

protected:
    // Enter moves to the next control, as Tab does.
    void keyPressEvent(QKeyEvent* ev) override;
    // Opens in the middle of the screen.
    void showEvent(QShowEvent* ev) override;

private:
    void syncWidths(QTableView* from, QTableView* to, int column, int width);

    service::XFDumpDocument doc_;
    bool centred_ = false;
    service::XFDataModel* dataModel_ = nullptr;
    bool syncingWidths_ = false;
};

namespace service {
// "XF Upload": a new viewer at every use.
TXFDumpForm* OpenXFDumpForm(QWidget* owner);
}  // namespace service
