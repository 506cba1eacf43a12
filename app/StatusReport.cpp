/*
 * Builds the status report as a list of cells, each a line number, a column and a text, and
 * renders that list as text lines or painted pages. Layout numbers the lines from the document's
 * values without knowing any page width. LineChars measures the printer's page, and Wrap uses that
 * count to break long texts and push later lines down, so it belongs between Layout and rendering.
 * TextLines and Paint then read the cells on the same character grid, Paint through Place, whose
 * results point into the cell vector and need it to stay alive and unchanged.
 */
#include "app/StatusReport.h"

#include "app/StatusFormat.h"
#include "platform/PrintDevice.h"
#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPagedPaintDevice>

#include <algorithm>
#include <map>
#include <cmath>

namespace statusreport {

namespace {

QString Fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

QString Name(const DColVKT* c) { return c ? QString::fromLatin1(TextOf(c->Name).c_str()) : QString(); }

}  // namespace

QString MeterSize(double f)
{
    struct Range { double lo, hi; const char* size; };
    // Both bounds are exclusive and the ranges do not overlap, so at most one row matches: 55
    // gives "2", 57 gives "3", and exactly 56 gives nothing.
    static const Range table[] = {
        {21999, 22001, "3/8"}, {14499, 14501, "1/2"}, {2949, 2951, "3/4"}, {2349, 2351, "7/8"},
        {899, 901, "1"},       {54, 56, "2"},         {56, 58, "3"},       {29, 31, "4"},
        {6, 8, "6"},           {2, 4, "8"},
    };
    QString size;
    for (const Range& r : table)
        if (f > r.lo && f < r.hi)
            size = QString::fromLatin1(r.size);
    return size.isEmpty() ? QString() : size + QStringLiteral("\" Meter");
}

std::vector<Cell> Layout(const DFileVKT& d, int rev, double turbineCalFactor, const QString& printedAt,
                         const QString& buildDate, const QString& extendedIncomplete)
{
    std::vector<Cell> cells;
    auto put = [&cells](int line, int column, const QString& text) { cells.push_back({line, column, text}); };
    const QString unknown = QString::fromLatin1(UnknownText);
    const QString na = QStringLiteral("N/A");

    put(6, 0, QStringLiteral("Printed at System Time: ") + printedAt + QStringLiteral(", Kestrom date ") + buildDate);

    // Status.
    QString state;
    if (d.StatusByte < 0) {
        state = unknown;
    } else {
        // Only bits 0x20 and 0x40 decide the state; the low bits are the channels, read further
        // down. A byte of 0x23 masks to 0x20 and prints as recording, with channel bits 1 and 2
        // set.
        switch (d.StatusByte & 0x60) {
        case 0x00: state = QStringLiteral("QUELD Not Recording"); break;
        case 0x20: state = QStringLiteral("QUELD Recording"); break;
        case 0x40: state = QStringLiteral("QUELD Programmed"); break;
        default: state = QStringLiteral("QUELD Programmed, Recording"); break;
        }
    }
    // The battery voltage stands for all three: when it is negative, the backup battery and backup
    // voltage print as unknown too, whatever they hold.
    const bool noBattery = d.BatteryVoltage < 0;
    auto volts = [&](double v) { return noBattery ? unknown : Fixed(v, 2) + QStringLiteral(" Volts"); };
    put(8, 0, QStringLiteral("QUELD Status    :"));
    put(8, 1, state);
    put(8, 2, QStringLiteral("Battery Voltage :"));
    put(8, 3, volts(d.BatteryVoltage));
    put(9, 0, rev < 6 ? QStringLiteral("Lithium Battery :") : QStringLiteral("Backup Cap.     :"));
    put(9, 1, volts(d.BackupBattery));
    put(9, 2, QStringLiteral("Backup Voltage  :"));
    put(9, 3, volts(d.BackupVoltage));
    put(10, 0, QStringLiteral("Well Name       :"));
    put(10, 1, QString::fromLatin1(TextOf(d.WellName).c_str()));
    put(10, 2, QStringLiteral("Sample Rate     :"));
    // Sub-second rates print as the status window shows them.
    const long long interval = static_cast<uint32_t>(d.SampleRate);
    put(10, 3, statusfmt::SampleRateText(interval));
    put(11, 0, QStringLiteral("QUELD S/N       :"));
    put(11, 1, QString::fromLatin1(TextOf(d.SerialNumber).c_str()));
    put(11, 2, QStringLiteral("Sample Window   :"));
    put(11, 3, Fixed(d.SampleWindow * 0.001, 2) + QStringLiteral(" PSI"));
    put(12, 0, QStringLiteral("Readings        :"));
    put(12, 1, QString::number(d.RecordCount));
    put(12, 2, QStringLiteral("Max. Interval   :"));
    // With a sample window set, the longest gap is the count plus one intervals: an interval of
    // 500 (5 s) and a count of 11 give 12 * 500 = 6000, printed as "00:01:00". The count is
    // widened before the sum and the product, so neither is cut to 32 bits.
    const long long maxInterval =
        d.SampleWindow != 0 ? (static_cast<long long>(d.MaxIntervalCount) + 1) * interval : interval;
    put(12, 3, statusfmt::SampleRateText(maxInterval));
    put(13, 0, QStringLiteral("Memory Free     :"));
    put(13, 1, d.MemoryFree < 0 ? unknown : Fixed(d.MemoryFree, 2) + u'%');

    put(15, -1, {});
    put(16, 1, QStringLiteral("QUELD TIME"));
    put(16, 2, QStringLiteral("LAST RECORDED"));
    put(16, 3, QStringLiteral("START"));
    put(17, 0, QStringLiteral("Date            :"));
    put(17, 1, statusfmt::LongDateText(d.ClockDate));
    // A zero date marks the whole entry as absent. The time cells below test the date as well, not
    // the time, so a recording that ended at midnight still prints "00:00:00".
    put(17, 2, d.EndDate ? statusfmt::LongDateText(d.EndDate) : na);
    put(17, 3, d.StartDate ? statusfmt::LongDateText(d.StartDate) : na);
    put(18, 0, QStringLiteral("Time            :"));
    put(18, 1, statusfmt::HmsText(d.ClockTime / 100));
    put(18, 2, d.EndDate ? statusfmt::HmsText(d.EndTime / 100) : na);
    put(18, 3, d.StartDate ? statusfmt::HmsText(d.StartTime / 100) : na);
    put(20, -1, {});

    // Channel columns by the status byte's channel bits (none when the
    // status was not read).
    const int bits = d.StatusByte < 0 ? 0 : d.StatusByte;
    // The document holds columns for the active channels only, in channel order, so an index is
    // the number of active channels up to and including that one, less one. Bits 7 give r = 1 and
    // s = 2; bits 5 (channel 1 off) give s = 1. r counts only when bit 2 is set, s only when bit 4
    // is.
    int r = -1, s = -1;
    if (bits & 1) { ++r; ++s; }
    if (bits & 2) { ++r; ++s; }
    if (bits & 4) ++s;
    const bool on1 = (bits & 2) != 0, on2 = (bits & 4) != 0;
    const DColVKT* c1 = on1 ? d.Column(r) : nullptr;
    const DColVKT* c2 = on2 ? d.Column(s) : nullptr;
    // An inactive channel keeps its captions and gets blank values. The maximum is not stored but
    // summed: a RangeMin of -15 with a RangeSpan of 115 prints 100.00.
    auto channelCells = [&](int column, bool on, const DColVKT* c, const char* typeLabel) {
        put(21, column, column == 0 ? QStringLiteral("Channel 1       :") : QStringLiteral("Channel 2       :"));
        put(21, column + 1, on ? QStringLiteral("Active") : QStringLiteral("Not Active"));
        put(22, column, QString::fromLatin1(typeLabel));
        put(22, column + 1, on && c ? statusfmt::KindName(c->Kind) : QString());
        put(23, column, QStringLiteral("Range  Min      :"));
        put(23, column + 1, on && c ? Fixed(c->RangeMin, 2) : QString());
        put(24, column, QStringLiteral("Range  Max      :"));
        put(24, column + 1, on && c ? Fixed(c->RangeMin + c->RangeSpan, 2) : QString());
    };
    channelCells(0, on1, c1, "XDCR type       :");
    channelCells(2, on2, c2, "XDCR Type       :");
    int last = 24;
    if (on1 && c1 && c1->Kind == KindTurbineFlow) {
        // The meter's calibration factor as the program last read it from
        // the gauge (or the programme window set it), not a column's.
        const double factor = std::isfinite(turbineCalFactor) ? turbineCalFactor : 0.0;
        // A factor that was not finite is 0 by now: it matches no meter size, and the line reads
        // "0 Cal Factor".
        put(25, 0, QStringLiteral("Turbine Info    :"));
        put(25, 1, QString());
        put(25, 2, MeterSize(factor));
        put(25, 3, Fixed(factor, 0) + QStringLiteral(" Cal Factor"));
        last = 25;
    }
    const int L = last + 2;
    put(L, -1, {});
    put(L + 1, 1, QStringLiteral("LABEL"));
    put(L + 1, 2, QStringLiteral("MINIMUM"));
    put(L + 1, 3, QStringLiteral("MAXIMUM"));
    const DColVKT* c0 = d.Column(0);
    put(L + 2, 0, QStringLiteral("Channel 0       :"));
    put(L + 2, 1, Name(c0));
    // The marks for "N/A" are compared exactly, and channel 0 has its own: 10000 and -10000,
    // against a million either way for channels 1 and 2 below.
    put(L + 2, 2, !c0 || c0->Min.Value == 10000.0f ? na : Fixed(c0->Min.Value, 2));
    put(L + 2, 3, !c0 || c0->Max.Value == -10000.0f ? na : Fixed(c0->Max.Value, 2));
    auto labelRow = [&](int line, const char* caption, const DColVKT* c) {
        put(line, 0, QString::fromLatin1(caption));
        put(line, 1, c ? Name(c) : na);
        put(line, 2, !c || c->Min.Value == 1000000.0f ? na : Fixed(c->Min.Value, 2));
        put(line, 3, !c || c->Max.Value == -1000000.0f ? na : Fixed(c->Max.Value, 2));
    };
    labelRow(L + 3, "Channel 1       :", c1);
    labelRow(L + 4, "Channel 2       :", c2);
    put(L + 6, -1, {});
    put(L + 7, -1, {});
    // n ends on the line after the last extra line, or stays at L + 9 when there are none, which
    // is where the note about an incomplete status goes.
    int n = L + 9;
    if (d.ExtraLines)
        for (const std::string& line : *d.ExtraLines)
            put(n++, 0, QString::fromLatin1(line.c_str()));
    if (!extendedIncomplete.isEmpty())
        put(n, 0, QStringLiteral("The extended status is incomplete: ") + extendedIncomplete + u'.');
    return cells;
}

namespace {

// A text cut into pieces of at most room characters, at the last blank
// that lets a piece fill its room, else at the room's end.
QStringList Pieces(QString text, int room)
{
    // room must be at least 1, or a cut could take nothing and the loop would not end. The search
    // starts at index room, one past a full piece, so "abcd ef" with room 4 splits into "abcd" and
    // "ef". An empty text still yields one empty piece.
    QStringList pieces;
    while (text.size() > room) {
        const qsizetype blank = text.lastIndexOf(u' ', room);
        const qsizetype cut = blank > 0 ? blank : room;
        pieces << text.left(cut);
        text = text.mid(cut);
        while (text.startsWith(u' '))
            text.remove(0, 1);
    }
    pieces << text;
    return pieces;
}

}  // namespace

std::vector<Cell> Wrap(const std::vector<Cell>& cells, int lineChars)
{
    // The map puts the lines in ascending order whatever the order of the cells, which the running
    // shift depends on.
    std::map<int, std::vector<const Cell*>> byLine;
    for (const Cell& c : cells)
        byLine[c.line].push_back(&c);
    std::vector<Cell> out;
    out.reserve(cells.size());
    int shift = 0;
    for (const auto& [line, onLine] : byLine) {
        qsizetype grow = 0;
        for (const Cell* c : onLine) {
            if (c->column < 0) {
                out.push_back({line + shift, c->column, c->text});
                continue;
            }
            // The room reaches from the column's start to the page's edge, not to the next column:
            // column 3 starts at 79, so 100 characters leave it 21.
            const int room = std::max(1, lineChars - (10 + 23 * c->column));
            const QStringList pieces = Pieces(c->text, room);
            for (qsizetype k = 0; k < pieces.size(); ++k)
                out.push_back({line + shift + static_cast<int>(k), c->column, pieces[k]});
            grow = std::max(grow, pieces.size() - 1);
        }
        // Added only after the whole line, so that its cells keep a common first line. The cell
        // with the most pieces decides: three pieces beside one move all later lines down by 2.
        shift += static_cast<int>(grow);
    }
    return out;
}

namespace {

QFont ReportFont()
{
    // Shared by LineChars and Paint, so the measured width fits what is drawn. The columns are
    // counted in characters, hence the fixed pitch, also for a substitute font.
    QFont f(QStringLiteral("Courier"), 9);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    return f;
}

}  // namespace

int LineChars(platform::Printer& printer)
{
    QPagedPaintDevice& device = *printer.Device();
    // Set before the width is read, since the width depends on it; the printer stays in portrait
    // afterwards.
    device.setPageOrientation(QPageLayout::Portrait);
    const QFontMetrics fm(ReportFont(), &device);
    return std::max(1, device.width() / std::max(1, fm.horizontalAdvance(u'X')));
}

QStringList TextLines(const std::vector<Cell>& cells)
{
    QStringList lines;
    for (const Cell& c : cells) {
        // Cells may come in any order, so the list grows to whichever line is asked for. Line
        // numbers must not be negative here.
        while (lines.size() <= c.line)
            lines << QString();
        QString& l = lines[c.line];
        const int at = c.column < 0 ? 10 : 10 + 23 * c.column;
        const QString text = c.column < 0 ? QString(86, u'-') : c.text;
        if (l.size() < at)
            l += QString(at - l.size(), u' ');
        // Overwrites in place: a later cell replaces the characters it covers and leaves those
        // beyond its end.
        l = l.left(at) + text + l.mid(at + text.size());
    }
    for (QString& l : lines)
        while (l.endsWith(u' '))
            l.chop(1);
    return lines;
}

std::vector<Placed> Place(const std::vector<Cell>& cells, int lineHeight, int descent, int pageHeight)
{
    const int h = std::max(1, lineHeight);
    // The lines whose baselines (and descents) fit on a page: 1 .. perPage.
    const int perPage = std::max(1, (pageHeight - std::max(0, descent)) / h);
    std::vector<Placed> out;
    out.reserve(cells.size());
    for (const Cell& c : cells) {
        const int n = std::max(0, c.line);
        const int page = n == 0 ? 0 : (n - 1) / perPage;
        out.push_back({page, (n - page * perPage) * h, &c});
    }
    // Page by page, top to bottom (a page once left is not drawn on again).
    std::stable_sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) {
        // Cells of one line compare equal, so the stable sort keeps them in their given order.
        return a.page != b.page ? a.page < b.page : a.y < b.y;
    });
    return out;
}

