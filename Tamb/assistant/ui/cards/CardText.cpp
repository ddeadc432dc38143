#include "assistant/ui/cards/CardText.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtCore/QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "richtext/RichTextFonts.h"
#include "foundation/Utf8.h"

namespace tamb {

double singleLineWidth(const QString &text, const QFont &font)
{
    // A CR LF pair is one character starting with CR, so looking at each
    // code unit finds every break the character scan would.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029)
            return std::numeric_limits<double>::infinity();
    }
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text)) + 1;
}

double glyphGapWidth(double size)
{
    QFont font;
    font = withTextSize(font, size);
    const double space = QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '));
    return space + std::max(5.0 - space, 0.0);
}

} // namespace tamb
