// The "Field Anomalies" window: the gauge's anomaly counters, one row per
// code of the code table. Refresh reads the page; the download road and the
// printed status report hand in the page they read. The test panel (shown
// by "FA Test") reads and sets the two test registers; the clock panel
// shows the computer's time and an estimate of the gauge's.
//
// Every page load starts from a cleared page; a request that brought no
// page shows no counts and says so.
#pragma once

#include "devicelink/FieldAnomalyPage.h"
#include "service/ToolWindow.h"

#include <QStringList>

class FAModel;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTableView;
class QTimer;

class TFAForm : public TToolWindow {
    Q_OBJECT
public:
    explicit TFAForm(QWidget* parent = nullptr);

    fapage::Page FAPage{};
    QStringList FAList;
    double RecallComputerTime = 0;
    double RecallQUELDTime = 0;
    double ComputerTime = 0;
    double QUELDTime = 0;

    bool HasAnomalies() const { return m_pageValid && fapage::HasAnomalies(FAPage); }
    bool PageValid() const { return m_pageValid; }
    // Loads the reply of a page request (requestOk: the gauge answered OK)
    // into a cleared page. False when it held no page.
    bool LoadPageReply(bool requestOk, const QString& replyText);
    bool LoadPageLines(const QStringList& lines);

    void RefreshItemClick();
    void CommandItemClick();
    void Button1Click();  // Store
    void Button2Click();  // Recall
    void Timer1Timer();
    void ApplyShowAll();
    void ShowTestPanel(bool on);

    FAModel* Model() const { return m_model; }
    QTableView* OvcTable1 = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* ClockPanel0 = nullptr;
    QLabel* ClockPanel1 = nullptr;
    QLabel* PageStatus = nullptr;
    QWidget* TestPanel = nullptr;
    QLineEdit* TimeEdit = nullptr;
    QLineEdit* ValueEdit = nullptr;
    QLabel* TimeLabel = nullptr;
    QLabel* ValueLabel = nullptr;
    QPushButton* StoreButton = nullptr;
    QPushButton* RecallButton = nullptr;
    QAction* RefreshItem = nullptr;
    QAction* CommandItem = nullptr;
    QAction* ShowAllItem = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;
    void WindowClosing() override;

private:
    bool startAction(ToolJob& job, const QString& name);
    void endAction();

    FAModel* m_model = nullptr;
    bool m_pageValid = true;
};
