#include "assistant/ui/markdown/ProseMeasurements.h"

#include "richtext/RichTextFonts.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tamb {

namespace {

// The height an attachment forces on a line of `font`: from the higher of
// its top and the font's ascent down to the lower of its bottom and the
// font's descent (bounds are y-up from the baseline).
double attachmentExtent(const QRectF &bounds, const QFont &font)
{
    const QFontMetricsF metrics(font);
    const double top = std::max(bounds.y() + bounds.height(), metrics.ascent());
    const double bottom = std::min(bounds.y(), -metrics.descent());
    return top - bottom;
}

} // namespace

double firstLineExtraLeading(const AttrString &text)
{
    if (text.isEmpty()) return 0;
    const auto &style = text.attributesAt(0).paragraphStyle;
    if (!style || style->lineHeightMultiple <= 0) return 0;
    const qsizetype lineFeed = text.text().indexOf(QLatin1Char('\n'));
    const AttrString::Range paragraph{0, lineFeed < 0 ? text.length() : lineFeed + 1};
    double fontHeight = 0;
    std::optional<QFont> tallest;
    // A long paragraph's runs (code spans among prose) take turns with a
    // few fonts: each font is measured once.
    std::vector<QFont> measured;
    text.forEachRun(paragraph, [&](AttrString::Range, const TextAttributes &a) {
        if (!a.font) return;
        if (std::find(measured.begin(), measured.end(), *a.font) != measured.end()) return;
        if (measured.size() < 16) measured.push_back(*a.font);
        const double height = cachedDefaultLineHeight(*a.font);
        if (height > fontHeight) {
            fontHeight = height;
            tallest = a.font;
        }
    });
    if (fontHeight <= 0) return 0;
    double attachmentHeight = 0;
    text.forEachRun(paragraph, [&](AttrString::Range, const TextAttributes &a) {
        if (a.attachment && a.attachment->bounds.height() > 0)
            attachmentHeight = std::max(attachmentHeight, attachmentExtent(a.attachment->bounds, *tallest));
    });
    const double h = std::max(fontHeight, attachmentHeight);
    double line = h * style->lineHeightMultiple;
    if (style->maximumLineHeight > 0) line = std::min(line, style->maximumLineHeight);
    return std::max(line - h, 0.0);
}

double listItemIndent(const std::vector<ListItemColumn> &columns, double size)
{
    double indent = 0;
    for (const ListItemColumn &column : columns) {
        double marker = 0;
        if (column.marker == "\u2022") {
            marker = std::max(size * 8 / 7, 0.0);
        } else {
            const double width = std::ceil(QFontMetricsF(systemFont(size)).horizontalAdvance(QString::fromStdString(column.marker)));
            marker = std::max(size * 8 / 7, width);
        }
        indent += column.level * (9.0 / 7) * size + marker + (3.0 / 7) * size;
    }
    return indent;
}


} // namespace tamb
