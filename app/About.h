// The About box: name, version, memory figures and the supported systems,
// a link to the settings folder, and the hidden switch of the advanced
// (service) mode: Ctrl+Shift+K while the box is active, which the box then
// confirms in a line of its own ("Advanced mode is on." / "... off.").
#pragma once

#include <QDialog>

class QLabel;

struct MemoryFigures {
    qint64 totalPhysical = 0;  // bytes
    qint64 totalSwap = 0;      // bytes
    // What the system can hand out in all: its memory and its swap (a
    // machine without swap still has its memory to give).
    qint64 totalVirtual = 0;   // bytes
    int loadPercent = 0;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner = nullptr);
    ~TAboutBox() override;

    // The chord of the advanced-mode switch.
    static constexpr Qt::KeyboardModifiers kChordModifiers = Qt::ControlModifier | Qt::ShiftModifier;
    static constexpr int kChordKey = Qt::Key_K;

    // The memory figures of the running system (from /proc/meminfo).
    static MemoryFigures ReadMemoryFigures(const QString& meminfoPath = "/proc/meminfo");
    // Whole megabytes, grouped with the locale's thousands separator: "1,024 MB".
    static QString MegabyteText(qint64 bytes);
    void FillMemoryFigures(const MemoryFigures& m);

    QLabel* ProductLabelName = nullptr;
    QLabel* Version = nullptr;
    QLabel* LabelWeb = nullptr;
    QLabel* TotalMem = nullptr;
    QLabel* VirtualMem = nullptr;
    QLabel* MemInUse = nullptr;
    QLabel* LabelWinVersion = nullptr;
    QLabel* LabelQUELDVersion = nullptr;
    QLabel* LabelINIDirectory = nullptr;
    // Empty until the chord switches the mode; then says which it is now.
    QLabel* LabelMode = nullptr;
    static QString ModeText(bool advanced);

    void LabelINIDirectoryClick();

protected:
    void showEvent(QShowEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
};

extern TAboutBox* AboutBox;
