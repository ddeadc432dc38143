#include "assistant/ui/blocks/BlockViews.h"

#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/AnsweredQuestion.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/transcript/GroupSummary.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/BubbleFold.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/CanvasText.h"
#include "assistant/ui/markdown/MarkdownChunk.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/ProseMeasurements.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/markdown/StreamSegments.h"
#include "assistant/ui/markdown/TodoListText.h"
#include "assistant/ui/markdown/UserBubbleText.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/accounts/PlanUsage.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/ui/transcript/view/ProseLinkStyle.h"
#include "assistant/ui/transcript/view/SelectableText.h"
#include "assistant/ui/transcript/view/SelectableTextBoxes.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Graphemes.h"
#include "git/GitChangeColor.h"
#include "git/diff/DiffLineServices.h"
#include "syntax/PatchColors.h"
#include "foundation/Uuid.h"
#include "foundation/WhiteSpace.h"
#include "richtext/RichTextFonts.h"
#include "look/glyphs/FileGlyphs.h"
#include "richtext/RichTextLayout.h"
#include "look/palette/SyntaxTheme.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include <sys/stat.h>

namespace tamb {

AssistantBlockView::~AssistantBlockView() = default;

std::vector<ProseSegment> AssistantBlockView::findSegments() const
{
    const QString text = plainText();
    if (text.isEmpty()) return {};
    return {{std::string(), std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()))}};
}

Date BlockViewContext::currentDate() const
{
    return now ? now() : Date::fromUnix(double(QDateTime::currentMSecsSinceEpoch()) / 1000);
}

bool BlockViewContext::isExpanded() const
{
    if (const auto stored = DisclosureState::value(disclosureKey)) return *stored;
    return expanded;
}

std::string BlockViewContext::cardKey() const { return joinStateKey(cardStateID(scope, stateID), "block"); }

std::string BlockViewContext::wrapKey() const
{
    if (groupBox) return disclosureBodyKey(cardKey());
    return codeWrapKeyInScope(scope, blockIndex);
}

namespace {

QString blockQString(const std::string &text) { return QString::fromStdString(text); }

// The height of a text wrapped at words in a width.
double wrappedTextHeight(const QFont &font, const QString &text, double width)
{
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap, text).height();
}

QColor primary(bool dark, double alpha)
{
    QColor colour = EditorPalette::resolvedLabelColor(dark);
    colour.setAlphaF(float(alpha));
    return colour;
}

void copyText(const QString &text) { QGuiApplication::clipboard()->setText(text); }

// "Copy Message" when the block's message offers it.
void addCopyMessage(std::vector<BlockMenuItem> &items, const BlockViewContext &context)
{
    if (context.open && context.open->copyMessage)
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Message"), "text.bubble", context.open->copyMessage));
}

// Laid-out rich text with the chips of its find segment's matches behind it.
void paintFindableText(QPainter &painter, const RichTextLayout &layout, QPointF origin, const QRectF &clip, const ProseFindRow &find,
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
void drawFindableLine(QPainter &painter, QPointF baseline, const QString &text, const QFont &font, const QColor &ink, const ProseFindRow &find,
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

std::string firstLine(const QString &text)
{
    QString line = text.section(QLatin1Char('\n'), 0, 0);
    return line.section(QChar::LineSeparator, 0, 0).toStdString();
}

} // namespace

std::shared_ptr<const AttrString> ProseRun::text(const Fields &fields, const AssistantOpenActions &open, bool dark)
{
    const auto build = [&] {
        static const std::vector<MarkdownChunk> none;
        const std::optional<std::string> imageBase = open.resolveToken.empty() ? std::nullopt : std::optional<std::string>(open.resolveToken);
        // The render token names the resolver's answers, as the run's key
        // does: a growing table asks only about its new rows' paths.
        AttrString rendered = proseRunAttributedString(fields.chunks ? *fields.chunks : none, fields.size, fields.lineSpacing, fields.color, dark,
                                                       open.resolvePath, imageBase, std::nullopt, open.renderToken());
        // The last text built here that needed no ink: a run rendered
        // again as it grows (a streaming table) starts as that one did,
        // and only what follows that start is read for links to ink.
        thread_local AttrString lastPlain;
        InkedText inked = inkedAfter(rendered, &lastPlain);
        lastPlain = inked.asIs ? inked.text : AttrString();
        return std::move(inked.text);
    };
    if (!fields.cacheKey) return std::make_shared<const AttrString>(build());
    return MarkdownRenderCache::shared().renderedOrBuilt(*fields.cacheKey, build);
}

std::string ProseRun::runKey(std::string_view seed, double size, double lineSpacing, const AssistantOpenActions &open, bool dark)
{
    return markdownRenderKey(seed, size, lineSpacing, open.renderToken(), dark);
}

ProseRun::ProseRun(Fields fields, const AssistantOpenActions &open, bool dark)
    : m_fields(std::move(fields))
    , m_dark(dark)
{
    m_selectable.source = text(m_fields, open, dark);
    m_topPadding = -firstLineExtraLeading(*m_selectable.source);
}

double ProseRun::height(double width)
{
    m_selectable.at(m_selectable.source, width, m_dark);
    return std::ceil(m_selectable.shownSize().height() + m_topPadding);
}

// The groups of a markdown text, laid out and drawn.
class MarkdownProse::Groups {
public:
    static constexpr double unwrappedWidth = 1e6;

    Groups(const MarkdownProse::Fields &fields, const BlockViewContext &context, BlockMotionStore *motion)
        : m_dark(context.dark)
        , m_codeSize(context.bodySize)
        , m_setWrapped(context.setWrapped)
        , m_relayout(context.relayout)
        , m_find(context.find)
        , m_open(context.open ? context.open : AssistantOpenActions::defaults())
        , m_findPrefix(fields.findPrefix)
        , m_sink(fields.groupFrames)
    {
        const std::string &markdown = fields.text;
        MarkdownRenderCache &cache = MarkdownRenderCache::shared();
        // The cache keeps the text's parse unfolded: a folded and an
        // unfolded view of one text share it, under keys of their own.
        std::shared_ptr<const std::vector<MarkdownChunk>> chunks = cache.chunks(markdown);
        if (fields.foldSoftBreaks) chunks = std::make_shared<const std::vector<MarkdownChunk>>(AssistantMarkdown::joiningSoftBreaks(*chunks));
        const std::string seedPrefix = fields.foldSoftBreaks ? "f" : "";
        const double size = fields.size, lineSpacing = fields.lineSpacing;
        m_spacing = size;
        // The fences' sideways places, kept for the row between its views.
        std::map<int, std::shared_ptr<double>> *held = nullptr;
        if (motion)
            if (const auto found = motion->fenceSideways.find(context.rowIdentity); found != motion->fenceSideways.end()) held = &found->second;
        std::map<int, std::shared_ptr<double>> kept;
        int index = 0;
        for (const ProseGroup &group : AssistantMarkdown::proseGroups(*chunks)) {
            Group shown;
            shown.index = index;
            if (const auto *run = group.run()) {
                // A run is built once per key: its place and the whole
                // text (folded or not), the size, spacing, token, appearance and theme.
                const std::string key = ProseRun::runKey(markdownCacheKey(index, markdown, seedPrefix), size, lineSpacing, *m_open, m_dark);
                shown.run.emplace(ProseRun::Fields{std::make_shared<const std::vector<MarkdownChunk>>(run->chunks), size, lineSpacing, std::nullopt, key},
                                  *m_open, m_dark);
                shown.text = shown.run->attributed();
            } else if (const auto *code = group.block()->chunk.as<MarkdownChunk::Code>()) {
                Fence fence;
                fence.code = blockQString(code->text);
                if (fence.code.endsWith(QLatin1Char('\n'))) fence.code.chop(1);
                fence.language = code->language;
                fence.indent = listItemIndent(group.block()->columns, size);
                // Within the notice's own block of the message: the reply's
                // code blocks are numbered in the same scope, and a fence
                // here must not wrap with one of them.
                fence.wrapKey = m_setWrapped ? codeWrapKeyInScope(joinStateKey(context.scope, "block" + std::to_string(context.blockIndex)), index)
                                             : std::string();
                fence.plain = std::make_shared<const AttrString>(snippetPlainText(fence.code, m_dark, m_codeSize));
                if (auto colours = fenceColours(fence.code, fence.language, m_dark)) {
                    auto told = std::make_shared<CodeColours>(*colours);
                    told->landed = context.repaint;
                    fence.colours = std::move(told);
                }
                if (held) {
                    if (const auto found = held->find(index); found != held->end()) fence.offset = found->second;
                }
                if (!fence.offset) fence.offset = std::make_shared<double>(0);
                kept[index] = fence.offset;
                fence.shown = fence.plain;
                shown.text = fence.plain;
                shown.fence = std::move(fence);
            } else {
                // Any other block stands alone, built anew each time it is shown.
                shown.run.emplace(ProseRun::Fields{std::make_shared<const std::vector<MarkdownChunk>>(1, group.block()->chunk), size, lineSpacing,
                                                   std::nullopt, std::nullopt},
                                  *m_open, m_dark);
                shown.text = shown.run->attributed();
            }
            m_groups.push_back(std::move(shown));
            ++index;
        }
        // A fence the notice no longer has takes its place with it.
        if (motion) {
            if (kept.empty()) motion->fenceSideways.erase(context.rowIdentity);
            else motion->fenceSideways[context.rowIdentity] = std::move(kept);
        }
        for (size_t i = 0; i < m_groups.size(); ++i) {
            if (i) m_text += QLatin1Char('\n');
            m_groups[i].start = int(m_text.size());
            m_text += m_groups[i].fence ? m_groups[i].fence->code : m_groups[i].text->text();
        }
    }

    bool isEmpty() const { return m_groups.empty(); }
    // The groups' texts in reading order, a line break between two.
    const QString &text() const { return m_text; }
    // Each group starts flush at its top: the leading a prose line height
    // adds above a run's first line is taken off.
    double height(double width)
    {
        layOut(width);
        return m_height;
    }

    void paint(QPainter &painter, QPointF origin, double width, const QRectF &exposed, bool menuOpen)
    {
        layOut(width);
        for (Group &group : m_groups) {
            const QRectF place(origin.x() + group.left, origin.y() + group.top, group.width, group.height);
            ProseGroupFrameReporter{group.index, m_sink}.report(place);
            if (!place.intersects(exposed)) continue;
            if (!group.fence) {
                paintFindableText(painter, *group.selectable().layout, place.topLeft() + textOrigin(group), exposed, m_find, segmentID(group),
                                  place.left(), place.right());
                continue;
            }
            QPainterPath path;
            path.addRoundedRect(place, AssistantCodeBox::radius, AssistantCodeBox::radius);
            QColor tint = codeTint(m_dark);
            if (menuOpen && m_aimed == group.index) {
                tint = m_dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
                tint.setAlphaF(0.14f);
            }
            painter.fillPath(path, tint);
            const QRectF inside = place.adjusted(AssistantCodeBox::hPadding, 0, -AssistantCodeBox::hPadding, 0).intersected(exposed);
            painter.save();
            painter.setClipRect(inside);
            paintFindableText(painter, *group.selectable().layout, place.topLeft() + codeOrigin(group), inside, m_find, segmentID(group), place.left(),
                              place.right());
            painter.restore();
        }
    }

    int offsetAt(QPointF point) const
    {
        if (m_groups.empty()) return 0;
        const Group *at = &m_groups.back();
        for (const Group &group : m_groups)
            if (point.y() < group.top + group.height + m_spacing / 2) {
                at = &group;
                break;
            }
        if (!at->selectable().layout) return at->start;
        const QPointF local = point - QPointF(at->left, at->top) - textOrigin(*at);
        return at->start + int(at->selectable().layout->indexAtPoint(local));
    }
    std::vector<QRectF> rects(int from, int to) const
    {
        std::vector<QRectF> out;
        for (const Group &group : m_groups) {
            const SelectableText &shown = group.selectable();
            if (!shown.layout) continue;
            const int length = int(shown.layout->text().text().size());
            const int a = std::max(from, group.start) - group.start, b = std::min(to, group.start + length) - group.start;
            if (b <= a) continue;
            const QPointF shift = QPointF(group.left, group.top) + textOrigin(group);
            for (const QRectF &rect : shown.layout->rangeRects({a, b - a})) out.push_back(rect.translated(shift));
        }
        return out;
    }
    // Each group under its own id: a run "prose<i>", a fence "code<i>".
    std::vector<ProseSegment> findSegments() const
    {
        std::vector<ProseSegment> segments;
        for (const Group &group : m_groups)
            segments.push_back({segmentID(group), findUnits(group.fence ? group.fence->code : group.text->text())});
        return segments;
    }
    std::optional<QRectF> segmentRect(const std::string &segment) const
    {
        for (const Group &group : m_groups)
            if (segmentID(group) == segment) return QRectF(group.left, group.top, group.width, group.height);
        return std::nullopt;
    }
    std::vector<QRectF> segmentRangeRects(const std::string &segment, ProseRange range) const
    {
        std::vector<QRectF> out;
        for (const Group &group : m_groups) {
            if (segmentID(group) != segment) continue;
            const SelectableText &shown = group.selectable();
            if (!shown.layout || qsizetype(range.location + range.length) > shown.layout->text().text().size()) return out;
            const QPointF shift = QPointF(group.left, group.top) + textOrigin(group);
            for (const QRectF &rect : shown.layout->rangeRects({qsizetype(range.location), qsizetype(range.length)})) out.push_back(rect.translated(shift));
            return out;
        }
        return out;
    }
    std::optional<MarkdownProse::CharacterHit> characterAt(QPointF point) const
    {
        for (const Group &group : m_groups) {
            if (group.fence || !QRectF(group.left, group.top, group.width, group.height).contains(point)) continue;
            const SelectableText &shown = group.selectable();
            if (!shown.layout) return std::nullopt;
            const QPointF local = point - QPointF(group.left, group.top) - textOrigin(group);
            const std::optional<RichTextLayout::GlyphHit> hit = shown.layout->glyphHitAtPoint(local);
            if (!hit || hit->index >= shown.layout->text().length()) return std::nullopt;
            // Only on the character itself: beside a line's end is no hit.
            for (const QRectF &rect : shown.layout->rangeRects({hit->index, 1}))
                if (rect.adjusted(-1, -1, 1, 1).contains(local)) return MarkdownProse::CharacterHit{group.text, hit->index};
            return std::nullopt;
        }
        return std::nullopt;
    }

    // The commit reference under a point: its hash and the rectangle of
    // its run's line that holds the point.
    std::optional<std::pair<std::string, QRectF>> commitAt(QPointF point) const
    {
        for (const Group &group : m_groups) {
            if (group.fence || !QRectF(group.left, group.top, group.width, group.height).contains(point)) continue;
            const SelectableText &shown = group.selectable();
            if (!shown.layout || !group.text) return std::nullopt;
            const QPointF local = point - QPointF(group.left, group.top) - textOrigin(group);
            const std::optional<RichTextLayout::GlyphHit> hit = shown.layout->glyphHitAtPoint(local);
            if (!hit || hit->index >= group.text->length()) return std::nullopt;
            AttrString::Range run;
            const std::optional<std::string> &sha = group.text->attributesAt(hit->index, &run).commitCandidate;
            if (!sha) return std::nullopt;
            for (const QRectF &rect : shown.layout->rangeRects({run.location, run.length}))
                if (rect.contains(local)) return std::pair(*sha, rect.translated(QPointF(group.left, group.top) + textOrigin(group)));
            return std::nullopt;
        }
        return std::nullopt;
    }
    bool holdsCommitCandidates() const
    {
        for (const Group &group : m_groups) {
            if (group.fence || !group.text) continue;
            bool found = false;
            group.text->forEachRun([&](AttrString::Range, const TextAttributes &attributes) { found = found || attributes.commitCandidate; });
            if (found) return true;
        }
        return false;
    }

    // The fence a secondary click came at, whose menu the row shows.
    void aim(QPointF point) { m_aimed = fenceAt(point) ? fenceAt(point)->index : -1; }
    bool aimed() const { return m_aimed >= 0; }
    std::vector<BlockMenuItem> aimedMenuItems()
    {
        std::vector<BlockMenuItem> items;
        Group *group = groupAt(m_aimed);
        if (!group || !group->fence) return items;
        const Fence &fence = *group->fence;
        const QString code = fence.code;
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [code] { copyText(code); }));
        auto open = m_open;
        const std::string text = code.toStdString(), extension = fenceLanguageExtension(fence.language).value_or("txt");
        items.push_back(BlockMenuItem::plain(QStringLiteral("Open in Editor"), "arrow.up.forward.square", [open, text, extension] {
            if (open->openInEditor) open->openInEditor(text, extension);
        }));
        const bool on = wrapped(fence);
        auto setWrapped = m_setWrapped;
        const std::string key = fence.wrapKey;
        std::weak_ptr<bool> local = fence.localWrapped;
        auto relayout = m_relayout;
        items.push_back(BlockMenuItem::toggle(QStringLiteral("Wrap Lines"), "arrow.turn.down.left", on, [setWrapped, key, local, relayout, on] {
            if (!key.empty() && setWrapped) return setWrapped(key, !on);
            if (const auto flag = local.lock()) *flag = !on;
            if (relayout) relayout();
        }));
        return items;
    }

    // An unwrapped fence scrolls sideways under the pointer; a point past
    // the text's foot asks for the fence last pointed at.
    double sidewaysRoom(QPointF point)
    {
        if (point.y() < m_height) {
            const Group *group = fenceAt(point);
            m_scrolled = group ? group->index : -1;
        }
        const Group *group = groupAt(m_scrolled);
        return group ? room(*group) : 0;
    }
    bool scrollSideways(double delta)
    {
        Group *group = groupAt(m_scrolled);
        if (!group) return false;
        const double offset = std::clamp(*group->fence->offset + delta, 0.0, room(*group));
        if (offset == *group->fence->offset) return false;
        *group->fence->offset = offset;
        return true;
    }

