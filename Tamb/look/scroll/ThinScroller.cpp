/*
 * Fills one QScrollBar style sheet template for either orientation by swapping the width and
 * height property names.
 */
#include "look/scroll/ThinScroller.h"

namespace tamb {

QString thinScrollerStyleSheet(Qt::Orientation orientation, int thickness, int knobRadius, int inset)
{
    const bool across = orientation == Qt::Horizontal;
    const QString kind = across ? QStringLiteral("horizontal") : QStringLiteral("vertical");
    // The bar's own size runs across it; the knob's least size along it.
    const QString thicknessName = across ? QStringLiteral("height") : QStringLiteral("width");
    const QString lengthName = across ? QStringLiteral("width") : QStringLiteral("height");
    // Each arg call fills the lowest markers left, so the order of the calls must match the
    // numbering. Vertical with thickness 10 and inset 2 gives a bar of `width: 10px` and a knob of
    // `min-height: 24px; margin: 2px`, 6 pixels across.
    return QStringLiteral("QScrollBar:%1 { background: transparent; %2: %3px; margin: 0; border: none; }"
                          "QScrollBar::handle:%1 { background: rgba(128, 128, 128, 0.55); border-radius: %4px;"
                          " min-%5: 24px; margin: %6px; }"
                          "QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { %5: 0; border: none; }"
                          "QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: transparent; }")
        .arg(kind, thicknessName)
        .arg(thickness)
        .arg(knobRadius)
        .arg(lengthName)
        .arg(inset);
}

} // namespace tamb
