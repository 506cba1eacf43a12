// Text helpers of the data module: the battery text of the status
// displays, revision letters and progress texts in a status bar.
#include "devicelink/Datamod.h"

#include "recording/XModemArray.h"

#include <QLocale>

namespace {

// Fixed notation with two decimals in the user's number format.
QString fixed2(double v)
{
    return QLocale().toString(v, 'f', 2);
}

}  // namespace

QString TVKTModule::VoltageText(double volts)
{
    const int level = GetRevLevel();
    if (level == 2 || level == 3)
        return QStringLiteral("rev. D");
    if (level >= 4 && level <= 8)
        return fixed2(volts) + QStringLiteral(" Volts");
    if (level < 9 || level > 12)
        return {};
    if (!StatusImageValid || !StatusImage)
        return fixed2(volts) + QStringLiteral(" Volts");
    const bool older = level <= 10;
    const double f216 = older ? 5 : 3.75;
    const double f226 = 15;
    const double f236 = older ? 5 : 7.5;
    const double f244 = older ? 5 : 3.75;
    (void)f216;  // read by the status page as well; not part of the text
    const double r226 = StatusImage->ReadFixed12(226, float(f226));
    const double r236 = StatusImage->ReadFixed12(236, float(f236));
    const double r244 = StatusImage->ReadFixed12(244, float(f244));
    if (!settings::Current().AdvancedMode)
        return fixed2(r244);
    QString text = fixed2(r244) + u'/' + fixed2(r236);
    if (r226 > 2.0)
        text += u'/' + fixed2(r226);
    return text;
}

int TVKTModule::RevLetterToLevel(QChar letter)
{
    const char16_t c = letter.unicode();
    if (c >= u'C' && c <= u'N')
        return int(c - u'C') + 1;
    return 0;
}

void TVKTModule::SetStatusBarText(TStatusBarTarget* bar, const QString& text)
{
    if (!bar)
        return;
    if (bar->SimplePanel())
        bar->SetSimpleText(text);
    else
        bar->SetPanelText(0, text);
}
