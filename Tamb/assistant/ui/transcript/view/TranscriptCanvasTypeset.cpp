// The transcript canvas: typesetting rows' text, the typesets it keeps,
// and measuring rows' heights.

#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasPrivate.h"

#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/transcript/view/ProseLinkStyle.h"
#include "assistant/ui/composer/view/ImageStrip.h"
#include "workspace-tools/FilePathToken.h"
#include "assistant/ui/chatview/StatusGlyph.h"

#include <QTextLayout>

#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasAccessible.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "richtext/RichImage.h"
#include "git/view/CommitHover.h"
#include "git/GitChangeColor.h"
#include "richtext/RichTextLayout.h"
#include "richtext/WordWrapBreaks.h"
#include "assistant/ui/blocks/CodeRowView.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace tamb {

double TranscriptCanvasView::chevronColumnWidth(double bodySize) { return std::round(bodySize - 1) + 1; }

double TranscriptCanvasView::groupOutlineLeading(double bodySize) { return chevronColumnWidth(bodySize); }

double TranscriptCanvasView::groupOutlineTrailing() { return 0; }

std::unique_ptr<TranscriptCanvasView::Typeset> &TranscriptCanvasView::typesetSlot(const std::string &key)
{
    const auto [slot, added] = m_typesets.try_emplace(key);
    if (added) m_typesetOrder.push_back(key);
    return slot->second;
}

void TranscriptCanvasView::releaseTypeset(const std::string &key) { m_typesets.erase(key); }

void TranscriptCanvasView::trimTypesets()
{
    // Only between uses: no typeset text is held by anyone while this runs.
    while (m_typesets.size() >= typesetCacheLimit && !m_typesetOrder.empty()) {
        for (size_t dropped = 0; dropped < typesetEvictionBatch && !m_typesetOrder.empty(); ++dropped) {
            m_typesets.erase(m_typesetOrder.front());
            m_typesetOrder.pop_front();
        }
    }
    // Keys freed with their rows leave the order too, in time.
    if (m_typesetOrder.size() > 2 * typesetCacheLimit) {
        std::deque<std::string> kept;
        std::unordered_set<std::string_view> seen;
        for (const std::string &key : m_typesetOrder)
            if (m_typesets.count(key) && seen.insert(key).second) kept.push_back(key);
        m_typesetOrder = std::move(kept);
    }
}

TranscriptCanvasView::Typeset &TranscriptCanvasView::typeset(const std::string &key, const QString &text, const QFont &font, double width,
                                                              bool wrap, bool note, double lineGap, double rowGap, bool grid)
{
    std::unique_ptr<Typeset> &slot = typesetSlot(key);
    // Rows hand the canvas copies of one shared text: the same storage is
    // the same text, without reading a long one through.
    const auto sameText = [&] { return slot->text.size() == text.size() && (slot->text.constData() == text.constData() || slot->text == text); };
    if (slot && sameText() && slot->font == font && slot->width == width && slot->wrap == wrap && slot->note == note
        && slot->lineGap == lineGap && slot->rowGap == rowGap && slot->grid == grid)
        return *slot;
    slot = std::make_unique<Typeset>();
    slot->text = text;
    slot->font = font;
    slot->width = width;
    slot->wrap = wrap;
    slot->note = note;
    slot->lineGap = lineGap;
    slot->rowGap = rowGap;
    slot->grid = grid;
    if (!wrap) {
        slot->lines = codeLineGrid(text, font, note, lineGap, rowGap);
        slot->height = std::ceil(slot->lines.extent());
        return *slot;
    }
    if (grid) {
        slot->lines = wrappedCodeLineGrid(text, font, width, note, lineGap, rowGap, &slot->naturalWidth);
        slot->height = std::ceil(slot->lines.extent());
        return *slot;
    }
    QString shown = withBidiControlPictures(text);
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    slot->layout.setText(shown);
    slot->layout.setFont(font);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    slot->layout.setTextOption(option);
    const WordWrapBreaks breaks(wrap ? shown : QString());
    slot->layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = slot->layout.createLine();
        if (!line.isValid()) break;
        if (wrap) breaks.setLineWidth(slot->layout, line, std::max(1.0, width));
        else line.setLineWidth(1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
        slot->naturalWidth = std::max(slot->naturalWidth, double(line.naturalTextWidth()));
    }
    slot->layout.endLayout();
    slot->height = std::ceil(y);
    return *slot;
}

TranscriptCanvasView::Typeset &TranscriptCanvasView::codeTypeset(const std::string &key, const CanvasRow::Code &code, double width)
{
    // Wrapped code keeps its lines where the wrapping broke them, so it
    // draws in its colours, over its washes and with its note apart, as
    // the lines it keeps whole when it scrolls sideways.
    return typeset(key, code.text, codeFont(), width - code.indent - code.gutter - 2 * code.sidePadding, !code.scrolls, code.note, code.lineGap,
                   code.rowGap, true);
}

