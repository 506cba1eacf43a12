// The terminal's decisions without a port: baud items, the external flash
// dump's requests and names, captured replies, and the character screen.
#include "devicelink/VKTCOMPortData.h"
#include "platform/FileNames.h"
#include "service/TerminalLogic.h"
#include "service/TerminalScreen.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace terminal;

// Feeds fixed values and bytes to the terminal's free functions and to an in-memory screen, and
// compares the results with tables or literals, so no event loop is needed. CheckCapture judges a
// reply as it came, while CleanCapture works on what JoinCaptures has put together from the bank
// files. The tests share no state: the capture tests that write files use a temporary folder of
// their own, and the screen tests build their own screen, so their order does not matter. The
// table rows are judged with EXPECT, so one bad row does not hide those after it.
TEST(TerminalBaudItems, CaptionsRatesAndTagDigits)
{
    struct Row {
        const char* caption;
        int rate;
        int tag;
    };
    // The tag is the character code of the digit sent for the rate, not a running index: 19200 has
    // tag 53, which is '5'. The codes have a gap, 50 and then 52, so a tag cannot be worked out
    // from the item's position.
    const Row rows[] = {{"2&400", 2400, 50},   {"9&600", 9600, 52},   {"19&200", 19200, 53}, {"&28800", 28800, 54},
                        {"&38400", 38400, 55}, {"&57600", 57600, 56}, {"&115200", 115200, 57}};
    // This must be an ASSERT: with fewer items than rows the loop below would read past the end of
    // BaudItems().
    ASSERT_EQ(BaudItems().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_STREQ(BaudItems()[i].caption, rows[i].caption);
        EXPECT_EQ(BaudItems()[i].rate, rows[i].rate);
        EXPECT_EQ(BaudItems()[i].Tag(), rows[i].tag) << rows[i].caption;
    }
    EXPECT_EQ(BaudItems()[kInitialBaudItem].rate, 9600);
}

TEST(TerminalBaudItems, OnlyAnRs232LinkActs)
{
    for (int type = 0; type <= 11; ++type)
        EXPECT_EQ(BaudItemActs(type), type == vktRS232) << type;
}

TEST(TerminalXFDump, RequestsAndFileNamesByBank)
{
    struct Row {
        int bank;
        const char* request;
        const char* file;
    };
    // The bank is written as one upper-case hexadecimal digit, in both halves of the range and in
    // the file name: bank 10 gives "A:0000-A:FFFF" and XFFILEA.CAP.
    const Row rows[] = {{0, "UHBB:0:0000-0:FFFF\n", "XFFILE0.CAP"},
                        {9, "UHBB:9:0000-9:FFFF\n", "XFFILE9.CAP"},
                        {10, "UHBB:A:0000-A:FFFF\n", "XFFILEA.CAP"},
                        {12, "UHBB:C:0000-C:FFFF\n", "XFFILEC.CAP"},
                        {15, "UHBB:F:0000-F:FFFF\n", "XFFILEF.CAP"}};
    for (const Row& r : rows) {
        EXPECT_EQ(XFBankRequest(r.bank), QString::fromLatin1(r.request)) << r.bank;
        EXPECT_EQ(XFBankFileName(r.bank), QString::fromLatin1(r.file)) << r.bank;
    }
}

TEST(TerminalXFDump, BankCountFromTheSecondCharacterOfTheReply)
{
    struct Row {
        const char* reply;
        int highest;  // banks 0 to highest are fetched; -1: the reply gives no count
    };
    // Only the second character counts, so "1F" gives 15 just as "0F" would. It must be an
    // upper-case hexadecimal digit: "0c" is refused, and so is "ERROR", whose second character is
    // R. "00" is a valid answer meaning bank 0 alone, which is why a failure needs a value other
    // than 0.
    const Row rows[] = {{"0C", 12}, {"02", 2},  {"00", 0}, {"1F", 15}, {"0A", 10}, {"09", 9},
                        {"0c", -1}, {"0G", -1}, {"0 ", -1}, {"C", -1}, {"", -1},   {"ERROR", -1}};
    for (const Row& r : rows)
        EXPECT_EQ(XFBankCountFromReply(QString::fromLatin1(r.reply)).value_or(-1), r.highest)
            << '"' << r.reply << '"';
}