private:
    struct Fence {
        QString code;
        std::optional<std::string> language;
        double indent = 0;
        std::string wrapKey;
        std::shared_ptr<bool> localWrapped = std::make_shared<bool>(false);
        std::shared_ptr<const AttrString> plain;
        std::shared_ptr<const AttrString> shown;
        std::shared_ptr<const CodeColours> colours;
        std::shared_ptr<const AttrString> applied;
        std::shared_ptr<double> offset;
        double widest = 0;
    };
    struct Group {
        int index = 0;
        int start = 0;
        std::shared_ptr<const AttrString> text;
        // A run of prose (or a block standing alone) is one selectable
        // text; a fence lays its code out in `box`.
        std::optional<ProseRun> run;
        std::optional<Fence> fence;
        SelectableText box;
        double left = 0, top = 0, width = 0, height = 0;
        const SelectableText &selectable() const { return run ? run->selectable() : box; }
    };

    std::string segmentID(const Group &group) const { return m_findPrefix + (group.fence ? "code" : "prose") + std::to_string(group.index); }
    bool wrapped(const Fence &fence) const { return fence.wrapKey.empty() ? *fence.localWrapped : CodeWrapState::isWrapped(fence.wrapKey); }
    Group *groupAt(int index)
    {
        for (Group &group : m_groups)
            if (group.index == index && group.fence) return &group;
        return nullptr;
    }
    const Group *fenceAt(QPointF point) const
    {
        for (const Group &group : m_groups)
            if (group.fence && QRectF(group.left, group.top, group.width, group.height).contains(point)) return &group;
        return nullptr;
    }
    double room(const Group &group) const
    {
        if (!group.fence || wrapped(*group.fence)) return 0;
        return std::max(0.0, std::ceil(group.fence->widest) + 2 * AssistantCodeBox::hPadding - group.width);
    }
    // Where a group's text starts in its place: a run flush at its top, a
    // fence inside its plate's padding, scrolled as far as it is.
    QPointF textOrigin(const Group &group) const { return group.fence ? codeOrigin(group) : group.run->textOrigin(); }
    QPointF codeOrigin(const Group &group) const
    {
        const double offset = wrapped(*group.fence) ? 0 : std::min(*group.fence->offset, room(group));
        return QPointF(AssistantCodeBox::hPadding - offset, AssistantCodeBox::vPadding);
    }
    // The fence's text: the coloured copy once its colours landed.
    const std::shared_ptr<const AttrString> &fenceText(Fence &fence)
    {
        auto coloured = fence.colours ? fence.colours->current() : nullptr;
        if (!coloured || coloured == fence.applied || coloured->length() < fence.plain->length()) return fence.shown;
        fence.applied = coloured;
        AttrString copy = *fence.plain;
        // The colours and a diff's line washes; the fonts stay the plain text's, at the code size.
        coloured->forEachRun({0, fence.plain->length()}, [&](AttrString::Range run, const TextAttributes &attributes) {
            if (!attributes.foreground.isSet() && !attributes.lineWash.isSet()) return;
            copy.modify(run, [&](TextAttributes &a) {
                if (attributes.foreground.isSet()) a.foreground = attributes.foreground;
                if (attributes.lineWash.isSet()) a.lineWash = attributes.lineWash;
            });
        });
        fence.shown = std::make_shared<const AttrString>(std::move(copy));
        return fence.shown;
    }
    void layOut(double width)
    {
        double top = 0;
        for (size_t i = 0; i < m_groups.size(); ++i) {
            Group &group = m_groups[i];
            if (i) top += m_spacing;
            group.top = top;
            if (group.fence) {
                Fence &fence = *group.fence;
                group.left = fence.indent;
                group.width = std::max(1.0, width - fence.indent);
                const bool wraps = wrapped(fence);
                const double textWidth = wraps ? std::max(1.0, group.width - 2 * AssistantCodeBox::hPadding) : unwrappedWidth;
                RichTextLayout &layout = group.box.at(fenceText(fence), textWidth, m_dark);
                fence.widest = 0;
                for (const RichTextLayout::LineFragment &line : layout.lineFragments()) fence.widest = std::max(fence.widest, line.usedRect.right());
                group.height = std::ceil(layout.height()) + 2 * AssistantCodeBox::vPadding;
            } else {
                group.left = 0;
                group.width = std::max(1.0, width);
                group.height = group.run->height(group.width);
            }
            top += group.height;
        }
        m_height = top;
    }

    bool m_dark = false;
    double m_codeSize = 12;
    double m_spacing = 0;
    std::function<void(const std::string &, bool)> m_setWrapped;
    std::function<void()> m_relayout;
    ProseFindRow m_find;
    std::shared_ptr<const AssistantOpenActions> m_open;
    std::vector<Group> m_groups;
    QString m_text;
    double m_height = 0;
    int m_aimed = -1;
    int m_scrolled = -1;
    std::string m_findPrefix;
    std::shared_ptr<ProseGroupFrames> m_sink;
};

std::optional<QRectF> ProseGroupFrames::frame(int index) const
{
    const auto found = frames.find(index);
    if (found == frames.end()) return std::nullopt;
    return found->second;
}

void ProseGroupFrameReporter::report(const QRectF &frame) const
{
    if (!sink) return;
    const auto found = sink->frames.find(index);
    if (found != sink->frames.end() && found->second == frame) return;
    sink->frames[index] = frame;
}

MarkdownProse::MarkdownProse(Fields fields, const BlockViewContext &context, BlockMotionStore *motion)
    : m_fields(std::move(fields))
    , m_groups(std::make_unique<Groups>(m_fields, context, motion))
{
}
MarkdownProse::~MarkdownProse() = default;
MarkdownProse::MarkdownProse(MarkdownProse &&) noexcept = default;
MarkdownProse &MarkdownProse::operator=(MarkdownProse &&) noexcept = default;
bool MarkdownProse::isEmpty() const { return m_groups->isEmpty(); }
const QString &MarkdownProse::shownText() const { return m_groups->text(); }
double MarkdownProse::height(double width) { return m_groups->height(width); }
void MarkdownProse::paint(QPainter &painter, QPointF origin, double width, const QRectF &exposed, bool menuOpen)
{
    m_groups->paint(painter, origin, width, exposed, menuOpen);
}
int MarkdownProse::offsetAt(QPointF point) const { return m_groups->offsetAt(point); }
std::vector<QRectF> MarkdownProse::rects(int from, int to) const { return m_groups->rects(from, to); }
std::vector<ProseSegment> MarkdownProse::findSegments() const { return m_groups->findSegments(); }
std::optional<QRectF> MarkdownProse::segmentRect(const std::string &segment) const { return m_groups->segmentRect(segment); }
std::vector<QRectF> MarkdownProse::segmentRangeRects(const std::string &segment, ProseRange range) const
{
    return m_groups->segmentRangeRects(segment, range);
}
std::optional<MarkdownProse::CharacterHit> MarkdownProse::characterAt(QPointF point) const { return m_groups->characterAt(point); }
std::optional<std::pair<std::string, QRectF>> MarkdownProse::commitAt(QPointF point) const { return m_groups->commitAt(point); }
bool MarkdownProse::holdsCommitCandidates() const { return m_groups->holdsCommitCandidates(); }
void MarkdownProse::aim(QPointF point) { m_groups->aim(point); }
bool MarkdownProse::aimed() const { return m_groups->aimed(); }
std::vector<BlockMenuItem> MarkdownProse::aimedMenuItems() { return m_groups->aimedMenuItems(); }
double MarkdownProse::sidewaysRoom(QPointF point) { return m_groups->sidewaysRoom(point); }
bool MarkdownProse::scrollSideways(double delta) { return m_groups->scrollSideways(delta); }

namespace {

// A symbol by name, fitted to `box`, drawn by the one symbol painter the
// file lists and cards share. The failure marks are bold; other symbols
// take the weight asked for.
void paintSymbol(QPainter &painter, const std::string &symbol, const QRectF &box, const QColor &ink,
                 FileIcon::Weight weight = FileIcon::Weight::Regular)
{
    const bool bold = symbol == "exclamationmark.triangle.fill" || symbol == "exclamationmark.circle.fill";
    FileGlyphs::paintSymbol(painter, symbol, box.center(), std::min(box.width(), box.height()), bold ? FileIcon::Weight::Bold : weight, ink);
}

} // namespace

// --- Shared pieces --------------------------------------------------------------------------------

std::string stepInkName(double opacity)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", opacity);
    std::string value = text;
    if (value.find('.') == std::string::npos) value += ".0";
    return "stepInk" + value;
}

RichColor stepInk(double opacity)
{
    const std::string name = stepInkName(opacity);
    const auto dynamic = EditorPalette::dynamicColor(name, [opacity](bool dark) {
        QColor base = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        base.setAlphaF(float(opacity * labelColorAlpha(dark)));
        return EditorPalette::tintTowardsPlain(base, dark, EditorPalette::headerTintFraction);
    });
    static std::map<std::string, std::shared_ptr<const NamedColor>> named;
    auto &slot = named[dynamic->name()];
    if (!slot) slot = makeNamedColor(dynamic->name(), [dynamic](bool dark) { return dynamic->resolve(dark); });
    return RichColor(slot);
}

void paintAssistantText(QPainter &painter, const RichTextLayout &layout, QPointF origin, const QRectF &clip, double washLeft, double washRight)
{
    const AttrString &text = layout.text();
    const bool dark = layout.dark();
    // Washes first, across the plate; the text over them.
    for (const RichTextLayout::LineFragment &line : layout.lineFragments()) {
        if (line.range.length <= 0 && line.range.location >= text.length()) continue;
        const qsizetype at = std::min(line.range.location, text.length() - 1);
        if (at < 0) continue;
        const TextAttributes &attributes = text.attributesAt(at);
        if (attributes.lineWash.isSet())
            painter.fillRect(QRectF(washLeft, origin.y() + line.rect.top(), washRight - washLeft, line.rect.height()), attributes.lineWash.resolve(dark));
    }
    paintTextDecorations(painter, findTextDecorations(layout), origin, dark, clip);
    layout.draw(painter, origin, clip);
}

void BlockMotionStore::sweep(const std::function<bool(const std::string &row)> &stands)
{
    const auto sweepMap = [&](auto &map) {
        for (auto it = map.begin(); it != map.end();) it = stands(it->first) ? std::next(it) : map.erase(it);
    };
    sweepMap(labels);
    sweepMap(headers);
    sweepMap(sideways);
    sweepMap(fenceSideways);
}

