#pragma once

#include <QtCore/QString>
#include <QtCore/qnamespace.h>

namespace tamb {

// The style sheet of a scroller laid over its content, as the overlay
// scrollers of a composer field or a code plate: no track and no arrows, so
// what lies under it shows through, and a rounded grey knob `thickness`
// points across, less `inset` on either side.
QString thinScrollerStyleSheet(Qt::Orientation orientation, int thickness, int knobRadius, int inset);

} // namespace tamb
