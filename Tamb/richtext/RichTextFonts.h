#pragma once

#include <QFont>

namespace tamb {

// Text sizes of rich text are in points as its layout measures everything
// else: one point is one logical pixel, so a 14-point font and a 22-point
// indent keep the proportions they were designed with, whatever the
// screen's dots per inch. These helpers convert to and from the points
// Qt's fonts take.

// The font at `size` text points.
QFont withTextSize(QFont font, double size);
// The size of a font in text points.
double textSize(const QFont &font);

// The platform's general (system) font and its fixed-pitch font, at a size
// in text points and a weight.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
// The system font's own size in text points: text that names no size of
// its own (a control's label, a small chip sized from it) takes this one,
// whatever size the reader picked for the transcript's prose.
inline constexpr double systemFontSize = 13;
QFont monospacedSystemFont(double size, QFont::Weight weight = QFont::Normal);

// The font with monospaced digits, so a count or a clock that changes
// keeps its width: the font itself when its ten digits share one advance
// (most sans faces set their figures tabular by default), else the
// fixed-pitch system font at the same size and weight, since Qt here has no
// way to ask a face for its tabular figures. Measured once per font.
QFont monospacedDigitFont(const QFont &font);
// Whether the ten digits of a font share one advance.
bool hasMonospacedDigits(const QFont &font);

// The height of one line of the font as the text layout sets it (ascent,
// descent and leading), measured once per font and then served from a
// process-wide table. Any thread.
double cachedDefaultLineHeight(const QFont &font);

} // namespace tamb