std::optional<std::string> fenceLanguageExtension(const std::optional<std::string> &language)
{
    if (!language || language->empty()) return std::nullopt;
    // A tag only picks a grammar (and the extension of a file opened from
    // the fence): one that could name a path, or is too long to be a
    // language, picks none.
    if (language->size() > 32 || language->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return std::nullopt;
    const std::string lower = QString::fromStdString(*language).toLower().toStdString();
    static const std::map<std::string, std::string> aliases{
        {"python", "py"},     {"py", "py"},   {"javascript", "js"},  {"js", "js"},    {"node", "js"},          {"typescript", "ts"},
        {"ts", "ts"},         {"ruby", "rb"}, {"rb", "rb"},          {"rust", "rs"},  {"rs", "rs"},            {"golang", "go"},
        {"c++", "cpp"},       {"cpp", "cpp"}, {"cxx", "cpp"},        {"objective-c", "m"}, {"objc", "m"},      {"shell", "sh"},
        {"bash", "sh"},       {"zsh", "sh"},  {"sh", "sh"},          {"yml", "yaml"}, {"yaml", "yaml"},        {"markdown", "md"},
        {"md", "md"},         {"html", "html"}, {"htm", "html"}};
    if (const auto found = aliases.find(lower); found != aliases.end()) return found->second;
    return lower;
}

AttrString snippetPlainText(const QString &code, bool dark, double size)
{
    TextAttributes plain;
    const QFont font = monospacedSystemFont(size);
    plain.font = font;
    plain.foreground = codePlainInk(dark);
    AttrString out(code, plain);
    applyGridFallbackFonts(out, font);
    return out;
}

bool toolOutputIsProse(const std::string &toolName) { return toolName == "SendMessage"; }

std::shared_ptr<const AttrString> toolOutputProseText(const QString &text, bool dark, double bodySize)
{
    TextAttributes plain;
    plain.font = systemFont(bodySize);
    plain.foreground = RichColor(EditorPalette::resolvedLabelColor(dark));
    auto lines = std::make_shared<ParagraphStyle>();
    lines->lineSpacing = 1;
    plain.paragraphStyle = std::move(lines);
    return std::make_shared<const AttrString>(text, plain);
}

std::shared_ptr<const AttrString> agentPlaceholderText(const QString &text, bool dark, double bodySize)
{
    TextAttributes plain;
    plain.font = systemFont(bodySize);
    plain.foreground = RichColor(transcriptSecondaryColor()->resolve(dark));
    return std::make_shared<const AttrString>(text, plain);
}

AttrString snippetDiffText(const QString &code, bool dark, double size)
{
    if (code.size() > highlightedCodeCeiling) return snippetPlainText(code, dark, size);
    // The diff documents' own reading of the lines and of their changed
    // words, so a fence shows a patch as the diff view does.
    const std::u16string units(reinterpret_cast<const char16_t *>(code.utf16()), size_t(code.size()));
    const syntax::U16TextSource source(units);
    const DiffLinkLineClassifier classifier;
    std::vector<SnippetColourSpan> spans;
    for (const syntax::ColorSpan &span : syntax::patchColorSpans(source, dark, diffPatchPalette(), classifier)) {
        const QRgb colour =
            QColor::fromRgbF(float(span.color.red), float(span.color.green), float(span.color.blue), float(span.color.alpha)).rgba();
        spans.push_back({qsizetype(span.range.location), qsizetype(span.range.length), colour});
    }
    const SyntaxTheme &theme = SyntaxTheme::current(dark);
    AttrString out = spanColouredCode(code, QColor::fromRgb(QRgb(theme.plain & 0xFFFFFF)), spans, size);
    // Added and removed lines lie on their washes.
    qsizetype start = 0;
    while (start < code.size()) {
        qsizetype end = code.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = code.size();
        const syntax::DiffLineKind kind = classifier.lineKind(source, {std::ptrdiff_t(start), std::ptrdiff_t(end - start)});
        RichColor wash;
        if (kind == syntax::DiffLineKind::addition) wash = DiffInk::addedWash();
        if (kind == syntax::DiffLineKind::removal) wash = DiffInk::removedWash();
        if (wash.isSet() && end > start) out.modify({start, end - start}, [&](TextAttributes &a) { a.lineWash = wash; });
        start = end + 1;
    }
    return out;
}

double UserBubbleWidth::cap(double bodySize) { return std::round((bodySize + 2) * 0.47 * 120) + 2 * hPadding; }

double UserBubbleWidth::width(std::optional<double> maxContentWidth, double bodySize)
{
    const double widest = cap(bodySize);
    if (maxContentWidth && *maxContentWidth > 0 && rowShare * *maxContentWidth < widest) return rowShare * *maxContentWidth;
    return widest;
}

ReadLines readLines(const std::string &content)
{
    ReadRows rows = readRows(content);
    ReadLines result;
    result.numbers = std::move(rows.numbers);
    result.text = blockQString(rows.text);
    return result;
}

namespace {

// --- Rich text rows -------------------------------------------------------------------------------

// A notice's markdown as the transcript shows it: at the row's prose size
// and spacing, every newline kept, its find segments the row's own and no
// one told where its groups lie.
MarkdownProse::Fields noticeProse(const std::string &text, const BlockViewContext &context)
{
    return {text, context.proseSize(), context.proseLineSpacing(), false, std::string(), nullptr};
}

// Attributed text drawn as it is: a to-do plan, a system notice.
class TextRowView : public AssistantBlockView {
public:
    TextRowView(BlockViewContext context, std::shared_ptr<const AttrString> text, double indent = 0)
        : m_context(std::move(context))
        , m_text(std::move(text))
        , m_indent(indent)
    {
    }
    double height(double width) override
    {
        return std::ceil(m_box.at(m_text, width - m_indent, m_context.dark).height()) + 2 * m_verticalPadding;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        RichTextLayout &layout = m_box.at(m_text, box.width() - m_indent, m_context.dark);
        paintFindableText(painter, layout, QPointF(box.left() + m_indent, box.top() + m_verticalPadding), box.intersected(exposed), m_context.find,
                          m_segment, box.left(), box.right());
    }
    // Room above and below the text: a to-do plan keeps 2 points each side.
    void setVerticalPadding(double padding) { m_verticalPadding = padding; }
    QString plainText() const override { return m_text->text(); }
    std::vector<ProseSegment> findSegments() const override
    {
        if (!m_findable) return {};
        return {{m_segment, findUnits(m_text->text())}};
    }
    // The find segment the text is searched under ("body").
    void setSegment(std::string segment) { m_segment = std::move(segment); }
    // A to-do plan is not searched.
    void setFindable(bool findable) { m_findable = findable; }
    // The words select; a status mark and the tab after it copy as nothing
    // (word joiners, which a copy drops), so offsets still match the text.
    QString selectableText() const override
    {
        QString text = m_text->text();
        for (QChar &c : text)
            if (c == QChar(0xFFFC) || c == QLatin1Char('\t')) c = QChar(0x2060);
        return text;
    }
    int selectionOffsetAt(QPointF point) const override { return m_box.offsetAt(textOrigin(), point); }
    std::vector<QRectF> selectionRects(int from, int to) const override { return m_box.rangeRects(textOrigin(), from, to); }
    QPointF textOrigin() const { return QPointF(m_indent, m_verticalPadding); }
    std::string describe() const override { return "text " + firstLine(m_text->text()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items;
        const QString copy = m_text->text();
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [copy] { copyText(copy); }));
        addCopyMessage(items, m_context);
        return items;
    }

protected:
    BlockViewContext m_context;
    std::shared_ptr<const AttrString> m_text;
    double m_indent = 0;
    double m_verticalPadding = 0;
    SelectableText m_box;
    bool m_findable = true;
    std::string m_segment = "body";
};

// A background task that ended: its symbol, its title and, for a shell
// task whose output is a regular file, "Show Output" beside it; below, at
// most two lines of what it did and what it cost.
class BackgroundTaskRowView : public AssistantBlockView {
public:
    static constexpr double verticalPadding = 4, symbolColumn = 14, spacing = 7, lineSpacing = 2, buttonGap = 8;
    BackgroundTaskRowView(BlockViewContext context, BackgroundTaskNotice notice)
        : m_context(std::move(context))
        , m_notice(std::move(notice))
        , m_title(blockQString(BackgroundTaskRow::title(m_notice)))
    {
        if (auto stats = BackgroundTaskRow::statsLine(m_notice)) m_stats = blockQString(*stats);
    }
    static QFont titleFont() { return systemFont(12); }
    static QFont smallFont() { return systemFont(11); }
    // What the task did and cost, in digits of one width.
    static QFont statsFont() { return monospacedDigitFont(smallFont()); }
    double textLeft() const { return symbolColumn + spacing; }
    double titleHeight() const { return std::ceil(QFontMetricsF(titleFont()).height()); }
    double statsHeight(double width) const
    {
        if (m_stats.isEmpty()) return 0;
        const QFontMetricsF metrics(statsFont());
        return std::ceil(std::min(wrappedTextHeight(statsFont(), m_stats, width - textLeft()), 2 * metrics.lineSpacing()));
    }
    double height(double width) override
    {
        // The file is looked for at every layout, so the button follows it.
        m_output = BackgroundTaskRow::outputURL(m_notice);
        const double stats = m_stats.isEmpty() ? 0 : lineSpacing + statsHeight(width);
        return verticalPadding + titleHeight() + stats + verticalPadding;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &) override
    {
        const bool dark = m_context.dark;
        const QColor secondary = transcriptSecondaryColor()->resolve(dark);
        const QFontMetricsF metrics(titleFont());
        const double top = box.top() + verticalPadding;
        const double baseline = top + metrics.ascent();
        // The symbol, 11 points in its 14-point column, centred on the title's capitals.
        const double side = 11;
        const QRectF symbolBox(box.left() + (symbolColumn - side) / 2, baseline - metrics.capHeight() / 2 - side / 2, side, side);
        const bool failed = m_notice.status == BackgroundTaskNotice::Status::Failed;
        paintSymbol(painter, BackgroundTaskRow::symbolName(m_notice), symbolBox, failed ? failureInk(FailureLine::Case::Error, dark) : secondary);
        const double left = box.left() + textLeft();
        drawFindableLine(painter, QPointF(left, baseline), m_title, titleFont(), secondary, m_context.find, "title");
        m_button = {};
        if (m_output) {
            const QString title = QStringLiteral("Show Output");
            const double x = left + metrics.horizontalAdvance(m_title) + buttonGap;
            painter.setFont(smallFont());
            painter.setPen(EditorPalette::resolvedAccentColor(dark));
            painter.drawText(QPointF(x, baseline), title);
            const QFontMetricsF small(smallFont());
            // Kept in the box's own coordinates, where clicks arrive.
            m_button = QRectF(x - box.left(), baseline - small.ascent() - box.top(), small.horizontalAdvance(title), small.height());
        }
        if (m_stats.isEmpty()) return;
        QColor faint = secondary;
        faint.setAlphaF(faint.alphaF() * 0.8f);
        const QRectF statsBox(left, top + titleHeight() + lineSpacing, box.right() - left, statsHeight(box.width()));
        painter.save();
        painter.setClipRect(statsBox);
        drawFindableText(painter, QRectF(statsBox.topLeft(), QSizeF(statsBox.width(), 1e6)), Qt::TextWordWrap, m_stats, statsFont(), faint,
                         findChipRanges(m_context.find, "stats", findUnits(m_stats)));
        painter.restore();
    }
    bool click(QPointF point) override
    {
        if (!m_output || !m_button.contains(point)) return false;
        // Checked again at the click: the file may have gone or changed kind.
        const auto path = BackgroundTaskRow::outputURL(m_notice);
        if (!path) return false;
        (m_context.open ? m_context.open : AssistantOpenActions::defaults())->openFile(*path);
        return true;
    }
    bool onButton(QPointF point) const override { return m_output && m_button.contains(point); }
    QString plainText() const override { return m_stats.isEmpty() ? m_title : m_title + QLatin1Char('\n') + m_stats; }
    std::vector<ProseSegment> findSegments() const override
    {
        std::vector<ProseSegment> segments{{"title", findUnits(m_title)}};
        if (!m_stats.isEmpty()) segments.push_back({"stats", findUnits(m_stats)});
        return segments;
    }
    std::string describe() const override
    {
        return "task " + BackgroundTaskRow::symbolName(m_notice) + " " + m_title.toStdString() + (m_output ? " [Show Output]" : "")
            + (m_stats.isEmpty() ? std::string() : " | " + m_stats.toStdString());
    }
    std::vector<BlockMenuItem> menuItems() override
    {
        const QString copy = plainText();
        std::vector<BlockMenuItem> items{BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [copy] { copyText(copy); })};
        addCopyMessage(items, m_context);
        return items;
    }

private:
    BlockViewContext m_context;
    BackgroundTaskNotice m_notice;
    QString m_title;
    QString m_stats;
    std::optional<std::string> m_output;
    QRectF m_button;
};

// --- Notices from peers and wake-ups -------------------------------------------------------------

// A message from another chat or a background agent's hand-back: a
// symbol and who sent it, the message as prose below, all behind a faint
// bar at the leading edge.
class PeerMessageRowView : public AssistantBlockView {
public:
    static constexpr double leadingPadding = 10, verticalPadding = 4, spacing = 4, barWidth = 2;
    PeerMessageRowView(BlockViewContext context, PeerMessage peer, BlockMotionStore &motion)
        : m_context(std::move(context))
        , m_peer(std::move(peer))
        , m_text(noticeProse(m_peer.text, m_context), m_context, &motion)
    {
    }
    QFont titleFont() const { return systemFont(12); }
    double titleHeight() const { return std::ceil(QFontMetricsF(titleFont()).height()); }
    double textWidth(double width) const { return std::max(1.0, width - leadingPadding); }
    double height(double width) override
    {
        m_width = width;
        // The message's first line sits flush under the title.
        const double body = m_text.isEmpty() ? 0 : spacing + m_text.height(textWidth(width));
        return verticalPadding + titleHeight() + body + verticalPadding;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        m_width = box.width();
        QColor secondary = transcriptSecondaryColor()->resolve(m_context.dark);
        const QFontMetricsF metrics(titleFont());
        const double top = box.top() + verticalPadding;
        const double baseline = top + metrics.ascent();
        const double symbolSize = 11;
        const QRectF symbolBox(box.left() + leadingPadding, baseline - metrics.capHeight() / 2 - symbolSize / 2, symbolSize, symbolSize);
        paintSymbol(painter, m_peer.handbackTaskID ? "sparkles" : "bubble.left.and.bubble.right", symbolBox, secondary);
        drawFindableLine(painter, QPointF(symbolBox.right() + 6, baseline), blockQString(m_peer.title()), titleFont(), secondary, m_context.find, "title");
        if (!m_text.isEmpty()) m_text.paint(painter, box.topLeft() + textOrigin(), textWidth(box.width()), box.intersected(exposed), m_menuOpen);
        // The bar lies over the whole row, the content under it.
        QColor bar = secondary;
        bar.setAlphaF(bar.alphaF() * 0.35f);
        painter.fillRect(QRectF(box.left(), box.top(), barWidth, box.height()), bar);
    }
    QString plainText() const override { return blockQString(m_peer.title()) + QLatin1Char('\n') + m_text.shownText(); }
    // The message selects as the prose it is; the sender's line does not.
    QString selectableText() const override { return m_text.shownText(); }
    QPointF textOrigin() const { return QPointF(leadingPadding, verticalPadding + titleHeight() + spacing); }
    int selectionOffsetAt(QPointF point) const override { return m_text.offsetAt(point - textOrigin()); }
    std::vector<QRectF> selectionRects(int from, int to) const override
    {
        std::vector<QRectF> rects = m_text.rects(from, to);
        for (QRectF &rect : rects) rect.translate(textOrigin());
        return rects;
    }
    std::vector<ProseSegment> findSegments() const override
    {
        std::vector<ProseSegment> segments{{"title", findUnits(blockQString(m_peer.title()))}};
        for (ProseSegment &segment : m_text.findSegments()) segments.push_back(std::move(segment));
        return segments;
    }
    std::optional<QRectF> segmentRect(const std::string &segment, double width) override
    {
        height(width);
        if (const auto rect = m_text.segmentRect(segment)) return rect->translated(textOrigin());
        return std::nullopt;
    }
    std::string describe() const override
    {
        return std::string(m_peer.handbackTaskID ? "handback " : "peer ") + m_peer.title() + " | " + firstLine(m_text.shownText());
    }
    void aimMenu(QPointF point) override { m_text.aim(point - textOrigin()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items = m_text.aimedMenuItems();
        if (items.empty()) {
            const QString copy = blockQString(m_peer.text);
            items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [copy] { copyText(copy); }));
        }
        addCopyMessage(items, m_context);
        return items;
    }
    double sidewaysRoom(QPointF point) const override
    {
        auto *self = const_cast<PeerMessageRowView *>(this);
        // The foot of the row stands for "the fence last pointed at".
        const QPointF local = point.y() >= self->height(m_width) ? QPointF(0, 1e9) : point - textOrigin();
        return self->m_text.sidewaysRoom(local);
    }
    bool scrollSideways(double delta) override { return m_text.scrollSideways(delta); }

private:
    BlockViewContext m_context;
    PeerMessage m_peer;
    MarkdownProse m_text;
    double m_width = 400;
};

// Markdown prose as a row of its own: reply text the dispatch is handed
// as a whole, and a sub-agent's report inside its card. Its runs select
// and find as prose, its fences are code blocks with their own menus,
// colours and sideways scroll.
class MarkdownProseRowView : public AssistantBlockView {
public:
    MarkdownProseRowView(BlockViewContext context, MarkdownProse::Fields fields, std::string kind, BlockMotionStore &motion)
        : m_context(std::move(context))
        , m_kind(std::move(kind))
        , m_text(std::move(fields), m_context, &motion)
    {
    }
    double height(double width) override { return m_text.isEmpty() ? 0 : std::ceil(m_text.height(std::max(1.0, width))); }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        m_text.paint(painter, box.topLeft(), std::max(1.0, box.width()), box.intersected(exposed), m_menuOpen);
    }
    const MarkdownProse &prose() const { return m_text; }
    QString plainText() const override { return m_text.shownText(); }
    QString selectableText() const override { return m_text.shownText(); }
    int selectionOffsetAt(QPointF point) const override { return m_text.offsetAt(point); }
    std::vector<QRectF> selectionRects(int from, int to) const override { return m_text.rects(from, to); }
    std::vector<ProseSegment> findSegments() const override { return m_text.findSegments(); }
    std::optional<QRectF> segmentRect(const std::string &segment, double width) override
    {
        height(width);
        return m_text.segmentRect(segment);
    }
    std::string describe() const override { return m_kind + " " + firstLine(m_text.shownText()); }
    void aimMenu(QPointF point) override { m_text.aim(point); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items = m_text.aimedMenuItems();
        if (items.empty()) {
            const QString copy = blockQString(m_text.text());
            items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [copy] { copyText(copy); }));
        }
        addCopyMessage(items, m_context);
        return items;
    }
    // The row is the prose's own box: a point past its foot asks for the
    // fence last pointed at, as the prose answers it.
    double sidewaysRoom(QPointF point) const override { return const_cast<MarkdownProse &>(m_text).sidewaysRoom(point); }
    bool scrollSideways(double delta) override { return m_text.scrollSideways(delta); }

private:
    BlockViewContext m_context;
    std::string m_kind;
    MarkdownProse m_text;
};

} // namespace

std::shared_ptr<AssistantBlockView> agentContentView(const std::optional<std::string> &result, bool running, const std::string &findPrefix,
                                                     const BlockViewContext &context, BlockMotionStore &motion)
{
    if (result && !result->empty())
        return std::make_shared<MarkdownProseRowView>(
            context, MarkdownProse::Fields{truncatedToolOutput(*result), context.proseSize(), context.proseLineSpacing(), false, findPrefix, nullptr},
            "report", motion);
    auto placeholder = std::make_shared<TextRowView>(
        context, agentPlaceholderText(running ? QStringLiteral("Running\u2026") : QStringLiteral("(no output)"), context.dark, context.bodySize));
    placeholder->setSegment(findPrefix + "body");
    return placeholder;
}

namespace {

// A run of prose the transcript model parsed already, as one selectable
// text under its run key.
class ProseRunView : public AssistantBlockView {
public:
    ProseRunView(BlockViewContext context, ProseRun run)
        : m_context(std::move(context))
        , m_run(std::move(run))
    {
    }
    double height(double width) override { return m_run.height(std::max(1.0, width)); }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        m_run.height(std::max(1.0, box.width()));
        paintFindableText(painter, *m_run.selectable().layout, box.topLeft() + m_run.textOrigin(), box.intersected(exposed), m_context.find, "body",
                          box.left(), box.right());
    }
    const ProseRun &run() const { return m_run; }
    QString plainText() const override { return m_run.attributed()->text(); }
    QString selectableText() const override { return plainText(); }
    int selectionOffsetAt(QPointF point) const override { return m_run.offsetAt(point); }
    std::vector<QRectF> selectionRects(int from, int to) const override { return m_run.rects(from, to); }
    std::vector<ProseSegment> findSegments() const override { return {{"body", findUnits(plainText())}}; }
    std::string describe() const override { return "run " + firstLine(plainText()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items;
        addCopyMessage(items, m_context);
        return items;
    }

private:
    BlockViewContext m_context;
    ProseRun m_run;
};

// A scheduled wake-up: an alarm and when it was due, and its reason below
// (at most three lines).
class WakeupRowView : public AssistantBlockView {
public:
    static constexpr double verticalPadding = 4, spacing = 2;
    explicit WakeupRowView(BlockViewContext context, WakeupNotice notice)
        : m_context(std::move(context))
        , m_notice(std::move(notice))
        , m_title(blockQString(wakeupText(m_notice)))
    {
    }
    QFont titleFont() const { return systemFont(13); }
    QFont reasonFont() const { return systemFont(12); }
    double titleHeight() const { return std::ceil(QFontMetricsF(titleFont()).height()); }
    QString reason() const { return m_notice.reason ? blockQString(*m_notice.reason) : QString(); }
    double reasonHeight(double width) const
    {
        if (!m_notice.reason) return 0;
        const QFontMetricsF metrics(reasonFont());
        const double wrapped = metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap, reason()).height();
        return std::ceil(std::min(wrapped, 3 * metrics.lineSpacing()));
    }
    double height(double width) override
    {
        const double below = m_notice.reason ? spacing + reasonHeight(width) : 0;
        return verticalPadding + titleHeight() + below + verticalPadding;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &) override
    {
        const QColor secondary = transcriptSecondaryColor()->resolve(m_context.dark);
        const QFontMetricsF metrics(titleFont());
        const double top = box.top() + verticalPadding;
        const double baseline = top + metrics.ascent();
        const double symbolSize = 12;
        const QRectF symbolBox(box.left(), baseline - metrics.capHeight() / 2 - symbolSize / 2, symbolSize, symbolSize);
        paintSymbol(painter, "alarm", symbolBox, secondary, FileIcon::Weight::Medium);
        drawFindableLine(painter, QPointF(symbolBox.right() + 6, baseline), m_title, titleFont(), secondary, m_context.find, "title");
        if (!m_notice.reason) return;
        QColor faint = secondary;
        faint.setAlphaF(faint.alphaF() * 0.8f);
        const QRectF reasonBox(box.left(), top + titleHeight() + spacing, box.width(), reasonHeight(box.width()));
        painter.save();
        painter.setClipRect(reasonBox);
        drawFindableText(painter, QRectF(reasonBox.topLeft(), QSizeF(reasonBox.width(), 1e6)), Qt::TextWordWrap, reason(), reasonFont(), faint,
                         findChipRanges(m_context.find, "reason", findUnits(reason())));
        painter.restore();
    }
    QString plainText() const override { return m_notice.reason ? m_title + QLatin1Char('\n') + reason() : m_title; }
    std::vector<ProseSegment> findSegments() const override
    {
        std::vector<ProseSegment> segments{{"title", findUnits(m_title)}};
        if (m_notice.reason) segments.push_back({"reason", findUnits(reason())});
        return segments;
    }
    std::string describe() const override { return "wakeup " + firstLine(plainText()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        const QString copy = plainText();
        return {BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [copy] { copyText(copy); })};
    }

private:
    BlockViewContext m_context;
    WakeupNotice m_notice;
    QString m_title;
};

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

