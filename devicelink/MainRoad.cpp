/*
 * Finds the gauge, reads its status into a DFileVKT and starts the download of its readings.
 * ButtonDownloadClick runs the whole road: it takes the port, finds the gauge, has unsaved data
 * offered for saving, queries the status, hands the document to the data window and calls
 * StartQUELDDownload. The status query first asks for one memory page; while StatusImageValid is
 * set, figures come from fixed offsets of that page, otherwise mostly from single commands. That
 * flag must be cleared when a page is no longer current. DocumentHolder, at the end, keeps one
 * document with its file name and saves it.
 */
#include "devicelink/MainRoad.h"
#include "devicelink/FieldAnomalyPage.h"

#include "devicelink/Datamod.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "platform/Ticks.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/XModemArray.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

namespace mainroad {

namespace {

const QString kSelect = QStringLiteral("Select a Function");
// A recording never holds more readings than this (16 MiB of memory).
constexpr int32_t kMaxRecords = 16 * 1024 * 1024;

// A reading count from the gauge's float: 0 for a missing, negative or
// non-finite figure, capped at what a memory can hold.
int64_t CountOfFloat(float v)
{
    if (!std::isfinite(v) || v <= 0.0f)
        return 0;
    // kMaxRecords is 2 to the 24th, which a float holds exactly, so the comparison is exact and
    // the cast sees only figures below it.
    return v >= float(kMaxRecords) ? kMaxRecords : static_cast<int64_t>(v);
}

// A whole number from a float of the gauge (truncated toward zero); the
// figure `unknown` for NaN, infinities and values outside [lo, hi], so no
// float reaches an integer unchecked.
int32_t IntOfFloat(double v, int32_t unknown, int32_t lo, int32_t hi)
{
    if (!std::isfinite(v))
        return unknown;
    // Truncated before the range test, so with hi = 255 a figure of 255.9 is accepted as 255. The
    // range test must come before the cast: converting a double that does not fit an int32_t is
    // undefined in C++.
    v = std::trunc(v);
    if (v < double(lo) || v > double(hi))
        return unknown;
    return static_cast<int32_t>(v);
}



void CopyText(char* dst, std::size_t size, const QString& text)
{
    // Clears the whole field and copies at most size - 1 bytes, so the text always ends in a NUL
    // and nothing of a longer earlier text remains. size must be at least 1, or size - 1 wraps
    // round.
    const QByteArray b = text.toLatin1();
    std::memset(dst, 0, size);
    std::memcpy(dst, b.constData(), std::min<std::size_t>(size - 1, static_cast<std::size_t>(b.size())));
}

std::vector<std::string> ToLines(const QStringList& l)
{
    std::vector<std::string> v;
    v.reserve(static_cast<std::size_t>(l.size()));
    for (const QString& s : l)
        v.push_back(s.toStdString());
    return v;
}

QStringList SplitLines(const QString& text)
{
    // A run of line ends counts as one break and empty lines vanish: "a\r\n\r\nb" gives two lines.
    static const QRegularExpression re(QStringLiteral("[\r\n]+"));
    return text.split(re, Qt::SkipEmptyParts);
}

// Sets the flag for the length of a scope and clears it on every way out, exceptions included. It
// does not restore an earlier value, so the caller must test the flag before making the guard.
struct RunningGuard {
    bool& flag;
    explicit RunningGuard(bool& f) : flag(f) { flag = true; }
    ~RunningGuard() { flag = false; }
};

int RevOfLetter(int b, int current)
{
    // Consecutive letters are consecutive levels, H = 6 to N = 12, and a zero byte counts as H.
    // Passing -1 as current lets a caller tell an unknown letter from a real level.
    switch (b) {
    case 0:
    case 'H': return 6;
    case 'I': return 7;
    case 'J': return 8;
    case 'K': return 9;
    case 'L': return 10;
    case 'M': return 11;
    case 'N': return 12;
    default: return current;
    }
}

// The gauge's text of a token: the page's entry, else "OT" + token; "ERROR"
// when the gauge does not hold the token.
QString TokenText(TVKTModule& m, const QString& tokens, QChar t)
{
    if (!tokens.contains(t))
        return QStringLiteral("ERROR");
    // With a valid page the text costs no exchange with the gauge.
    if (m.StatusImageValid)
        return QString::fromLatin1(m.StatusImage->TextEntry(t.toLatin1(), 13).c_str());
    m.SendQUELD(QStringLiteral("OT") + t);
    return m.GetVKTinS();
}

}  // namespace

LinkWatch::LinkWatch(TVKTModule& m) : m_(m)
{
    // Remembers a loss even if the port is opened again later, which GetPortOpen() alone would not
    // show. The connection has no receiver object that would end it, and its lambda writes to this
    // object, so the destructor must disconnect it.
    conn_ = QObject::connect(m.VKTComPort1, &TVKTComPort::PortLost, [this](const QString&) { lost_ = true; });
}

LinkWatch::~LinkWatch() { QObject::disconnect(conn_); }

bool LinkWatch::Gone() const { return lost_ || m_.VKTComPort1->Cancelled() || !m_.GetPortOpen(); }

// ---------------------------------------------------------------------------
bool FindQUELD(TVKTModule& m)
{
    host::MainWindow& mw = host::mainWindow();
    mw.SetActivityText(QStringLiteral("Finding QUELD..."));
    LinkWatch watch(m);
    bool found = false;
    // A port choice changed while a port is open takes effect here: the old port is closed, the
    // menu rebuilt and the port acquired anew. When that fails, found stays false and the gauge is
    // not searched for.
    if (m.GetPortOpenFlag() && host::Run().PortChanged) {
        m.ClosePortNow();
        host::Run().PortChanged = false;
        mw.BuildPortMenu();
        if (m.AcquirePort())
            found = m.FindQUELD();
    } else {
        found = m.FindQUELD();
    }
    if (!found) {
        // A cancelled search and a lost port (already told) add no message.
        if (!watch.Gone()) {
            mw.SetActivityText(QStringLiteral("QUELD Not Found!!!"));
            mw.ReportGaugeNotFound(m.GetComNumber());
        }
        mw.EndOperation();
    }
    mw.ShowPortStatus();
    mw.SetActivityText(kSelect);
    return found;
}

// ---------------------------------------------------------------------------
bool QueryChannelInfo(TVKTModule& m, int kind, const QString& tokens, DColVKTbase& col)
{
    host::MainWindow& mw = host::mainWindow();
    const QChar c = QChar(char('0' + kind));
    QString caption = QStringLiteral("Downloading CH0 Info...");
    // Index 14 is the digit in "CH0": "Downloading " takes 0 to 11, C and H take 12 and 13.
    caption[14] = c;
    mw.SetActivityText(caption);
    const bool page = m.StatusImageValid;
    XModemArray& img = *m.StatusImage;
    const QString digit(c);

    // Name.
    QString name;
    if (kind <= 3) {
        // Channels 0 to 2 use their own digit as name token; channel 3 uses '6', because token '3'
        // is the well name (see QueryQUELDStatus).
        const QChar t = kind == 3 ? QChar('6') : c;
        const QString reply = TokenText(m, tokens, t);
        if (reply != QLatin1String("ERROR") && !reply.isEmpty())
            name = reply;
        else
            name = kind == 0 ? QStringLiteral("WHP") : QStringLiteral("CHNL ") + c;
    } else {
        static const char* fixed[] = {"TURBINE", "P FREQ.", "T FREQ.", "P PERIODS", "P COUNTS",
                                      "T PERIODS", "T COUNTS", "PI2C COUNTS", "TI2C COUNTS"};
        // The table starts at kind 4, so kind 7 takes entry 3, "P PERIODS". Its nine entries end
        // at kind 12.
        name = kind <= 12 ? QString::fromLatin1(fixed[kind - 4]) : QString();
    }
    CopyText(col.Name, sizeof col.Name, name.left(12));

    if (kind <= 3) {
        const double d = kind == 0 ? 100.0 : 1.0;
        // Each channel has a 24-byte block on the page, starting at 81, 105, 129 and 153, with six
        // 4-byte floats. The sensor kind is at +16 and the factor at +20, after minimum, maximum
        // and the two range figures. Channel 0 keeps its minimum and maximum times 100: 250000
        // stands for 2500.
        const int b = 81 + 24 * kind;
        if (page) {
            col.Min.Value = static_cast<float>(img.ReadFloatBE(b) / d);
            col.Max.Value = static_cast<float>(img.ReadFloatBE(b + 4) / d);
            col.RangeMin = img.ReadFloatBE(b + 8);
            col.RangeSpan = img.ReadFloatBE(b + 12);
            col.Factor = img.ReadFloatBE(b + 20);
            // An unreadable kind becomes -1 and then 255 through the mask. No case of the units
            // switch below matches 255, so such a column gets no unit text from it.
            col.Kind = IntOfFloat(img.ReadFloatBE(b + 16), -1, -1, 255) & 0xFF;
        } else {
            col.Min.Value = static_cast<float>(m.GetQUELDFloat(QStringLiteral("MN") + digit, 0) / d);
            col.Max.Value = static_cast<float>(m.GetQUELDFloat(QStringLiteral("MX") + digit, 0) / d);
            col.RangeMin = m.GetQUELDFloat(QStringLiteral("OC") + digit + QStringLiteral("Z"), 0);
            col.RangeSpan = m.GetQUELDFloat(QStringLiteral("OC") + digit + QStringLiteral("S"), 0);
            col.Factor = m.GetQUELDFloat(QStringLiteral("OC") + digit + QStringLiteral("P"), 0);
            col.Kind = IntOfFloat(m.GetQUELDFloat(QStringLiteral("OC") + digit + QStringLiteral("I"), 0), -1, -1, 255) & 0xFF;
        }
    } else if (kind == 4) {
        // The turbine has no block of its own here: its unit number and pulse count come from the
        // kind and factor places of channel 0's block, the same figures as OC0I and OC0P.
        const int u = IntOfFloat(page ? img.ReadFloatBE(81 + 16) : m.GetQUELDFloat(QStringLiteral("OC0I"), 0), 0, -1000000, 1000000);
        CopyText(col.Units, sizeof col.Units, TVKTModule::FlowUnitName(u).left(10));
        const int pulses = IntOfFloat(page ? img.ReadFloatBE(81 + 20) : m.GetQUELDFloat(QStringLiteral("OC0P"), 0), 0, -1000000, 1000000);
        // A pulse count that is missing or out of range reads as 0, which cannot be divided by;
        // the factor is then 1.
        col.Factor = pulses != 0 ? TVKTModule::FlowUnitFactor(u) / pulses : 1.0;
        col.Kind = 3;
    }

    // Units.
    if (kind == 0) {
        CopyText(col.Units, sizeof col.Units, QStringLiteral("PSIA"));
    } else if (kind <= 3) {
        const char* u = nullptr;
        switch (col.Kind) {
        case 0: u = "PSIG"; break;
        case 1: u = "DEG F"; break;
        case 2: u = "IN H2O"; break;
        case 4: u = "MVOLTS"; break;
        case 9: u = "DEG F"; break;
        default: break;
        }
        if (u)
            CopyText(col.Units, sizeof col.Units, QString::fromLatin1(u));
    } else if (kind == 5 || kind == 6) {
        CopyText(col.Units, sizeof col.Units, QStringLiteral("HERTZ"));
    } else if (kind >= 7) {
        CopyText(col.Units, sizeof col.Units, QString());
    }

    // Label value of channels 1 to 3.
    if (kind >= 1 && kind <= 3) {
        // The label tokens of channels 1, 2 and 3 are '4', '5' and '7', since '6' is already
        // channel 3's name. A missing, empty or non-numeric label gives 0.
        const QChar t = kind == 1 ? QChar('4') : kind == 2 ? QChar('5') : QChar('7');
        const QString reply = TokenText(m, tokens, t);
        bool ok = false;
        const double v = reply.trimmed().toDouble(&ok);
        col.LabelValue = (reply != QLatin1String("ERROR") && !reply.isEmpty() && ok) ? v : 0.0;
    }
    return true;
}

// ---------------------------------------------------------------------------
namespace {

// Start date and time from the alarm text of a programmed gauge.
void StartFromAlarm(const QString& alarm, int rev, DFileVKT& d)
{
    // Takes 11 characters from two before the first colon, enough for "08:30:00.50". The dot and
    // the two digits after it are then cut, which leaves "08:30:00", or 30600 seconds, stored as
    // 3060000.
    const qsizetype colon = alarm.indexOf(QLatin1Char(':'));
    QString t = alarm.mid(colon >= 0 ? std::max<qsizetype>(0, colon - 2) : 0, 11);
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        t.remove(dot, 3);
    const qint32 secs = vktreply::ParseTime(t.trimmed().toLatin1());
    d.StartTime = secs > 0 ? secs * 100 : 0;
    const qsizetype slash = alarm.indexOf(QLatin1Char('/'));
    QString date;
    if (slash >= 0) {
        // Above level 5 the ten characters from two before the first slash hold the full date. Up
        // to level 5 only five are taken, as "06/15", and the year comes from this computer's
        // clock.
        const qsizetype from = std::max<qsizetype>(0, slash - 2);
        if (rev > 5)
            date = alarm.mid(from, 10);
        else
            date = alarm.mid(from, 5) + QLatin1Char('/') + QString::number(QDate::currentDate().year());
    }
    const qint32 day = date.isEmpty() ? -1 : vktreply::ParseDate(date.trimmed().toLatin1());
    // 0 stands for no start date, so a missing or unparsable date does not leave a negative day in
    // the document.
    d.StartDate = day < 0 ? 0 : day;
}

}  // namespace

bool QueryQUELDStatus(TVKTModule& m, DFileVKT*& slot, bool release)
{
    // For callers that hold a plain pointer. The old document is owned here during the query, and
    // slot is null meanwhile; afterwards slot is whatever the query left, possibly null, and
    // belongs to the caller again. A query refused at its start hands the same document back.
    std::unique_ptr<DFileVKT> own(slot);
    slot = nullptr;
    const bool ok = QueryQUELDStatus(m, own, release);
    slot = own.release();
    return ok;
}

bool QueryQUELDStatus(TVKTModule& m, std::unique_ptr<DFileVKT>& slot, bool release)
{
    host::MainWindow& mw = host::mainWindow();
    // The query can stop at a prompt, during which another one may be asked for. That second call
    // is refused before it touches slot or the shared page.
    if (host::Run().StatusQueryRunning) {
        mw.SetActivityText(kSelect);
        return false;
    }
    RunningGuard running(host::Run().StatusQueryRunning);
    LinkWatch watch(m);
    // A step that got no answer leaves the status unknown: the half-read
    // document is dropped (nothing may read it as "not recording") and
    // the query stops without a further message.
    auto fail = [&] {
        slot.reset();
        m.SetStatusGood(false);
        m.StatusImageValid = false;
        host::Run().LastStatusFromPage = false;
        mw.SetActivityText(kSelect);
        return false;
    };
    // Cleared before the search, so that an exit on the way does not leave the page of an earlier
    // query marked as valid.
    m.SetStatusGood(false);
    m.StatusImageValid = false;
    host::Run().LastStatusFromPage = false;
    try {
        if (!FindQUELD(m)) {
            mw.EndOperation();
            return false;
        }
        mw.SetActivityText(QStringLiteral("Downloading Status..."));
        slot = std::make_unique<DFileVKT>();
        DFileVKT& d = *slot;
        XModemArray& img = *m.StatusImage;
        TVKTComPort& port = *m.VKTComPort1;

        bool valid = false;
        if (m.SendQUELD(QStringLiteral("QS"))) {
            m.StatusReplyLines = SplitLines(m.GetVKTinS());
            // A fresh page each time: nothing of an earlier gauge's page may
            // survive in bytes this reply does not write.
            const bool loaded = img.LoadHexLines(ToLines(m.StatusReplyLines), true, 0);
            // The page counts only when it was loaded without a gap from byte 0 to at least byte
            // 767. Fixed offsets are read from it below and byte 511 in ButtonDownloadClick, so a
            // shorter reply must not pass.
            valid = loaded && img.HasData && img.Contiguous && img.LowestWritten == 0 && img.HighestWritten >= 767;
            if (valid) {
                // An unknown letter keeps the level the port has (read from the
                // version reply when it has none yet).
                const int letter = img.ReadByte(209);
                const int level = RevOfLetter(letter, -1);
                port.SetRevLevel(level >= 0 ? level : port.GetRevLevel());
                port.SetMajorVersion(img.ReadBcd(8));
                port.SetMinorVersion(img.ReadBcd(9));
                port.SetNeedsDownload((img.ReadByte(12) & 0x04) != 0);
                // The status byte is put together from the upper five bits of byte 10 and the
                // lower three of byte 11. With 0x65 and 0x03 it is 0x60 | 0x03 = 0x63, which has
                // both the programmed bit (0x40) and the recording bit (0x20).
                const int status = (img.ReadByte(10) & 0xF8) | (img.ReadByte(11) & 7);
                port.SetIsRecording((status & 0x20) != 0);
                port.SetIsProgrammed((status & 0x40) != 0);
                port.SetStatusByte(status);
                d.StatusByte = status;
                const int kind = img.ReadByte(13);
                // Kind 3 means 9 MiB when byte 210 is 4 and 5 MiB otherwise; other kinds mean 512
                // KiB. StartQUELDDownload repeats this rule, so change both together.
                port.SetMemorySize(kind == 3 ? (img.ReadByte(210) == 4 ? 0x900000u : 0x500000u) : 0x80000u);
                m.SetStatusGood(true);
            }
        }
        m.StatusImageValid = valid;
        host::Run().LastStatusFromPage = valid;
        // A lost link also yields no valid page, so it is told apart here before the slower road
        // of single commands begins.
        if (watch.Gone())
            return fail();
        if (!valid) {
            // Without a page every figure costs commands of its own. Verify is turned off for them
            // and turned on again at the end, when release is set.
            m.DisableVerify();
            d.StatusByte = port.GetStatusByte();
            if (port.GetTimedOut() || watch.Gone())
                return fail();
        }
        const int rev = m.GetRevLevel();
        const int major = m.GetMajorVersion();
        const int minor = m.GetMinorVersion();

        const QString tokens = valid ? QString::fromLatin1(img.TextTokens(13).c_str())
                                     : m.SendQUELDOK(QStringLiteral("IT")).trimmed();

        mw.SetActivityText(QStringLiteral("Downloading Wellname..."));
        const QString well = TokenText(m, tokens, QChar('3'));
        CopyText(d.WellName, sizeof d.WellName,
                 (well != QLatin1String("ERROR") && !well.isEmpty()) ? well.left(24) : QStringLiteral("No Wellname"));

        mw.SetActivityText(QStringLiteral("Downloading S/N..."));
        QString serial;
        if (valid) {
            serial = QString::fromLatin1(img.ReadText(0, 4).c_str());
        } else {
            m.SendQUELD(QStringLiteral("SN"));
            serial = m.GetVKTinS();
        }
        CopyText(d.SerialNumber, sizeof d.SerialNumber, serial.left(5));

        mw.SetActivityText(QStringLiteral("Downloading % Free..."));
        // The page holds the percentage times 100 (5250 is 52.5), while PR already gives percent.
        d.MemoryFree = valid ? static_cast<float>(img.ReadFloatBE(22) * 0.01) : m.GetQUELDFloat(QStringLiteral("PR"), -1);
        if (watch.Gone())
            return fail();
        // No warning from a figure that was not read (-1).
        if (d.MemoryFree >= 0 && d.MemoryFree <= settings::Current().LowMemoryCutoff && !host::Run().LowMemoryWarningOff) {
            bool off = false;
            host::prompts().LowMemoryWarning(settings::Current().LowMemoryCutoff, &off);
            if (off)
                host::Run().LowMemoryWarningOff = true;
            // host::prompts() runs PersonWaits() before a prompt, and its hook may have put the
            // gauge to sleep. It is therefore searched for again before the next command; the
            // battery warning below does the same.
            if (!FindQUELD(m)) {
                mw.EndOperation();
                return false;
            }
        }

        mw.SetActivityText(QStringLiteral("Reading Battery..."));
        platform::Pause(3);
        d.BatteryVoltage = m.GetQUELDFloat(QStringLiteral("MS5"), -1);
        if (watch.Gone())
            return fail();
        // Below level 9 the measured figure is two thirds of the battery voltage: 4.0 becomes 6.0.
        // The correction must precede the comparison with the limit, and an unread -1 is left
        // alone so that it is still recognised.
        if (rev < 9 && d.BatteryVoltage >= 0)
            d.BatteryVoltage = static_cast<float>(d.BatteryVoltage * 1.5);
        // The cutoff settings are in thousandths of a volt, so 5600 means 5.6. Levels up to 5 use
        // the normal cutoff, 6 to 10 the 3V one, and later ones a fixed 2.8.
        const double limit = rev <= 5 ? 0.001 * settings::Current().NormalKestromCutoff : rev <= 10 ? 0.001 * settings::Current().NormalKestromCutoff3V : 2.8;
        if (d.BatteryVoltage >= 0 && d.BatteryVoltage <= limit && !host::Run().LowBatteryWarningOff) {
            bool off = false;
            host::prompts().LowBatteryWarning(limit, &off);
            if (off)
                host::Run().LowBatteryWarningOff = true;
            if (!FindQUELD(m)) {
                mw.EndOperation();
                return false;
            }
        }

        // The page figure counts in steps of 5/4096 volt: 2703 is about 3.30. It is used only in
        // advanced mode for versions 9 and 10 with a minor above 7; otherwise the gauge is asked,
        // and an unread 0 raises no alarm below.
        const double vcc = (settings::Current().AdvancedMode && valid && (major == 9 || major == 10) && minor > 7)
                               ? img.ReadUInt16(224) * 5.0 / 4096.0
                               : m.GetQUELDFloat(QStringLiteral("MS8"), 0);
        if (watch.Gone())
            return fail();
        if (major < 11 && vcc > 3.4) {
            const host::Answer a = host::prompts().Ask(
                QStringLiteral("Vcc is too high!!!  Immediately check QUELD for missing R35 or other possible failures.  "
                               "Press 'OK' to ignore the error and continue, 'Cancel' to quit."),
                QStringLiteral("Vcc Error"), host::Buttons::OkCancel, host::Answer::Ok);
            if (a == host::Answer::Cancel) {
                mw.SetActivityText(kSelect);
                return false;
            }
        }

        if (rev >= 9)
            d.BackupVoltage = valid ? static_cast<float>(img.ReadUInt16(236) * 5.0 / 4096.0)
                                    : m.GetQUELDFloat(QStringLiteral("MS14"), 0);
        else
            d.BackupVoltage = m.GetQUELDFloat(QStringLiteral("MS5"), 0);
        // Adding 0.5 before floor rounds to the nearest whole number: a raw 1000 gives 1831.05 and
        // so 1831.
        d.OvlValue = valid ? static_cast<float>(std::floor(img.ReadUInt16(40) * 1.8310547992587156 + 0.5))
                           : m.GetQUELDFloat(QStringLiteral("OVL"), 0);
        // The page's figure is used only from version 10.19 on; older gauges are asked with MS4.
        d.BackupBattery = (valid && (major > 10 || (major == 10 && minor > 18))) ? img.ReadFloatBE(34)
                                                                                  : m.GetQUELDFloat(QStringLiteral("MS4"), 0);

        mw.SetActivityText(QStringLiteral("Downloading Current Date..."));
        const int32_t pageClock = valid ? img.ReadBcdDate(53) : -1;
        d.ClockDate = pageClock != -1 ? pageClock : m.GetQUELDDate(QStringLiteral("DT"));
        mw.SetActivityText(QStringLiteral("Downloading Current Time..."));
        // Tests the page's date, not its time, so that date and time come from the same source.
        d.ClockTime = pageClock != -1 ? img.ReadBcdTime(53) * 100 : m.GetQUELDTime(QStringLiteral("TM")) * 100;

        mw.SetActivityText(QStringLiteral("Downloading Start Date..."));
        const int32_t sd = valid ? img.ReadBcdDate(46) : m.GetQUELDDate(QStringLiteral("DS"));
        d.StartDate = sd == -1 ? 0 : sd;
        mw.SetActivityText(QStringLiteral("Downloading Start Time..."));
        d.StartTime = valid ? img.ReadBcdTime(46) * 100 : m.GetQUELDTime(QStringLiteral("TS")) * 100;

        QString alarm;
        if (valid) {
            alarm = QString::fromLatin1(img.BcdStampText(67).c_str());
        } else {
            m.SendQUELD(QStringLiteral("AL"));
            alarm = m.GetVKTinS();
        }
        // The status byte of this query (bit 6 programmed, bit 5 recording).
        const bool programmed = d.StatusByte >= 0 && (d.StatusByte & 0x40);
        // The sign is tested first because a negative StatusByte, such as -1, has both bits set
        // and would pass for a gauge that is programmed and recording.
        const bool recording = d.StatusByte >= 0 && (d.StatusByte & 0x20);
        // A programmed gauge that has not begun to record has no start on the page or in DS and
        // TS; the alarm then supplies the planned one.
        if (programmed && !recording && d.StartDate == 0 && d.StartTime == 0)
            StartFromAlarm(alarm, rev, d);

        mw.SetActivityText(QStringLiteral("Downloading End Date..."));
        const int32_t ed = valid ? img.ReadBcdDate(60) : m.GetQUELDDate(QStringLiteral("LD"));
        d.EndDate = ed == -1 ? 0 : ed;
        mw.SetActivityText(QStringLiteral("Downloading End Time..."));
        d.EndTime = valid ? img.ReadBcdTime(60) * 100 : m.GetQUELDTime(QStringLiteral("LT")) * 100;

        mw.SetActivityText(QStringLiteral("Number of Readings..."));
        // The page's count is a 32-bit field; no recording holds more
        // readings than the gauge's memory has bytes.
        int64_t count = valid ? static_cast<int64_t>(img.ReadUInt32(18))
                              : CountOfFloat(m.GetQUELDFloat(QStringLiteral("NR"), 0));
        int64_t cap = kMaxRecords;
        if (valid && img.ReadUInt32(14) > 0)
            cap = std::min<int64_t>(cap, img.ReadUInt32(14));
        // Clamped in 64 bits because the page's field can exceed an int32_t. A count of 0xFFFFFFFF
        // with a memory figure of 0x80000 becomes 524288, not a negative number.
        d.RecordCount = static_cast<int32_t>(std::clamp<int64_t>(count, 0, cap));
        mw.SetActivityText(QStringLiteral("Output Window..."));
        // The page's figure is scaled by 10 and the gauge's reply by 1000 to reach the same unit.
        // Both limits allow at most 100000000, which fits the field.
        d.SampleWindow = valid ? IntOfFloat(img.ReadFloatBE(74), 0, 0, 10000000) * 10
                               : IntOfFloat(double(m.GetQUELDFloat(QStringLiteral("OW"), 0)) * 1000.0, 0, 0, 100000000);
        mw.SetActivityText(QStringLiteral("Output Interval..."));
        if (valid) {
            const int secs = img.ReadBcd(78) + 60 * img.ReadBcd(79) + 3600 * img.ReadBcd(80);
            // The rate is kept in hundredths of a second: 30 seconds and 1 minute give 90 and so
            // 9000. When the three fields are zero the interval is below a second, and byte 251
            // already holds hundredths.
            d.SampleRate = secs > 0 ? secs * 100 : img.ReadBcd(251);
        } else {
            d.SampleRate = m.GetQUELDTime(QStringLiteral("OI")) * 100;
        }
        d.MaxIntervalCount = 29;

        mw.SetActivityText(QStringLiteral("Downloading Channels..."));
        QString channels;
        if (valid) {
            channels = QString::fromLatin1(img.BitListText(11).c_str());
        } else {
            m.SendQUELD(QStringLiteral("OA"));
            channels = m.GetVKTinS();
        }
        // After an "ERROR" reply the list the module already has stays in use.
        if (channels != QLatin1String("ERROR"))
            m.ChannelListText = channels;

        // Columns are laid out before any is filled, since Resize needs the final number of
        // columns and readings. A digit up to 4 takes one column, 5 and 7 take two, 6 takes four.
        // The list 0, 5, 7 puts digit 0 in column 0, digit 5 in 1 and 2, and digit 7 in 3 and 4.
        struct Slot { int digit; int first; };
        std::vector<Slot> slots_;
        int cols = 0;
        for (int dgt = 0; dgt <= 7; ++dgt) {
            if (!m.ChannelListText.contains(QChar(char('0' + dgt))))
                continue;
            slots_.push_back({dgt, cols});
            cols += dgt <= 4 ? 1 : (dgt == 6 ? 4 : 2);
        }
        cols = std::min(cols, 15);
        d.ChannelCount = static_cast<uint8_t>(cols);
        d.ColumnCount = static_cast<uint8_t>(cols);
        d.Records->Resize(cols, d.RecordCount);
        for (const Slot& s : slots_) {
            // The kinds of a digit must be as many as the columns counted for it above, or later
            // channels would land in the wrong columns.
            std::vector<int> kinds;
            if (s.digit <= 4)
                kinds = {s.digit};
            else if (s.digit == 5)
                kinds = {5, 6};
            else if (s.digit == 6)
                kinds = {7, 8, 9, 10};
            else
                kinds = {11, 12};
            for (std::size_t i = 0; i < kinds.size(); ++i)
                if (DColVKT* col = d.Column(s.first + static_cast<int>(i)))
                    QueryChannelInfo(m, kinds[i], tokens, *col);
        }

        // Single commands fall back to default figures when the gauge is silent, so a link lost
        // during the channel queries is only noticed by this test.
        if (watch.Gone())
            return fail();
        // ButtonDownloadClick passes false, because the download talks to the same gauge right
        // after the query.
        if (release) {
            if (!valid)
                m.EnableVerify();
            m.UnsuspendQUELD();
        }
        mw.SetActivityText(kSelect);
        return true;
    } catch (...) {
        mw.SetActivityText(kSelect);
        return false;
    }
}

// ---------------------------------------------------------------------------
bool PageHasAnomalies(const QStringList& pageLines)
{
    fapage::Page page{};
    fapage::LoadPage(pageLines, page);
    return fapage::HasAnomalies(page);
}

int ChooseProtocolType(TVKTModule& m)
{
    const int rev = m.GetRevLevel();
    // Type 9 is the answer whenever the port, the level or a setting rules out the other two, so
    // these tests come first. After them option 0 always gives 1, and other options give 3 from
    // minor 29 on in versions 7 and 8 and for every version above 8: 8.29 gives 3, 8.28 gives 1.
    if (settings::Current().TransferOption == 1 || settings::Current().DownloadMode == 1 || settings::Current().DownloadMode == 2 || m.IsSCADAPort(m.GetSelectedPort()) || rev < 3)
        return 9;
    if (settings::Current().TransferOption == 0)
        return 1;
    const int major = m.GetMajorVersion();
    const int minor = m.GetMinorVersion();
    if (major > 8 || ((major == 7 || major == 8) && minor > 28))
        return 3;
    return 1;
}

namespace {

// The byte position of a "bb:oooo" address text; -1 when it is none.
int64_t AddressOfText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return -1;
    bool ok1 = false, ok2 = false;
    const uint bank = parts[0].toUInt(&ok1, 16);
    const uint offset = parts[1].toUInt(&ok2, 16);
    if (!ok1 || !ok2 || bank > 0xFF || offset > 0xFFFF)
        return -1;
    // Each bank holds 65536 bytes, so "08:1F00" is 8 * 65536 + 7936 = 532224.
    return int64_t(bank) * 65536 + offset;
}


}  // namespace

