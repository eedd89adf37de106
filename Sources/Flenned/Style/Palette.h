#pragma once

#include <QColor>

#include <optional>

namespace flenn {

// The four looks a window can take: the platform's light or dark scheme, each optionally with
// increased contrast.
enum class Appearance { light, dark, lightContrast, darkContrast };

inline bool isDark(Appearance appearance) {
    return appearance == Appearance::dark || appearance == Appearance::darkContrast;
}

// A named colour of the app that follows the appearance.
struct ColourToken {
    unsigned light = 0; // 0xRRGGBB
    unsigned dark = 0;
    std::optional<unsigned> lightContrast;
    std::optional<unsigned> darkContrast;
    double alpha = 1;
    std::optional<double> darkAlpha;
    std::optional<double> contrastAlpha;

    QColor resolve(Appearance appearance) const;
};

// A token from its colours and alphas; what is left out falls back as resolve() says.
constexpr ColourToken token(unsigned light, unsigned dark,
                            std::optional<unsigned> lightContrast = {},
                            std::optional<unsigned> darkContrast = {}, double alpha = 1,
                            std::optional<double> darkAlpha = {},
                            std::optional<double> contrastAlpha = {}) {
    return {light, dark, lightContrast, darkContrast, alpha, darkAlpha, contrastAlpha};
}

namespace Palette {
inline constexpr ColourToken artPaper = token(0xF5DC91, 0x243B3C); // scene background
inline constexpr ColourToken paper = token(0xFBF6E9, 0x202626);    // window background
inline constexpr ColourToken ink = token(0x203633, 0xF5EBD3);      // text, lettering, strokes
inline constexpr ColourToken muted = token(0x6A6358, 0xA69E92, 0x4A443B, 0xCFC7BA); // secondary
inline constexpr ColourToken printTeal = token(0x315D58, 0xA0C9BA); // accent, drop frame
inline constexpr ColourToken printRed = token(0xBF503A, 0xD46A49);  // lettering shadow
inline constexpr ColourToken bed = token(0xE6DECE, 0x332E28);       // thumbnail bed in rows
inline constexpr ColourToken hairline = token(0x203633, 0xF5EBD3, {}, {}, 0.16, 0.18, 0.4);
inline constexpr ColourToken danger = token(0xC4302B, 0xFF7A72); // problem mark

// Placeholder cards keep their colours in every appearance.
inline const QColor printGold = QColor::fromRgbF(0.94f, 0.71f, 0.26f);
inline const QColor printBlue = QColor::fromRgbF(0.47f, 0.68f, 0.68f);
} // namespace Palette

} // namespace flenn
