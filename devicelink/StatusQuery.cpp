/*
 * Reads the status of a gauge over the link and builds a DFileVKT document from it. One command,
 * QS, asks for the whole status page. When the reply loads without holes, DecodeStatusPage turns
 * it into a StatusPage and few single commands are still sent; otherwise the values are asked for
 * one at a time. The module's StatusImageValid flag tells TokenText and QueryChannelInfo which of
 * the two sources to use, so it must be settled before they run. Channel columns come last,
 * because they need the token list, the channel list and the number of readings.
 */
#include "devicelink/StatusQuery.h"
#include "devicelink/GaugeHexHost.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/DeviceRoadSupport.h"
#include "devicelink/HostServices.h"

#include "devicelink/Datamod.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/VktReply.h"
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
#include <algorithm>

namespace mainroad {


using road::kSelect;
using road::kMaxRecords;
using road::CountOfFloat;
using road::IntOfFloat;
using road::SplitLines;

namespace {

// Clears the whole field first and copies at most size - 1 bytes, so the text always ends in a
// zero and no old characters stay behind it. A longer text is cut without notice; size must be at
// least 1.
void CopyText(char* dst, std::size_t size, const QString& text)
{
    const QByteArray b = text.toLatin1();
    std::memset(dst, 0, size);
    std::memcpy(dst, b.constData(), std::min<std::size_t>(size - 1, static_cast<std::size_t>(b.size())));
}

// HexArray loading takes standard strings while the reply is kept as a QStringList, so the page
// lines are converted here.
std::vector<std::string> ToLines(const QStringList& l)
{
    std::vector<std::string> v;
    v.reserve(static_cast<std::size_t>(l.size()));
    for (const QString& s : l)
        v.push_back(s.toStdString());
    return v;
}

// Holds a reference to the flag, not a copy, and clears it on each way out of the scope, whether
// by return or by exception. The flag must outlive the guard.
struct RunningGuard {
    bool& flag;
    explicit RunningGuard(bool& f) : flag(f) { flag = true; }
    ~RunningGuard() { flag = false; }
};

// Turns the page's revision letter into a level: H gives 6, and each letter up to N adds one,
// ending at 12. A zero byte counts as H. Any other value gives back the caller's own level, which
// lets DecodeStatusPage pass -1 to mark an unknown letter.
int RevOfLetter(int b, int current)
{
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
    // With a valid page the text comes out of memory and nothing is sent to the gauge.
    if (m.StatusImageValid)
        return QString::fromLatin1(m.StatusImage->TextEntry(t.toLatin1(), 13).c_str());
    // The result of the send is not looked at, so the text may be empty or "ERROR". Callers test
    // for both before they use it.
    m.SendQUELD(QStringLiteral("OT") + t);
    return m.GetVKTinS();
}

// The last command was answered "ERROR": the gauge is there and refused it.
bool Refused(TVKTModule& m) { return m.GetVKTinS() == QLatin1String("ERROR"); }

// A numeric single query: false when the gauge did not answer at all; a
// refused query or a reply that is no number is an answer, and gives 0.
bool AskFloat(TVKTModule& m, const QString& command, float* value)
{
    *value = 0;
    // The return value tells silence from refusal, while the value stays 0 in both cases. A caller
    // that must tell a refusal from a real 0 has to call Refused before it sends another command.
    if (!m.SendQUELD(command))
        return Refused(m);
    double v = 0;
    const QByteArray reply = m.GetVKTinS().toLatin1();
    if (!reply.isEmpty() && vktreply::ParseFloat(reply, &v))
        *value = static_cast<float>(v);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
bool QueryChannelInfo(TVKTModule& m, int kind, const QString& tokens, DColVKTbase& col)
{
    // Fills one column for a kind from 0 to 12. Kinds 0 to 3 have a name, limits and calibration
    // in the gauge, kind 4 borrows settings of channel 0, and higher kinds get fixed names and
    // units. The result is true even when replies are missing, so the caller must check the link
    // itself.
    host::MainWindow& mw = host::mainWindow();
    const QChar c = QChar(char('0' + kind));
    QString caption = QStringLiteral("Downloading CH0 Info...");
    caption[14] = c;
    mw.SetActivityText(caption);
    const bool page = m.StatusImageValid;
    XModemArray& img = *m.StatusImage;
    const QString digit(c);

    // Name.
    QString name;
    if (kind <= 3) {
        // Channel 3 takes its name from token 6, because token 3 holds the well name. Channels 0
        // to 2 use the token of their own digit.
        const QChar t = kind == 3 ? QChar('6') : c;
        const QString reply = TokenText(m, tokens, t);
        if (reply != QLatin1String("ERROR") && !reply.isEmpty())
            name = reply;
        else
            name = kind == 0 ? QStringLiteral("WHP") : QStringLiteral("CHNL ") + c;
    } else {
        static const char* fixed[] = {"TURBINE", "P FREQ.", "T FREQ.", "P PERIODS", "P COUNTS",
                                      "T PERIODS", "T COUNTS", "PI2C COUNTS", "TI2C COUNTS"};
        // The table starts at kind 4, so kind 12 reads its ninth and last entry. A new kind needs
        // a new entry and a higher bound here.
        name = kind <= 12 ? QString::fromLatin1(fixed[kind - 4]) : QString();
    }
    CopyText(col.Name, sizeof col.Name, name.left(12));

    if (kind <= 3) {
        const double d = kind == 0 ? 100.0 : 1.0;
        // Each channel has a block of 24 bytes on the page, the first at 81; channel 2 starts at
        // 81 + 48 = 129. The six floats in it are minimum, maximum, range minimum, span, kind and
        // factor. The single commands in the other branch fetch the same six values.
        const int b = 81 + 24 * kind;
        if (page) {
            col.Min.Value = static_cast<float>(img.ReadFloatBE(b) / d);
            col.Max.Value = static_cast<float>(img.ReadFloatBE(b + 4) / d);
            col.RangeMin = img.ReadFloatBE(b + 8);
            col.RangeSpan = img.ReadFloatBE(b + 12);
            col.Factor = img.ReadFloatBE(b + 20);
            // The mask turns a result of -1 into 255, which matches no case of the units switch
            // below, so such a channel gets no unit text from it.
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
        // The flow unit and the pulse count are read from channel 0's block, at the places of its
        // kind and factor, just as OC0I and OC0P address channel 0.
        const int u = IntOfFloat(page ? img.ReadFloatBE(81 + 16) : m.GetQUELDFloat(QStringLiteral("OC0I"), 0), 0, -1000000, 1000000);
        CopyText(col.Units, sizeof col.Units, TVKTModule::FlowUnitName(u).left(10));
        const int pulses = IntOfFloat(page ? img.ReadFloatBE(81 + 20) : m.GetQUELDFloat(QStringLiteral("OC0P"), 0), 0, -1000000, 1000000);
        // The unit's factor is spread over the pulses; a pulse count of 0 would divide by zero and
        // gives a factor of 1.0 instead.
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
        // A kind without a case leaves the column's unit text as it was.
        if (u)
            CopyText(col.Units, sizeof col.Units, QString::fromLatin1(u));
    } else if (kind == 5 || kind == 6) {
        CopyText(col.Units, sizeof col.Units, QStringLiteral("HERTZ"));
    } else if (kind >= 7) {
        CopyText(col.Units, sizeof col.Units, QString());
    }

    // Label value of channels 1 to 3.
    if (kind >= 1 && kind <= 3) {
        // Label values sit under tokens 4, 5 and 7. The gap is token 6, which holds the name of
        // channel 3.
        const QChar t = kind == 1 ? QChar('4') : kind == 2 ? QChar('5') : QChar('7');
        const QString reply = TokenText(m, tokens, t);
        bool ok = false;
        const double v = reply.trimmed().toDouble(&ok);
        // The whole trimmed reply must be a number; text, an empty reply or a refusal gives 0.
        col.LabelValue = (reply != QLatin1String("ERROR") && !reply.isEmpty() && ok) ? v : 0.0;
    }
    return true;
}

// ---------------------------------------------------------------------------
namespace {

// Start date and time from the alarm text of a programmed gauge.
void StartFromAlarm(const QString& alarm, int rev, DFileVKT& d)
{
    // The time is found by its first colon, starting two characters before it and taking eleven. A
    // fraction is cut out with its dot, so "08:30:00.00" becomes "08:30:00". The seconds are then
    // stored as hundredths: 30600 becomes 3060000. A time that can't be read gives 0.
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
        const qsizetype from = std::max<qsizetype>(0, slash - 2);
        // Above level 5 the text is taken to carry a full ten-character date. For older levels
        // only five characters are used and the year comes from this computer's clock.
        if (rev > 5)
            date = alarm.mid(from, 10);
        else
            date = alarm.mid(from, 5) + QLatin1Char('/') + QString::number(QDate::currentDate().year());
    }
    const qint32 day = date.isEmpty() ? -1 : vktreply::ParseDate(date.trimmed().toLatin1());
    // 0 stands for "no date" in the document, so a missing or unreadable date never leaves a
    // negative number there.
    d.StartDate = day < 0 ? 0 : day;
}

}  // namespace

bool IsStatusPage(const HexArray& img)
{
    // Demands bytes 0 to 767 without a gap. The decoder reads fixed positions and does not check
    // for holes itself, so this test has to come first.
    return img.HasData && img.Contiguous && img.LowestWritten == 0 && img.HighestWritten >= 767;
}

uint32_t StatusPageMemorySize(const HexArray& img)
{
    // Byte 210 matters only when byte 13 is 3; then a 4 there selects the larger of the two sizes.
    // Other values of byte 13 give 0x80000.
    const int kind = img.ReadByte(13);
    return kind == 3 ? (img.ReadByte(210) == 4 ? 0x900000u : 0x500000u) : 0x80000u;
}

float BackupVoltageOfPage(const HexArray& img, int rev)
{
    // The converter's factor of the board: 7.5 from rev level 11 on, as
    // the battery text reads the same word.
    return static_cast<float>(img.ReadUInt16(236) * (rev >= 11 ? 7.5 : 5.0) / 4096.0);
}

// Works on the loaded image alone and sends nothing. Call it only on an image that has passed
// IsStatusPage. Dates may come back as -1, and RevLevel is -1 for an unknown letter; the caller
// replaces these.
StatusPage DecodeStatusPage(XModemArray& img)
{
    StatusPage p;
    p.RevLevel = RevOfLetter(img.ReadByte(209), -1);
    p.MajorVersion = img.ReadBcd(8);
    p.MinorVersion = img.ReadBcd(9);
    p.NeedsDownload = (img.ReadByte(12) & 0x04) != 0;
    // The status is put together from two bytes: the upper five bits of byte 10 and the lower
    // three of byte 11. With 0x65 and 0x0A the result is 0x60 | 0x02 = 0x62, which the query reads
    // as both programmed and recording.
    p.StatusByte = (img.ReadByte(10) & 0xF8) | (img.ReadByte(11) & 7);
    p.MemorySize = StatusPageMemorySize(img);
    p.Tokens = img.TextTokens(13);
    p.Serial = img.ReadText(0, 4);
    p.MemoryFree = static_cast<float>(img.ReadFloatBE(22) * 0.01);
    // The raw word is a share of 4096 on a 5 V scale: 2048 gives 2.5 V.
    p.Vcc = img.ReadUInt16(224) * 5.0 / 4096.0;
    p.BackupVoltage = BackupVoltageOfPage(img, p.RevLevel);
    // Adding 0.5 before the floor rounds to the nearest whole number: a raw 1000 scales to about
    // 1831.05 and is stored as 1831.
    p.OvlValue = static_cast<float>(std::floor(img.ReadUInt16(40) * 1.8310547992587156 + 0.5));
    p.BackupBattery = img.ReadFloatBE(34);
    p.ClockDate = img.ReadBcdDate(53);
    p.ClockTime = img.ReadBcdTime(53) * 100;
    p.StartDate = img.ReadBcdDate(46);
    p.StartTime = img.ReadBcdTime(46) * 100;
    p.Alarm = img.BcdStampText(67);
    p.EndDate = img.ReadBcdDate(60);
    p.EndTime = img.ReadBcdTime(60) * 100;
    // The page's count is a 32-bit field; no recording holds more
    // readings than the gauge's memory has bytes.
    const int64_t count = static_cast<int64_t>(img.ReadUInt32(18));
    int64_t cap = kMaxRecords;
    // A size of 0 on the page sets no limit, since it would cut every count to 0; kMaxRecords then
    // bounds the count alone.
    if (img.ReadUInt32(14) > 0)
        cap = std::min<int64_t>(cap, img.ReadUInt32(14));
    p.RecordCount = static_cast<int32_t>(std::clamp<int64_t>(count, 0, cap));
    // Brings the page's figure to the unit of the OW branch in the query, which multiplies by
    // 1000: 250 on the page and a reply of 2.5 both give 2500.
    p.SampleWindow = IntOfFloat(img.ReadFloatBE(74), 0, 0, 10000000) * 10;
    const int secs = img.ReadBcd(78) + 60 * img.ReadBcd(79) + 3600 * img.ReadBcd(80);
    // The interval is kept in hundredths of a second: 1 minute 5 seconds is 65 and becomes 6500.
    // When the three bytes add up to 0, byte 251 is used unscaled.
    p.SampleRate = secs > 0 ? secs * 100 : img.ReadBcd(251);
    p.Channels = img.BitListText(11);
    return p;
}

QString ReadExtendedStatus(TVKTModule& m, std::vector<std::string>& lines)
{
    // An empty return string means success. Lines are added to the caller's list without clearing
    // it, and a cut-off reply both adds its lines and returns a message, so callers should look at
    // both.
    const QString command = QStringLiteral("ES");
    const bool whole = m.SendQUELD(command);
    const QString reply = m.GetVKTinS();
    if (!whole && (reply.isEmpty() || reply == QLatin1String("ERROR")))
        return NotTaken(m, command);
    // A reply that stopped before its end (a long one on a slow line runs
    // past the wait) keeps what came.
    for (const QString& l : SplitLines(reply))
        lines.push_back(l.toStdString());
    return whole ? QString() : QStringLiteral("the QUELD's reply to ES stopped before its end");
}

bool QueryQUELDStatus(TVKTModule& m, DFileVKT*& slot, bool release)
{
    // Ownership passes to the unique_ptr for the length of the query and back afterwards. The
    // caller's document may be deleted on the way, so other copies of the old pointer must not be
    // used after the call.
    std::unique_ptr<DFileVKT> own(slot);
    slot = nullptr;
    const bool ok = QueryQUELDStatus(m, own, release);
    slot = own.release();
    return ok;
}

bool QueryQUELDStatus(TVKTModule& m, std::unique_ptr<DFileVKT>& slot, bool release)
{
    host::MainWindow& mw = host::mainWindow();
    // This test comes before the guard is made. A nested call then leaves with its slot untouched
    // and without clearing the flag of the query that is still running.
    if (host::Run().StatusQueryRunning) {
        mw.SetActivityText(kSelect);
        return false;
    }
    RunningGuard running(host::Run().StatusQueryRunning);
    // Whatever the slot held is of an earlier query: a failed one leaves
    // it empty.
    slot.reset();
    LinkWatch watch(m);
    // A step that got no answer leaves the status unknown: the half-read
    // document is dropped (nothing may read it as "not recording") and
    // the query stops without a further message.
    // The gauge stopped answering (a reply and the search after it did not
    // come): the query ends at that reply, and says so.
    auto gone = [&] { return watch.Gone() || m.VKTComPort1->GaugeSilent(); };
    // The message appears only when the gauge went silent while the link watch has not tripped.
    // The flags are cleared along with the document, so no later code reads the abandoned page as
    // current.
    auto fail = [&] {
        if (m.VKTComPort1->GaugeSilent() && !watch.Gone()) {
            const QByteArray cmd = m.VKTComPort1->SilentAfter();
            host::prompts().Message(
                QStringLiteral("The QUELD stopped answering while its status was read%1.  Nothing more was sent to it.\n\n"
                               "Please check that the cable is plugged in at both ends and that the QUELD's "
                               "battery is connected and charged.")
                    .arg(cmd.isEmpty() ? QString() : QStringLiteral(" (no reply to \"%1\")").arg(QString::fromLatin1(cmd))),
                QStringLiteral("Status Error"), host::Icon::Error);
        }
        slot.reset();
        m.SetStatusGood(false);
        m.StatusImageValid = false;
        host::Run().LastStatusFromPage = false;
        mw.SetActivityText(kSelect);
        return false;
    };
    // Cleared before the search, so that an early return can't leave an earlier gauge's page
    // marked as valid.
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
        StatusPage page;
        if (m.SendQUELD(QStringLiteral("QS"))) {
            m.StatusReplyLines = SplitLines(m.GetVKTinS());
            // On the SCADA link a page with holes is asked for again.
            GaugeHexHost pageHost(m, AskPageAgain(QStringLiteral("QS")), 0, 767);
            // pageHost lives only inside this block, so the image's former host is put back right
            // after loading; otherwise the image would keep a pointer to a dead object.
            HexArrayHost* const before = img.Host;
            img.Host = &pageHost;
            // A fresh page each time: nothing of an earlier gauge's page may
            // survive in bytes this reply does not write, and what it does
            // not write is a hole, whatever an earlier page wrote there.
            img.Written.FillRange(0, size_t(img.Size), 0);
            const bool loaded = img.LoadHexLines(ToLines(m.StatusReplyLines), true, 0);
            img.Host = before;
            valid = loaded && IsStatusPage(img);
            if (valid) {
                page = DecodeStatusPage(img);
                // An unknown letter keeps the level the port has (read from the
                // version reply when it has none yet).
                port.SetRevLevel(page.RevLevel >= 0 ? page.RevLevel : port.GetRevLevel());
                port.SetMajorVersion(page.MajorVersion);
                port.SetMinorVersion(page.MinorVersion);
                port.SetNeedsDownload(page.NeedsDownload);
                const int status = page.StatusByte;
                port.SetIsRecording((status & 0x20) != 0);
                port.SetIsProgrammed((status & 0x40) != 0);
                port.SetStatusByte(status);
                d.StatusByte = status;
                port.SetMemorySize(page.MemorySize);
                m.SetStatusGood(true);
            }
        }
        // From here on TokenText and QueryChannelInfo follow this flag. A rejected page sends them
        // to single commands even though the image still holds bytes.
        m.StatusImageValid = valid;
        host::Run().LastStatusFromPage = valid;
        if (gone())
            return fail();
        // Without a page the status byte comes from the port, read after DisableVerify. The
        // matching EnableVerify is at the end and runs only when release is set.
        if (!valid) {
            m.DisableVerify();
            d.StatusByte = port.GetStatusByte();
            if (port.GetTimedOut() || gone())
                return fail();
        }
        const int rev = m.GetRevLevel();
        const int major = m.GetMajorVersion();
        const int minor = m.GetMinorVersion();

        const QString tokens = valid ? QString::fromStdString(page.Tokens)
                                     : m.SendQUELDOK(QStringLiteral("IT")).trimmed();

        mw.SetActivityText(QStringLiteral("Downloading Wellname..."));
        const QString well = TokenText(m, tokens, QChar('3'));
        CopyText(d.WellName, sizeof d.WellName,
                 (well != QLatin1String("ERROR") && !well.isEmpty()) ? well.left(24) : QStringLiteral("No Wellname"));

        mw.SetActivityText(QStringLiteral("Downloading S/N..."));
        QString serial;
        if (valid) {
            serial = QString::fromLatin1(page.Serial.c_str());
        } else {
            m.SendQUELD(QStringLiteral("SN"));
            serial = m.GetVKTinS();
        }
        CopyText(d.SerialNumber, sizeof d.SerialNumber, serial.left(5));

        mw.SetActivityText(QStringLiteral("Downloading % Free..."));
        d.MemoryFree = valid ? page.MemoryFree : m.GetQUELDFloat(QStringLiteral("PR"), -1);
        if (gone())
            return fail();
        // No warning from a figure that was not read (-1).
        if (d.MemoryFree >= 0 && d.MemoryFree <= settings::Current().LowMemoryCutoff && !host::Run().LowMemoryWarningOff) {
            bool off = false;
            host::prompts().LowMemoryWarning(settings::Current().LowMemoryCutoff, &off);
            if (off)
                host::Run().LowMemoryWarningOff = true;
            // The gauge is searched for again once the warning is closed, before the next command
            // goes out.
            if (!FindQUELD(m)) {
                mw.EndOperation();
                return false;
            }
        }

        mw.SetActivityText(QStringLiteral("Reading Battery..."));
        platform::Pause(3);
        d.BatteryVoltage = m.GetQUELDFloat(QStringLiteral("MS5"), -1);
        if (gone())
            return fail();
        // Boards below level 9 need the factor 1.5, so a reading of 2.4 becomes 3.6. The test for
        // 0 keeps the "not read" mark of -1 from being scaled.
        if (rev < 9 && d.BatteryVoltage >= 0)
            d.BatteryVoltage = static_cast<float>(d.BatteryVoltage * 1.5);
        // The settings are in millivolts and the limit in volts: 3600 becomes 3.6. Levels up to 5
        // use one setting, levels 6 to 10 the 3V one, and later levels a fixed 2.8.
        const double limit = rev <= 5 ? 0.001 * settings::Current().NormalKestromCutoff : rev <= 10 ? 0.001 * settings::Current().NormalKestromCutoff3V : 2.8;
        // Compared in whole millivolts, the limit's own unit: a reading of
        // the limit (2.4 V x 1.5 on an older board) is at the limit, whatever
        // the float's last bit says.
        if (d.BatteryVoltage >= 0 && std::lround(d.BatteryVoltage * 1000.0) <= std::lround(limit * 1000.0)
            && !host::Run().LowBatteryWarningOff) {
            bool off = false;
            host::prompts().LowBatteryWarning(limit, &off);
            if (off)
                host::Run().LowBatteryWarningOff = true;
            if (!FindQUELD(m)) {
                mw.EndOperation();
                return false;
            }
        }

        // The page's Vcc is used only in advanced mode with major version 9 or 10 and a minor
        // version above 7. In other cases MS8 is asked, with 0 as the fallback, which can't set
        // off the check for a high voltage below.
        const double vcc = (settings::Current().AdvancedMode && valid && (major == 9 || major == 10) && minor > 7)
                               ? page.Vcc
                               : m.GetQUELDFloat(QStringLiteral("MS8"), 0);
        if (gone())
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
            d.BackupVoltage = valid ? BackupVoltageOfPage(img, rev)
                                    : m.GetQUELDFloat(QStringLiteral("MS14"), 0);
        else
            d.BackupVoltage = m.GetQUELDFloat(QStringLiteral("MS5"), 0);
        d.OvlValue = valid ? page.OvlValue
                           : m.GetQUELDFloat(QStringLiteral("OVL"), 0);
        // The page's value is used from version 10.19 on; a 10.18 gauge is asked with MS4 even
        // when its page is valid.
        d.BackupBattery = (valid && (major > 10 || (major == 10 && minor > 18))) ? page.BackupBattery
                                                                                  : m.GetQUELDFloat(QStringLiteral("MS4"), 0);

        mw.SetActivityText(QStringLiteral("Downloading Current Date..."));
        const int32_t pageClock = valid ? page.ClockDate : -1;
        // The date decides the source for both values. If the page's date is unreadable, the time
        // is asked for as well, so the two never come from different sources.
        d.ClockDate = pageClock != -1 ? pageClock : m.GetQUELDDate(QStringLiteral("DT"));
        mw.SetActivityText(QStringLiteral("Downloading Current Time..."));
        d.ClockTime = pageClock != -1 ? page.ClockTime : m.GetQUELDTime(QStringLiteral("TM")) * 100;

        mw.SetActivityText(QStringLiteral("Downloading Start Date..."));
        const int32_t sd = valid ? page.StartDate : m.GetQUELDDate(QStringLiteral("DS"));
        d.StartDate = sd == -1 ? 0 : sd;
        mw.SetActivityText(QStringLiteral("Downloading Start Time..."));
        d.StartTime = valid ? page.StartTime : m.GetQUELDTime(QStringLiteral("TS")) * 100;

        QString alarm;
        if (valid) {
            alarm = QString::fromLatin1(page.Alarm.c_str());
        } else {
            m.SendQUELD(QStringLiteral("AL"));
            alarm = m.GetVKTinS();
        }
        // The status byte of this query (bit 6 programmed, bit 5 recording).
        const bool programmed = d.StatusByte >= 0 && (d.StatusByte & 0x40);
        const bool recording = d.StatusByte >= 0 && (d.StatusByte & 0x20);
        // The alarm fills in the start only for a gauge that is programmed but not yet recording,
        // and only when neither a start date nor a start time was read. A missing date has already
        // been turned into 0 above, which this test relies on.
        if (programmed && !recording && d.StartDate == 0 && d.StartTime == 0)
            StartFromAlarm(alarm, rev, d);

        mw.SetActivityText(QStringLiteral("Downloading End Date..."));
        const int32_t ed = valid ? page.EndDate : m.GetQUELDDate(QStringLiteral("LD"));
        d.EndDate = ed == -1 ? 0 : ed;
        mw.SetActivityText(QStringLiteral("Downloading End Time..."));
        d.EndTime = valid ? page.EndTime : m.GetQUELDTime(QStringLiteral("LT")) * 100;

        mw.SetActivityText(QStringLiteral("Number of Readings..."));
        if (valid) {
            d.RecordCount = page.RecordCount;
        } else {
            // A count that never came, or was refused, is unknown, not 0
            // readings: a status that showed 0 would tell a gauge that
            // holds readings as empty.
            float nr = 0;
            if (!AskFloat(m, QStringLiteral("NR"), &nr))
                return fail();
            // Refused looks at the last reply, so no command may be placed between AskFloat and
            // this test.
            if (Refused(m)) {
                host::prompts().Message(QStringLiteral("The QUELD answered ERROR to NR, so the number of readings it holds is not known.  "
                                                       "Its status was not read."),
                                        QStringLiteral("Status Error"), host::Icon::Error);
                return fail();
            }
            d.RecordCount = static_cast<int32_t>(CountOfFloat(nr));
        }
        mw.SetActivityText(QStringLiteral("Output Window..."));
        d.SampleWindow = valid ? page.SampleWindow
                               : IntOfFloat(double(m.GetQUELDFloat(QStringLiteral("OW"), 0)) * 1000.0, 0, 0, 100000000);
        mw.SetActivityText(QStringLiteral("Output Interval..."));
        if (valid) {
            d.SampleRate = page.SampleRate;
        } else {
            d.SampleRate = m.GetQUELDTime(QStringLiteral("OI")) * 100;
        }
        d.MaxIntervalCount = 29;

        mw.SetActivityText(QStringLiteral("Downloading Channels..."));
        QString channels;
        if (valid) {
            channels = QString::fromLatin1(page.Channels.c_str());
        } else {
            // A channel list that never came, or was refused, is unknown:
            // no columns are made up from an empty one or an earlier
            // gauge's (its names and calibration would be taken for this
            // gauge's).
            if (!m.SendQUELD(QStringLiteral("OA"))) {
                // The list belongs to the module and outlives this query, so it is emptied before
                // the failure is reported.
                m.ChannelListText.clear();
                if (Refused(m))
                    host::prompts().Message(QStringLiteral("The QUELD answered ERROR to OA, so the channels it records are not known.  "
                                                           "Its status was not read."),
                                            QStringLiteral("Status Error"), host::Icon::Error);
                return fail();
            }
            channels = m.GetVKTinS();
        }
        m.ChannelListText = channels;

        struct Slot { int digit; int first; };
        std::vector<Slot> slots_;
        int cols = 0;
        // Columns follow the digits in rising order, whatever their order in the list, and a
        // repeated digit adds nothing. The list "0156" puts 0 in column 0, 1 in column 1, 5 in
        // columns 2 and 3, and 6 in columns 4 to 7: eight in all.
        for (int dgt = 0; dgt <= 7; ++dgt) {
            if (!m.ChannelListText.contains(QChar(char('0' + dgt))))
                continue;
            slots_.push_back({dgt, cols});
            cols += dgt <= 4 ? 1 : (dgt == 6 ? 4 : 2);
        }
        cols = std::min(cols, 15);
        d.ChannelCount = static_cast<uint8_t>(cols);
        d.ColumnCount = static_cast<uint8_t>(cols);
        // The record count sets the size here, so it must already be read and bounded.
        d.Records->Resize(cols, d.RecordCount);
        for (const Slot& s : slots_) {
            // The number of kinds for a digit must equal the width added for it in the loop above.
            // If the two differ, channels overwrite each other's columns or leave gaps.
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

        // QueryChannelInfo puts fallback names and zeros in place of missing replies and still
        // returns true. This last check keeps a document filled that way from being handed out
        // when the gauge went silent.
        if (gone())
            return fail();
        if (release) {
            // Verify is switched back on only if this query switched it off, and that happens
            // before the gauge is released from its suspended state.
            if (!valid)
                m.EnableVerify();
            m.UnsuspendQUELD();
        }
        mw.SetActivityText(kSelect);
        return true;
    } catch (...) {
        // Exceptions end here as a plain false without a message; callers see no throw from the
        // steps inside the try block.
        mw.SetActivityText(kSelect);
        return false;
    }
}

}  // namespace mainroad
