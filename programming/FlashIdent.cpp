/*
 * Reads the attached gauge's identity in one pass: the device job comes first, then the port
 * lease, then the search, and only then the queries that fill one GaugeIdentity. The replies are
 * decoded by the text helpers here and by the parsers of the flash image code. A busy job or a
 * closed port ends with a refusal text, while a failed search leaves both the text empty and found
 * false.
 */
#include "programming/FlashIdent.h"

#include "devicelink/Datamod.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/Vktcomport.h"
#include "recording/BusyState.h"

namespace flash {

QString BoardText(int code, int* index, bool* clear)
{
    *index = -1;
    *clear = false;
    switch (code) {
    case 1: *clear = true; return QStringLiteral("JH ");
    case 2: *index = 0; return QStringLiteral("JA ");
    case 3: *index = 1; return QStringLiteral("JB ");
    case 4: *index = 2; return QStringLiteral("JC ");
    case 5: *index = 3; return QStringLiteral("JE ");
    default: return QStringLiteral("unknown");
    }
}

QString PcbText(int revLevel)
{
    if (revLevel < 6 || revLevel > 12)
        return {};
    // Level 6 gives H, so level 9 is H + 3 = K.
    return QStringLiteral(" rev. ") + QChar(u'H' + (revLevel - 6)) + QStringLiteral(" PCB");
}

GaugeIdentity ReadGaugeIdentity(TVKTModule& m)
{
    GaugeIdentity id;
    BusyScope job = BusyScope::TryEnter(m.DeviceJob, "Read QUELD");
    if (!job) {
        id.refusal = QString::fromStdString(m.DeviceJob.BusyText());
        return id;
    }
    PortLease lease(m);
    if (!lease) {
        id.refusal = QStringLiteral("The port could not be opened.");
        return id;
    }
    if (!mainroad::FindQUELD(m))
        return id;  // the search has told the user
    id.found = true;
    TVKTComPort& p = *m.VKTComPort1;
    id.firmware = p.GetVKTOSVerDate();
    id.quelText = BoardText(p.GetVKTBoardType(), &id.boardIndex, &id.clearBoard);
    id.quelText += m.GetVKTSerialNumber() + PcbText(m.GetRevLevel());
    if (p.GetIsDigitalXDCR()) {
        const bool bi = p.GetIsBisexualXDCR();
        id.xdType = bi ? QStringLiteral("Bimodal") : QStringLiteral("Digital");
        id.xdIndex = bi ? 2 : 1;
    } else {
        id.xdType = QStringLiteral("Analog");
        id.xdIndex = 0;
    }
    id.rs232Enabled = p.GetMajorVersion() > 8;
    // These three queries fetch their replies through the same GetVKTinS, so each is taken before
    // the next command goes out.
    if (p.SendQUELD("UHEE:DDFF-DDFF/0000"))
        id.config = ParseConfigReply(m.GetVKTinS().toStdString());
    if (p.SendQUELD("UFDDFD"))
        id.rtd = ParseRtdReply(m.GetVKTinS().toStdString());
    if (p.SendQUELD("SN0"))
        id.xdcrSerial = m.GetVKTinS();
    lease.Release();
    return id;
}

}  // namespace flash
