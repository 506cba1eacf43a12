#include "devicelink/DeviceOps.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/Settings.h"
#include "platform/Ticks.h"
#include "recording/DFileVKT.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <cmath>

namespace deviceops {

bool WriteListing(const QString& file, const QStringList& lines, QString* error)
{
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += l.toLatin1() + "\r\n";
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || in.readAll() != bytes) {
        if (error)
            *error = QStringLiteral("the file does not read back as written");
        return false;
    }
    return true;
}

}  // namespace deviceops

namespace {
QStringList ReplyLines(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("[\r\n]+"));
    return text.split(re, Qt::SkipEmptyParts);
}

QString PresenceQuery(int rev)
{
    return rev <= 6 ? QStringLiteral("UE64FF") : rev <= 10 ? QStringLiteral("UE80FF") : QStringLiteral("UE00FF");
}
QString PageRead(int rev)
{
    return rev <= 6 ? QStringLiteral("UHFF:00:6400-64FF")
         : rev <= 10 ? QStringLiteral("UHFF:00:8000-80FF") : QStringLiteral("UHFF:00:0000-00FF");
}

// The OR listing: the file, and whether it may be cleared.
bool ORListing(TVKTModule& m, TStatusBarTarget* bar, const QString& file, bool restart)
{
    TVKTModule::SetStatusBarText(bar, QStringLiteral("OR File Download proceeding, please wait..."));
    m.VKTTimer->stop();
    m.LastORMessage.clear();
    if (!m.FindQUELD())
        return false;
    m.SetVKTPasswordSet(false);
    m.DisableVerify();
    const double n = m.GetQUELDFloat(QStringLiteral("NR"), 0);
    if (n != 0)
        m.SendQUELD(QStringLiteral("OR"));
    m.SetVKTPasswordSet(false);
    const QStringList lines = ReplyLines(m.GetVKTinS());
    QString error;
    const bool written = deviceops::WriteListing(file, lines, &error);
    // Only a listing with a line for every reading the gauge reports may
    // let the gauge be cleared.
    qsizetype readingLines = 0;
    for (const QString& l : lines) {
        const QString t = l.trimmed();
        if (!t.isEmpty() && t.front().isDigit())
            ++readingLines;
    }
    const bool complete = std::isfinite(n) && readingLines >= n;
    if (restart) {
        TVKTModule::SetStatusBarText(bar, QString());
        // Clearing loses the readings for good: only with a count from the
        // gauge, a complete listing and a file that reads back.
        if (n > 0 && complete && written) {
            m.ClearAndRestart(bar);
        } else {
            if (n <= 0)
                m.LastORMessage = QStringLiteral("The QUELD did not report its number of readings.");
            else if (!complete)
                m.LastORMessage = QStringLiteral("The listing holds %1 of the %2 readings the QUELD reports; it is kept in %3.")
                                      .arg(readingLines)
                                      .arg(n, 0, 'f', 0)
                                      .arg(QDir::toNativeSeparators(file));
            else
                m.LastORMessage = QStringLiteral("The listing could not be saved to %1 (%2).")
                                      .arg(QDir::toNativeSeparators(file), error);
            host::prompts().Message(m.LastORMessage + QStringLiteral("  The QUELD was not cleared."),
                                    QStringLiteral("Error"), host::Icon::Warning);
            m.QUELDSleep();
        }
    } else {
        if (!written)
            host::prompts().Message(QStringLiteral("The listing could not be saved to %1 (%2).")
                                        .arg(QDir::toNativeSeparators(file), error),
                                    QStringLiteral("Error"), host::Icon::Error);
        m.QUELDSleep();
        TVKTModule::SetStatusBarText(bar, QString());
    }
    platform::ProcessMessages();
    return complete;
}
}  // namespace

bool TVKTModule::DownloadORFile(TStatusBarTarget* bar, const QString& fileName)
{
    return ORListing(*this, bar, fileName, false);
}

bool TVKTModule::DownloadORFileAndRestart(TStatusBarTarget* bar, const QString& fileName)
{
    return ORListing(*this, bar, fileName, true);
}

bool TVKTModule::ClearAndRestart(TStatusBarTarget* bar)
{
    SetStatusBarText(bar, QStringLiteral("Clearing/restarting QUELD, please wait..."));
    VKTTimer->stop();
    if (!FindQUELD())
        return false;
    SetVKTPasswordSet(false);
    DisableVerify();
    SendQUELD(QStringLiteral("RS"));
    SendQUELD(QStringLiteral("UH0:8000-0:8000"));
    SendQUELD(QStringLiteral("CR"), 6 * settings::Current().CommandSpeedTicks);
    SendQUELD(QStringLiteral("SR"), 3 * settings::Current().CommandSpeedTicks);
    SetVKTPasswordSet(false);
    QUELDSleep();
    SetVKTPasswordSet(false);
    SetStatusBarText(bar, QStringLiteral("QUELD cleared and restarted"));
    platform::ProcessMessages();
    return true;
}

bool TVKTModule::PrintStatusReport()
{
    host::MainWindow& mw = host::mainWindow();
    std::unique_ptr<DFileVKT> slot;
    const bool ok = mainroad::QueryQUELDStatus(*this, slot, true);
    ReportStatusFile = std::shared_ptr<DFileVKT>(slot.release());
    if (!ok || !ReportStatusFile) {
        mw.EndOperation();
        return false;
    }
    std::vector<std::string> extra;
    ReportStatusFile->ExtraLines = &extra;
    mainroad::FindQUELD(*this);
    SendQUELD(QStringLiteral("ES"));
    for (const QString& l : ReplyLines(GetVKTinS()))
        extra.push_back(l.toStdString());
    mw.PrintStatusReport(*ReportStatusFile);
    ReportStatusFile->ExtraLines = nullptr;
    if (settings::Current().AdvancedMode)
        ReadFieldAnomalyLog();
    mw.EndOperation();
    return QUELDSleep();
}

void TVKTModule::ReadFieldAnomalyLog()
{
    const int rev = GetRevLevel();
    SendQUELD(PresenceQuery(rev));
    if (GetVKTinS() == QLatin1String("00"))
        return;
    SendQUELD(PageRead(rev));
    const QStringList lines = ReplyLines(GetVKTinS());
    if (mainroad::PageHasAnomalies(lines))
        host::mainWindow().ShowFieldAnomalies(lines);
}

QString TVKTModule::FlowUnitName(int u)
{
    static const char* volume[] = {"Pls/", "Gals/", "Bbls/", "?/"};
    const char* time;
    switch (u & 7) {
    case 0: time = "Sec"; break;
    case 1: time = "Min"; break;
    case 2: time = "Hr"; break;
    case 4: time = "Day"; break;
    default: time = "?"; break;
    }
    return QString::fromLatin1(volume[(u >> 3) & 3]) + QString::fromLatin1(time);
}

double TVKTModule::FlowUnitFactor(int u)
{
    double t;
    switch (u & 7) {
    case 1: t = 60; break;
    case 2: t = 3600; break;
    case 4: t = 86400; break;
    default: t = 1; break;
    }
    if (((u >> 3) & 3) == 2)
        t /= 42.0;
    return t * 0.01;
}
