/*
 * Serves the HEX image loader with settings, link type and messages, and lets a load with holes
 * ask the gauge again. The host widens the image's written span, then RequestMissingRangesOf wraps
 * the data module in a ModuleRangeLink and hands it to the general re-request code. A former
 * supplies the command for a missing run, either the whole command again or one narrowed to the
 * run.
 */
#include "devicelink/GaugeHexHost.h"
#include "platform/FileNames.h"

#include "devicelink/Datamod.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"

#include <QRegularExpression>

namespace {

// A pass of the re-request, through the data module and the main window.
class ModuleRangeLink : public RangeRequestLink {
public:
    explicit ModuleRangeLink(TVKTModule& m) : m_(m) {}
    bool AcquirePort() override
    {
        // Must be read before the port is acquired, or this link's own lease could be taken for
        // that of a running action.
        nested_ = m_.GetOpenCount() > 0;
        return m_.AcquirePort();
    }
    void ReleasePort() override { m_.ReleasePort(); }
    bool FindGauge() override { return mainroad::FindQUELD(m_); }
    void SetActivityText(const std::string& t) override
    {
        host::mainWindow().SetActivityText(QString::fromStdString(t));
    }
    void SetStatusText(const std::string& t) override
    {
        host::mainWindow().SetStatusPanelText(0, QString::fromStdString(t));
    }
    bool Send(const std::string& c, int ticks) override
    {
        return m_.VKTComPort1->SendQUELD(QByteArray::fromStdString(c), ticks);
    }
    std::string LastReply() override { return m_.GetVKTinS().toStdString(); }
    // Inside a running action (its lease held) that action's own end runs
    // the end-of-operation step: a close asked for meanwhile must not be
    // carried out while the action still uses the window.
    void EndOperation() override
    {
        if (!nested_)
            host::mainWindow().EndOperation();
    }

private:
    TVKTModule& m_;
    bool nested_ = false;
};

// Keeps the low 16 bits as four upper-case digits: 0x1A gives "001A".
QString Hex4(uint32_t v)
{
    return QStringLiteral("%1").arg(v & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

GaugeHexHost::GaugeHexHost(TVKTModule& m, RangeCommandFormer former, int32_t spanFirst, int32_t spanLast)
    : m_(m), former_(std::move(former)), spanFirst_(spanFirst), spanLast_(spanLast)
{
}

std::string GaugeHexHost::SettingsFolder() const { return platform::FileNameBytes(m_.GetSettingsFolder()); }

bool GaugeHexHost::AllowSCADA() const { return settings::Current().AllowSCADA != 0; }

bool GaugeHexHost::IsScadaLink() const
{
    return m_.VKTComPort1->GetCurCOMType() == vktSCADA || host::Run().CommandLineCOMType == 4;
}

void GaugeHexHost::RequestMissingRanges(HexArray& image)
{
    if (ReRequestActive())
        return;  // the merge of a pass never starts another
    // Holes before the first or after the last written position lie outside the written span. With
    // 0 to 255 expected and 16 to 239 written, the span becomes 0 to 255 and both ends count as
    // missing. It is never narrowed, and an expected span that is negative or reaches past the
    // image is ignored.
    if (spanFirst_ >= 0 && spanLast_ >= spanFirst_ && spanLast_ < image.Size) {
        image.LowestWritten = std::min(image.LowestWritten, spanFirst_);
        image.HighestWritten = std::max(image.HighestWritten, spanLast_);
    }
    last_ = RequestMissingRangesOf(m_, image, former_);
}

void GaugeHexHost::ShowMessage(const std::string& text)
{
    host::prompts().Message(QString::fromStdString(text), QString());
}

ReRequestResult RequestMissingRangesOf(TVKTModule& m, HexArray& image, const RangeCommandFormer& former)
{
    if (ReRequestActive())
        return {};
    ModuleRangeLink link(m);
    return ::RequestMissingRanges(image, link, platform::FileNameBytes(m.GetSettingsFolder()), 3, former);
}

RangeCommandFormer AskPageAgain(const QString& command)
{
    const std::string c = command.toStdString();
    // The bounds of the run are ignored; the closure owns its copy of the command because it
    // outlives this call.
    return [c](const HexArray&, int32_t, int32_t) { return c; };
}

RangeCommandFormer NarrowedUpload(const QString& command)
{
    static const QRegularExpression form(
        QStringLiteral("^(UH[0-9A-F]{2}:)([0-9A-F]{4})-([0-9A-F]{4})/([0-9A-F]{4})$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch mt = form.match(command.trimmed());
    if (!mt.hasMatch())
        return {};
    const QString head = mt.captured(1).toUpper();
    const uint32_t offset = mt.captured(4).toUInt(nullptr, 16);
    const QString tail = QStringLiteral("/") + mt.captured(4).toUpper();
    // Turns image positions back into gauge addresses. For "UH01:0100-01FF/8000" a hole at 8110 to
    // 811F asks "UH01:0110-011F/8000". If the position is below the offset, the unsigned
    // subtraction wraps and Hex4's mask corrects it: 0010 less FF00 gives 0110.
    return [head, offset, tail](const HexArray&, int32_t first, int32_t last) {
        return (head + Hex4(uint32_t(first) - offset) + QStringLiteral("-") + Hex4(uint32_t(last) - offset) + tail)
            .toStdString();
    };
}
