#pragma once

#include <QtGui/QFont>

#include <optional>

namespace tamb {

// The application's font at `pixels` (rounded, at least 1) or at
// `points`, in `weight` when one is given (else the application's own).
QFont appFontInPixels(double pixels, std::optional<QFont::Weight> weight = std::nullopt);
QFont appFontInPoints(double points, std::optional<QFont::Weight> weight = std::nullopt);

// How tall the pills floating in a pane's corner are (the problems count,
// an editor's warning, a diff's toggles), so that side by side they line
// up: a line of the 12-point semibold font, with 5 above and below.
int cornerPillHeight();

} // namespace tamb
