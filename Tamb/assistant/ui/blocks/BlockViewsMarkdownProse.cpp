/*
 * Shows a markdown text as a column of groups, prose runs and code fences, and answers where
 * things are in it. Building a MarkdownProse parses the text through the shared render cache,
 * splits it into numbered groups and joins their texts into one string. Measuring and painting
 * both lay the groups out at the given width first. The point, range and segment lookups read the
 * places left by the last layout, so one of those two must have run before them. Sideways scroll
 * offsets of fences are shared with the motion store, which lets them outlive one view of the row.
 */
#include "assistant/ui/blocks/BlockViewsPrivate.h"

#include "assistant/ui/markdown/MarkdownChunk.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseMeasurements.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/markdown/StreamSegments.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/ProseLinkStyle.h"
#include "assistant/ui/transcript/view/SelectableText.h"
#include "look/palette/SyntaxTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>

namespace tamb {

std::shared_ptr<const AttrString> ProseRun::text(const Fields &fields, const AssistantOpenActions &open, bool dark)
{
    const auto build = [&] {
        // Stands in for missing chunks, so the call below has an empty list to refer to when
        // `fields.chunks` is null.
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
        // `lastPlain` lives per thread, so it needs no lock, and every run built on a thread
        // passes through the same one.
        InkedText inked = inkedAfter(rendered, &lastPlain);
        // The text is copied here before the next line moves it out; the other way round would
        // keep a moved-from text. A text that did need ink clears the memory, so the next build
        // has no earlier start to lean on.
        lastPlain = inked.asIs ? inked.text : AttrString();
        return std::move(inked.text);
    };
    // Without a key nothing is shared: the text is built on each call and belongs to the caller.
    // With a key the builder is handed to the cache.
    if (!fields.cacheKey) return std::make_shared<const AttrString>(build());
    return MarkdownRenderCache::shared().renderedOrBuilt(*fields.cacheKey, build);
}

std::string ProseRun::runKey(std::string_view seed, double size, double lineSpacing, const AssistantOpenActions &open, bool dark)
{
    // The key covers the seed, size, spacing, render token and appearance, but not the run's own
    // `color`. A caller that sets a colour together with a cache key has to tell the two apart in
    // the seed.
    return markdownRenderKey(seed, size, lineSpacing, open.renderToken(), dark);
}

ProseRun::ProseRun(Fields fields, const AssistantOpenActions &open, bool dark)
    : m_fields(std::move(fields))
    , m_dark(dark)
{
    // Reads `m_fields`, since `fields` has already been moved from.
    m_selectable.source = text(m_fields, open, dark);
    // Negative on purpose: it pulls the text up by the leading above its first line. `height` adds
    // the same value, so drawing and measuring agree. With 4 of extra leading and a laid-out
    // height of 24.5, the run is ceil(20.5) = 21 high.
    m_topPadding = -firstLineExtraLeading(*m_selectable.source);
}

double ProseRun::height(double width)
{
    // Must come before the size is read: it lays the run's source out at this width, and
    // `shownSize` reports on that layout.
    m_selectable.at(m_selectable.source, width, m_dark);
    return std::ceil(m_selectable.shownSize().height() + m_topPadding);
}

// The groups of a markdown text, laid out and drawn.
class MarkdownProse::Groups {
public:
    // The layout width given to a fence that doesn't wrap, wide enough that its lines end where
    // the code breaks them.
    static constexpr double unwrappedWidth = 1e6;

