#include "assistant/ui/blocks/BlockViewsPrivate.h"

#include "assistant/ui/markdown/ProseMeasurements.h"
#include "assistant/ui/markdown/UserBubbleText.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "assistant/ui/transcript/view/SelectableText.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tamb {

double UserBubbleWidth::cap(double bodySize) { return std::round((bodySize + 2) * 0.47 * 120) + 2 * hPadding; }

double UserBubbleWidth::width(std::optional<double> maxContentWidth, double bodySize)
{
    const double widest = cap(bodySize);
    if (maxContentWidth && *maxContentWidth > 0 && rowShare * *maxContentWidth < widest) return rowShare * *maxContentWidth;
    return widest;
}

namespace {

// --- User bubble ----------------------------------------------------------------------------------

class UserBubbleView : public AssistantBlockView {
public:
    static constexpr double hPadding = UserBubbleWidth::hPadding;
    // `maxLines`: how many lines it shows at most; 0 for all.
    UserBubbleView(BlockViewContext context, std::shared_ptr<const AttrString> text, double vPadding, int maxLines, std::function<void()> toggleFold)
        : m_context(std::move(context))
        , m_text(std::move(text))
        , m_vPadding(vPadding)
        , m_maxLines(maxLines)
        , m_toggle(std::move(toggleFold))
    {
    }
    // Four fifths of the row (the column less its margins), at most the reading measure.
    double bubbleWidth(double width) const { return std::min(width, UserBubbleWidth::width(width - 40, m_context.bodySize)); }
    // In the summary the bubble shows at most its first two lines; a text
    // cut there ends its last line with "…", as much of the line kept as
    // fits beside it.
    // The text hugs the bubble's width less its padding, at most its
    // line limit, no wider than its longest line.
    SelectableText &layout(double width)
    {
        const double room = std::max(1.0, bubbleWidth(width) - 2 * hPadding);
        const std::optional<int> limit = m_maxLines > 0 ? std::optional<int>(m_maxLines) : std::nullopt;
        m_box.hugWidth = m_cutBox.hugWidth = room;
        m_box.maxLines = m_cutBox.maxLines = limit;
        RichTextLayout &whole = m_box.at(m_text, width, m_context.dark);
        if (!limit || whole.lineFragments().size() <= size_t(m_maxLines)) return m_box;
        if (!m_cut || m_cutWidth != room || m_cutDark != m_context.dark) {
            m_cut = std::make_shared<const AttrString>(cutText(whole, room));
            m_cutWidth = room;
            m_cutDark = m_context.dark;
        }
        m_cutBox.at(m_cut, width, m_context.dark);
        return m_cutBox;
    }
    double textHeight(const SelectableText &text) const { return std::ceil(text.shownSize().height() - firstLineExtraLeading(*m_text)); }
    double height(double width) override { return textHeight(layout(width)) + 2 * m_vPadding; }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        SelectableText &shown = layout(box.width());
        const RichTextLayout &text = *shown.layout;
        const double shownWidth = std::min(bubbleWidth(box.width()), std::ceil(shown.shownSize().width()) + 2 * hPadding);
        const QRectF bubble(box.right() - shownWidth, box.top(), shownWidth, box.height());
        QPainterPath path;
        path.addRoundedRect(bubble, 12, 12);
        painter.fillPath(path, assistantUserBubbleTint(m_context.dark));
        m_textOrigin = QPointF(bubble.left() + hPadding, bubble.top() + m_vPadding - firstLineExtraLeading(*m_text));
        painter.save();
        const QRectF lines(bubble.left(), bubble.top() + m_vPadding, bubble.width(), textHeight(shown));
        if (m_maxLines > 0) painter.setClipRect(lines.intersected(exposed), Qt::IntersectClip);
        paintAssistantText(painter, text, m_textOrigin, bubble.intersected(exposed), bubble.left(), bubble.right());
        painter.restore();
        m_bubble = bubble;
    }
    bool click(QPointF point) override
    {
        // The fold link at the bubble's foot folds and unfolds it.
        if (!m_toggle || !m_box.layout) return false;
        const auto hit = m_box.layout->glyphHitAtPoint(point - m_textOrigin);
        if (!hit) return false;
        const auto &link = m_text->attributesAt(hit->index).link;
        if (!link || link->rfind(std::string(kBubbleFoldScheme), 0) != 0) return false;
        m_toggle();
        return true;
    }
    QString plainText() const override { return m_text->text(); }
    std::string describe() const override { return "bubble " + firstLine(m_text->text()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items;
        addCopyMessage(items, m_context);
        return items;
    }

private:
    // The text up to the last line shown, less what the ellipsis needs
    // beside it on that line, with the ellipsis in the last character's style.
    AttrString cutText(const RichTextLayout &whole, double room) const
    {
        const RichTextLayout::LineFragment &last = whole.lineFragments()[size_t(m_maxLines) - 1];
        qsizetype end = last.range.end();
        const QString &text = m_text->text();
        // Never between the halves of a pair, nor after a space.
        const auto trimmed = [&](qsizetype at) {
            if (at > 0 && at < text.size() && text.at(at).isLowSurrogate()) --at;
            while (at > 0 && text.at(at - 1).isSpace()) --at;
            return at;
        };
        const auto candidate = [&](qsizetype at) {
            AttrString cut = m_text->mid({0, at});
            const TextAttributes style = at > 0 ? m_text->attributesAt(at - 1) : m_text->attributesAt(0);
            cut.append(QStringLiteral("\u2026"), style);
            return cut;
        };
        end = trimmed(end);
        // Characters go from the line's end until the ellipsis fits on it.
        for (qsizetype at = end; at > last.range.location; at = trimmed(at - 1)) {
            AttrString cut = candidate(at);
            if (RichTextLayout(cut, room, m_context.dark).lineFragments().size() <= size_t(m_maxLines)) return cut;
        }
        return candidate(trimmed(last.range.location));
    }

    BlockViewContext m_context;
    std::shared_ptr<const AttrString> m_text;
    double m_vPadding = 8;
    int m_maxLines = 0;
    std::function<void()> m_toggle;
    SelectableText m_box;
    std::shared_ptr<const AttrString> m_cut;
    double m_cutWidth = -1;
    bool m_cutDark = false;
    SelectableText m_cutBox;
    QPointF m_textOrigin;
    QRectF m_bubble;
};

} // namespace

std::shared_ptr<AssistantBlockView> makeUserBubbleView(BlockViewContext context, std::shared_ptr<const AttrString> text, double vPadding, int maxLines,
                                                       std::function<void()> toggleFold)
{
    return std::make_shared<UserBubbleView>(std::move(context), std::move(text), vPadding, maxLines, std::move(toggleFold));
}

} // namespace tamb
