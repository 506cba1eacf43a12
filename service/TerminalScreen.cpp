/*
 * Keeps the terminal's text as a queue of lines whose last m_rows entries are the visible screen;
 * anything before them is scrollback. Each byte fed in either moves the cursor or is written at
 * it, and a line feed on the bottom row scrolls by appending a line. The cursor is relative to the
 * screen, so the queue must never hold fewer than m_rows lines.
 */
#include "service/TerminalScreen.h"

#include <QStringList>

#include <algorithm>

TerminalScreen::TerminalScreen(int columns, int rows)
    : m_columns(std::max(1, columns)), m_rows(std::max(1, rows))
{
    Clear();
}

void TerminalScreen::Clear()
{
    m_lines.assign(static_cast<std::size_t>(m_rows), QString());
    m_row = 0;
    m_col = 0;
}

void TerminalScreen::SetScrollback(bool on, int maxLines)
{
    m_scrollback = on;
    // The limit is never below the screen's height, so trimming to it cannot eat into the visible
    // rows.
    m_maxLines = std::max(m_rows, maxLines);
    if (!on)
        while (static_cast<int>(m_lines.size()) > m_rows)
            m_lines.pop_front();
}

QString TerminalScreen::Line(int i) const
{
    if (i < 0 || i >= LineCount())
        return {};
    return m_lines[static_cast<std::size_t>(i)];
}

QString TerminalScreen::Text() const
{
    QStringList out;
    for (const QString& l : m_lines) {
        QString t = l;
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
        out << t;
    }
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out.join(QLatin1Char('\n'));
}

void TerminalScreen::SetCursor(int row, int column)
{
    m_row = std::clamp(row, 0, m_rows - 1);
    m_col = std::clamp(column, 0, m_columns - 1);
}

QString& TerminalScreen::current()
{
    return m_lines[m_lines.size() - static_cast<std::size_t>(m_rows) + static_cast<std::size_t>(m_row)];
}

void TerminalScreen::lineFeed()
{
    if (m_row < m_rows - 1) {
        ++m_row;
        return;
    }
    // The new line shifts the screen down the queue by one, so m_row stays at the bottom row. The
    // column is left alone.
    m_lines.emplace_back();
    const int keep = m_scrollback ? m_maxLines : m_rows;
    while (static_cast<int>(m_lines.size()) > keep)
        m_lines.pop_front();
}

void TerminalScreen::Feed(const QByteArray& bytes)
{
    for (char c : bytes)
        Feed(c);
}

void TerminalScreen::Feed(char ch)
{
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0x7F)
        c = 0x08;  // DEL is shown as a backspace
    switch (c) {
    case '\r':
        m_col = 0;
        return;
    case '\n':
        lineFeed();
        return;
    case 0x08:
        if (m_col > 0)
            --m_col;
        return;
    case '\t':
        // Column 5 goes to 8 and column 8 to 16; near the edge the cursor stops in the last column
        // without wrapping.
        m_col = std::min(m_columns - 1, (m_col / 8 + 1) * 8);
        return;
    default:
        break;
    }
    if (c < 0x20 || (c >= 0x80 && c < 0xA0))
        return;  // control bytes are not shown
    QString& line = current();
    // Lines are stored only as long as written, so one is padded with blanks before a character
    // lands beyond its end.
    if (line.size() < m_col + 1)
        line = line.leftJustified(m_col + 1, QLatin1Char(' '));
    line[m_col] = QChar(c);  // Latin-1
    // The wrap comes as soon as the last column is filled, which keeps m_col a valid column.
    if (++m_col >= m_columns) {
        m_col = 0;
        lineFeed();
    }
}
