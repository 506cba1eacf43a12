// The SVG drawing as the SVG module (modules/SvgModule.cpp, over Qt SVG)
// gives it: a paint device that writes an SVG document, and the drawing of
// one on a painter. The graph's metafile output uses it.
#pragma once

#include <memory>

class QByteArray;
class QIODevice;
class QPaintDevice;
class QPainter;
class QRect;
class QSize;
class QString;

namespace platform {

struct SvgModule {
    // A paint device writing an SVG document of size (its view box
    // viewBox, resolution dots an inch, titled title) to out, which must
    // outlive it; the document is whole once the painter on it has ended.
    std::unique_ptr<QPaintDevice> (*newGenerator)(QIODevice* out, const QSize& size, const QRect& viewBox,
                                                  int resolution, const QString& title);
    // Draws the SVG document svg on painter.
    void (*render)(const QByteArray& svg, QPainter* painter);
};

inline constexpr int kSvgModuleVersion = 1;
inline constexpr char kSvgModuleFile[] = "kestrom-svg.so";
inline constexpr char kSvgModuleEntry[] = "kestrom_svg_module";

// The SVG module, loaded on the first call; nullptr with *why when it cannot
// be had.
const SvgModule* LoadSvgModule(QString* why);

}  // namespace platform