// --- Answered questions ---------------------------------------------------------------------------

// The questions of one question-tool call, framed: for each its heading,
// its text and the answers given as accent chips with a check, or one
// secondary "Skipped" chip. The chips of a question share one line; a chip
// that does not fit wraps its text inside itself.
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

struct AnsweredPiece {
    enum class Kind { Heading, Question, ChipPlate, ChipText, Check };
    Kind kind;
    QRectF rect;
    QString text;
    bool answer = false;
    std::string segment;
};

class AnsweredQuestionsView : public PiecesView<AnsweredPiece> {
public:
    static constexpr double sidePadding = 10, endPadding = 9, entrySpacing = 11, lineSpacing = 5, chipSpacing = 6;
    static constexpr double chipSidePadding = 8, chipEndPadding = 3, chipRadius = 9, checkSpacing = 4;
    using Placed = AnsweredPiece;

    AnsweredQuestionsView(BlockViewContext context, std::vector<AnsweredQuestion> questions)
        : PiecesView(std::move(context))
        , m_questions(std::move(questions))
    {
    }

    QFont headingFont() const { return systemFont(11, QFont::DemiBold); }
    QFont questionFont() const { return systemFont(m_context.proseSize()); }
    QFont chipFont() const { return systemFont(m_context.proseSize() - 1); }
    // The answer's check mark: the symbol painter's "checkmark" at 9
    // points, in a bold stroke.
    static constexpr double checkSize = 9, checkWeight = 1.5;

    // Each question's heading, text and chips, under "q<d>.header",
    // "q<d>.text" and "q<d>.chip<i>" ("q<d>.chip0" for a skipped one).
    std::vector<ProseSegment> findSegments() const override
    {
        std::vector<ProseSegment> segments;
        for (size_t d = 0; d < m_questions.size(); ++d) {
            const AnsweredQuestion &question = m_questions[d];
            const std::string prefix = "q" + std::to_string(d) + ".";
            if (!question.header.empty()) segments.push_back({prefix + "header", findUnits(blockQString(question.header))});
            if (!question.question.empty()) segments.push_back({prefix + "text", findUnits(blockQString(question.question))});
            if (question.chosen.empty()) segments.push_back({prefix + "chip0", u"Skipped"});
            for (size_t i = 0; i < question.chosen.size(); ++i)
                segments.push_back({prefix + "chip" + std::to_string(i), findUnits(blockQString(question.chosen[i]))});
        }
        return segments;
    }

protected:
    double place(double width) override
    {
        const double inner = std::max(1.0, width - 2 * sidePadding);
        double y = endPadding;
        for (size_t i = 0; i < m_questions.size(); ++i) {
            const AnsweredQuestion &question = m_questions[i];
            if (i) y += entrySpacing;
            bool first = true;
            const auto next = [&] {
                if (!first) y += lineSpacing;
                first = false;
            };
            // The heading, then the question, each only when it has text.
            const std::string prefix = "q" + std::to_string(i) + ".";
            for (const auto &[line, font, kind, segment] : {std::tuple{&question.header, headingFont(), Placed::Kind::Heading, prefix + "header"},
                                                            std::tuple{&question.question, questionFont(), Placed::Kind::Question, prefix + "text"}}) {
                if (line->empty()) continue;
                next();
                const QString text = blockQString(*line);
                const double height = wrappedTextHeight(font, text, inner);
                m_placed.push_back({kind, QRectF(sidePadding, y, inner, height), text, false, segment});
                y += height;
            }
            next();
            y += placeChips(question, prefix, y, inner);
        }
        return std::ceil(y + endPadding);
    }

    // The chips of one question on one line; widths shared out so that a
    // chip narrower than its share keeps its width and the rest split what
    // is left. Gives the line's height.
    double placeChips(const AnsweredQuestion &question, const std::string &prefix, double top, double inner)
    {
        std::vector<QString> texts;
        const bool answered = !question.chosen.empty();
        if (answered)
            for (const std::string &answer : question.chosen) texts.push_back(blockQString(answer));
        else texts.push_back(QStringLiteral("Skipped"));
        const QFontMetricsF chip(chipFont());
        const double checkWidth = answered ? checkSize + checkSpacing : 0;
        const double frame = 2 * chipSidePadding + checkWidth;
        std::vector<double> natural;
        for (const QString &text : texts) natural.push_back(frame + std::ceil(chip.horizontalAdvance(text)));
        std::vector<double> widths = natural;
        double available = inner - chipSpacing * double(texts.size() - 1);
        double total = 0;
        for (double w : natural) total += w;
        if (total > available) {
            std::vector<size_t> order(natural.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return natural[a] < natural[b]; });
            double left = std::max(0.0, available);
            for (size_t k = 0; k < order.size(); ++k) {
                const double share = left / double(order.size() - k);
                widths[order[k]] = std::max(frame + 1, std::min(natural[order[k]], share));
                left -= widths[order[k]];
            }
        }
        // The chips stand on the line's top, each as tall as its own text.
        double x = sidePadding, tallest = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            const double textWidth = std::max(1.0, widths[i] - frame);
            const double textHeight = wrappedTextHeight(chipFont(), texts[i], textWidth);
            const double height = textHeight + 2 * chipEndPadding;
            m_placed.push_back({Placed::Kind::ChipPlate, QRectF(x, top, widths[i], height), texts[i], answered, {}});
            if (answered)
                m_placed.push_back({Placed::Kind::Check, QRectF(x + chipSidePadding, top, checkSize, height), QString(), true, {}});
            m_placed.push_back({Placed::Kind::ChipText, QRectF(x + chipSidePadding + checkWidth, top + chipEndPadding, textWidth, textHeight), texts[i],
                                answered, prefix + "chip" + std::to_string(i)});
            tallest = std::max(tallest, height);
            x += widths[i] + chipSpacing;
        }
        return tallest;
    }

    void paintBehind(QPainter &painter, const QRectF &box) override
    {
        QPainterPath frame;
        frame.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(QPen(primary(m_context.dark, m_menuOpen ? 0.2 : 0.1), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(frame);
    }
    void paintPiece(QPainter &painter, const Placed &piece, const QRectF &rect) override
    {
        const bool dark = m_context.dark;
        const QColor secondary = transcriptSecondaryColor()->resolve(dark);
        const QColor chipInk = piece.answer ? EditorPalette::resolvedAccentColor(dark) : secondary;
        switch (piece.kind) {
        case Placed::Kind::Heading: drawText(painter, rect, Qt::TextWordWrap, piece, headingFont(), secondary); break;
        case Placed::Kind::Question: drawText(painter, rect, Qt::TextWordWrap, piece, questionFont(), primary(dark, 1)); break;
        case Placed::Kind::ChipPlate: {
            QColor fill = chipInk;
            fill.setAlphaF(fill.alphaF() * 0.12f);
            QPainterPath plate;
            plate.addRoundedRect(rect, chipRadius, chipRadius);
            painter.fillPath(plate, fill);
            break;
        }
        case Placed::Kind::Check:
            // Centred on the chip's height, as the chip's row centres it.
            FileGlyphs::paintSymbol(painter, "checkmark", QRectF(rect.left(), rect.center().y() - checkSize / 2, checkSize, checkSize), chipInk,
                                    checkWeight);
            break;
        case Placed::Kind::ChipText: drawText(painter, rect, Qt::TextWordWrap, piece, chipFont(), chipInk); break;
        }
    }

public:
    QString plainText() const override
    {
        QStringList lines;
        for (const AnsweredQuestion &question : m_questions) {
            if (!question.header.empty()) lines << blockQString(question.header);
            if (!question.question.empty()) lines << blockQString(question.question);
            QStringList chips;
            for (const std::string &answer : question.chosen) chips << blockQString(answer);
            lines << (chips.isEmpty() ? QStringLiteral("Skipped") : chips.join(QStringLiteral(", ")));
        }
        return lines.join(QLatin1Char('\n'));
    }
    std::string describe() const override
    {
        std::string text = "questions";
        for (const AnsweredQuestion &question : m_questions) {
            text += " [" + question.header + "|" + question.question + "|";
            if (question.chosen.empty()) text += "Skipped";
            for (size_t i = 0; i < question.chosen.size(); ++i) text += (i ? ", " : "") + question.chosen[i];
            text += "]";
        }
        return text;
    }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items;
        const QString copy = plainText();
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [copy] { copyText(copy); }));
        addCopyMessage(items, m_context);
        return items;
    }

private:
    std::vector<AnsweredQuestion> m_questions;
};

// --- Failure --------------------------------------------------------------------------------------

class TurnFailureRowView : public AssistantBlockView {
public:
    TurnFailureRowView(BlockViewContext context, TurnFailure failure, BlockMotionStore &motion)
        : m_context(std::move(context))
        , m_failure(std::move(failure))
    {
        auto open = m_context.open ? m_context.open : AssistantOpenActions::defaults();
        m_line = failureLine(m_failure, m_context.messageID, *open, m_context.currentDate());
        if (m_line.details) m_details.emplace(noticeProse(m_failure.text, m_context), m_context, &motion);
        if (m_details && m_details->isEmpty()) m_details.reset();
    }
    QFont lineFont() const { return systemFont(m_context.proseSize() * 6 / 7 + 1); }
    double lineHeight() const { return std::ceil(QFontMetricsF(lineFont()).height()); }
    double height(double width) override
    {
        m_width = width;
        double total = lineHeight();
        // The details' first line sits flush under the heading's line.
        if (m_details) total += 2 + m_details->height(width);
        return total;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        // The reset time and the resume offer are asked again at each
        // draw: a row drawn after the reset loses its time.
        auto open = m_context.open ? m_context.open : AssistantOpenActions::defaults();
        m_line = failureLine(m_failure, m_context.messageID, *open, m_context.currentDate());
        const QColor ink = failureInk(m_line.kind, m_context.dark);
        const QFont font = lineFont();
        const QFontMetricsF metrics(font);
        const double symbolSize = m_context.proseSize() * 6 / 7;
        const double baseline = box.top() + metrics.ascent();
        const QRectF symbolBox(box.left(), baseline - metrics.capHeight() / 2 - symbolSize / 2 - 0.5, symbolSize, symbolSize);
        const char *symbol = m_line.kind == FailureLine::Case::Error        ? "exclamationmark.triangle.fill"
                           : m_line.kind == FailureLine::Case::UsageLimit ? "exclamationmark.circle.fill"
                                                                          : "stop.circle";
        paintSymbol(painter, symbol, symbolBox, ink);
        double x = symbolBox.right() + 5;
        drawFindableLine(painter, QPointF(x, baseline), m_line.heading, font, ink, m_context.find, "head");
        painter.setFont(font);
        x += metrics.horizontalAdvance(m_line.heading) + 5;
        m_buttons.clear();
        QColor dot = transcriptSecondaryColor()->resolve(m_context.dark);
        dot.setAlphaF(dot.alphaF() * 0.6f);
        const QColor accent = EditorPalette::resolvedAccentColor(m_context.dark);
        const auto button = [&](const QString &title, const QString &tip, std::function<void()> action) {
            painter.setPen(dot);
            painter.drawText(QPointF(x, baseline), QStringLiteral("\u00B7"));
            x += metrics.horizontalAdvance(QStringLiteral("\u00B7")) + 5;
            painter.setPen(accent);
            painter.drawText(QPointF(x, baseline), title);
            const double advance = metrics.horizontalAdvance(title);
            // Kept in the box's own coordinates, where clicks arrive.
            m_buttons.push_back({QRectF(x - box.left(), 0, advance, lineHeight()), tip, std::move(action)});
            x += advance + 5;
        };
        if (m_line.resets) {
            painter.setPen(dot);
            painter.drawText(QPointF(x, baseline), QStringLiteral("\u00B7"));
            x += metrics.horizontalAdvance(QStringLiteral("\u00B7")) + 5;
            // The time counts down: its digits keep one width.
            const QFont digits = monospacedDigitFont(font);
            drawFindableLine(painter, QPointF(x, baseline), *m_line.resets, digits, transcriptSecondaryColor()->resolve(m_context.dark), m_context.find,
                             "resets");
            x += QFontMetricsF(digits).horizontalAdvance(*m_line.resets) + 5;
        }
        if (m_line.availableResets) {
            const auto account = m_failure.accountID;
            button(*m_line.availableResets, QStringLiteral("Show current usage and available resets"), [open, account] { open->openUsage(account); });
        }
        if (m_line.resume)
            button(QStringLiteral("Resume"), QStringLiteral("Ask the assistant to pick this work back up"), [open] { open->resumeAfterLimit(); });
        m_width = box.width();
        if (m_details) m_details->paint(painter, box.topLeft() + detailsOrigin(), box.width(), box.intersected(exposed), m_menuOpen);
    }
    // The heading, the reset time while it shows, and the details.
    std::vector<ProseSegment> findSegments() const override
    {
        std::vector<ProseSegment> segments{{"head", findUnits(m_line.heading)}};
        if (m_line.resets) segments.push_back({"resets", findUnits(*m_line.resets)});
        if (m_details)
            for (ProseSegment &segment : m_details->findSegments()) segments.push_back(std::move(segment));
        return segments;
    }
    std::optional<QRectF> segmentRect(const std::string &segment, double width) override
    {
        if (!m_details) return std::nullopt;
        height(width);
        if (const auto rect = m_details->segmentRect(segment)) return rect->translated(detailsOrigin());
        return std::nullopt;
    }
    bool click(QPointF point) override
    {
        for (const Button &button : m_buttons)
            if (button.rect.contains(point)) {
                button.action();
                return true;
            }
        return false;
    }
    bool onButton(QPointF point) const override
    {
        return std::any_of(m_buttons.begin(), m_buttons.end(), [&](const Button &button) { return button.rect.contains(point); });
    }
    std::optional<QString> toolTip(QPointF point) const override
    {
        for (const Button &button : m_buttons)
            if (button.rect.contains(point)) return button.toolTip;
        return std::nullopt;
    }
    QString plainText() const override { return m_line.heading + (m_details ? QStringLiteral("\n") + m_details->shownText() : QString()); }
    // The details select as the prose they are; the first line does not.
    QString selectableText() const override { return m_details ? m_details->shownText() : QString(); }
    QPointF detailsOrigin() const { return QPointF(0, lineHeight() + 2); }
    int selectionOffsetAt(QPointF point) const override { return m_details ? m_details->offsetAt(point - detailsOrigin()) : 0; }
    std::vector<QRectF> selectionRects(int from, int to) const override
    {
        if (!m_details) return {};
        std::vector<QRectF> rects = m_details->rects(from, to);
        for (QRectF &rect : rects) rect.translate(detailsOrigin());
        return rects;
    }
    void aimMenu(QPointF point) override
    {
        if (m_details) m_details->aim(point - detailsOrigin());
    }
    double sidewaysRoom(QPointF point) const override
    {
        if (!m_details) return 0;
        auto *self = const_cast<TurnFailureRowView *>(this);
        // The foot of the row stands for "the fence last pointed at".
        const QPointF local = point.y() >= self->height(m_width) ? QPointF(0, 1e9) : point - detailsOrigin();
        return self->m_details->sidewaysRoom(local);
    }
    bool scrollSideways(double delta) override { return m_details && m_details->scrollSideways(delta); }
    std::string describe() const override
    {
        return "failure " + m_line.heading.toStdString() + (m_line.resets ? " \u00B7 " + m_line.resets->toStdString() : std::string());
    }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items;
        if (m_details) items = m_details->aimedMenuItems();
        if (!items.empty()) return items;
        const QString copy = blockQString(m_failure.text);
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [copy] { copyText(copy); }));
        return items;
    }

private:
    BlockViewContext m_context;
    TurnFailure m_failure;
    FailureLine m_line;
    std::optional<MarkdownProse> m_details;
    double m_width = 400;
    struct Button {
        QRectF rect; // in the row's box
        QString toolTip;
        std::function<void()> action;
    };
    std::vector<Button> m_buttons;
};

// --- Step headers ---------------------------------------------------------------------------------

// The one-line header of a card: chevron, title and subtitle in the step
// ink, bright and shimmering while its step runs. A group's header keeps
// each step on screen for its minimum time and cross-fades to the next.
class StepHeaderView : public AssistantBlockView {
public:
    // A subtitle given, even an empty one, follows the title after a space.
    StepHeaderView(BlockViewContext context, QString title, std::optional<QString> subtitle, bool running, bool easesFinish, bool group,
                   BlockMotionStore &motion, std::vector<BlockMenuItem> menu)
        : m_context(std::move(context))
        , m_title(std::move(title))
        , m_subtitle(std::move(subtitle))
        , m_running(running)
        , m_group(group)
        , m_menu(std::move(menu))
    {
        const double now = MotionTicker::shared().now();
        const std::string &row = m_context.rowIdentity;
        auto &header = motion.headers[row];
        if (!header) header = std::make_shared<RunningHeaderState>(running, easesFinish, row);
        header->setRunning(running, now, row);
        m_header = header;
        if (group) {
            auto &label = motion.labels[row];
            if (!label) label = std::make_shared<StepLabelState>(StepLabelState::Step{m_title.toStdString(), running}, now, row);
            label->offer({m_title.toStdString(), running}, now, row);
            m_label = label;
        }
        updateTicking();
    }

