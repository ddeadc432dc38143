#pragma once

#include "richtext/AttrString.h"
#include "richtext/RichTextLayout.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

namespace tamb {

// An attributed text a reader selects in a block view: laid out once per
// text, width and appearance and kept while they hold, without insets, its
// lines wrapped at the width it is given. `hugWidth` lays it out no wider
// than that; `maxLines` shows at most that many lines; `fillsWidth` makes
// it as wide as its room rather than as wide as its longest line. Points
// are the text's own, from its top left. Main thread.
struct SelectableText {
    std::shared_ptr<const AttrString> source;
    std::optional<double> hugWidth;
    std::optional<int> maxLines;
    bool fillsWidth = false;
    double width = -1;
    bool dark = false;
    std::optional<RichTextLayout> layout;

    // The text laid out in `room` (at most `hugWidth`), again only when the
    // text, the width or the appearance changed.
    RichTextLayout &at(const std::shared_ptr<const AttrString> &text, double room, bool newDark);
    // Its size as shown, once laid out: the lines shown (all, or the first
    // `maxLines`) and the room's width or the longest line's.
    QSizeF shownSize() const;
    // The caret offset nearest a point, and the rectangles a range covers,
    // with the text drawn at `origin`; nothing before it is laid out.
    int offsetAt(QPointF origin, QPointF point) const;
    std::vector<QRectF> rangeRects(QPointF origin, int from, int to) const;
};

} // namespace tamb
