/*
 * Caches one rich text layout and answers size, hit-test and range questions from it. `at` must
 * run first: until it has made the layout, the size is empty, the offset 0 and the rectangles
 * none.
 */
#include "assistant/ui/transcript/view/SelectableText.h"

#include <algorithm>

namespace tamb {

RichTextLayout &SelectableText::at(const std::shared_ptr<const AttrString> &text, double room, bool newDark)
{
    const double laidWidth = std::max(1.0, hugWidth ? std::min(room, *hugWidth) : room);
    // `source` is compared by pointer, so equal text in a new object is set again. With room 300
    // and `hugWidth` 200 the width is 200; room 0 gives 1.
    if (!layout || source != text || width != laidWidth || dark != newDark) {
        source = text;
        width = laidWidth;
        dark = newDark;
        // The layout takes the new text in place: paragraphs it holds
        // unchanged keep their setting.
        if (layout) {
            layout->setText(*text);
            layout->setWidth(laidWidth);
            layout->setDark(newDark);
        } else {
            layout.emplace(*text, laidWidth, newDark);
        }
    }
    return *layout;
}

QSizeF SelectableText::shownSize() const
{
    if (!layout) return {};
    const auto &lines = layout->lineFragments();
    // A `maxLines` of zero or less counts as no limit. With 2 of five lines shown, the height is
    // the bottom of line index 1.
    const bool clamped = maxLines && *maxLines > 0 && lines.size() > size_t(*maxLines);
    const double height = clamped ? lines[size_t(*maxLines) - 1].rect.bottom() : layout->height();
    // Unclamped, what the whole text takes (a table's frame included).
    double used = clamped ? 0 : layout->size().width();
    for (size_t i = 0; clamped && i < size_t(*maxLines); ++i) used = std::max(used, lines[i].usedRect.right());
    return QSizeF(fillsWidth ? width : std::min(width, used), height);
}

int SelectableText::offsetAt(QPointF origin, QPointF point) const
{
    return layout ? int(layout->indexAtPoint(point - origin)) : 0;
}

std::vector<QRectF> SelectableText::rangeRects(QPointF origin, int from, int to) const
{
    std::vector<QRectF> rects;
    if (!layout || to <= from) return rects;
    // The layout takes a start and a length: 3 to 7 becomes {3, 4}.
    for (const QRectF &rect : layout->rangeRects({from, to - from})) rects.push_back(rect.translated(origin));
    return rects;
}

} // namespace tamb
