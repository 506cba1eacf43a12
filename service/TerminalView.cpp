/*
 * Carries bytes both ways between the gauge's side and the screen. Received bytes go to the
 * capture file first, then into the screen buffer, and a repaint draws the lines from there; typed
 * keys leave as a signal and never touch the buffer. The scroll bar's value is the index of the
 * top line painted, so its range has to be brought up to date whenever the number of lines may
 * have changed. A timer flips the cursor flag and repaints.
 */
#include "service/TerminalView.h"

#include "platform/SaveFile.h"

#include <QDir>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

TTerminalView::TTerminalView(QWidget* parent) : QAbstractScrollArea(parent), m_screen(80, 24)
{
    setObjectName(QStringLiteral("AdTerminal1"));
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setFamily(QStringLiteral("Terminal"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(12);
    setFont(f);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, Qt::blue);
    p.setColor(QPalette::Window, Qt::blue);
    p.setColor(QPalette::Text, Qt::white);
    viewport()->setPalette(p);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_blink = new QTimer(this);
    m_blink->setInterval(kBlinkMs);
    connect(m_blink, &QTimer::timeout, this, [this] {
        m_cursorOn = !m_cursorOn;
        viewport()->update();
    });
    m_blink->start();
    updateScrollBar();
}

TTerminalView::~TTerminalView()
{
    StopCapture();
}

void TTerminalView::Receive(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_capture.isOpen()) {
        // QFile buffers, so a write can succeed while the disk is full; the flush brings that
        // failure out now. The error text is taken before close(), which resets it.
        if (m_capture.write(bytes) != bytes.size() || !m_capture.flush()) {
            m_captureError = QStringLiteral("The capture file %1 could not be written (%2); capturing has stopped.")
                                 .arg(QDir::toNativeSeparators(m_captureName), m_capture.errorString());
            // Closed before the signal goes out, so a slot already sees Capturing() as false. The
            // bytes are still shown below.
            m_capture.close();
            emit CaptureFailed(m_captureError);
        }
    }
    // Must be read before the range grows. At 76 of 76, two new lines make the maximum 78 and the
    // view follows to 78; a reader scrolled back to 40 stays there.
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    m_screen.Feed(bytes);
    updateScrollBar();
    if (atEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    m_cursorOn = true;
    viewport()->update();
}

void TTerminalView::SetScrollback(bool on)
{
    m_screen.SetScrollback(on);
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updateScrollBar();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
}

bool TTerminalView::StartCapture(const QString& file, QString* error)
{
    // A running capture ends here even if the new file is then refused; m_captureName changes only
    // on success.
    StopCapture();
    m_captureError.clear();
    // The capture grows in place: a folder, a pipe or a device under the
    // name is refused, a link to a plain file is written through.
    if (!platform::IsPlainFileOrNew(file, error))
        return false;
    m_capture.setFileName(file);
    if (!m_capture.open(QIODevice::WriteOnly | QIODevice::Truncate, platform::NewFilePermissions)) {
        if (error)
            *error = QStringLiteral("The capture file %1 could not be made (%2).")
                         .arg(QDir::toNativeSeparators(file), m_capture.errorString());
        return false;
    }
    m_captureName = file;
    return true;
}

void TTerminalView::StopCapture()
{
    if (m_capture.isOpen()) {
        m_capture.flush();
        m_capture.close();
    }
}

void TTerminalView::SetCursor(int row, int column)
{
    m_screen.SetCursor(row, column);
    viewport()->update();
}

void TTerminalView::updateScrollBar()
{
    // With 100 lines and 24 rows the top line can go from 0 to 76; with no more lines than rows
    // the range is 0 to 0.
    const int above = m_screen.LineCount() - m_screen.Rows();
    verticalScrollBar()->setRange(0, above > 0 ? above : 0);
    verticalScrollBar()->setPageStep(m_screen.Rows());
}

void TTerminalView::resizeEvent(QResizeEvent* ev)
{
    QAbstractScrollArea::resizeEvent(ev);
    updateScrollBar();
}

bool TTerminalView::focusNextPrevChild(bool)
{
    return false;  // Tab is a key for the gauge
}

void TTerminalView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Qt::blue);
    p.setFont(font());
    p.setPen(Qt::white);
    const QFontMetrics fm(font());
    const int h = fm.height();
    const int w = fm.horizontalAdvance(QLatin1Char('M'));
    const int first = verticalScrollBar()->value();
    const int screenTop = m_screen.LineCount() - m_screen.Rows();
    // One more than fits whole, so a line cut off at the bottom edge is drawn too.
    const int visible = viewport()->height() / h + 1;
    for (int r = 0; r < visible; ++r) {
        const int line = first + r;
        if (line >= m_screen.LineCount())
            break;
        p.drawText(2, r * h + fm.ascent(), m_screen.Line(line));
    }
    if (m_cursorOn && hasFocus()) {
        // From a row of the terminal to a row of the view: with screenTop 76, cursor row 5 and
        // first 70 it is painted at row 11. Scrolled far enough back, it falls outside and is not
        // drawn.
        const int row = screenTop + m_screen.CursorRow() - first;
        if (row >= 0 && row < visible)
            p.fillRect(2 + m_screen.CursorColumn() * w, row * h, w, h, QColor(255, 255, 255, 160));
    }
}

void TTerminalView::keyPressEvent(QKeyEvent* ev)
{
    // Zero stands for "nothing to send", so a NUL is never emitted; such keys go to the base
    // class.
    char byte = 0;
    switch (ev->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        byte = '\r';
        break;
    case Qt::Key_Backspace:
        byte = 0x08;
        break;
    case Qt::Key_Delete:
        byte = 0x7F;
        break;
    case Qt::Key_Tab:
        byte = '\t';
        break;
    case Qt::Key_Escape:
        byte = 0x1B;
        break;
    default: {
        const QString t = ev->text();
        if (t.size() == 1 && t.at(0).unicode() > 0 && t.at(0).unicode() < 0x100)
            byte = static_cast<char>(t.at(0).unicode());
        break;
    }
    }
    if (byte == 0) {
        QAbstractScrollArea::keyPressEvent(ev);
        return;
    }
    ev->accept();
    emit KeyTyped(byte);
}