bool StartQUELDDownload(TVKTModule& m)
{
    const QString end = m.GetRecordedEndAddress();
    m.DownloadEndAddress = AddressOfText(end);
    // No end address: the gauge was lost or its memory figures were
    // refused; nothing is fetched from a gauge that cannot say what it holds.
    if (end.isEmpty()) {
        m.SetDownloadFailed(QStringLiteral("the QUELD's memory figures were not read"));
        return false;
    }
    const int type = ChooseProtocolType(m);
    m.SetProtocolType(type);
    const int rev = m.GetRevLevel();
    // Must agree with the first test of ChooseProtocolType: a SCADA port or a level below 3 gets
    // type 9 there and no XMODEM request here. The DownloadMode settings are dealt with before
    // this flag is looked at.
    const bool xmodemRoad = (settings::Current().TransferOption == 0 || settings::Current().TransferOption == 3) && !m.IsSCADAPort(m.GetSelectedPort()) && rev >= 3;
    // The page tells the memory size of this gauge; the port's own figure
    // is asked of the gauge only when there is no page.
    uint32_t memSize;
    if (m.StatusImageValid) {
        const int kind = m.StatusImage->ReadByte(13);
        memSize = kind == 3 ? (m.StatusImage->ReadByte(210) == 4 ? 0x900000u : 0x500000u) : 0x80000u;
    } else {
        memSize = static_cast<uint32_t>(m.GetMemorySize());
    }
    const bool small = memSize == 0x80000;
    const int major = m.GetMajorVersion();
    const int minor = m.GetMinorVersion();
    QString file, request;
    // A DownloadMode of 2 or 1 overrides the transfer option. Otherwise a 512 KiB gauge is asked
    // with a plain command and a larger one with an address range: version 9 with end "08:1F00" on
    // the XMODEM road sends "UXBB:00:0006-08:1F00".
    if (settings::Current().DownloadMode == 2) {
        file = m.WorkingFile(QStringLiteral("QUELDII.UD"));
        request = QStringLiteral("UD\n");
    } else if (settings::Current().DownloadMode == 1) {
        file = m.WorkingFile(QStringLiteral("QUELDII.UA"));
        request = QStringLiteral("UA\n");
    } else if (xmodemRoad) {
        file = m.WorkingFile(QStringLiteral("QUELDII.FX"));
        if (small)
            request = QStringLiteral("FX\n");
        else if (major > 8 || ((major == 7 || major == 8) && minor > 28))
            request = QStringLiteral("UXBB:00:0006-") + end + QStringLiteral("\n");
        else
            request = QStringLiteral("UXBB:00:0000-") + end + QStringLiteral("\n");
    } else {
        file = m.WorkingFile(QStringLiteral("QUELDII.FR"));
        request = small ? QStringLiteral("FR\n") : QStringLiteral("UHBB:00:0000-") + end + QStringLiteral("\n");
    }
    // Installed before the start so that it is in place whenever the transfer ends, and removed
    // again when the start fails. It refers to the module, which must outlive the transfer.
    m.DownloadCompletion = [&m](bool success, PortLease lease) { m.DownloadDone(success, std::move(lease)); };
    const bool started = m.StartDownload(request, file);
    if (!started) {
        m.DownloadCompletion = nullptr;
        m.SetDownloadFailed(QStringLiteral("the transfer did not start"));
    }
    return started;
}

