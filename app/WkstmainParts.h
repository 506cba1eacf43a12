// What the main window's source files share: the idle activity text, the
// colour conversions of the stored settings and the openers' guard.
#pragma once

#include <QColor>

#include <cstdint>
#include <functional>

namespace wkstmain_detail {

inline constexpr const char* kSelect = "Select a Function";

inline QColor ColourOf(int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
inline int32_t BgrOf(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// A menu item or button whose window lives in another library: the opener
// the program installed, or nothing in a build without that window.
inline void RunOpener(const std::function<void()>& open)
{
    if (open)
        open();
}

}  // namespace wkstmain_detail
