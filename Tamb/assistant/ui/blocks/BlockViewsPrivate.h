#pragma once

// What the block views' sources share: the small helpers their views draw
// and copy with, the pieces view the question and findings blocks build on,
// and the view of each kind of block, built in the source of its kind for
// the dispatch. Private to them.

#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/transcript/AnsweredQuestion.h"
#include "assistant/ui/transcript/Finding.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "foundation/view/QtString.h"
#include "look/glyphs/FileGlyphs.h"
#include "look/palette/EditorPalette.h"
#include "richtext/RichTextLayout.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamb {

namespace block_views_detail {

// The height of a text wrapped at words in a width.
inline double wrappedTextHeight(const QFont &font, const QString &text, double width)
{
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap, text).height();
}

inline QColor primary(bool dark, double alpha)
{
    QColor colour = EditorPalette::resolvedLabelColor(dark);
    colour.setAlphaF(float(alpha));
    return colour;
}

inline void copyText(const QString &text) { QGuiApplication::clipboard()->setText(text); }

// "Copy Message" when the block's message offers it.
inline void addCopyMessage(std::vector<BlockMenuItem> &items, const BlockViewContext &context)
{
    if (context.open && context.open->copyMessage)
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Message"), "text.bubble", context.open->copyMessage));
}

// "Copy", which puts `text` on the clipboard.
inline BlockMenuItem copyItem(const QString &text)
{
    return BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [text] { copyText(text); });
}

// "Copy" of `text`, then "Copy Message" when the block's message offers it.
inline std::vector<BlockMenuItem> copyMenuItems(const QString &text, const BlockViewContext &context)
{
    std::vector<BlockMenuItem> items{copyItem(text)};
    addCopyMessage(items, context);
    return items;
}

// Laid-out rich text with the chips of its find segment's matches behind it.
inline void paintFindableText(QPainter &painter, const RichTextLayout &layout, QPointF origin, const QRectF &clip, const ProseFindRow &find,
                              const std::string &segment, double washLeft, double washRight)
{
    const std::vector<FindChipRange> matches = findChipRanges(find, segment, findUnits(layout.text().text()));
    paintFindChips(painter, richTextFindChips(layout, origin, matches));
    const auto current = std::find_if(matches.begin(), matches.end(), [](const FindChipRange &match) { return match.isCurrent; });
    if (current == matches.end() || qsizetype(current->range.location + current->range.length) > layout.text().text().size()) {
        paintAssistantText(painter, layout, origin, clip, washLeft, washRight);
        return;
    }
    // The current match's text reads on its bright chip: a copy of the
    // text takes the chip's text colour there, so the kept layout stays as it is.
    AttrString marked = layout.text();
    marked.modify({qsizetype(current->range.location), qsizetype(current->range.length)},
                  [](TextAttributes &attributes) { attributes.foreground = RichColor(EditorPalette::findChipTextColor()); });
    paintAssistantText(painter, RichTextLayout(std::move(marked), layout.width(), layout.dark()), origin, clip, washLeft, washRight);
}

// One line of text on a baseline, with the chips of its find segment's matches.
inline void drawFindableLine(QPainter &painter, QPointF baseline, const QString &text, const QFont &font, const QColor &ink, const ProseFindRow &find,
                             const std::string &segment)
{
    const std::vector<FindChipRange> matches = findChipRanges(find, segment, findUnits(text));
    painter.setFont(font);
    painter.setPen(ink);
    if (matches.empty()) {
        painter.drawText(baseline, text);
        return;
    }
    const QFontMetricsF metrics(font);
    drawFindableText(painter, QRectF(baseline.x(), baseline.y() - metrics.ascent(), 1e6, metrics.height()), Qt::AlignLeft | Qt::AlignTop, text, font,
                     ink, matches);
}

inline std::string firstLine(const QString &text)
{
    QString line = text.section(QLatin1Char('\n'), 0, 0);
    return line.section(QChar::LineSeparator, 0, 0).toStdString();
}

// A symbol by name, fitted to `box`, drawn by the one symbol painter the
// file lists and cards share. The failure marks are bold; other symbols
// take the weight asked for.
inline void paintSymbol(QPainter &painter, const std::string &symbol, const QRectF &box, const QColor &ink,
                        FileIcon::Weight weight = FileIcon::Weight::Regular)
{
    const bool bold = symbol == "exclamationmark.triangle.fill" || symbol == "exclamationmark.circle.fill";
    FileGlyphs::paintSymbol(painter, symbol, box.center(), std::min(box.width(), box.height()), bold ? FileIcon::Weight::Bold : weight, ink);
}

