#pragma once

#include <QPalette>

#include "Flenned/Style/Palette.h"

namespace flenn {

// The colour tokens as a Qt palette, so that every widget of the window follows the appearance:
// paper behind, ink in front, the muted colour as placeholder text, print teal as accent.
QPalette widgetPalette(Appearance appearance);

} // namespace flenn