TranscriptCanvasView::Typeset &TranscriptCanvasView::typesetRich(const std::string &key, const std::shared_ptr<const AttrString> &text,
                                                                  double width)
{
    std::unique_ptr<Typeset> &slot = typesetSlot(key);
    // The slot holds the text it was set from, so the same pointer is the same text.
    if (slot && slot->richSource == text && slot->width == width && slot->font == bodyFont() && slot->rich->dark() == m_dark) return *slot;
    // A row's new text goes to the layout it had: the paragraphs it still
    // holds unchanged (a growing reply's, a growing table's rows) are not
    // set again.
    std::optional<RichTextLayout> previous;
    TextDecorations decorations;
    // Inked, reading for links only past the start the text shares with
    // the row's text before when that one needed no ink.
    const AttrString *plainBefore = slot && slot->linksInked ? slot->richSource.get() : nullptr;
    InkedText inked = inkedAfter(*text, plainBefore);
    if (slot && slot->rich && slot->font == bodyFont()) {
        previous = std::move(slot->rich);
        decorations = std::move(slot->decorations);
    }
    slot = std::make_unique<Typeset>();
    slot->richSource = text;
    slot->linksInked = inked.asIs;
    slot->font = bodyFont();
    slot->width = width;
    const bool reused = previous.has_value();
    if (reused) {
        slot->rich = std::move(previous);
        slot->rich->setText(std::move(inked.text));
        slot->rich->setWidth(std::max(1.0, width));
        slot->rich->setDark(m_dark);
    } else {
        slot->rich.emplace(std::move(inked.text), std::max(1.0, width), m_dark);
        slot->rich->setDefaultFont(slot->font);
        // Prose: its links are set with the words around them.
        slot->rich->setColoursInkedOver(true);
    }
    slot->height = std::ceil(slot->rich->height());
    slot->naturalWidth = slot->rich->size().width();
    // The decorations on the lines the new layout left standing stay.
    slot->decorations = findTextDecorations(*slot->rich, reused ? &decorations : nullptr);
    return *slot;
}


// A text shown to at most `maxLines` lines: attributed prose to the foot
// of its last line shown, plain text that many body lines.
double TranscriptCanvasView::clampedHeight(const Typeset &text, int maxLines) const
{
    if (text.rich) {
        const auto &lines = text.rich->lineFragments();
        return lines.size() > size_t(maxLines) ? std::ceil(lines[size_t(maxLines) - 1].rect.bottom()) : text.height;
    }
    return std::min(text.height, maxLines * QFontMetricsF(bodyFont()).lineSpacing());
}

double CanvasRow::Block::height(double width) const { return view ? gap + top + view->height(std::max(viewWidth(width), 0.0)) + bottom : gap; }

double TranscriptCanvasView::measuredHeight(const std::string &key, const CanvasRow::Kind &kind, double columnWidth)
{
    trimTypesets();
    // Rows are set in the column's measure, its margins left either side.
    const double width = measureOf(columnWidth);
    return std::visit(
        [&](const auto &value) -> double {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, CanvasRow::Prose>) {
                const Typeset &text = value.rich ? typesetRich(key, value.rich, width - value.indent)
                                                 : typeset(key, value.text, bodyFont(), width - value.indent, true);
                const double height = value.maxLines > 0 ? clampedHeight(text, value.maxLines) : text.height;
                // The first line's extra leading is taken off: the text sits flush at the row's top.
                return value.gap + height - shownTrim(value.topTrim);
            } else if constexpr (std::is_same_v<T, CanvasRow::Bubble>) {
                const double text = value.rich ? typesetRich(key, value.rich, value.textWidth).height
                                               : typeset(key, value.text, bodyFont(), value.textWidth, true).height;
                return value.gap + bubbleStripHeight(key, value, width) + text - shownTrim(value.topTrim) + 2 * bubbleVerticalPadding;
            } else if constexpr (std::is_same_v<T, CanvasRow::Code>) {
                return value.gap + codeTypeset(key, value, width).height + 2 * value.endPadding;
            } else if constexpr (std::is_same_v<T, CanvasRow::Header>) {
                const HeaderTitle title = headerTitle(value, width);
                const double lines = title.wraps ? typeset(key, value.text, bodyFont(), title.room, true).height
                                                 : std::ceil(QFontMetricsF(bodyFont()).lineSpacing());
                return value.gap + title.top + lines + title.bottom;
            } else if constexpr (std::is_same_v<T, CanvasRow::Divider>) {
                return value.gap + std::ceil(QFontMetricsF(dividerFont()).lineSpacing()) + 2 * dividerVerticalPadding;
            } else if constexpr (std::is_same_v<T, CanvasRow::Images>) {
                return value.gap + ImageStrip::layout(tilePayloads(value.tiles), ImageStrip::Style::Fitted, width).size.height;
            } else if constexpr (std::is_same_v<T, CanvasRow::Hosted>) {
                return value.gap + typeset(key, value.text, smallFont(), width, true).height;
            } else if constexpr (std::is_same_v<T, CanvasRow::Status>) {
                return value.topPad + statusRowStripHeight;
            } else if constexpr (std::is_same_v<T, CanvasRow::Block>) {
                return value.height(width);
            } else {
                return 0;
            }
        },
        kind);
}

} // namespace tamb