// A notice's markdown as the transcript shows it: at the row's prose size
// and spacing, every newline kept, its find segments the row's own and no
// one told where its groups lie.
inline MarkdownProse::Fields noticeProse(const std::string &text, const BlockViewContext &context)
{
    return {text, context.proseSize(), context.proseLineSpacing(), false, std::string(), nullptr};
}

// A block made of pieces placed for a width (texts, plates, marks): placed
// once per width and appearance, as tall as its placed pieces, and drawn
// piece by piece; text pieces draw their find matches.
template<class Piece>
class PiecesView : public AssistantBlockView {
public:
    explicit PiecesView(BlockViewContext context) : m_context(std::move(context)) {}

    double height(double width) override
    {
        pieces(width);
        return m_height;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &) override
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        paintBehind(painter, box);
        for (const Piece &piece : pieces(box.width())) paintPiece(painter, piece, piece.rect.translated(box.topLeft()));
        paintAbove(painter, box);
        painter.restore();
    }
    std::optional<QRectF> segmentRect(const std::string &segment, double width) override
    {
        for (const Piece &piece : pieces(width))
            if (!segment.empty() && piece.segment == segment) return piece.rect;
        return std::nullopt;
    }
    // Where the pieces lie, for tests: kind, text and box in the block.
    const std::vector<Piece> &pieces(double width)
    {
        if (width != m_width || m_placedDark != m_context.dark) {
            m_width = width;
            m_placedDark = m_context.dark;
            m_placed.clear();
            m_height = place(width);
        }
        return m_placed;
    }

protected:
    // Fills `m_placed` for a width; gives the block's height.
    virtual double place(double width) = 0;
    virtual void paintPiece(QPainter &painter, const Piece &piece, const QRectF &rect) = 0;
    virtual void paintBehind(QPainter &, const QRectF &) {}
    virtual void paintAbove(QPainter &, const QRectF &) {}
    // A text piece drawn with the matches of its find segment (none without one).
    void drawText(QPainter &painter, const QRectF &rect, int flags, const Piece &piece, const QFont &font, const QColor &ink) const
    {
        const std::vector<FindChipRange> matches =
            piece.segment.empty() ? std::vector<FindChipRange>() : findChipRanges(m_context.find, piece.segment, findUnits(piece.text));
        drawFindableText(painter, rect, flags, piece.text, font, ink, matches);
    }

    BlockViewContext m_context;
    std::vector<Piece> m_placed;
    double m_width = -1;
    bool m_placedDark = false;
    double m_height = 0;
};

} // namespace block_views_detail
using namespace block_views_detail;

// The view of each kind of block the dispatch builds.
std::shared_ptr<AssistantBlockView> makeProseRunView(BlockViewContext context, ProseRun run);
std::shared_ptr<AssistantBlockView> makeMarkdownProseRowView(BlockViewContext context, MarkdownProse::Fields fields, std::string kind,
                                                             BlockMotionStore &motion);
// A to-do plan's text, drawn as it is: not findable, 2 points above and below.
// The text is made by `make` when the row lays it out, and let go with its
// layout.
std::shared_ptr<AssistantBlockView> makeTodoListView(const BlockViewContext &context, std::function<AttrString()> make);
std::shared_ptr<AssistantBlockView> makeBackgroundTaskRowView(BlockViewContext context, BackgroundTaskNotice notice);
std::shared_ptr<AssistantBlockView> makePeerMessageRowView(BlockViewContext context, PeerMessage peer, BlockMotionStore &motion);
std::shared_ptr<AssistantBlockView> makeWakeupRowView(BlockViewContext context, WakeupNotice notice);
std::shared_ptr<AssistantBlockView> makeUserBubbleView(BlockViewContext context, std::shared_ptr<const AttrString> text, double vPadding, int maxLines,
                                                       std::function<void()> toggleFold);
std::shared_ptr<AssistantBlockView> makeAnsweredQuestionsView(BlockViewContext context, std::vector<AnsweredQuestion> questions);
std::shared_ptr<AssistantBlockView> makeTurnFailureRowView(BlockViewContext context, TurnFailure failure, BlockMotionStore &motion);
std::shared_ptr<AssistantBlockView> makeFindingsView(BlockViewContext context, std::vector<Finding> findings);
// A card's header (a tool call, a sub-agent, an edit, a read, reasoning,
// findings), or, for an open member of an open group, the header with the
// card's body under it in the group's box; none for any other item.
std::shared_ptr<AssistantBlockView> makeCardView(const DisplayItem &item, const BlockViewContext &context, BlockMotionStore &motion);
// A group's header: the running member's title while one runs, else the
// group's summary.
std::shared_ptr<AssistantBlockView> makeGroupHeaderView(const MessageBlock::Group &group, const BlockViewContext &context, BlockMotionStore &motion);

} // namespace tamb
