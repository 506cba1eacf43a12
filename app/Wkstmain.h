// The main window: the function buttons (Status, Download, Tools), the
// activity caption, the status panel and status bar, and the menus that
// reach the data window, the COM ports, the options and the advanced
// items. It is the host of the device link's calls into the windows.
#pragma once

#include "app/Realgraf.h"
#include "devicelink/HostServices.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPushButton;
class DFileVKT;
namespace platform {
class DeviceWatcher;
}

class TMainForm : public QMainWindow, public TLiveGraphMainHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* owner = nullptr);
    ~TMainForm() override;

    // ---- host::MainWindow ----
    void SetActivityText(const QString& text) override;
    void EndOperation() override;
    bool BuildPortMenu() override;
    void ShowPortStatus() override;
    void UpdateMenus() override;
    void SetStatusPanelText(int panel, const QString& text) override;
    void EnableDownloadButton(bool on) override;
    void CloseMainWindow() override;
    void EnableAdvancedMenuItems() override;
    void SetAdvancedMenuVisible(bool on) override;
    void ShowStatusDocument(const DFileVKT& doc) override;
    void AddRecentFile(const QString& fileName) override;
    void TransferProgress(int phase, const QString& caption, const QString& title) override;

    // ---- actions ----
    void ButtonStatusClick();
    void ButtonDownloadClick();
    void ButtonToolsClick();
    void ButtonSampleClick();
    void ButtonReadingsClick();
    void ButtonGraphicsClick();
    void ButtonStopClick();
    void ButtonProgramClick();
    void AboutClick();
    void OptionsAdvancedItemClick();
    void OptionsDriverItemClick();
    void OptionsDefaultItemClick();
    void AdvancedEditIniItemClick();
    void ViewDataItemClick();
    void ComClick(int tag);
    // A serial port arrived or went away.
    void OnDeviceChange(bool arrival);

    QString ActivityText() const;
    QString StatusBarText(int panel) const;
    int CloseState = 0;  // 0 idle, 1 search running, 2 close requested, 3 close now
    bool PrintersAvailable = false;
    // The automatic Show Status is pending until a gauge USB port is seen.
    bool AutoStatusPending = true;

    QPushButton* ButtonStatus = nullptr;
    QPushButton* ButtonDownload = nullptr;
    QPushButton* ButtonTools = nullptr;
    QMenu* ComPortMenu = nullptr;
    QMenu* AdvancedMenu = nullptr;
    QAction* OptionsAdvancedItem = nullptr;
    QAction* AdvancedTraceItem = nullptr;
    QAction* AdvancedDispatchItem = nullptr;
    QAction* EnableUSBErrorReportItem = nullptr;

    // The status document of the last Show Status (owned).
    std::unique_ptr<DFileVKT> StatusFile;

protected:
    void closeEvent(QCloseEvent* ev) override;
    void showEvent(QShowEvent* ev) override;

private:
    void BuildMenus();
    bool GaugeUsbPresent() const;
    void RunAutoStatus();
    QLabel* activity = nullptr;
    QLabel* statusPanel = nullptr;
    QLabel* panels[3] = {};
    QActionGroup* comGroup = nullptr;
    platform::DeviceWatcher* watcher = nullptr;
    bool shownOnce = false;
    bool shutdownDone = false;
    bool lastUsbPresent = false;
    class TProgressForm* progress = nullptr;
};

extern TMainForm* MainForm;
