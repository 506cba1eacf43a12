// The SVG module (kestrom-svg.so): the graph's metafile drawing over Qt SVG.
// The program loads it on its first metafile (platform/ModuleLoader.h), so
// only a program that draws one loads Qt's SVG library.
#include "platform/ModuleLoader.h"
#include "platform/SvgDevice.h"

#include <QPainter>
#include <QSvgGenerator>
#include <QSvgRenderer>

namespace {

std::unique_ptr<QPaintDevice> newGenerator(QIODevice* out, const QSize& size, const QRect& viewBox, int resolution,
                                           const QString& title)
{
    auto svg = std::make_unique<QSvgGenerator>();
    svg->setOutputDevice(out);
    svg->setResolution(resolution);
    svg->setSize(size);
    svg->setViewBox(viewBox);
    svg->setTitle(title);
    return svg;
}

void render(const QByteArray& svg, QPainter* painter)
{
    QSvgRenderer r(svg);
    r.render(painter);
}

constexpr platform::SvgModule kModule{newGenerator, render};
constexpr platform::ModuleEntry kEntry{platform::kSvgModuleVersion, &kModule};

}  // namespace

extern "C" Q_DECL_EXPORT const platform::ModuleEntry* kestrom_svg_module()
{
    return &kEntry;
}
