// The style's own icons that the main window asks for on its way to its
// first paint, made when first used.
#pragma once

namespace app {

// Once at the start, before the first window: puts a style in front of the
// application's style (the one the command line, the environment or the
// desktop chose) that hands out its toolbar extension icons (the menu
// bar's overflow button) as icons that ask that style for themselves when
// first drawn or measured. Making them at once reads the style's PNG
// files, and telling those apart loads every image format plugin of the
// system, with the libraries they need, before the first paint, which
// draws no image. The icons are the style's own, pixel for pixel.
void DeferStyleIcons();

}  // namespace app
