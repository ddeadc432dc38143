#pragma once

#include <QFont>

namespace tamb {

// The platform's fonts as text attributes name them: the general (system)
// font and the fixed-pitch one, at a size in points and a weight.
QFont systemFont(double pointSize, QFont::Weight weight = QFont::Normal);
QFont monospacedSystemFont(double pointSize, QFont::Weight weight = QFont::Normal);

// The height of one line of the font as the text layout sets it (ascent,
// descent and leading), measured once per font and then served from a
// process-wide table. Any thread.
double cachedDefaultLineHeight(const QFont &font);

} // namespace tamb
