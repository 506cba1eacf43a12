/*
 * Takes the lines a gauge sends while it streams live data and turns them into rows for the
 * readings window and points for the live graph. Each packet is stripped of stray bytes and
 * dropped when too long; text lines then go through ReadNumbers, while graph mode 2 has the
 * RealTime parser take its packets apart. Pressure is scaled by the unit setting on both paths.
 * Both windows are reached through host::MainWindow, and packet delivery is switched off once
 * neither wants data.
 */
#include "devicelink/LiveData.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/RealTime.h"
#include "devicelink/Settings.h"
#include "platform/DataPacket.h"

#include <QList>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace livedata {

QByteArray CleanLine(const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size());
    for (char c : data)
        if (c != '\0' && c != '\x7f' && c != '*')
            out.push_back(c);
    return out;
}

int ReadNumbers(const QByteArray& text, double out[5])
{
    // An empty text gives one empty word and so a count of 0. Entries of out past the returned
    // count are not written, so a caller reads only the first n.
    const QList<QByteArray> parts = text.simplified().split(' ');
    int n = 0;
    for (const QByteArray& p : parts) {
        if (n == 5 || p.isEmpty())
            break;
        // scanf's %f takes the longest number at the start of the word.
        qsizetype len = p.size();
        bool ok = false;
        double v = 0;
        // Shortens the word from its end until the rest parses: "12.5abc" fails at 7, 6 and 5
        // characters and gives 12.5 at 4. Words such as "nan" may parse, so the finite test below
        // stops at them too.
        while (len > 0) {
            v = QLocale::c().toDouble(QLatin1String(p.left(len)), &ok);
            if (ok)
                break;
            --len;
        }
        if (!ok || !std::isfinite(v))
            break;
        out[n++] = v;
        if (len < p.size())
            break;  // the rest of the word is no number: scanf stops there
    }
    return n;
}

}  // namespace livedata

namespace {
double ScalePressure(double v, bool asBarOtherwise)
{
    if (settings::Current().PressureUnits == 0)
        return v * 0.01;
    if (settings::Current().PressureUnits == 1 || asBarOtherwise)
        return v * 0.0006894649751792609;
    return v;
}
}  // namespace

void TVKTModule::InstallPacketHandler()
{
    // The handler captures this module, so ApdDataPacket must not deliver a packet after the
    // module is gone.
    if (ApdDataPacket)
        ApdDataPacket->SetOnPacket([this](const QByteArray& p) { ApdDataPacketPacket(p); });
}

void TVKTModule::ApdDataPacketPacket(const QByteArray& data)
{
    using namespace livedata;
    host::MainWindow& mw = host::mainWindow();
    const QByteArray line = CleanLine(data);
    if (line.size() > kMaxLineLength)
        return;
    const bool textLine = line.startsWith(' ');

    if (GetVKTRealRead() && textLine) {
        double v[5];
        const int n = ReadNumbers(line, v);
        if (n >= 1)
            v[0] = ScalePressure(v[0], false);
        if (mw.LiveReadingsOpen()) {
            const int visible = mw.LiveReadingsRowLimit();
            if (n < 1 || n > 5)
                return;
            QString row = QTime::currentTime().toString(QStringLiteral(" hh:mm:ss    "));
            for (int i = 0; i < n; ++i)
                row += QString::asprintf("%-13.2f", v[i]);
            // The view always keeps the newest row.
            mw.AddLiveReadingRow(row, std::max(1, visible));
        }
    }

    if (GetRealTimeGraphActive() && RealTimeParser) {
        RealTime& rt = *RealTimeParser;
        host::LivePoint p;
        bool make = false;
        if (rt.Mode == 2) {
            if (rt.ParsePacket(QString::fromLatin1(line))) {
                make = true;
                const float ch0 = static_cast<float>(ScalePressure(rt.FloatValue(0), true));
                if (host::Run().RadioUnitSelect > 0 && settings::Current().Client1RadioMAC != 0 && settings::Current().Client2RadioMAC != 0) {
                    const int32_t sender = rt.SerialNumber;
                    // A radio unit without an ID of its own is known by its live serial number.
                    // With channel flag 2 set each unit fills two values, otherwise one; values
                    // not filled stay NaN.
                    const int32_t id1 = RadioUnitIds[0] ? RadioUnitIds[0] : static_cast<int32_t>(LiveUnitSerials[0]);
                    const int32_t id2 = RadioUnitIds[1] ? RadioUnitIds[1] : static_cast<int32_t>(LiveUnitSerials[1]);
                    const int unit = sender == id1 ? 1 : sender == id2 ? 2 : 0;
                    const float v1 = rt.FloatValue(1);
                    if (LiveChannelFlags[2]) {
                        if (unit == 1) { p.values[0] = ch0; p.values[1] = v1; }
                        if (unit == 2) { p.values[2] = ch0; p.values[3] = v1; }
                    } else {
                        if (unit == 1) p.values[0] = ch0;
                        if (unit == 2) p.values[1] = ch0;
                    }
                } else {
                    int k = 0;
                    // The first four flagged channels fill the point in order, without gaps. With
                    // flags 0, 2 and 5 set, values[0] is the pressure, values[1] channel 2 times
                    // Factors[1], values[2] channel 5 times 0.25, and values[3] stays NaN.
                    for (int g = 0; g < 13 && k < 4; ++g) {
                        if (!LiveChannelFlags[static_cast<std::size_t>(g)])
                            continue;
                        double v;
                        if (g == 0) v = ch0;
                        else if (g <= 3) v = rt.FloatValue(g) * rt.Factors[g - 1];
                        else if (g == 4 || g == 6) v = rt.FloatValue(g);
                        else if (g == 5) v = rt.FloatValue(5) * 0.25;
                        else if (g <= 10) v = rt.IntValue(g);
                        else v = rt.IntValue(g) * 7200000.0 / 4294967296.0;
                        p.values[k++] = static_cast<float>(v);
                    }
                }
            }
        } else if (textLine) {
            make = true;
            double v[5] = {0, 0, 0, 0, 0};
            const int n = ReadNumbers(line, v);
            if (n >= 1)
                v[0] = ScalePressure(v[0], false);
            // Numbers the line did not bring become NaN, because the 0 that v starts with would be
            // drawn as a reading.
            for (int i = 0; i < 4; ++i)
                p.values[i] = i < n ? static_cast<float>(v[i]) : host::LivePoint::NoValue;
        }
        if (make) {
            p.time = QDateTime::currentDateTime();
            mw.AddLiveGraphPoint(p);
            if (mw.LiveGraphNeedsRescale() || mw.LiveGraphPointCount() < 3)
                mw.LiveGraphRefresh();
        }
    }

    if (!GetRealTimeGraphActive() && !mw.LiveReadingsOpen())
        SetPacketEnabled(false);
}