void ButtonDownloadClick(TVKTModule& m)
{
    host::MainWindow& mw = host::mainWindow();
    host::DataWindow& dw = host::dataWindow();
    mw.EnableDownloadButton(false);
    if (m.GetRealTimeGraphActive())
        mw.CloseLiveGraph();
    if (host::Run().DownloadRunning)
        return;
    // Until a download has saved and read back its readings, it has failed.
    m.LastDownloadError.clear();
    m.SetDownloadFailed(QString());
    PortLease lease(m);
    if (!lease) {
        m.SetDownloadFailed(QStringLiteral("the port could not be opened"));
        mw.EnableDownloadButton(true);
        mw.EndOperation();
        return;
    }
    // Ends a download that already holds the port: the reason is recorded, the running flag and
    // button are reset, and the lease is given back before the window is told that the operation
    // ended.
    auto giveUp = [&](const QString& why) {
        m.SetDownloadFailed(why);
        host::Run().DownloadRunning = false;
        mw.EnableDownloadButton(true);
        lease.Release();
        mw.EndOperation();
    };
    host::Run().DownloadRunning = true;
    if (!FindQUELD(m)) {
        giveUp(QStringLiteral("the QUELD was not found"));
        return;
    }
    // The status query replaces the data window's document (in every
    // mode): unsaved changes are offered for saving first, and a Cancel or
    // a failed save keeps the document and ends the download.
    if (!dw.Saved() && !dw.QuerySave()) {
        giveUp(QStringLiteral("the unsaved data in the data window were kept"));
        m.StatusImageValid = false;
        return;
    }
    std::unique_ptr<DFileVKT> slot;
    const bool ok = QueryQUELDStatus(m, slot, false);
    // The window takes ownership of the document. slot is null when the query dropped its document
    // or never made one; the window then keeps what it has.
    if (slot)
        dw.ReplaceData(slot.release());
    if (DFileVKT* doc = dw.DataFile())
        mw.ShowStatusDocument(*doc);

    if (settings::Current().AdvancedMode && ok) {
        const int rev = m.GetRevLevel();
        bool anomalies;
        if (m.StatusImageValid) {
            anomalies = m.StatusImage->ReadByte(511) != 0;
        } else {
            // Without a page only the last byte of the 256-byte anomaly page is asked for, at an
            // address that depends on the level. Anything but "00", an empty reply included,
            // fetches the whole page, and PageHasAnomalies then decides.
            const QString q = rev <= 6 ? QStringLiteral("UE64FF") : rev <= 10 ? QStringLiteral("UE80FF") : QStringLiteral("UE00FF");
            m.SendQUELD(q);
            anomalies = m.GetVKTinS() != QLatin1String("00");
        }
        if (anomalies) {
            const QString r = rev <= 6 ? QStringLiteral("UHFF:00:6400-64FF")
                            : rev <= 10 ? QStringLiteral("UHFF:00:8000-80FF") : QStringLiteral("UHFF:00:0000-00FF");
            m.SendQUELD(r);
            const QStringList lines = SplitLines(m.GetVKTinS());
            if (PageHasAnomalies(lines))
                mw.ShowFieldAnomalies(lines);
        }
    }

    int64_t count = 0;
    if (m.StatusImageValid && dw.DataFile())
        count = dw.DataFile()->RecordCount;
    else if (ok)
        count = CountOfFloat(m.GetQUELDFloat(QStringLiteral("NR"), 0));
    // Only mode 0 stops at an empty gauge; the other modes go on with a count of 0.
    if (ok && count == 0 && settings::Current().DownloadMode == 0) {
        host::prompts().Message(QStringLiteral("QUELD contains no readings.  Download aborted."),
                                QStringLiteral("Download Error"), host::Icon::Error);
        giveUp(QStringLiteral("the QUELD contains no readings"));
        m.StatusImageValid = false;
        return;
    }
    bool started = false;
    if (ok) {
        m.SetDownloadBaud(m.GetBaud());
        mw.SetActivityText(QStringLiteral("Downloading File..."));
        started = StartQUELDDownload(m);
    } else {
        m.SetDownloadFailed(QStringLiteral("the status query failed"));
    }
    // The completion set in StartQUELDDownload is handed a lease for the transfer, so the one
    // taken for the query can go now.
    lease.Release();
    // After a successful start the flag stays set and the button stays off, because the transfer
    // is still running when this method returns. Its end is reported through DownloadCompletion.
    if (!ok || !started) {
        host::Run().DownloadRunning = false;
        mw.EnableDownloadButton(true);
        mw.EndOperation();
    }
    // The page describes the gauge at this moment; a later operation must read its own.
    m.StatusImageValid = false;
}

