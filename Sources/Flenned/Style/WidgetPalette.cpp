/*
 * Builds a Qt palette from the shared colour tokens resolved for one appearance. Window, input and
 * button backgrounds get paper and their text gets ink. Selection and links get print teal, and
 * the danger token goes to BrightText. Disabled text is set apart with a faded colour.
 */
#include "Flenned/Style/WidgetPalette.h"

namespace flenn {

QPalette widgetPalette(Appearance appearance) {
    const QColor paper = Palette::paper.resolve(appearance);
    const QColor ink = Palette::ink.resolve(appearance);
    const QColor muted = Palette::muted.resolve(appearance);
    const QColor teal = Palette::printTeal.resolve(appearance);
    const QColor hairline = Palette::hairline.resolve(appearance);
    // The two-argument constructor derives every role from ink and paper; the loops and calls
    // below then replace the roles the widgets actually read.
    QPalette palette(ink, paper);
    for (QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        palette.setColor(role, paper);
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        palette.setColor(role, ink);
    palette.setColor(QPalette::ToolTipBase, paper);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Highlight, teal);
    palette.setColor(QPalette::HighlightedText, paper);
    palette.setColor(QPalette::Link, teal);
    palette.setColor(QPalette::Mid, hairline);
    palette.setColor(QPalette::BrightText, Palette::danger.resolve(appearance));
    QColor faded = muted;
    // Disabled text is the muted colour at 55% opacity. It is set only in the Disabled group,
    // overriding the ink set for every group above, so active and inactive text keep full ink.
    faded.setAlphaF(0.55f);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, faded);
    return palette;
}

} // namespace flenn