TEST(TerminalCapture, WhatMakesACaptureGood)
{
    const QByteArray records = ":020000020000FC\r\n:0400000001020304F2\r\n:00000001FF\r\n";
    struct Row {
        const char* name;
        QByteArray bytes;
        bool ok;
        const char* problem;
    };
    const Row rows[] = {
        {"echo, records, OK", "UD\n" + records + "OK\r\n", true, ""},
        {"records without an end", ":0400000001020304F2\r\n", true, ""},
        {"ERROR after the echo, then silence", "UHBB:1:0000-1:FFFF\r\nERROR\r\n", false, "answered ERROR"},
        {"records, then ERROR", records + "ERROR\r\n", false, "answered ERROR"},
        {"only the echo and OK", "UD\r\nOK\r\n", false, "no Intel HEX data records"},
        {"segment and end records only", ":020000020000FC\r\n:00000001FF\r\nOK\r\n", false, "no Intel HEX data records"},
        {"noise", QByteArray("\x15#\x7f%~\x01", 6), false, "no Intel HEX data records"},
        {"binary junk", QByteArray(300, '\xA5'), false, "no Intel HEX data records"},
        {"a checksum wrong", records + ":0400000001020304F3\r\n", false, "line 4 is no Intel HEX record"},
        {"a record cut short", ":0400000001020304F2\r\n:04000400010203\r\n", false, "line 2 is no Intel HEX record"},
        {"a digit that is none", ":04000000010G0304F2\r\n", false, "line 1 is no Intel HEX record"},
    };
    for (const Row& r : rows) {
        const CaptureCheck c = CheckCapture(r.bytes);
        EXPECT_EQ(c.Ok(), r.ok) << r.name;
        EXPECT_TRUE(c.Problem().contains(QString::fromLatin1(r.problem))) << r.name << ": " << c.Problem().toStdString();
    }
    CaptureCheck missing = CheckCaptureFile(QStringLiteral("/nonexistent/XFFILE0.CAP"));
    EXPECT_FALSE(missing.Ok());
    EXPECT_TRUE(missing.Problem().contains("could not be read"));
}

TEST(TerminalCapture, JoinAndCleanKeepOnlyTheRecordsWithOneEnd)
{
    QTemporaryDir dir;
    auto write = [&](const char* name, const QByteArray& b) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
        return f.fileName();
    };
    const QString a = write("XFFILE0.CAP", "UHBB:0:0000-0:FFFF\r\n:020000020000FC\r\n:0400000001020304F2\r\n:00000001FF\r\nOK\r\n");
    // This file differs from the first on purpose: bare LF line ends, no end record, and text in
    // front of a record on the same line.
    const QString b = write("XFFILE1.CAP", "UHBB:1:0000-1:FFFF\n:020000021000EC\n junk:0400100005060708C6\nOK\n");
    QByteArray joined;
    QString error;
    ASSERT_TRUE(JoinCaptures({a, b}, &joined, &error));
    // Five lines from the first file and four from the second: joining has turned the second
    // file's LF ends into CR LF.
    EXPECT_EQ(joined.count("\r\n"), 9);
    // The first file's end record must not stay in the middle, where a reader would stop before
    // the second bank. It is dropped and a single one closes the result; the echoes, the OK lines
    // and " junk" go too.
    EXPECT_EQ(CleanCapture(joined), QByteArray(":020000020000FC\r\n:0400000001020304F2\r\n:020000021000EC\r\n"
                                               ":0400100005060708C6\r\n:00000001FF\r\n"));
    EXPECT_FALSE(JoinCaptures({a, dir.filePath("XFFILE2.CAP")}, &joined, &error));
    EXPECT_TRUE(error.contains("XFFILE2.CAP")) << error.toStdString();
}