    QFont font() const { return systemFont(m_context.proseSize()); }
    // The header sits where the canvas draws a settled card's: its line 2
    // points under the row's top and 2 over its foot, the chevron in its
    // column at the title's size, the symbol and title after that column.
    // A card keeps its header in place when the canvas takes it over.
    static constexpr double linePadding = 2;
    double chevronColumn() const { return TranscriptCanvasView::chevronColumnWidth(m_context.proseSize()); }
    double lineHeight() const { return std::ceil(QFontMetricsF(font()).lineSpacing()); }
    double height(double width) override
    {
        if (wraps(width)) return std::ceil(wrappedTextHeight(font(), line(), wrapRoom(width))) + 2 * linePadding;
        return lineHeight() + 2 * linePadding;
    }
    // The header as one text, as the canvas sets an open card's: the
    // title, the subtitle after a space, an edit's counts after two.
    QString line() const
    {
        QString text = m_subtitle ? m_title + QLatin1Char(' ') + *m_subtitle : m_title;
        if (m_counts) text += QStringLiteral("  +%1 \u2212%2").arg(m_counts->first).arg(m_counts->second);
        return text;
    }
    double titleLeft() const
    {
        const QFontMetricsF metrics(font());
        double left = chevronColumn();
        if (!m_leadSymbol.empty()) left += std::round(metrics.ascent()) + metrics.horizontalAdvance(QStringLiteral("  "));
        return left;
    }
    // The room the title has before the kind's pill, in a box `width` wide,
    // keeping 8 points clear of the box's end.
    static constexpr double trailingRoom = 8;
    double wrapRoom(double width) const { return std::max(1.0, width - titleLeft() - kindPillWidth(m_pill) - trailingRoom); }
    // An open card's title that does not fit wraps over as many lines as it
    // needs, as the canvas wraps an open header; a group's live step label
    // keeps its one line. A box not laid out yet (no width) wraps nothing.
    bool wraps(double width) const
    {
        return width > 0 && m_context.isExpanded() && !m_label && QFontMetricsF(font()).horizontalAdvance(line()) > wrapRoom(width);
    }
    // A symbol before the title, as an inline image followed by two spaces.
    void setLeadSymbol(std::string symbol) { m_leadSymbol = std::move(symbol); }
    const std::string &leadSymbol() const { return m_leadSymbol; }
    // A failed call's header turns red once it has settled.
    void setError(bool error) { m_error = error; }
    // A sub-agent kind's pill after the title.
    void setPill(QString pill) { m_pill = std::move(pill); }
    // An edit's counts after the title, "+3" in the added ink, "−1" in the removed.
    void setCounts(std::optional<std::pair<int, int>> counts) { m_counts = counts; }

    void updateTicking()
    {
        const double now = MotionTicker::shared().now();
        const bool moving = m_header->shimmering() || m_header->moving() || (m_label && m_label->moving(now));
        if (moving && !m_tick) {
            auto repaint = m_context.repaint;
            m_tick = MotionTicker::shared().subscribe([repaint] {
                if (repaint) repaint();
            });
        } else if (!moving) {
            m_tick.reset();
        }
    }

    void paint(QPainter &painter, const QRectF &box, const QRectF &) override
    {
        const double now = MotionTicker::shared().now();
        m_header->advance(now, m_context.rowIdentity);
        if (m_label) m_label->advance(now);
        const QFont shownFont = font();
        const QFontMetricsF metrics(shownFont);
        const double baseline = box.top() + linePadding + metrics.ascent();
        const bool dark = m_context.dark;
        // The chevron as the canvas draws a header's: semibold, 4 points under
        // the title's size, in the middle of its column and the first line.
        FileGlyphs::paintSymbol(painter, m_context.isExpanded() ? "chevron.down" : "chevron.right",
                                QPointF(box.left() + chevronColumn() / 2 - 1, box.top() + linePadding + lineHeight() / 2 + 0.5),
                                std::round(textSize(shownFont) - 4), FileIcon::Weight::Semibold, stepInk(0.6).resolve(dark));
        const double left = box.left() + chevronColumn();
        // The header draws into its own layer, so the shimmer's mask
        // touches nothing under it.
        const qreal ratio = painter.device()->devicePixelRatioF();
        QImage layer(QSize(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio))), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        {
            QPainter text(&layer);
            text.setRenderHint(QPainter::TextAntialiasing);
            text.setFont(shownFont);
            const double localBaseline = baseline - box.top();
            double textLeft = left - box.left();
            if (!m_leadSymbol.empty()) {
                // The symbol sits on the line like a glyph of the title's size.
                const double side = std::round(metrics.ascent());
                paintSymbol(text, m_leadSymbol, QRectF(textLeft, localBaseline - side + 1, side, side), stepInk(m_header->lifted() ? 1.0 : 0.6).resolve(dark));
                textLeft += side + metrics.horizontalAdvance(QStringLiteral("  "));
            }
            const auto drawTitle = [&](const QString &title, bool lifted, double opacity) {
                text.setOpacity(opacity);
                text.setPen(stepInk(lifted ? 1.0 : 0.6).resolve(dark));
                const QString shown = metrics.elidedText(title, Qt::ElideMiddle, box.width() - (textLeft + trailingRoom));
                text.drawText(QPointF(textLeft, localBaseline), shown);
                return metrics.horizontalAdvance(shown);
            };
            if (m_label) {
                if (const auto &leaving = m_label->leaving()) drawTitle(blockQString(leaving->title), leaving->running, m_label->leavingAlpha(now));
                const auto &shown = m_label->shown();
                const QString shownTitle = blockQString(shown.title);
                // The step on screen shows its find matches; one cut short
                // in the middle cannot place them.
                std::vector<FindChip> chips;
                if (shownTitle == m_title && metrics.elidedText(shownTitle, Qt::ElideMiddle, box.width() - (textLeft + trailingRoom)) == shownTitle)
                    chips = lineFindChips(shownFont, shownTitle, QPointF(box.left() + textLeft, baseline - metrics.ascent()),
                                          findChipRanges(m_context.find, "group", findUnits(shownTitle)));
                paintFindChips(painter, chips);
                drawTitle(shownTitle, shown.running, m_label->visible(now));
                // The current match's words read in the chip's text colour.
                QPainterPath current;
                for (const FindChip &chip : chips)
                    if (chip.isCurrent) current.addRect(chip.box.translated(-box.topLeft()));
                if (!current.isEmpty()) {
                    text.save();
                    text.setClipPath(current);
                    text.setPen(EditorPalette::findChipTextColor());
                    text.drawText(QPointF(textLeft, localBaseline), shownTitle);
                    text.restore();
                }
            } else if (wraps(box.width())) {
                // Wrapped, the whole header reads in the title's ink, the
                // subtitle's matches found after the title and its space.
                const double room = wrapRoom(box.width());
                std::vector<FindChipRange> matches = findChipRanges(m_context.find, "head", findUnits(m_title));
                if (m_subtitle && !m_subtitle->isEmpty())
                    for (FindChipRange match : findChipRanges(m_context.find, "sub", findUnits(*m_subtitle))) {
                        match.range.location += size_t(m_title.size()) + 1;
                        matches.push_back(match);
                    }
                const QColor ink = m_header->lifted() ? stepInk(1.0).resolve(dark)
                    : m_error                         ? failureInk(FailureLine::Case::Error, dark)
                                                      : stepInk(0.6).resolve(dark);
                const QString whole = line();
                const QRectF textBox(textLeft, linePadding, room, box.height());
                const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
                // The counts, last on the line, keep their own inks on
                // whichever line they wrap to.
                const int countsAt = m_counts ? int(whole.lastIndexOf(QLatin1Char('+'))) : -1;
                QTextLayout laidOut(whole, shownFont, text.device());
                layOutAsDrawText(laidOut, room, flags);
                text.setPen(ink);
                drawWithCountInks(text, laidOut, textBox.topLeft(), whole, countsAt, QRectF(0, 0, box.width(), box.height()), dark,
                                  [&](const QRectF &) { drawFindableText(text, textBox, flags, whole, shownFont, text.pen().color(), matches); });
                if (!m_pill.isEmpty()) paintKindPill(text, m_pill, QPointF(textLeft + room, localBaseline), dark);
            } else {
                const QString title = metrics.elidedText(m_title, Qt::ElideMiddle, box.width() - (textLeft + trailingRoom));
                const double advance = metrics.horizontalAdvance(title);
                const QString subtitle =
                    metrics.elidedText(m_subtitle.value_or(QString()), Qt::ElideMiddle, std::max(0.0, box.width() - textLeft - advance - trailingRoom - 6));
                // Find chips go under the layer, behind the words they mark;
                // a title or subtitle cut short cannot place its matches.
                const double top = baseline - metrics.ascent();
                std::vector<FindChip> chips;
                if (title == m_title)
                    chips = lineFindChips(shownFont, m_title, QPointF(left, top), findChipRanges(m_context.find, "head", findUnits(m_title)));
                if (m_subtitle && !m_subtitle->isEmpty() && subtitle == *m_subtitle)
                    for (const FindChip &chip : lineFindChips(shownFont, *m_subtitle, QPointF(left + advance + 6, top),
                                                              findChipRanges(m_context.find, "sub", findUnits(*m_subtitle))))
                        chips.push_back(chip);
                paintFindChips(painter, chips);
                // The current match's words in the chip's text colour.
                QPainterPath current;
                for (const FindChip &chip : chips)
                    if (chip.isCurrent) current.addRect(chip.box.translated(-box.topLeft()));
                const auto drawMarked = [&](const QString &shown, double x, const QColor &ink) {
                    QPainterPath all;
                    all.addRect(QRectF(0, 0, box.width(), box.height()));
                    text.save();
                    if (!current.isEmpty()) text.setClipPath(all.subtracted(current));
                    text.setPen(ink);
                    text.drawText(QPointF(x, localBaseline), shown);
                    text.restore();
                    if (current.isEmpty()) return;
                    text.save();
                    text.setClipPath(current);
                    text.setPen(EditorPalette::findChipTextColor());
                    text.drawText(QPointF(x, localBaseline), shown);
                    text.restore();
                };
                const bool lifted = m_header->lifted();
                const QColor red = failureInk(FailureLine::Case::Error, dark);
                drawMarked(title, textLeft, lifted ? stepInk(1.0).resolve(dark) : m_error ? red : stepInk(0.6).resolve(dark));
                double end = textLeft + advance;
                if (m_subtitle) {
                    drawMarked(subtitle, end + 6, lifted ? stepInk(0.75).resolve(dark) : m_error ? red : stepInk(0.45).resolve(dark));
                    end += 6 + metrics.horizontalAdvance(subtitle);
                }
                if (m_counts) {
                    // The counts in the code font at the body size, a kerned space apart.
                    const QFont code = monospacedSystemFont(m_context.bodySize);
                    const QFontMetricsF codeMetrics(code);
                    const QString added = QStringLiteral(" +%1").arg(m_counts->first);
                    const QString removed = QStringLiteral("\u2212%1").arg(m_counts->second);
                    text.setFont(code);
                    text.setPen(DiffInk::added().resolve(dark));
                    text.drawText(QPointF(end, localBaseline), added);
                    end += codeMetrics.horizontalAdvance(added) + codeMetrics.horizontalAdvance(QLatin1Char(' ')) - 1;
                    text.setPen(DiffInk::removed().resolve(dark));
                    text.drawText(QPointF(end, localBaseline), removed);
                    end += codeMetrics.horizontalAdvance(removed);
                    text.setFont(shownFont);
                }
                if (!m_pill.isEmpty()) paintKindPill(text, m_pill, QPointF(end, localBaseline), dark);
            }
        }
        const bool shimmering = m_label ? m_label->shown().running : m_header->shimmering();
        if (shimmering) SparkShimmer::applyMask(layer, QRectF(0, 0, box.width(), box.height()), 0.66, MotionTicker::shared().phase(SparkShimmer::period));
        painter.save();
        painter.setOpacity(m_label ? 1.0 : m_header->level(now));
        painter.drawImage(box.topLeft(), layer);
        painter.restore();
        updateTicking();
    }

    bool isDisclosureHeader() const override { return true; }
    // From the row's left edge over the chevron to the end of what the line
    // draws, measured as `paint` lays it out; the line's full height.
    std::optional<QRectF> disclosureTitleBox(double width) const override
    {
        const QFont shownFont = font();
        const QFontMetricsF metrics(shownFont);
        const double textLeft = titleLeft();
        double end = textLeft;
        if (wraps(width)) {
            const double room = wrapRoom(width);
            return QRectF(0, 0, std::min(textLeft + room + kindPillWidth(m_pill), width),
                          std::ceil(wrappedTextHeight(shownFont, line(), room)) + 2 * linePadding);
        }
        if (m_label) {
            const QString title = blockQString(m_label->shown().title);
            end += metrics.horizontalAdvance(metrics.elidedText(title, Qt::ElideMiddle, width - (textLeft + trailingRoom)));
        } else {
            const QString title = metrics.elidedText(m_title, Qt::ElideMiddle, width - (textLeft + trailingRoom));
            const double advance = metrics.horizontalAdvance(title);
            end += advance;
            if (m_subtitle) {
                const QString subtitle = metrics.elidedText(*m_subtitle, Qt::ElideMiddle, std::max(0.0, width - textLeft - advance - trailingRoom - 6));
                end += 6 + metrics.horizontalAdvance(subtitle);
            }
            if (m_counts) {
                const QFontMetricsF codeMetrics(monospacedSystemFont(m_context.bodySize));
                end += codeMetrics.horizontalAdvance(QStringLiteral(" +%1").arg(m_counts->first)) + codeMetrics.horizontalAdvance(QLatin1Char(' ')) - 1
                    + codeMetrics.horizontalAdvance(QStringLiteral("\u2212%1").arg(m_counts->second));
            }
            end += kindPillWidth(m_pill);
        }
        return QRectF(0, 0, std::min(end, width), lineHeight() + 2 * linePadding);
    }
    bool animating() const override { return bool(m_tick); }
    QString plainText() const override
    {
        // A group's live line shows the step on screen, which may still be
        // an earlier one than the group's own title.
        if (m_label) return blockQString(m_label->shown().title);
        QString text = line();
        if (!m_pill.isEmpty()) text += QLatin1Char(' ') + m_pill;
        return text;
    }
    // The title under "head", the subtitle, when there is one, under "sub",
    // a sub-agent's kind under "kind".
    std::vector<ProseSegment> findSegments() const override
    {
        // A group's live step is searched as the group's own line.
        if (m_label) return {{"group", findUnits(m_title)}};
        std::vector<ProseSegment> segments{{"head", findUnits(m_title)}};
        if (m_subtitle && !m_subtitle->isEmpty()) segments.push_back({"sub", findUnits(*m_subtitle)});
        if (!m_pill.isEmpty()) segments.push_back({"kind", findUnits(m_pill)});
        return segments;
    }
    std::string describe() const override { return (m_context.isExpanded() ? "open " : "closed ") + firstLine(plainText()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items = m_menu;
        if (const std::string key = m_context.wrapKey(); m_wrapsOutput && !key.empty() && m_context.setWrapped) {
            // Read when the menu opens: the choice may have changed since the view was built.
            const bool wrapped = CodeWrapState::isWrapped(key);
            auto setWrapped = m_context.setWrapped;
            items.push_back(BlockMenuItem::toggle(QStringLiteral("Wrap Lines"), "arrow.turn.down.left", wrapped,
                                                  [setWrapped, key, wrapped] { setWrapped(key, !wrapped); }));
        }
        return items;
    }
    // A call whose output is program output ends its menu with the output's wrap toggle.
    void setWrapsOutput(bool wraps) { m_wrapsOutput = wraps; }

private:
    BlockViewContext m_context;
    bool m_wrapsOutput = false;
    QString m_title;
    std::optional<QString> m_subtitle;
    bool m_running = false;
    bool m_group = false;
    std::vector<BlockMenuItem> m_menu;
    std::string m_leadSymbol;
    bool m_error = false;
    QString m_pill;
    std::optional<std::pair<int, int>> m_counts;
    std::shared_ptr<RunningHeaderState> m_header;
    std::shared_ptr<StepLabelState> m_label;
    MotionTicker::Token m_tick;
};

// What an open card shows under its header: program output, a diff or a
// read's lines on the code plate, one row per line, coloured off the main
// thread where anything colours them; or a message set as words.
struct CardBody {
    QString code;
    std::shared_ptr<const CodeColours> colours;
    // A read's line numbers, one per line, hung in a gutter before them.
    std::vector<std::string> numbers;
    std::shared_ptr<const AttrString> words;
    // A sub-agent's report: markdown prose, its fences code blocks.
    std::shared_ptr<MarkdownProse> prose;
    // What "Copy" puts on the clipboard (a read's lines without their
    // numbers, the text after an edit) and the file "Open File" opens;
    // a tool's own menu has its output already.
    std::optional<std::string> copy;
    std::optional<std::string> file;
    // An edit's lines pad themselves less than other code, and past 400
    // its text ends in a note of the rest.
    bool diff = false;
    bool note = false;
    bool empty() const { return code.isEmpty() && !words && !prose; }
};