bool Paint(platform::Printer& printer, const std::vector<Cell>& cells)
{
    QPagedPaintDevice& device = *printer.Device();
    device.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(QStringLiteral("Kestrom Status"));
    QPainter p;
    if (!p.begin(&device))
        return false;
    const QFont f = ReportFont();
    p.setFont(f);
    const QFontMetrics fm(f, &device);
    const int h = fm.height();
    // The grid of TextLines in pixels: a margin of 10 characters, columns 23 apart, rules 86 long.
    const int m = fm.horizontalAdvance(QStringLiteral("XXXXXXXXXX"));
    const int w = fm.horizontalAdvance(QString(23, u'X'));
    const int ruleEnd = m + 86 * fm.horizontalAdvance(QStringLiteral("X"));
    int page = 0;
    for (const Placed& at : Place(cells, h, fm.descent(), device.height())) {
        // Pages only go forward, which relies on the order from Place. When a new page is refused,
        // the result is false although earlier pages were already drawn.
        while (page < at.page) {
            if (!device.newPage()) {
                p.end();
                return false;
            }
            ++page;
        }
        const Cell& c = *at.cell;
        const int y = at.y;
        if (c.column < 0) {
            p.setPen(QPen(Qt::black, 2));
            p.drawLine(m, y, ruleEnd, y);
            continue;
        }
        p.setPen(Qt::black);
        p.drawText(m + c.column * w, y, c.text);
    }
    return p.end();
}

// Fixed when this source file is compiled; rebuilding other files alone does not change it.
QString BuildDate() { return QString::fromLatin1(__DATE__); }

QString PrintedAtNow()
{
    // The clock is read once, so time and date belong to the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    return now.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(" on ") +
           statusfmt::LongDateText(DMYToDate(d.day(), d.month(), d.year()));
}

}  // namespace statusreport