// ---------------------------------------------------------------------------
DocumentHolder::DocumentHolder() = default;
// Defined here, where DFileVKT is a complete type, which deleting the held document requires.
DocumentHolder::~DocumentHolder() = default;

void DocumentHolder::ReplaceData(DFileVKT* doc)
{
    // Deletes the previous document and owns the new one, so doc must not be the one already held.
    // An empty holder counts as saved, as there is nothing to lose.
    doc_.reset(doc);
    saved_ = doc == nullptr || doc->Saved != 0;
}

void DocumentHolder::SetFileType(int type)
{
    fileType_ = type;
    // Types other than 1, 3 and 4 leave the name alone. For these three only the last extension is
    // replaced: "run.1.dat" with type 1 becomes "./run.1.VN2", since path() gives "." for a name
    // without a folder.
    const char* ext = type == 1 ? ".VN2" : type == 3 ? ".DLD" : type == 4 ? ".VKT" : nullptr;
    if (!ext || fileName_.isEmpty())
        return;
    QFileInfo fi(fileName_);
    fileName_ = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QLatin1String(ext);
}

bool DocumentHolder::SaveFile()
{
    if (!doc_ || fileName_.isEmpty() || failSaves_)
        return false;
    bool ok = false;
    if (fileType_ == 4) {
        ok = doc_->WriteFile(fileName_.toStdString());
    } else {
        // Every type but 4 is converted and written in the DFileVN2 form. A failed conversion
        // writes nothing.
        DFileVN2 v;
        ok = v.FromVKT(doc_.get()) && v.WriteFile(fileName_.toStdString());
    }
    // Only a successful write marks the document as saved, in the document and in the holder;
    // after a failure both keep their earlier state.
    if (ok) {
        ++saves_;
        doc_->Saved = 1;
        saved_ = true;
    }
    return ok;
}

QString DocumentHolder::MakeAutoFileName()
{
    QString well = doc_ ? QString::fromLatin1(doc_->WellName) : QString();
    static const QString forbidden = QStringLiteral("/:*?\"\\<>|");
    // Characters that file names may not contain become '-', so a slash in a well name cannot
    // point into another folder. Well "A/B 1" on 5 March 2024 gives "A-B 1 030524.VN2".
    for (QChar& c : well)
        if (forbidden.contains(c))
            c = QLatin1Char('-');
    QString folder = autoFolder_.isEmpty() ? settings::Current().SavePath : autoFolder_;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString name = folder + well + QLatin1Char(' ') + QDate::currentDate().toString(QStringLiteral("MMddyy")) + QStringLiteral(".VN2");
    // A second download of the same well on the same day would get the same name, so an existing
    // file leads to another name from MakeSafeFileName.
    if (QFileInfo::exists(name))
        name = MakeSafeFileName(name, 1);
    // Only the name is set; no file is created until SaveFile() runs.
    fileName_ = name;
    return name;
}

void DocumentHolder::RecalcData()
{
    if (!doc_)
        return;
    doc_->UpdateMinMax();
    doc_->RebaseTimes();
}

}  // namespace mainroad