CardBody cardBody(const DisplayItem &item, const BlockViewContext &context, BlockMotionStore *motion)
{
    CardBody body;
    const auto drawn = item.drawnBody();
    if (!drawn) return body;
    const bool dark = context.dark;
    if (const auto *output = drawn->as<DisplayItem::DrawnBody::Code>()) {
        const QString text = blockQString(truncatedToolOutput(output->text));
        const auto *tool = item.as<DisplayItem::Tool>();
        if (tool && toolOutputIsProse(tool->name)) body.words = toolOutputProseText(text, dark, context.bodySize);
        else body.code = text;
    } else if (const auto *diff = drawn->as<DisplayItem::DrawnBody::Diff>()) {
        body.code = editDiffRowText(diff->diff.lines);
        body.colours = diffColours(diff->diff.lines, dark);
        body.diff = true;
        body.note = diff->diff.lines.size() > kEditDiffMostLines;
        body.copy = diff->diff.newText();
        if (diff->url && !diff->url->empty()) body.file = *diff->url;
    } else if (const auto *read = drawn->as<DisplayItem::DrawnBody::Read>()) {
        ReadLines lines = readLines(read->content);
        body.copy = lines.text.toStdString();
        body.file = read->url;
        body.code = std::move(lines.text);
        body.numbers = lines.numbers;
        body.colours = readColours(std::move(lines.numbers), *body.copy, read->url, dark);
    } else if (const auto *report = drawn->as<DisplayItem::DrawnBody::Report>()) {
        if (report->placeholder) body.words = agentPlaceholderText(blockQString(report->text), dark, context.bodySize);
        else
            body.prose = std::make_shared<MarkdownProse>(MarkdownProse::Fields{truncatedToolOutput(report->text), context.proseSize(),
                                                                               context.proseLineSpacing(), false, std::string(), nullptr},
                                                         context, motion);
    }
    return body;
}

// A member of an open group whose own card is open: its header, and under
// it, inside the group's box, its body. The box closes below the last
// member, so a last (or only) member keeps room under its body.
class OpenMemberView : public AssistantBlockView {
public:
    static constexpr double bodyGap = 4, plateInset = 10, closedBelowPadding = 8, openBelowPadding = 4;
    // The room inside the plate beside the code and above and below it, as
    // the canvas's code rows keep it.
    double sidePadding() const { return m_body.diff ? EditDiffBox::hPadding : AssistantCodeBox::hPadding; }
    double endPadding() const { return m_body.diff ? EditDiffBox::vPadding : AssistantCodeBox::vPadding; }
    // A tool's output stands a point apart, line from line; a read's rows
    // do (not the wrapped lines of one row); an edit's lines touch.
    bool read() const { return !m_body.numbers.empty(); }
    double lineGap() const { return m_body.diff || read() ? 0 : 1; }
    double rowGap() const { return read() ? 1 : 0; }

    OpenMemberView(BlockViewContext context, std::shared_ptr<StepHeaderView> header, CardBody body, std::shared_ptr<double> offset)
        : m_context(std::move(context))
        , m_header(std::move(header))
        , m_body(std::move(body))
        , m_offset(offset ? std::move(offset) : std::make_shared<double>(0))
    {
        if (m_body.colours) {
            // The colours land on a worker's time: the row paints again.
            auto landed = std::make_shared<CodeColours>(*m_body.colours);
            landed->landed = m_context.repaint;
            m_body.colours = std::move(landed);
        }
        if (!m_body.code.isEmpty()) {
            m_plain = std::make_shared<const AttrString>(snippetPlainText(m_body.code, m_context.dark, codeSize()));
            if (!m_body.numbers.empty()) m_gutter = numberedCodeIndent(m_body.numbers, codeSize());
        }
    }

    // Whether the body wraps its lines: its block's choice ("Wrap Lines"),
    // kept under its wrap key; unwrapped, it scrolls sideways.
    bool wrapped() const
    {
        const std::string key = m_context.setWrapped ? m_context.wrapKey() : std::string();
        return key.empty() ? *m_localWrapped : CodeWrapState::isWrapped(key);
    }

    // The body's lines as set in a plate `width` wide, as the canvas sets
    // its code rows: wrapped, a line longer than the plate goes on over
    // lines of its own, broken by words (a word longer than the room where
    // it runs out); unwrapped, each line stays one and the plate scrolls
    // sideways over it. A diff's note of the rest lies apart, in its own font.
    const CodeLineGrid &lineGrid(double width)
    {
        const bool wrapping = wrapped();
        if (width == m_linesWidth && wrapping == m_linesWrapped && !m_grid.starts.empty()) return m_grid;
        m_linesWidth = width;
        m_linesWrapped = wrapping;
        m_grid = wrapping ? wrappedCodeLineGrid(m_body.code, codeFont(), width - 2 * sidePadding() - m_gutter, m_body.note, lineGap(), rowGap())
                          : codeLineGrid(m_body.code, codeFont(), m_body.note, lineGap(), rowGap());
        return m_grid;
    }
    // How far the unwrapped body reaches past its plate `width` wide.
    double overflow(double width)
    {
        if (!m_plain || wrapped()) return 0;
        if (m_widest < 0) {
            // Each line as it draws: a glyph the code font lacks at its fallback's width.
            const CodeLineGrid &grid = lineGrid(width);
            m_widest = 0;
            for (int line = 0; line < grid.count(); ++line)
                m_widest = std::max(m_widest, codeLineAdvance(m_plain.get(), m_body.code, codeFont(), grid, line));
        }
        return std::max(0.0, std::ceil(m_widest) + m_gutter + 2 * sidePadding() - width);
    }
    // The whole body's reach, as laid out last.
    double bodyRoom() const
    {
        auto *self = const_cast<OpenMemberView *>(this);
        return m_width > 0 ? self->overflow(std::max(1.0, m_width - 2 * plateInset)) : 0;
    }
    // Only the body scrolls, not the header over it.
    double sidewaysRoom(QPointF point) const override
    {
        if (m_width <= 0 || point.y() < m_header->height(m_width)) return 0;
        if (m_body.prose) return m_body.prose->sidewaysRoom(point - bodyOrigin());
        return bodyRoom();
    }
    bool scrollSideways(double delta) override
    {
        if (m_body.prose) return m_body.prose->scrollSideways(delta);
        const double offset = std::clamp(*m_offset + delta, 0.0, bodyRoom());
        if (offset == *m_offset) return false;
        *m_offset = offset;
        return true;
    }
    // The sideways scroll, held within what the body reaches past its plate.
    double shownOffset() const { return std::min(*m_offset, bodyRoom()); }

    // Code is set at the editor's size, as the canvas sets its code rows.
    double codeSize() const { return m_context.bodySize; }
    QFont codeFont() const { return monospacedSystemFont(codeSize()); }
    bool closesBelow() const
    {
        return !m_context.groupBox || *m_context.groupBox == GroupBoxPosition::Last || *m_context.groupBox == GroupBoxPosition::Only;
    }
    double bodyHeight(double width)
    {
        // Words start flush at the body's top, without the leading a
        // prose line height adds above the first line.
        if (m_body.words)
            return std::ceil(m_words.at(m_body.words, std::max(1.0, width - 2 * plateInset), m_context.dark).height()
                             - firstLineExtraLeading(*m_body.words));
        if (m_body.prose) return std::ceil(m_body.prose->height(std::max(1.0, width - 2 * plateInset)));
        if (m_plain) return std::ceil(lineGrid(std::max(1.0, width - 2 * plateInset)).extent()) + 2 * endPadding();
        return 0;
    }
    double height(double width) override
    {
        m_width = width;
        const double header = m_header->height(width);
        if (m_body.empty()) return header;
        return header + bodyGap + bodyHeight(width) + (closesBelow() ? closedBelowPadding : openBelowPadding);
    }
    QRectF bodyBox(const QRectF &box)
    {
        m_width = box.width();
        const double top = box.top() + m_header->height(box.width()) + bodyGap;
        return QRectF(box.left() + plateInset, top, std::max(1.0, box.width() - 2 * plateInset), bodyHeight(box.width()));
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        m_header->paint(painter, QRectF(box.left(), box.top(), box.width(), m_header->height(box.width())), exposed);
        if (m_body.empty()) return;
        const QRectF plate = bodyBox(box);
        if (m_body.prose) {
            m_body.prose->paint(painter, plate.topLeft(), plate.width(), plate.intersected(exposed), m_menuOpen);
            return;
        }
        if (m_body.words) {
            RichTextLayout &layout = m_words.at(m_body.words, plate.width(), m_context.dark);
            paintFindableText(painter, layout, plate.topLeft() - QPointF(0, firstLineExtraLeading(*m_body.words)), plate.intersected(exposed),
                              m_context.find, "body", plate.left(), plate.right());
            return;
        }
        // The code plate of every transcript code body: the primary colour
        // at 7 % in a dark appearance, 3.5 % in a light one.
        QPainterPath path;
        path.addRoundedRect(plate, 6, 6);
        QColor tint = m_context.dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        tint.setAlphaF(m_menuOpen ? 0.14f : m_context.dark ? 0.07f : 0.035f);
        painter.fillPath(path, tint);
        std::shared_ptr<const AttrString> coloured = m_body.colours ? m_body.colours->current() : nullptr;
        if (coloured && coloured->text() != m_body.code) coloured.reset();
        const QFont font = codeFont();
        const QFontMetricsF metrics(font);
        const QPointF origin(plate.left() + sidePadding() + m_gutter - shownOffset(), plate.top() + endPadding());
        const QRectF clip = plate.intersected(exposed);
        painter.save();
        painter.setClipRect(clip);
        const CodeLineGrid &grid = lineGrid(plate.width());
        paintCodeFindChips(painter, font, grid, origin);
        // Unwrapped, an edit's washes run along each line's text, as wide as the line.
        const std::optional<double> along = m_body.diff && !wrapped() ? std::optional<double>(sidePadding()) : std::nullopt;
        paintColouredCodeLines(painter, coloured ? *coloured : *m_plain, font, grid, origin, clip, plate.left(), plate.right(), m_context.dark, along);
        // A read's numbers show before its colours land.
        if (!coloured && !m_body.numbers.empty()) paintCodeLineLabels(painter, m_body.numbers, m_body.code, font, grid, origin, clip, m_context.dark);
        painter.restore();
    }
    // The code body takes part in the canvas's selection, by its lines as
    // set and its characters where they draw.
    QString selectableText() const override
    {
        if (m_body.prose) return m_body.prose->shownText();
        return m_plain ? m_body.code : QString();
    }
    // Where the body's own top left lies in the row's box, as last laid out.
    QPointF bodyOrigin() const
    {
        auto *self = const_cast<OpenMemberView *>(this);
        return self->bodyBox(QRectF(0, 0, std::max(1.0, m_width), 1)).topLeft();
    }
    struct SetLines {
        QPointF origin;
        const CodeLineGrid *grid = nullptr;
    };
    SetLines setLines() const
    {
        auto *self = const_cast<OpenMemberView *>(this);
        const QRectF plate = self->bodyBox(QRectF(0, 0, std::max(1.0, m_width), 1));
        return {QPointF(plate.left() + sidePadding() + m_gutter - shownOffset(), plate.top() + endPadding()), &self->lineGrid(plate.width())};
    }
    int selectionOffsetAt(QPointF point) const override
    {
        if (m_body.prose) return m_body.prose->offsetAt(point - bodyOrigin());
        if (!m_plain) return 0;
        const SetLines set = setLines();
        if (point.y() < set.origin.y()) return 0;
        const QPointF local = point - set.origin;
        if (local.y() >= set.grid->extent()) return int(m_body.code.size());
        const int line = set.grid->lineAt(local.y());
        return codeLineOffsetAt(m_plain.get(), m_body.code, codeFont(), *set.grid, line, local.x());
    }
    std::vector<QRectF> selectionRects(int from, int to) const override
    {
        std::vector<QRectF> rects;
        if (m_body.prose) {
            const QPointF origin = bodyOrigin();
            rects = m_body.prose->rects(from, to);
            for (QRectF &rect : rects) rect.translate(origin);
            return rects;
        }
        if (!m_plain || to <= from) return rects;
        const SetLines set = setLines();
        const CodeLineGrid &grid = *set.grid;
        const double cell = std::max(1.0, QFontMetricsF(codeFont()).horizontalAdvance(QLatin1Char('M')));
        for (int line = 0; line < grid.count(); ++line) {
            const qsizetype start = grid.starts[size_t(line)], end = grid.lineEnd(line, m_body.code);
            if (start > to) break;
            const qsizetype a = std::max<qsizetype>(from, start), b = std::min<qsizetype>(to, end);
            // A selection running on past the line's end takes half a cell for its break.
            const double past = to > end && from <= end ? cell / 2 : 0;
            if (b < a || (b == a && past == 0)) continue;
            const double x1 = codeLineX(m_plain.get(), m_body.code, codeFont(), grid, line, int(a));
            const double x2 = codeLineX(m_plain.get(), m_body.code, codeFont(), grid, line, int(b));
            rects.emplace_back(set.origin.x() + x1, set.origin.y() + grid.top(line), x2 - x1 + past, grid.height(line));
        }
        return rects;
    }

    // The chips behind the body's find matches, line by line as it is set.
    void paintCodeFindChips(QPainter &painter, const QFont &font, const CodeLineGrid &grid, QPointF origin)
    {
        const std::vector<FindChipRange> matches = findChipRanges(m_context.find, "body", findUnits(m_body.code));
        if (matches.empty()) return;
        std::vector<FindChip> chips;
        for (int line = 0; line < grid.count(); ++line) {
            const qsizetype start = grid.starts[size_t(line)];
            const qsizetype end = grid.lineEnd(line, m_body.code);
            std::vector<FindChipRange> here;
            for (const FindChipRange &match : matches) {
                const qsizetype from = std::max<qsizetype>(start, qsizetype(match.range.location));
                const qsizetype to = std::min<qsizetype>(end, qsizetype(match.range.location + match.range.length));
                if (to > from) here.push_back({{size_t(from - start), size_t(to - from)}, match.isCurrent});
            }
            if (here.empty()) continue;
            for (const FindChip &chip : lineFindChips(font, m_body.code.mid(start, end - start), QPointF(origin.x(), origin.y() + grid.top(line)), here))
                chips.push_back(chip);
        }
        paintFindChips(painter, chips);
    }
    bool isDisclosureHeader() const override { return true; }
    std::optional<QRectF> disclosureTitleBox(double width) const override { return m_header->disclosureTitleBox(width); }
    bool animating() const override { return m_header->animating(); }
    QString plainText() const override
    {
        const QString body = m_body.prose ? m_body.prose->shownText() : m_body.words ? m_body.words->text() : m_body.code;
        return body.isEmpty() ? m_header->plainText() : m_header->plainText() + QLatin1Char('\n') + body;
    }
    std::vector<ProseSegment> findSegments() const override
    {
        std::vector<ProseSegment> segments = m_header->findSegments();
        if (m_body.prose) {
            for (ProseSegment &segment : m_body.prose->findSegments()) segments.push_back(std::move(segment));
        } else if (m_body.words) {
            segments.push_back({"body", findUnits(m_body.words->text())});
        } else if (!m_body.code.isEmpty()) {
            segments.push_back({"body", findUnits(m_body.code)});
        }
        return segments;
    }
    std::optional<QRectF> segmentRect(const std::string &segment, double width) override
    {
        if (!m_body.prose) return std::nullopt;
        height(width);
        const auto rect = m_body.prose->segmentRect(segment);
        if (!rect) return std::nullopt;
        return rect->translated(bodyOrigin());
    }
    std::string describe() const override { return m_header->describe(); }
    // A report's fence under a secondary click answers with its own menu.
    void aimMenu(QPointF point) override
    {
        if (m_body.prose) m_body.prose->aim(point - bodyOrigin());
    }
    std::vector<BlockMenuItem> menuItems() override
    {
        if (m_body.prose && m_body.prose->aimed()) {
            // A report's fence: its own entries, then the message's.
            std::vector<BlockMenuItem> items = m_body.prose->aimedMenuItems();
            addCopyMessage(items, m_context);
            return items;
        }
        std::vector<BlockMenuItem> items = m_header->menuItems();
        if (m_body.copy) {
            const QString text = blockQString(*m_body.copy);
            items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [text] { copyText(text); }));
        }
        if (m_body.file && m_context.open) {
            const QUrl url(blockQString(*m_body.file));
            const std::string path = url.isLocalFile() ? url.toLocalFile().toStdString() : *m_body.file;
            auto open = m_context.open;
            items.push_back(BlockMenuItem::plain(QStringLiteral("Open File"), "doc.text", [open, path] { open->openFile(path); }));
        }
        if (m_plain) {
            // Code, a diff or a read wraps or scrolls sideways, as its block chooses.
            const bool on = wrapped();
            auto setWrapped = m_context.setWrapped;
            const std::string key = setWrapped ? m_context.wrapKey() : std::string();
            std::weak_ptr<bool> local = m_localWrapped;
            auto relayout = m_context.relayout;
            items.push_back(BlockMenuItem::toggle(QStringLiteral("Wrap Lines"), "arrow.turn.down.left", on, [setWrapped, key, local, relayout, on] {
                if (!key.empty()) return setWrapped(key, !on);
                if (const auto flag = local.lock()) *flag = !on;
                if (relayout) relayout();
            }));
        }
        if (m_body.copy) addCopyMessage(items, m_context);
        return items;
    }

