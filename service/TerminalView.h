// The terminal control of the "Manual" window: shows a TerminalScreen in a
// fixed-pitch font (white on blue) with a blinking cursor, keeps a raw
// capture of the bytes it is fed, and hands every key typed to its owner
// as one byte (Enter as CR, Backspace as BS, Delete as DEL); it shows
// nothing locally, the gauge echoes. Scrollback shows a scroll bar.
#pragma once

#include "service/TerminalScreen.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QString>

class QTimer;

class TTerminalView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TTerminalView(QWidget* parent = nullptr);
    ~TTerminalView() override;

    TerminalScreen& Screen() { return m_screen; }
    const TerminalScreen& Screen() const { return m_screen; }

    // Shows received bytes (and writes them to the capture file when on).
    void Receive(const QByteArray& bytes);

    void SetScrollback(bool on);
    bool Scrollback() const { return m_screen.Scrollback(); }

    // Capture: every byte received from now on goes to the file as it came
    // (a new file). False, and *error says why, when it cannot be made.
    bool StartCapture(const QString& file, QString* error);
    void StopCapture();
    bool Capturing() const { return m_capture.isOpen(); }
    QString CaptureFileName() const { return m_captureName; }
    // Why capturing stopped by itself (a write failed); empty otherwise.
    QString CaptureError() const { return m_captureError; }

    // The cursor of the terminal's buffer.
    int CursorRow() const { return m_screen.CursorRow(); }
    int CursorColumn() const { return m_screen.CursorColumn(); }
    void SetCursor(int row, int column);

    static constexpr int kBlinkMs = 550;

signals:
    void KeyTyped(char byte);
    // Capturing stopped because the file could not be written.
    void CaptureFailed(const QString& why);

protected:
    void paintEvent(QPaintEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void resizeEvent(QResizeEvent* ev) override;
    bool focusNextPrevChild(bool next) override;

private:
    void updateScrollBar();

    TerminalScreen m_screen;
    QFile m_capture;
    QString m_captureName;
    QString m_captureError;
    QTimer* m_blink;
    bool m_cursorOn = true;
};
