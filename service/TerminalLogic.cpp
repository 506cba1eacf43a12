/*
 * Turns a bank-count reply into requests and working file names for each flash bank, then judges
 * and assembles what was captured. A capture is cut into lines, each line from its first colon on
 * is tested as an Intel HEX record, and the tallies end up in a CaptureCheck whose Problem gives
 * the reason shown to the user. Bank captures are then joined, reduced to their records and
 * written out in one step. Apart from the constant baud table no state is kept, so the functions
 * depend only on their arguments and the files named.
 */
#include "service/TerminalLogic.h"

#include "devicelink/VKTCOMPortData.h"
#include "platform/FileNames.h"
#include "platform/SaveFile.h"
#include "recording/HexArray.h"
#include "recording/HexDigits.h"

#include <QDir>
#include <QFile>

namespace terminal {

const std::vector<BaudItem>& BaudItems()
{
    // The order matters: kInitialBaudItem is an index into this table, and index 1 is 9600.
    static const std::vector<BaudItem> items{
        {"2&400", 2400, '2'},   {"9&600", 9600, '4'},   {"19&200", 19200, '5'}, {"&28800", 28800, '6'},
        {"&38400", 38400, '7'}, {"&57600", 57600, '8'}, {"&115200", 115200, '9'},
    };
    return items;
}

bool BaudItemActs(int linkType)
{
    return linkType == vktRS232;
}

std::optional<int> XFBankCountFromReply(const QString& reply)
{
    if (reply.size() < 2)
        return std::nullopt;
    const QChar c = reply.at(1);
    // The value is the highest bank, not a count: 'B' gives 11, and the dump then runs over banks
    // 0 to 11, twelve transfers.
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return std::nullopt;
}

QChar XFBankDigit(int bank)
{
    static const char digits[] = "0123456789ABCDEF";
    // The mask keeps the index inside the table; bank 16 would come out as '0'.
    return QLatin1Char(digits[bank & 0x0F]);
}

QString XFBankRequest(int bank)
{
    QString r = QStringLiteral("UHBB:0:0000-0:FFFF\n");
    // Positions 5 and 12 are the two bank digits of the template, so bank 10 gives
    // "UHBB:A:0000-A:FFFF".
    r[5] = XFBankDigit(bank);
    r[12] = XFBankDigit(bank);
    return r;
}

QString XFBankFileName(int bank)
{
    QString n = QStringLiteral("XFFILE0.CAP");
    n[6] = XFBankDigit(bank);
    return n;
}

namespace {

QList<QByteArray> splitLines(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    // A final line feed leaves an empty last piece, which is no line; "a\n" counts as one line and
    // empty input as none.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& l : lines)
        while (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

}  // namespace

bool IsHexRecord(const QByteArray& text, int* type)
{
    const QByteArray t = text.trimmed();
    // The shortest record is the colon and five bytes of two digits each: length, two address
    // bytes, type and checksum, 11 characters.
    if (t.size() < 11 || t[0] != ':' || (t.size() - 1) % 2 != 0)
        return false;
    unsigned sum = 0;
    QByteArray bytes;
    for (qsizetype i = 1; i + 1 < t.size(); i += 2) {
        const int hi = HexDigitValue(t[i]), lo = HexDigitValue(t[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.append(char(hi * 16 + lo));
        sum += unsigned(hi * 16 + lo);
    }
    const int length = static_cast<unsigned char>(bytes[0]);
    // The length byte counts only the data, hence the 5 other bytes. The sum includes the checksum
    // and must end in 00: ":00000001FF" adds up to 0x100 and passes with type 1.
    if (bytes.size() != length + 5 || (sum & 0xFF) != 0)
        return false;
    if (type)
        *type = static_cast<unsigned char>(bytes[3]);
    return true;
}

QString CaptureCheck::Problem() const
{
    if (!readable)
        return QStringLiteral("the file could not be read");
    // Tested before the record counts, so a refused request is reported as such and not as a
    // capture without data.
    if (refused)
        return QStringLiteral("the gauge answered ERROR");
    if (badRecords > 0)
        return QStringLiteral("line %1 is no Intel HEX record (%2 damaged line%3)")
            .arg(firstBadLine)
            .arg(badRecords)
            .arg(badRecords == 1 ? QString() : QStringLiteral("s"));
    if (dataRecords == 0)
        return QStringLiteral("it holds no Intel HEX data records");
    return {};
}

CaptureCheck CheckCapture(const QByteArray& bytes)
{
    CaptureCheck c;
    const QList<QByteArray> lines = splitLines(bytes);
    QByteArray last;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& l = lines[i];
        // Blank lines are passed over, so an ERROR followed by empty lines still counts as the
        // last line.
        if (!l.trimmed().isEmpty())
            last = l.trimmed();
        // The echoed request and lines without a record are no data.
        if (l.contains("UH"))
            continue;
        const qsizetype colon = l.indexOf(':');
        if (colon < 0)
            continue;
        int type = -1;
        if (!IsHexRecord(l.mid(colon), &type)) {
            if (c.badRecords++ == 0)
                c.firstBadLine = int(i + 1);
            continue;
        }
        // Other valid types are accepted but not counted: a capture holding just an end record has
        // no data and is not Ok.
        if (type == 0)
            ++c.dataRecords;
    }
    c.refused = last == "ERROR";
    return c;
}

CaptureCheck CheckCaptureFile(const QString& file)
{
    QByteArray bytes;
    if (!platform::ReadNamedFile(file, &bytes)) {
        CaptureCheck c;
        c.readable = false;
        return c;
    }
    return CheckCapture(bytes);
}

bool JoinCaptures(const QStringList& files, QByteArray* joined, QString* error)
{
    QByteArray out;
    for (const QString& f : files) {
        QByteArray bytes;
        if (!platform::ReadNamedFile(f, &bytes)) {
            if (error)
                *error = QStringLiteral("%1 could not be read").arg(QDir::toNativeSeparators(f));
            return false;
        }
        // Each line gets a fresh CR LF, so a file that ends without one does not run into the
        // first record of the next. *joined is set only after the last file was read.
        for (const QByteArray& l : splitLines(bytes))
            out += l + "\r\n";
    }
    *joined = out;
    return true;
}

QByteArray CleanCapture(const QByteArray& captured)
{
    QByteArray out;
    for (const QByteArray& l : splitLines(captured)) {
        const std::string kept = HexArray::FilterCapturedLine(l.toStdString());
        if (!kept.empty())
            out += QByteArray::fromStdString(kept).trimmed() + "\r\n";
    }
    // Added once after the loop, even when no line was kept.
    out += ":00000001FF\r\n";
    return out;
}

bool WriteFileReplacing(const QString& target, const QByteArray& bytes, QString* error)
{
    return platform::SaveFileSafely(target, bytes, error);
}

}  // namespace terminal