private:
    BlockViewContext m_context;
    std::shared_ptr<StepHeaderView> m_header;
    CardBody m_body;
    std::shared_ptr<const AttrString> m_plain;
    CodeLineGrid m_grid;
    double m_linesWidth = -1;
    bool m_linesWrapped = false;
    double m_widest = -1;
    std::shared_ptr<double> m_offset;
    // A body without a wrap key keeps its choice while the view lives.
    std::shared_ptr<bool> m_localWrapped = std::make_shared<bool>(false);
    double m_width = -1;
    double m_gutter = 0;
    SelectableText m_words;
};

} // namespace

std::shared_ptr<const AttrString> reasoningBodyText(const std::string &text, double bodySize, bool hoisted, bool dark,
                                                    const std::string &renderToken)
{
    std::vector<std::string> parts;
    for (std::string &part : paragraphs(truncatedToolOutput(text)))
        if (part.find_first_not_of("\r\n") != std::string::npos) parts.push_back(std::move(part));
    if (parts.empty()) return nullptr;
    const double size = hoisted ? bodySize + 1 : bodySize;
    const double lineSpacing = hoisted ? std::round((bodySize + 1) * 0.32) : 1;
    QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    ink.setAlphaF(float(0.72 * labelColorAlpha(dark)));
    MarkdownRenderCache &cache = MarkdownRenderCache::shared();
    auto out = std::make_shared<AttrString>();
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string key = markdownRenderKey(markdownCacheKey(int64_t(i), parts[i], "reasoning"), size, lineSpacing, renderToken, dark);
        std::shared_ptr<const AttrString> rendered = cache.rendered(key);
        if (!rendered) {
            rendered = std::make_shared<const AttrString>(proseRunAttributedString(*cache.chunks(parts[i]), size, lineSpacing, RichColor(ink), dark));
            cache.store(key, rendered);
        }
        AttrString paragraph = *rendered;
        if (i + 1 < parts.size() && !paragraph.isEmpty()) {
            // The paragraphs stand a body size apart.
            paragraph.append(QStringLiteral("\n"), paragraph.attributesAt(paragraph.length() - 1));
            setLastParagraphSpacingAfter(paragraph, size);
        }
        out->append(paragraph);
    }
    return out;
}

namespace {
// The chip is a small label, a point under the system font's size, at
// whatever size the card's text is read.
constexpr double kindPillSize = systemFontSize - 1;
QFont kindPillFont() { return measuredLabelFont(kindPillSize); }
constexpr double kindPillGap = 4, kindPillPadding = 6;
} // namespace

double kindPillWidth(const QString &pill)
{
    if (pill.isEmpty()) return 0;
    return kindPillGap + measuredLabelSize(pill, kindPillSize).width();
}

void drawWithCountInks(QPainter &painter, const QTextLayout &layout, QPointF origin, const QString &text, int countsAt, const QRectF &exposed,
                       bool dark, const std::function<void(const QRectF &exposed)> &draw)
{
    const int counts = int(text.size());
    if (countsAt < 0 || countsAt >= counts) {
        draw(exposed);
        return;
    }
    const int minus = int(text.indexOf(QChar(0x2212), countsAt));
    const int addedEnd = minus < 0 ? counts : minus;
    struct Count {
        int start, end;
        QColor ink;
    };
    const Count pieces[] = {{countsAt, addedEnd, DiffInk::added().resolve(dark)}, {minus < 0 ? counts : minus, counts, DiffInk::removed().resolve(dark)}};
    // Each count's stretch of each line it fell on, cut out of the rest.
    QRegion around(exposed.toAlignedRect());
    std::vector<std::pair<QRectF, const Count *>> stretches;
    for (const Count &piece : pieces) {
        for (int at = piece.start; at < piece.end;) {
            const QTextLine line = layout.lineForTextPosition(at);
            if (!line.isValid()) break;
            const int end = std::min(piece.end, line.textStart() + line.textLength());
            if (end <= at) break;
            const double from = line.cursorToX(at), to = line.cursorToX(end);
            const QRectF stretch(origin.x() + std::min(from, to), origin.y() + line.y(), std::abs(to - from), line.height());
            around -= stretch.toAlignedRect();
            stretches.push_back({stretch, &piece});
            at = end;
        }
    }
    painter.save();
    painter.setClipRegion(around, Qt::IntersectClip);
    draw(exposed);
    painter.restore();
    for (const auto &[stretch, piece] : stretches) {
        painter.save();
        painter.setClipRect(stretch.toAlignedRect(), Qt::IntersectClip);
        painter.setPen(piece->ink);
        draw(stretch);
        painter.restore();
    }
}

namespace {
// A capsule round the chip's text, the text 6 points in and a point down
// from the capsule's top.
void drawKindPill(QPainter &painter, const QString &pill, const QRectF &capsule, const QColor &base, const QColor &label)
{
    QColor fill = base, stroke = base;
    fill.setAlphaF(base.alphaF() * 0.12f);
    stroke.setAlphaF(base.alphaF() * 0.25f);
    const QFont font = kindPillFont();
    const double radius = capsule.height() / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(stroke, 0.5));
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
    painter.setFont(font);
    painter.setPen(label);
    painter.drawText(QPointF(capsule.left() + kindPillPadding, capsule.top() + 1 + QFontMetricsF(font).ascent()), pill);
    painter.restore();
}
} // namespace

double paintKindPill(QPainter &painter, const QString &pill, QPointF leftOnBaseline, bool dark)
{
    if (pill.isEmpty()) return 0;
    const QColor secondary = transcriptSecondaryColor()->resolve(dark);
    const QSizeF size = measuredLabelSize(pill, kindPillSize);
    const double top = leftOnBaseline.y() - 0.5 - QFontMetricsF(kindPillFont()).ascent() - 1;
    drawKindPill(painter, pill, QRectF(QPointF(leftOnBaseline.x() + kindPillGap, top), size), secondary, secondary);
    return kindPillGap + size.width();
}

double paintCanvasKindPill(QPainter &painter, const QString &pill, QPointF leftOnMiddle, bool dark)
{
    if (pill.isEmpty()) return 0;
    // White or black under the dark or light appearance, the words a
    // little stronger than the capsule's stroke.
    const QColor base = dark ? QColor(Qt::white) : QColor(Qt::black);
    QColor label = base;
    label.setAlphaF(dark ? 0.55f : 0.6f);
    const QSizeF size = measuredLabelSize(pill, kindPillSize);
    drawKindPill(painter, pill, QRectF(QPointF(leftOnMiddle.x() + kindPillGap, leftOnMiddle.y() - size.height() / 2), size), base, label);
    return kindPillGap + size.width();
}

std::string CardHeaderText::line() const
{
    std::string text = title;
    if (subtitle) text += " " + *subtitle;
    if (counts) text += "  +" + std::to_string(counts->first) + " \u2212" + std::to_string(counts->second);
    return text;
}

CardHeaderText cardHeaderText(const DisplayItem &item)
{
    CardHeaderText header;
    if (const auto *tool = item.as<DisplayItem::Tool>()) {
        header.title = tool->title;
        header.subtitle = tool->subtitle;
        header.error = tool->isError;
    } else if (const auto *edit = item.as<DisplayItem::Edit>()) {
        header.title = edit->verb + " " + edit->file;
        header.counts = std::pair(int(edit->diff.added), int(edit->diff.removed));
    } else if (const auto *read = item.as<DisplayItem::Read>()) {
        header.title = "Read " + read->file;
    } else if (item.as<DisplayItem::Thinking>()) {
        header.title = "Thinking";
    } else if (const auto *findings = item.as<DisplayItem::Findings>()) {
        header.title = "Reported " + std::to_string(findings->findings.size()) + (findings->findings.size() == 1 ? " finding" : " findings");
        header.symbol = "exclamationmark.magnifyingglass";
    } else if (const auto *agent = item.as<DisplayItem::Agent>()) {
        // Only a missing description reads "Subagent"; an empty one stays empty.
        header.title = agent->description.value_or("Subagent");
        header.symbol = "sparkles";
        header.pill = SubagentLabel::chip(agent->kind);
    }
    return header;
}

std::optional<std::string> toolCommand(const JSONValue &input, const std::string &name)
{
    if (name != "Bash" && name != "PowerShell") return std::nullopt;
    const JSONValue *command = input.asObject() ? input.find("command") : nullptr;
    if (!command || !command->asString() || command->asString()->empty()) return std::nullopt;
    return *command->asString();
}

std::vector<BlockMenuItem> toolCallMenuItems(const ToolCall *call, const std::string &name, const QString &fallback,
                                             const AssistantOpenActions &actions)
{
    std::vector<BlockMenuItem> items;
    if (!call) {
        if (!fallback.isEmpty()) items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [fallback] { copyText(fallback); }));
        return items;
    }
    const std::string id = call->toolUseID;
    const ToolCallActions tool = actions.toolCall;
    if (tool.isLive(id)) {
        items.push_back(BlockMenuItem::plain(QStringLiteral("Run in Background"), "tray.and.arrow.down", [tool, id] { tool.background(id); }));
        items.push_back(BlockMenuItem::plain(QStringLiteral("Stop"), "stop.circle", [tool, id] { tool.stop(id); }));
    }
    if (call->output && !call->output->empty()) {
        const std::string output = *call->output;
        const auto open = actions.openInEditor;
        items.push_back(BlockMenuItem::plain(QStringLiteral("Open Output in Editor"), "arrow.up.forward.square", [open, output] { open(output, "txt"); }));
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Output"), "text.alignleft", [output] { copyText(blockQString(output)); }));
    }
    if (const auto command = toolCommand(call->input, name)) {
        const QString text = blockQString(*command);
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Command"), "terminal", [text] { copyText(text); }));
    } else if (const auto *object = call->input.asObject(); object && !object->empty()) {
        const QString text = blockQString(call->input.serializePretty());
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Input"), "curlybraces", [text] { copyText(text); }));
    }
    return items;
}

std::string BackgroundTaskRow::title(const BackgroundTaskNotice &notice)
{
    std::string noun = "Background task";
    if (notice.kind == AssistantBackgroundTask::Kind::Agent) noun = "Background agent";
    else if (notice.kind == AssistantBackgroundTask::Kind::Shell) noun = "Background shell";
    else if (notice.kind == AssistantBackgroundTask::Kind::Workflow) noun = "Background workflow";
    switch (notice.status) {
    case BackgroundTaskNotice::Status::Completed: return noun + " finished";
    case BackgroundTaskNotice::Status::Failed: return noun + " failed";
    case BackgroundTaskNotice::Status::Stopped: return noun + " stopped";
    }
    return noun;
}

std::string BackgroundTaskRow::symbolName(const BackgroundTaskNotice &notice)
{
    if (notice.status == BackgroundTaskNotice::Status::Failed) return "exclamationmark.triangle";
    if (notice.status == BackgroundTaskNotice::Status::Stopped) return "stop.circle";
    if (!notice.kind) return "checkmark.circle";
    switch (*notice.kind) {
    case AssistantBackgroundTask::Kind::Agent: return "sparkles";
    case AssistantBackgroundTask::Kind::Shell: return "terminal";
    case AssistantBackgroundTask::Kind::Workflow: return "square.stack.3d.up";
    case AssistantBackgroundTask::Kind::Other: return "circle.dashed";
    case AssistantBackgroundTask::Kind::Scheduled: return "alarm";
    }
    return "checkmark.circle";
}

std::optional<std::string> BackgroundTaskRow::subtitle(const BackgroundTaskNotice &notice)
{
    if (!notice.summary) return notice.detail;
    const std::string &summary = *notice.summary;
    // The agent already holds the report; the row says what the task was.
    if (summary.rfind("This agent's report was delivered to you", 0) == 0) return notice.detail;
    static const std::string command = "Background command ";
    if (summary.rfind(command, 0) == 0) {
        std::string rest = summary.substr(command.size());
        if (rest.empty()) return notice.detail;
        return rest;
    }
    return summary;
}

std::optional<std::string> BackgroundTaskRow::statsLine(const BackgroundTaskNotice &notice)
{
    std::vector<std::string> parts;
    if (auto shown = subtitle(notice)) parts.push_back(std::move(*shown));
    AssistantBackgroundProgress progress;
    progress.tokens = notice.tokens;
    progress.toolUses = notice.toolUses;
    for (std::string &part : statParts(progress)) parts.push_back(std::move(part));
    if (notice.durationMs) parts.push_back(elapsedText(*notice.durationMs / 1000));
    if (parts.empty()) return std::nullopt;
    std::string line;
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? " \u00B7 " : "") + parts[i];
    return line;
}

std::optional<std::string> BackgroundTaskRow::outputURL(const BackgroundTaskNotice &notice)
{
    if (notice.kind != AssistantBackgroundTask::Kind::Shell || !notice.outputFile || notice.outputFile->empty() || notice.outputFile->front() != '/')
        return std::nullopt;
    // Only a regular file opens: never a device, a pipe or a folder.
    struct stat info {};
    if (::stat(notice.outputFile->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return *notice.outputFile;
}

FailureLine failureLine(const TurnFailure &failure, const std::string &messageID, const AssistantOpenActions &open, Date now)
{
    FailureLine line;
    if (failure.interrupted.value_or(false)) {
        line.kind = FailureLine::Case::Interrupted;
        line.heading = blockQString(failure.text);
        line.details = false;
    } else if (failure.isUsageLimit) {
        line.kind = FailureLine::Case::UsageLimit;
        line.heading = QStringLiteral("Out of quota");
    } else {
        line.kind = FailureLine::Case::Error;
        line.heading = QStringLiteral("Error");
    }
    if (failure.resetsAt && *failure.resetsAt > now && !UsageLimitNotice::mentionsResetTime(failure.text))
        line.resets = QStringLiteral("Resets ") + QString::fromStdString(formatUsageReset(*failure.resetsAt, now));
    if (failure.availableResets && *failure.availableResets >= 1)
        line.availableResets = QStringLiteral("%1 %2 available").arg(*failure.availableResets).arg(*failure.availableResets == 1 ? "reset" : "resets");
    line.resume = line.kind == FailureLine::Case::UsageLimit && open.canResumeAfterLimit(messageID);
    return line;
}

QColor failureInk(FailureLine::Case kind, bool dark)
{
    switch (kind) {
    case FailureLine::Case::Error: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case FailureLine::Case::UsageLimit: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case FailureLine::Case::Interrupted: return stepInk(0.45).resolve(dark);
    }
    return {};
}

// --- Findings -------------------------------------------------------------------------------------

namespace {

QColor findingColour(const RGBColor &colour, double alpha)
{
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue), float(alpha));
}

} // namespace

QString findingLocation(const Finding &finding)
{
    return blockQString(finding.line ? finding.file + ":" + std::to_string(*finding.line) : finding.file);
}

std::string findingLink(const Finding &finding)
{
    return finding.line ? finding.file + "#L" + std::to_string(*finding.line) : finding.file;
}

std::vector<FindingTag> findingTags(const Finding &finding, bool dark)
{
    const QColor secondary = transcriptSecondaryColor()->resolve(dark);
    std::vector<FindingTag> tags;
    if (finding.category) tags.push_back({blockQString(*finding.category), secondary});
    if (finding.verdict == Finding::Verdict::Plausible) tags.push_back({QStringLiteral("plausible"), (dark ? QColor(255, 159, 10) : QColor(255, 149, 0))});
    if (finding.verdict == Finding::Verdict::Confirmed) tags.push_back({QStringLiteral("confirmed"), findingColour(GitChangeColor::red(dark), 1)});
    if (finding.outcome == Finding::Outcome::Fixed) tags.push_back({QStringLiteral("fixed"), findingColour(GitChangeColor::green(dark), 1)});
    if (finding.outcome == Finding::Outcome::Skipped) tags.push_back({QStringLiteral("skipped"), secondary});
    if (finding.outcome == Finding::Outcome::NoChangeNeeded) tags.push_back({QStringLiteral("no change needed"), secondary});
    return tags;
}

namespace {

// The open body of a findings card: numbered rows in a rounded outline,
// each with its summary, a location that opens the file at the line, the
// finding's tags and how the problem shows itself.
struct FindingPiece {
    enum class Kind { Number, Summary, Location, TagPlate, TagText, Scenario, Divider };
    Kind kind;
    QRectF rect;
    QString text;
    QColor colour;
    int finding = 0;
    std::string segment;
};

class FindingsView : public PiecesView<FindingPiece> {
public:
    static constexpr double rowPadding = 8, rowSpacing = 4, numberSpacing = 7, indent = 21, locationSpacing = 6;
    static constexpr double tagSidePadding = 6, tagEndPadding = 1;
    using Placed = FindingPiece;

    FindingsView(BlockViewContext context, std::vector<Finding> findings)
        : PiecesView(std::move(context))
        , m_findings(std::move(findings))
    {
    }

    QFont numberFont() const { return monospacedSystemFont(m_context.bodySize, QFont::DemiBold); }
    QFont summaryFont() const { return systemFont(m_context.bodySize + 2, QFont::Medium); }
    QFont locationFont() const { return monospacedSystemFont(m_context.bodySize); }
    QFont tagFont() const { return systemFont(m_context.bodySize - 1, QFont::Medium); }
    QFont scenarioFont() const { return systemFont(m_context.bodySize); }

