/*
 * Picks a token's colour and alpha for an appearance, falling back to the plain light or dark
 * values where a contrast value is unset.
 */
#include "Flenned/Style/Palette.h"

namespace flenn {

QColor ColourToken::resolve(Appearance appearance) const {
    unsigned rgb = light;
    double a = alpha;
    switch (appearance) {
    case Appearance::light:
        break;
    case Appearance::dark:
        rgb = dark;
        a = darkAlpha.value_or(alpha);
        break;
    case Appearance::lightContrast:
        rgb = lightContrast.value_or(light);
        a = contrastAlpha.value_or(alpha);
        break;
    case Appearance::darkContrast:
        rgb = darkContrast.value_or(dark);
        // Dark contrast prefers the contrast alpha, then the dark alpha, then the base alpha.
        a = contrastAlpha.value_or(darkAlpha.value_or(alpha));
        break;
    }
    QColor colour = QColor::fromRgb(QRgb(rgb));
    // Always sets the alpha, since the token holds only RGB.
    colour.setAlphaF(float(a));
    return colour;
}

} // namespace flenn