    // Does all the work that doesn't depend on a width: parsing, building each group's text and
    // finding its start in the joined text. Places stay at zero until `layOut` runs. Missing open
    // actions are replaced by the defaults, because `*m_open` is read below without a check.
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
        std::shared_ptr<const std::vector<MarkdownChunk>> chunks = cache.chunks(markdown, fields.dialect);
        // Folding makes a new list and leaves the cached one as it was, as other views may be
        // reading it.
        if (fields.foldSoftBreaks) chunks = std::make_shared<const std::vector<MarkdownChunk>>(AssistantMarkdown::joiningSoftBreaks(*chunks));
        // A run's key names how its text was read: folded or not, and a
        // document's dialect apart from an agent's.
        std::string seedPrefix = fields.foldSoftBreaks ? "f" : "";
        // The two marks combine, so there are four prefixes: "", "f", "d" and "fd". Without them,
        // two readings of the same text would share a run key and show each other's result.
        if (fields.dialect == AssistantMarkdown::Dialect::Document) seedPrefix += "d";
        const double size = fields.size, lineSpacing = fields.lineSpacing;
        // The gap between two groups equals the text size: at size 13, groups stand 13 apart.
        m_spacing = size;
        // The fences' sideways places, kept for the row between its views.
        std::map<int, std::shared_ptr<double>> *held = nullptr;
        // `held` points into the motion store's own map, so that entry must not be erased or
        // replaced until the loop below is done with it.
        if (motion)
            if (const auto found = motion->fenceSideways.find(context.rowIdentity); found != motion->fenceSideways.end()) held = &found->second;
        std::map<int, std::shared_ptr<double>> kept;
        // Runs, fences and lone blocks share one count. Run, fence, run gives "prose0", "code1",
        // "prose2" as find ids, after the find prefix. The same number keys a fence's scroll
        // offset and its wrap state.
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
                fence.code = qt(code->text);
                // Takes off one line break only, so the plate doesn't end in an empty line; code
                // that ends in two keeps one of them.
                if (fence.code.endsWith(QLatin1Char('\n'))) fence.code.chop(1);
                fence.language = code->language;
                fence.indent = listItemIndent(group.block()->columns, size);
                // Within the notice's own block of the message: the reply's
                // code blocks are numbered in the same scope, and a fence
                // here must not wrap with one of them.
                fence.wrapKey = m_setWrapped ? codeWrapKeyInScope(joinStateKey(context.scope, "block" + std::to_string(context.blockIndex)), index)
                                             : std::string();
                fence.plain = std::make_shared<const AttrString>(snippetPlainText(fence.code, m_dark, m_codeSize));
                // The colours are copied so that the `landed` hook, which repaints this row, is
                // set on this fence's own object and not on the one `fenceColours` returned.
                if (auto colours = fenceColours(fence.code, fence.language, m_dark)) {
                    auto told = std::make_shared<CodeColours>(*colours);
                    told->landed = context.repaint;
                    fence.colours = std::move(told);
                }
                if (held) {
                    // Takes over the pointer, not the number: the new fence and the store then
                    // move the same offset.
                    if (const auto found = held->find(index); found != held->end()) fence.offset = found->second;
                }
                // A fence with no remembered place starts at its left edge. From here on `offset`
                // is non-null, which the scrolling and origin code relies on.
                if (!fence.offset) fence.offset = std::make_shared<double>(0);
                // Has to happen before `fence` is moved into the group further down.
                kept[index] = fence.offset;
                // The fence shows its plain text first; `fenceText` swaps in the coloured copy
                // during a later layout.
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
            // Only the fences just seen are stored. A row left without fences loses its entry
            // instead of keeping an empty one.
            if (kept.empty()) motion->fenceSideways.erase(context.rowIdentity);
            else motion->fenceSideways[context.rowIdentity] = std::move(kept);
        }
        // Starts count QString units in the joined text, with one unit for each line break between
        // groups. Texts "ab" and "cde" join to "ab\ncde" and start at 0 and 3. `offsetAt` and
        // `rects` translate to and from these numbers, so the joining here and the arithmetic
        // there must change together.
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

    // `origin` is where the text's top left lies in the painter's coordinates. The lookups below
    // take points relative to that corner, so callers subtract the origin themselves.
    void paint(QPainter &painter, QPointF origin, double width, const QRectF &exposed, bool menuOpen)
    {
        layOut(width);
        for (Group &group : m_groups) {
            const QRectF place(origin.x() + group.left, origin.y() + group.top, group.width, group.height);
            // Reported before the exposure check, so the sink also learns the places of groups
            // that are scrolled out of sight.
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
            // The fence whose menu is open gets a stronger plate: white or black at 14 percent, by
            // appearance.
            if (menuOpen && m_aimed == group.index) {
                tint = m_dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
                tint.setAlphaF(0.14f);
            }
            painter.fillPath(path, tint);
            // The clip leaves the side padding free, so code scrolled sideways stops short of the
            // plate's edge instead of running through it. It is also cut to the exposed area.
            const QRectF inside = place.adjusted(AssistantCodeBox::hPadding, 0, -AssistantCodeBox::hPadding, 0).intersected(exposed);
            painter.save();
            painter.setClipRect(inside);
            paintFindableText(painter, *group.selectable().layout, place.topLeft() + codeOrigin(group), inside, m_find, segmentID(group), place.left(),
                              place.right());
            painter.restore();
        }
    }