    // Each finding's summary, location and scenario, under "f<i>.summary",
    // "f<i>.loc" and "f<i>.scenario".
    std::vector<ProseSegment> findSegments() const override
    {
        std::vector<ProseSegment> segments;
        for (size_t i = 0; i < m_findings.size(); ++i) {
            const std::string prefix = "f" + std::to_string(i) + ".";
            segments.push_back({prefix + "summary", findUnits(blockQString(m_findings[i].summary))});
            segments.push_back({prefix + "loc", findUnits(findingLocation(m_findings[i]))});
            if (m_findings[i].failureScenario) segments.push_back({prefix + "scenario", findUnits(blockQString(*m_findings[i].failureScenario))});
        }
        return segments;
    }

protected:
    double place(double width) override
    {
        const bool dark = m_context.dark;
        const QColor secondary = transcriptSecondaryColor()->resolve(dark);
        const QFontMetricsF numberMetrics(numberFont());
        const QFontMetricsF summaryMetrics(summaryFont());
        const QFontMetricsF locationMetrics(locationFont());
        const QFontMetricsF tagMetrics(tagFont());
        double y = 0;
        for (size_t i = 0; i < m_findings.size(); ++i) {
            const Finding &finding = m_findings[i];
            if (i > 0) m_placed.push_back({Placed::Kind::Divider, QRectF(0, y, width, 1), {}, {}, int(i), {}});
            const double left = rowPadding;
            const double inner = std::max(1.0, width - 2 * rowPadding);
            double top = y + rowPadding;
            // The number and the summary share the first baseline.
            const QString number = QString::number(i + 1);
            const double numberWidth = std::max(14.0, numberMetrics.horizontalAdvance(number));
            const double baseline = top + std::max(numberMetrics.ascent(), summaryMetrics.ascent());
            m_placed.push_back({Placed::Kind::Number, QRectF(left, baseline - numberMetrics.ascent(), numberWidth, numberMetrics.height()), number,
                                secondary, int(i), {}});
            const double summaryLeft = left + numberWidth + numberSpacing;
            const double summaryWidth = std::max(1.0, left + inner - summaryLeft);
            const QString summary = blockQString(finding.summary);
            const double summaryHeight = std::ceil(wrappedTextHeight(summaryFont(), summary, summaryWidth));
            const std::string prefix = "f" + std::to_string(i) + ".";
            m_placed.push_back({Placed::Kind::Summary, QRectF(summaryLeft, baseline - summaryMetrics.ascent(), summaryWidth, summaryHeight), summary,
                                primary(dark, 1), int(i), prefix + "summary"});
            top = std::max(baseline - summaryMetrics.ascent() + summaryHeight, baseline + numberMetrics.descent()) + rowSpacing;
            // The location, cut in the middle to leave room for the tags.
            const double lineLeft = left + indent;
            const double lineWidth = std::max(1.0, left + inner - lineLeft);
            const std::vector<FindingTag> tags = findingTags(finding, dark);
            double tagsWidth = 0;
            for (const FindingTag &tag : tags) tagsWidth += locationSpacing + tagMetrics.horizontalAdvance(tag.text) + 2 * tagSidePadding;
            const double lineHeight = std::max(locationMetrics.height(), tagMetrics.height() + 2 * tagEndPadding);
            const QString location = findingLocation(finding);
            const double locationRoom = std::max(1.0, lineWidth - tagsWidth);
            const QString shown = locationMetrics.elidedText(location, Qt::ElideMiddle, locationRoom);
            const double locationWidth = std::min(locationRoom, locationMetrics.horizontalAdvance(shown));
            m_placed.push_back({Placed::Kind::Location, QRectF(lineLeft, top + (lineHeight - locationMetrics.height()) / 2, locationWidth, locationMetrics.height()),
                                shown, EditorPalette::resolvedAccentColor(dark), int(i),
                                // A location cut in the middle cannot place its matches.
                                shown == location ? prefix + "loc" : std::string()});
            double x = lineLeft + locationWidth;
            for (const FindingTag &tag : tags) {
                x += locationSpacing;
                const double plateWidth = tagMetrics.horizontalAdvance(tag.text) + 2 * tagSidePadding;
                const double plateHeight = tagMetrics.height() + 2 * tagEndPadding;
                const QRectF plate(x, top + (lineHeight - plateHeight) / 2, plateWidth, plateHeight);
                m_placed.push_back({Placed::Kind::TagPlate, plate, tag.text, tag.colour, int(i), {}});
                m_placed.push_back({Placed::Kind::TagText, plate.adjusted(tagSidePadding, tagEndPadding, -tagSidePadding, -tagEndPadding), tag.text,
                                    tag.colour, int(i), {}});
                x += plateWidth;
            }
            top += lineHeight;
            if (finding.failureScenario) {
                top += rowSpacing;
                const QString scenario = blockQString(*finding.failureScenario);
                const double height = std::ceil(wrappedTextHeight(scenarioFont(), scenario, lineWidth));
                m_placed.push_back({Placed::Kind::Scenario, QRectF(lineLeft, top, lineWidth, height), scenario, secondary, int(i), prefix + "scenario"});
                top += height;
            }
            y = std::ceil(top + rowPadding);
        }
        return y;
    }

    void paintPiece(QPainter &painter, const Placed &piece, const QRectF &rect) override
    {
        const bool dark = m_context.dark;
        switch (piece.kind) {
            // A divider spans the block.
            case Placed::Kind::Divider: painter.fillRect(QRectF(rect.left(), rect.top(), m_width, 1), primary(dark, 0.25 * 0.4)); break;
            case Placed::Kind::Number:
                painter.setFont(numberFont());
                painter.setPen(piece.colour);
                painter.drawText(rect, Qt::AlignRight | Qt::AlignTop, piece.text);
                break;
            case Placed::Kind::Summary: drawText(painter, rect, Qt::TextWordWrap, piece, summaryFont(), piece.colour); break;
            case Placed::Kind::Location: drawText(painter, rect, Qt::AlignLeft | Qt::AlignVCenter, piece, locationFont(), piece.colour); break;
            case Placed::Kind::TagPlate: {
                QColor fill = piece.colour;
                fill.setAlphaF(fill.alphaF() * 0.12f);
                QColor stroke = piece.colour;
                stroke.setAlphaF(stroke.alphaF() * 0.25f);
                painter.setBrush(fill);
                painter.setPen(QPen(stroke, 0.5));
                const double radius = rect.height() / 2;
                painter.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
                painter.setBrush(Qt::NoBrush);
                break;
            }
            case Placed::Kind::TagText:
                painter.setFont(tagFont());
                painter.setPen(piece.colour);
                painter.drawText(rect, Qt::AlignCenter, piece.text);
                break;
            case Placed::Kind::Scenario: drawText(painter, rect, Qt::TextWordWrap, piece, scenarioFont(), piece.colour); break;
        }
    }
    void paintAbove(QPainter &painter, const QRectF &box) override
    {
        QPainterPath frame;
        frame.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(QPen(primary(m_context.dark, 0.1), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(frame);
    }

public:
    const Placed *locationAt(QPointF point)
    {
        for (const Placed &piece : pieces(m_width))
            if (piece.kind == Placed::Kind::Location && piece.rect.contains(point)) return &piece;
        return nullptr;
    }
    const Placed *locationAt(QPointF point) const { return const_cast<FindingsView *>(this)->locationAt(point); }

    bool click(QPointF point) override
    {
        const Placed *location = locationAt(point);
        if (!location) return false;
        (m_context.open ? m_context.open : AssistantOpenActions::defaults())->openLink(findingLink(m_findings[size_t(location->finding)]), OpenLanding::here);
        return true;
    }
    bool onButton(QPointF point) const override { return locationAt(point) != nullptr; }
    std::optional<QString> toolTip(QPointF point) const override
    {
        const Placed *location = locationAt(point);
        if (!location) return std::nullopt;
        return QStringLiteral("Open ") + findingLocation(m_findings[size_t(location->finding)]);
    }

    QString plainText() const override
    {
        QStringList lines;
        for (size_t i = 0; i < m_findings.size(); ++i) {
            const Finding &finding = m_findings[i];
            lines << QStringLiteral("%1. ").arg(i + 1) + blockQString(finding.summary);
            lines << findingLocation(finding);
            if (finding.failureScenario) lines << blockQString(*finding.failureScenario);
        }
        return lines.join(QLatin1Char('\n'));
    }
    // The summaries and scenarios read as text: they take part in the
    // canvas's selection; numbers, locations and tags do not.
    QString selectableText() const override { return selectable().text(); }
    int selectionOffsetAt(QPointF point) const override { return selectable().offsetAt(point); }
    std::vector<QRectF> selectionRects(int from, int to) const override { return selectable().rects(from, to); }
    const SelectableTextBoxes &selectable() const
    {
        auto *self = const_cast<FindingsView *>(this);
        std::vector<SelectableTextBoxes::Box> pieces;
        if (m_width >= 0)
            for (const Placed &piece : self->pieces(m_width)) {
                if (piece.kind == Placed::Kind::Summary) pieces.push_back({piece.rect, piece.text, summaryFont()});
                else if (piece.kind == Placed::Kind::Scenario) pieces.push_back({piece.rect, piece.text, scenarioFont()});
            }
        self->m_selectable.setBoxes(std::move(pieces));
        return m_selectable;
    }
    std::string describe() const override
    {
        std::string text = "findings";
        for (size_t i = 0; i < m_findings.size(); ++i) {
            text += (i ? " | " : " ") + std::to_string(i + 1) + " " + m_findings[i].summary + " @" + findingLocation(m_findings[i]).toStdString();
            for (const FindingTag &tag : findingTags(m_findings[i], m_context.dark)) text += " [" + tag.text.toStdString() + "]";
        }
        return text;
    }
    std::vector<BlockMenuItem> menuItems() override
    {
        const QString copy = plainText();
        std::vector<BlockMenuItem> items{BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [copy] { copyText(copy); })};
        addCopyMessage(items, m_context);
        return items;
    }

private:
    std::vector<Finding> m_findings;
    SelectableTextBoxes m_selectable;
};

} // namespace

// --- Dispatch -------------------------------------------------------------------------------------

std::shared_ptr<AssistantBlockView> makeAssistantBlockView(const MessageBlock &block, const ChatMessage &message, const BlockViewContext &context,
                                                           BlockMotionStore &motion)
{
    const bool dark = context.dark;
    switch (block.kind()) {
    case MessageBlock::Kind::FindingsBody:
        return std::make_shared<FindingsView>(context, block.as<MessageBlock::FindingsBody>()->findings);
    case MessageBlock::Kind::Failure:
        return std::make_shared<TurnFailureRowView>(context, block.as<MessageBlock::Failure>()->failure, motion);
    case MessageBlock::Kind::UserBubble: {
        const std::string text = messagePlainText(message);
        if (text.empty()) return nullptr;
        const bool summary = context.mode == TranscriptMode::Summary;
        auto open = context.open ? context.open : AssistantOpenActions::defaults();
        UserBubbleFold fold;
        const BubbleWrapWidths widths = bubbleWrapWidths(context.bubbleFoldWidth, context.proseSize());
        fold.foldable = bubbleVisualLineCount(text, widths) > MessageRow::collapsedBubbleLines || graphemeCount(text) > MessageRow::collapsedBubbleChars;
        fold.expanded = context.expanded;
        if (fold.foldable) {
            const CollapsedBubble folded = collapsedBubbleText(text, widths);
            fold.head = folded.head;
            fold.hiddenLines = folded.hiddenLines;
            fold.proseColumns = widths.prose;
        }
        const Uuid id = Uuid::parse(message.id()).value_or(Uuid());
        auto shown = userBubbleText(text, id, fold, open->renderToken(),
                                    open->resolveToken.empty() ? std::nullopt : std::optional<std::string>(open->resolveToken), context.proseSize(),
                                    context.proseLineSpacing(), open->resolvePath, dark);
        // The summary's bubble is its first two lines, 5 above and below them; elsewhere 8.
        return std::make_shared<UserBubbleView>(context, std::move(shown), summary ? 5 : 8, summary ? 2 : 0, context.toggleBubble);
    }
    case MessageBlock::Kind::BackgroundTask:
        return std::make_shared<BackgroundTaskRowView>(context, block.as<MessageBlock::BackgroundTask>()->notice);
    case MessageBlock::Kind::PeerMessage: return std::make_shared<PeerMessageRowView>(context, block.as<MessageBlock::Peer>()->message, motion);
    case MessageBlock::Kind::Wakeup: return std::make_shared<WakeupRowView>(context, block.as<MessageBlock::Wakeup>()->notice);
    case MessageBlock::Kind::ProseRun: {
        const auto &run = *block.as<MessageBlock::ProseRun>();
        const AssistantOpenActions &open = context.open ? *context.open : *AssistantOpenActions::defaults();
        const double size = context.proseSize(), spacing = context.proseLineSpacing();
        return std::make_shared<ProseRunView>(
            context, ProseRun({run.chunks, size, spacing, std::nullopt, ProseRun::runKey(run.cacheKeySeed, size, spacing, open, dark)}, open, dark));
    }
    case MessageBlock::Kind::Item: {
        const DisplayItem &item = block.as<MessageBlock::Item>()->item;
        // Reply text handed over whole is markdown prose: its runs one
        // selectable text each, its fences code blocks.
        if (const auto *text = item.as<DisplayItem::Text>())
            return std::make_shared<MarkdownProseRowView>(
                context, MarkdownProse::Fields{text->text, context.proseSize(), context.proseLineSpacing(), false, std::string(), nullptr}, "prose", motion);
        // A sub-agent card's body under its header: the report as markdown
        // prose, or what stands for it while there is none.
        if (const auto *agent = item.as<DisplayItem::Agent>(); agent && context.cardContent)
            return agentContentView(agent->result, agent->running, std::string(), context, motion);
        if (const auto *questions = item.as<DisplayItem::Questions>())
            return std::make_shared<AnsweredQuestionsView>(context, questions->questions);
        if (const auto *todos = item.as<DisplayItem::Todos>()) {
            // Each status symbol from the one set, its strokes a twelfth of its square.
            const auto paintStatus = [](QPainter &painter, const QRectF &square, const std::string &symbol, const QColor &ink) {
                FileGlyphs::paintSymbol(painter, symbol, square, ink, std::max(square.width() / 12, 1.0));
            };
            auto view = std::make_shared<TextRowView>(context, std::make_shared<const AttrString>(todoListText(todos->items, context.bodySize, paintStatus)));
            view->setFindable(false);
            view->setVerticalPadding(2);
            return view;
        }
        const CardHeaderText header = cardHeaderText(item);
        std::shared_ptr<StepHeaderView> view;
        if (const auto *tool = item.as<DisplayItem::Tool>()) {
            BlockViewContext inside = context;
            if (inside.open) {
                // A tool's block never offers the whole message.
                auto stripped = std::make_shared<AssistantOpenActions>(*inside.open);
                stripped->copyMessage = nullptr;
                inside.open = stripped;
            }
            const AssistantOpenActions &open = inside.open ? *inside.open : *AssistantOpenActions::defaults();
            view = std::make_shared<StepHeaderView>(inside, blockQString(header.title), header.subtitle ? std::optional(blockQString(*header.subtitle)) : std::nullopt, tool->running, true,
                                                    false, motion,
                                                    toolCallMenuItems(tool->call.get(), tool->name, blockQString(tool->result.value_or(tool->title)), open));
        } else if (const auto *agent = item.as<DisplayItem::Agent>()) {
            view = std::make_shared<StepHeaderView>(context, blockQString(header.title), std::nullopt, agent->running, true, false, motion,
                                                    std::vector<BlockMenuItem>{});
        } else if (item.as<DisplayItem::Edit>() || item.as<DisplayItem::Read>() || item.as<DisplayItem::Thinking>()
                   || item.as<DisplayItem::Findings>()) {
            view = std::make_shared<StepHeaderView>(context, blockQString(header.title), std::nullopt, false, true, false, motion,
                                                    std::vector<BlockMenuItem>{});
        } else {
            return nullptr;
        }
        view->setLeadSymbol(header.symbol);
        view->setError(header.error);
        view->setPill(blockQString(header.pill.value_or("")));
        view->setCounts(header.counts);
        // An open member of an open group shows its body in the group's box.
        if (context.groupBox && context.isExpanded()) {
            auto &offset = motion.sideways[context.rowIdentity];
            if (!offset) offset = std::make_shared<double>(0);
            return std::make_shared<OpenMemberView>(context, std::move(view), cardBody(item, context, &motion), offset);
        }
        if (const auto *tool = item.as<DisplayItem::Tool>()) {
            const auto body = item.drawnBody();
            view->setWrapsOutput(body && body->as<DisplayItem::DrawnBody::Code>() && !toolOutputIsProse(tool->name));
        }
        return view;
    }
    case MessageBlock::Kind::Group: {
        const auto &group = *block.as<MessageBlock::Group>();
        std::string title;
        bool running = false;
        for (const DisplayItem &member : group.members)
            if (const auto *tool = member.as<DisplayItem::Tool>(); tool && tool->running) {
                title = tool->title;
                running = true;
                break;
            }
        if (!running) title = groupSummaryPhrase(group.members);
        return std::make_shared<StepHeaderView>(context, blockQString(title), std::nullopt, running, false, true, motion, std::vector<BlockMenuItem>{});
    }
    default: return nullptr;
    }
}

} // namespace tamb
