// The programme window's colour and its double-click colour dialog.
#include "programming/Program.h"

#include "devicelink/Datamod.h"
#include "devicelink/Settings.h"

#include <QColorDialog>
#include <QMouseEvent>

namespace {

// The stored colour is in the 0x00BBGGRR order of the settings file.
QColor ColourOfSetting(int32_t value)
{
    // The lowest byte is red: 0x00FF8000 gives red 0, green 128, blue 255. The top byte is
    // ignored.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Inverse of ColourOfSetting for the three colour channels; alpha is dropped.
int32_t SettingOfColour(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

}  // namespace

void TProgramForm::ApplyFormColour()
{
    // Outside advanced mode the window is red whatever colour is stored.
    const QColor c = settings::Current().AdvancedMode ? ColourOfSetting(settings::Current().ProgramFormColor) : QColor(Qt::red);
    // The selector names the dialog itself, so the rule does not match its child widgets.
    setStyleSheet(QString("QDialog#ProgramForm { background-color: rgb(%1,%2,%3); }")
                      .arg(c.red())
                      .arg(c.green())
                      .arg(c.blue()));
}

void TProgramForm::FormDblClick()
{
    if (!settings::Current().AdvancedMode)
        return;
    const QColor start = ColourOfSetting(settings::Current().ProgramFormColor);
    const QColor chosen = ColourDialogHook ? ColourDialogHook(start)
                                           : QColorDialog::getColor(start, this, "Window Colour");
    // A cancelled dialog returns an invalid colour; setting and window then stay as they were.
    if (!chosen.isValid())
        return;
    // Store first: ApplyFormColour reads the colour back from the settings.
    settings::Current().ProgramFormColor = SettingOfColour(chosen);
    ApplyFormColour();
    if (VKTModule)
        VKTModule->SaveSettings(settings::GroupProgramFormColor);
}

void TProgramForm::mouseDoubleClickEvent(QMouseEvent* ev)
{
    if (ev->button() == Qt::LeftButton) {
        FormDblClick();
        ev->accept();
        return;
    }
    QDialog::mouseDoubleClickEvent(ev);
}