    // Turns a point into an offset in the joined text. A gap is split halfway between its
    // neighbours: with a spacing of 12, a group ending at 40 takes points above 46 and the next
    // group takes the rest. A point below everything falls to the last group, and an empty text
    // answers 0.
    int offsetAt(QPointF point) const
    {
        if (m_groups.empty()) return 0;
        const Group *at = &m_groups.back();
        for (const Group &group : m_groups)
            if (point.y() < group.top + group.height + m_spacing / 2) {
                at = &group;
                break;
            }
        // Before the first layout there is nothing to measure against, so the group's start is the
        // nearest answer.
        if (!at->selectable().layout) return at->start;
        const QPointF local = point - QPointF(at->left, at->top) - textOrigin(*at);
        return at->start + int(at->selectable().layout->indexAtPoint(local));
    }
    // The range is half open and in offsets of the joined text; each group is asked for its own
    // share of it. With "ab" at 0 and "cde" at 3, the range 1 to 5 becomes 1 to 2 in the first and
    // 0 to 2 in the second. The line break between them belongs to no group and yields no
    // rectangle.
    std::vector<QRectF> rects(int from, int to) const
    {
        std::vector<QRectF> out;
        for (const Group &group : m_groups) {
            const SelectableText &shown = group.selectable();
            if (!shown.layout) continue;
            const int length = int(shown.layout->text().text().size());
            const int a = std::max(from, group.start) - group.start, b = std::min(to, group.start + length) - group.start;
            // Skips groups the range doesn't touch, and also an empty or reversed range.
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
    // Unlike `rects`, the range counts from the start of the named segment. An unknown segment
    // gives an empty list.
    std::vector<QRectF> segmentRangeRects(const std::string &segment, ProseRange range) const
    {
        std::vector<QRectF> out;
        for (const Group &group : m_groups) {
            if (segmentID(group) != segment) continue;
            const SelectableText &shown = group.selectable();
            // A range may have been found in a longer text than the one now laid out; it then gets
            // no rectangles rather than reaching past the end.
            if (!shown.layout || qsizetype(range.location + range.length) > shown.layout->text().text().size()) return out;
            const QPointF shift = QPointF(group.left, group.top) + textOrigin(group);
            for (const QRectF &rect : shown.layout->rangeRects({qsizetype(range.location), qsizetype(range.length)})) out.push_back(rect.translated(shift));
            return out;
        }
        return out;
    }
    // Looks in prose only; a point over a fence or in a gap is no hit. The returned index counts
    // within the group's own text, which is handed back with it, not within the joined text.
    std::optional<MarkdownProse::CharacterHit> characterAt(QPointF point) const
    {
        for (const Group &group : m_groups) {
            if (group.fence || !QRectF(group.left, group.top, group.width, group.height).contains(point)) continue;
            const SelectableText &shown = group.selectable();
            if (!shown.layout) return std::nullopt;
            const QPointF local = point - QPointF(group.left, group.top) - textOrigin(group);
            const std::optional<RichTextLayout::GlyphHit> hit = shown.layout->glyphHitAtPoint(local);
            // An index at the text's length stands after the last character, so there is no
            // character to report.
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
            // `attributesAt` fills this with the stretch that shares the hit character's
            // attributes, which is the whole reference and not just one letter.
            AttrString::Range run;
            const std::optional<std::string> &sha = group.text->attributesAt(hit->index, &run).commitCandidate;
            if (!sha) return std::nullopt;
            // A reference broken over two lines has a rectangle on each. The one under the point
            // is returned, moved from the run's coordinates to the whole text's.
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
            // The walk over a run's attributes goes to its end, so the flag is only ever raised;
            // later groups are skipped once one has a candidate.
            group.text->forEachRun([&](AttrString::Range, const TextAttributes &attributes) { found = found || attributes.commitCandidate; });
            if (found) return true;
        }
        return false;
    }

    // The fence a secondary click came at, whose menu the row shows.
    void aim(QPointF point) { m_aimed = fenceAt(point) ? fenceAt(point)->index : -1; }
    bool aimed() const { return m_aimed >= 0; }
    // Builds the menu for the fence chosen by `aim`; with none chosen the list is empty. The
    // actions capture copies of what they need and not `this`, because a menu may still be open
    // when the view it came from has been replaced.
    std::vector<BlockMenuItem> aimedMenuItems()
    {
        std::vector<BlockMenuItem> items;
        Group *group = groupAt(m_aimed);
        if (!group || !group->fence) return items;
        const Fence &fence = *group->fence;
        const QString code = fence.code;
        items.push_back(copyItem(code));
        auto open = m_open;
        const std::string text = code.toStdString(), extension = fenceLanguageExtension(fence.language).value_or("txt");
        items.push_back(BlockMenuItem::plain(QStringLiteral("Open in Editor"), "arrow.up.forward.square", [open, text, extension] {
            if (open->openInEditor) open->openInEditor(text, extension);
        }));
        // Read once, when the menu is built: the toggle sets the opposite of the state its item
        // showed.
        const bool on = wrapped(fence);
        auto setWrapped = m_setWrapped;
        const std::string key = fence.wrapKey;
        // Held weakly, so an open menu doesn't keep the flag of a fence that is gone; the action
        // then leaves it alone.
        std::weak_ptr<bool> local = fence.localWrapped;
        auto relayout = m_relayout;
        items.push_back(BlockMenuItem::toggle(QStringLiteral("Wrap Lines"), "arrow.turn.down.left", on, [setWrapped, key, local, relayout, on] {
            // A keyed fence leaves the change to `setWrapped`. Without a key the fence's own flag
            // is flipped and a new layout is asked for, since wrapping changes the fence's height.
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
    // Returns whether the offset changed, so a scroll against either end reports false. With a
    // room of 220 and an offset of 200, a delta of 50 stops at 220, and the next one returns
    // false.
    bool scrollSideways(double delta)
    {
        Group *group = groupAt(m_scrolled);
        if (!group) return false;
        // Also brings back an offset left too large by a wider view. `room` is never below 0,
        // which keeps the clamp's bounds in order.
        const double offset = std::clamp(*group->fence->offset + delta, 0.0, room(*group));
        if (offset == *group->fence->offset) return false;
        *group->fence->offset = offset;
        return true;
    }

private:
    // What a code fence needs to be laid out, scrolled and wrapped. An empty `wrapKey` means the
    // wrap state is the local flag, which starts out unwrapped with each new fence; otherwise the
    // state is looked up by key.
    struct Fence {
        QString code;
        std::optional<std::string> language;
        double indent = 0;
        std::string wrapKey;
        std::shared_ptr<bool> localWrapped = std::make_shared<bool>(false);
        std::shared_ptr<const AttrString> plain;
        // `shown` is what gets laid out: `plain` at first, later the coloured copy made from it.
        // `applied` remembers which colours that copy was made from.
        std::shared_ptr<const AttrString> shown;
        std::shared_ptr<const CodeColours> colours;
        std::shared_ptr<const AttrString> applied;
        std::shared_ptr<double> offset;
        // The right edge of the longest line, measured by `layOut` and read by `room`.
        double widest = 0;
    };
    // Either `run` or `fence` is set, never both, and the code takes the missing one as proof of
    // the other. `start` is the group's offset in the joined text; the four numbers at the end are
    // its place from the last layout.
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
    // Finds fences only: the index of a prose run gives null, and so does -1, the mark for no
    // fence. Callers may therefore read `fence` once they have a group.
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
        // The stored offset is capped for show but not changed. A fence scrolled to 220 in a
        // narrow view shows at 100 when widening leaves that much room, and at 220 again when the
        // view narrows.
        const double offset = wrapped(*group.fence) ? 0 : std::min(*group.fence->offset, room(group));
        return QPointF(AssistantCodeBox::hPadding - offset, AssistantCodeBox::vPadding);
    }
    // The fence's text: the coloured copy once its colours landed.
    const std::shared_ptr<const AttrString> &fenceText(Fence &fence)
    {
        auto coloured = fence.colours ? fence.colours->current() : nullptr;
        // Keeps the present text while no colours have come, when these colours are already on it,
        // or when the coloured text is shorter than the code and couldn't cover it.
        if (!coloured || coloured == fence.applied || coloured->length() < fence.plain->length()) return fence.shown;
        fence.applied = coloured;
        // Starts from the plain text each time, so new colours don't mix with those applied
        // before.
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
    // Stacks the groups from the top down and records their places. Heights 40 and 30 with a
    // spacing of 13 give tops of 0 and 53 and a total of 83, with no gap after the last group.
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
                // Never below 1, even where the indent of a nested list is wider than the view.
                group.width = std::max(1.0, width - fence.indent);
                const bool wraps = wrapped(fence);
                const double textWidth = wraps ? std::max(1.0, group.width - 2 * AssistantCodeBox::hPadding) : unwrappedWidth;
                RichTextLayout &layout = group.box.at(fenceText(fence), textWidth, m_dark);
                // Measured afresh each time, since wrapping or new colours may have changed the
                // lines.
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
        // `sidewaysRoom` compares points with this height, so it is 0 until the first layout.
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
    // Both marks are group indexes, with -1 for none: the fence whose menu is shown and the fence
    // that scrolls sideways. They are kept apart, so moving the pointer doesn't change the menu's
    // fence.
    int m_aimed = -1;
    int m_scrolled = -1;
    std::string m_findPrefix;
    // May be null, in which case the reporter does nothing.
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
    // An unchanged place isn't written again, so repeated paints at one width leave the map alone.
    if (found != sink->frames.end() && found->second == frame) return;
    sink->frames[index] = frame;
}

// `Groups` is built from `m_fields`, as the parameter has been moved from by then. Members are
// initialised in the order the class declares them, so `m_fields` must be declared before
// `m_groups`.
MarkdownProse::MarkdownProse(Fields fields, const BlockViewContext &context, BlockMotionStore *motion)
    : m_fields(std::move(fields))
    , m_groups(std::make_unique<Groups>(m_fields, context, motion))
{
}
// Defined here, after `Groups` is complete, because the unique pointer needs the full type to
// delete it.
MarkdownProse::~MarkdownProse() = default;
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

} // namespace tamb
