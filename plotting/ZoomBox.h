// The rubber-band zoom box of the graph: which button and keys drag it, its
// colour, and the last completed box in pixels and in axis units.
#pragma once

#include "plotting/GraphTypes.h"

namespace kplot {

class TVKTgraph;

// Settings have public setters, while the box itself can only be read from outside. Apart from
// this class, only its friend TVKTgraph can write the coordinates and the drag state.
class TZoomBox {
public:
    TZoomBox();

    bool AutoErase() const { return autoErase_; }
    void SetAutoErase(bool v) { autoErase_ = v; }
    TZButton ZoomButton() const { return zoomButton_; }
    void SetButton(TZButton b);
    TZKey ZoomKey() const { return zoomKey_; }
    void SetKey(TZKey k);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v) { enabled_ = v; }
    TColor Color() const { return color_; }
    void SetColor(TColor c) { color_ = c; }

    // Shift state a press must show exactly (button plus keys).
    TShiftState RequiredShiftState() const { return required_; }
    // Has to run after zoomButton_ or zoomKey_ is written directly, as the friend class could do;
    // SetButton and SetKey call it themselves.
    void BuildShiftState();

    float XScaledLeft() const { return xScaledLeft_; }
    float XScaledRight() const { return xScaledRight_; }
    float YScaledTop() const { return yScaledTop_; }
    float SecondYScaledTop() const { return secondYScaledTop_; }
    float YScaledBottom() const { return yScaledBottom_; }
    float SecondYScaledBottom() const { return secondYScaledBottom_; }
    int Left() const { return left_; }
    int Right() const { return right_; }
    int Top() const { return top_; }
    int Bottom() const { return bottom_; }
    // False until a box has been marked valid; before that the coordinates may be just their
    // initial zeros.
    bool ValidZoom() const { return validZoom_; }
    bool Dragging() const { return dragging_; }
    bool Erased() const { return erased_; }

private:
    friend class TVKTgraph;
    bool savedUseRightYAxis_ = false;
    bool autoErase_ = true;
    bool erased_ = true;
    TZButton zoomButton_ = TZButton::MouseLeft;
    TZKey zoomKey_ = TZKey::None;
    // Agrees with the two defaults above, MouseLeft and None, from which BuildShiftState also gets
    // ssLeft.
    TShiftState required_ = ssLeft;
    bool enabled_ = false;
    TColor color_ = clBlue;
    float xScaledLeft_ = 0, xScaledRight_ = 0;
    // Y values come in pairs, one for each of two y scales, whereas the x values and the pixel
    // edges exist once.
    float yScaledTop_ = 0, secondYScaledTop_ = 0;
    float yScaledBottom_ = 0, secondYScaledBottom_ = 0;
    int left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
    int anchorX_ = 0, anchorY_ = 0, currentX_ = 0, currentY_ = 0;
    bool dragging_ = false;
    float anchorXValue_ = 0, anchorYValue_ = 0, anchorY2Value_ = 0;
    bool validZoom_ = false;
};

}  // namespace kplot
