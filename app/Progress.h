// The shared progress window of long operations: a percent meter, a
// message with an optional Cancel button, or a red title line. It has no
// behaviour of its own: the operation that uses it picks a layout, updates
// it from its own loop and closes (hides) it at the end.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressForm(QWidget* owner = nullptr);
    ~TProgressForm() override;

    // Layout without showing: the meter (height 126) or the message with
    // Cancel (height 184).
    void SetMode(const QString& caption, bool meter);
    // The meter layout, then shown.
    void ShowMeter(const QString& caption);
    // The message layout; not shown.
    void SetMessage(const QString& caption);
    // The red title layout (height 126), then shown; the title text stays
    // what the caller set before.
    void ShowTitle(const QString& caption);

    // The message layout without Cancel (height 103); not shown.
    void SetMessageNoCancel(const QString& caption);

    // Sets the meter to done * 100 / total (integer, clamped to 0..100);
    // a total of 0 or less shows 0 %, it never divides by zero.
    void SetProgress(long long done, long long total);
    void SetPercent(int percent);
    int Percent() const;

    void SetTitleText(const QString& text);
    QString TitleText() const;

    // Hides the window; it stays allocated for the next use.
    void Close() { hide(); }

    // The window whose job the progress belongs to: the progress shows
    // above it (its window system parent), whoever created the window.
    void SetStarter(QWidget* starter);
    QWidget* Starter() const { return m_starter; }

    // The count that stands for 100 % when a caller stores one.
    int Total = 0;

    QPushButton* ProgressButtonCancel = nullptr;
    QLabel* ProgressLabelTotal = nullptr;
    QLabel* ProgressLabelTitle = nullptr;
    QProgressBar* OvcMeterTotal = nullptr;

protected:
    // The user cannot close the window from its title bar or with Escape.
    void closeEvent(QCloseEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void reject() override {}
    void showEvent(QShowEvent* ev) override;

private:
    void keepAboveStarter();
    QPointer<QWidget> m_starter;
    void SetOuterHeight(int h);
    void SetTitleFont(bool red, int points);
};

// Empty until the first caller creates the window; the destructor empties it.
extern TProgressForm* ProgressForm;

// Returns ProgressForm, creating it with owner when it is empty; owner
// becomes its starter, so the progress shows above it.
TProgressForm* EnsureProgressForm(QWidget* owner);
