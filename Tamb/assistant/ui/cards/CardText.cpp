/*
 * Measures and reshapes card text before a view shows it. The two widths come from font metrics
 * and feed the layout of titles and inline actions; the blank-line folding is plain work on bytes
 * and needs no font.
 */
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
    // A space of 3 is widened to 5; one of 6 stays 6.
    return space + std::max(5.0 - space, 0.0);
}

std::string collapsedBlankLines(std::string_view text)
{
    std::string out;
    size_t blanks = 0;
    const auto flush = [&] {
        // A lone blank line comes out as a bare newline, so the spaces or tabs it held are
        // dropped.
        if (blanks == 1) out += "\n";
        else if (blanks > 1) out += "\u22EF " + std::to_string(blanks) + " blank lines \u22EF\n";
        blanks = 0;
    };
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        const bool last = end == text.size();
        // The piece after the final newline is never counted as blank, so a text ending in a
        // newline keeps it: "a\n\n\nb" has two blanks between, "a\n" none.
        if (!last && line.find_first_not_of(" \t\r") == std::string_view::npos) {
            ++blanks;
        } else {
            flush();
            out += line;
            if (!last) out += '\n';
        }
        if (last) break;
        at = end + 1;
    }
    return out;
}

} // namespace tamb