TEST(TerminalCapture, AReplacedFileIsWrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("QUELD.UD");
    QString error;
    ASSERT_TRUE(WriteFileReplacing(target, "OLD", &error));
    ASSERT_TRUE(WriteFileReplacing(target, "NEW BYTES", &error));
    QByteArray back;
    ASSERT_TRUE(platform::ReadNamedFile(target, &back));
    EXPECT_EQ(back, "NEW BYTES");
    // A target that cannot be written: the reason names it.
    EXPECT_FALSE(WriteFileReplacing(dir.filePath("no-such-folder/QUELD.UD"), "X", &error));
    EXPECT_TRUE(error.contains("QUELD.UD")) << error.toStdString();
    // Neither the two replacements nor the failed write may leave a temporary file behind in the
    // folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"QUELD.UD"});
}

TEST(TerminalScreen, LineEndsBackspaceDelAndLatin1)
{
    TerminalScreen s(80, 24);
    s.Feed(QByteArray("SN\r\n1234\r\nOK\r\n"));
    EXPECT_EQ(s.Text(), QStringLiteral("SN\n1234\nOK"));
    // The final CR LF has moved the cursor to a fourth, empty row, which Text() leaves out.
    EXPECT_EQ(s.CursorRow(), 3);
    EXPECT_EQ(s.CursorColumn(), 0);
    s.Clear();
    // DEL steps back over B and C takes its place, then the backspace does the same to C for D.
    // The literal is split because "\x7fC" would be read as one longer hexadecimal escape.
    s.Feed(QByteArray("AB\x7f" "C\bD\r\n", 8));  // DEL shown as a backspace
    EXPECT_EQ(s.Text(), QStringLiteral("AD"));
    s.Clear();
    // Bytes from A0 up are shown as Latin-1, so E9 is é and B0 is °. The control bytes 07, 01 and
    // 9B leave no trace and take up no cell.
    s.Feed(QByteArray("caf\xe9 \xb0" "C\x07\x01\x9b!\r", 11));
    EXPECT_EQ(s.Text(), QString::fromUtf8("café °C!"));
    s.Clear();
    // Tab stops are 8 columns apart: b lands in column 8, after seven blanks.
    s.Feed(QByteArray("a\tb"));
    EXPECT_EQ(s.Text(), QStringLiteral("a       b"));
    s.Clear();
    s.Feed(QByteArray(85, 'x'));
    EXPECT_EQ(s.ScreenRow(0), QString(80, QLatin1Char('x')));
    EXPECT_EQ(s.ScreenRow(1), QString(5, QLatin1Char('x')));
    // The arguments are row and column, and each is limited to the screen: 99 becomes 23 and -3
    // becomes 0.
    s.SetCursor(99, -3);
    EXPECT_EQ(s.CursorRow(), 23);
    EXPECT_EQ(s.CursorColumn(), 0);
}

TEST(TerminalScreen, ScrollbackKeepsWhatScrolledOff)
{
    TerminalScreen s(80, 4);
    for (int i = 0; i < 10; ++i)
        s.Feed(QByteArray::number(i) + "\r\n");
    EXPECT_EQ(s.LineCount(), 4);
    EXPECT_EQ(s.ScreenRow(0), QStringLiteral("7"));
    s.SetScrollback(true);
    for (int i = 10; i < 20; ++i)
        s.Feed(QByteArray::number(i) + "\r\n");
    // Ten more lines scroll ten rows into the history: 10 + 4 = 14. The history starts with 7, the
    // top row when it was switched on; nothing lost earlier comes back.
    EXPECT_EQ(s.LineCount(), 14);
    EXPECT_EQ(s.Line(0), QStringLiteral("7"));
    EXPECT_EQ(s.ScreenRow(2), QStringLiteral("19"));
    s.SetScrollback(false);
    // Switching scrollback off drops the history at once and leaves the visible rows as they were.
    EXPECT_EQ(s.LineCount(), 4);
    EXPECT_EQ(s.ScreenRow(0), QStringLiteral("17"));
}
