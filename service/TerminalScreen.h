// The character screen of the "Manual" terminal: a plain TTY. Bytes are
// shown as Latin-1; CR returns to the first column, LF moves down a line
// (scrolling at the bottom), BS moves back one column, TAB to the next
// multiple of eight, DEL is taken as BS; other control bytes are not
// shown. A line that reaches the last column wraps. With scrollback on the
// lines scrolled off the top are kept (up to a limit), otherwise only the
// screen's rows are.
#pragma once

#include <QByteArray>
#include <QString>

#include <deque>

class TerminalScreen {
public:
    explicit TerminalScreen(int columns = 80, int rows = 24);

    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }

    void Feed(const QByteArray& bytes);
    void Feed(char c);
    void Clear();

    void SetScrollback(bool on, int maxLines = 5000);
    bool Scrollback() const { return m_scrollback; }

    // Lines held: the lines kept above the screen, then the screen's rows.
    int LineCount() const { return static_cast<int>(m_lines.size()); }
    QString Line(int i) const;
    // The screen's row (0 = top row).
    QString ScreenRow(int row) const { return Line(LineCount() - m_rows + row); }
    // Every line held, trailing blanks dropped, joined by "\n", empty lines
    // at the end dropped.
    QString Text() const;

    // The cursor on the screen (row 0 = top).
    int CursorRow() const { return m_row; }
    int CursorColumn() const { return m_col; }
    void SetCursor(int row, int column);

private:
    void lineFeed();
    QString& current();

    int m_columns;
    int m_rows;
    bool m_scrollback = false;
    int m_maxLines = 5000;
    std::deque<QString> m_lines;
    int m_row = 0;
    int m_col = 0;
};
