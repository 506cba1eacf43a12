/*
 * Turns the chosen mouse button and modifier keys into the shift state a zoom press must show,
 * rebuilding it at construction and whenever either setting changes.
 */
#include "plotting/ZoomBox.h"

namespace kplot {

TZoomBox::TZoomBox() { BuildShiftState(); }

void TZoomBox::SetButton(TZButton b)
{
    if (b == zoomButton_)
        return;
    zoomButton_ = b;
    BuildShiftState();
}

void TZoomBox::SetKey(TZKey k)
{
    if (k == zoomKey_)
        return;
    zoomKey_ = k;
    BuildShiftState();
}

void TZoomBox::BuildShiftState()
{
    // One button forms the base and the keys are added: MouseRight with CtrlAlt gives ssRight |
    // ssCtrl | ssAlt.
    TShiftState s = 0;
    switch (zoomButton_) {
    case TZButton::MouseLeft: s = ssLeft; break;
    case TZButton::MouseRight: s = ssRight; break;
    case TZButton::MouseMiddle: s = ssMiddle; break;
    }
    switch (zoomKey_) {
    case TZKey::None: break;
    case TZKey::Shift: s |= ssShift; break;
    case TZKey::Ctrl: s |= ssCtrl; break;
    case TZKey::Alt: s |= ssAlt; break;
    case TZKey::ShiftAlt: s |= ssShift | ssAlt; break;
    case TZKey::CtrlAlt: s |= ssCtrl | ssAlt; break;
    case TZKey::CtrlShift: s |= ssCtrl | ssShift; break;
    }
    required_ = s;
}

}  // namespace kplot
