// The transcript view's diagnostics report: geometry, stored and fresh
// heights, and the rows in view.

#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/transcript/view/TranscriptViewPrivate.h"

#include "look/scroll/ChromeInsetScrollView.h"
#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/TranscriptRowLog.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "foundation/find/FindEngine.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Dispatch.h"
#include "foundation/PerfLog.h"

#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <cmath>

namespace tamb {

namespace {

// Builds one JSON object that sets what the view has stored or drawn against what the same rows
// would give if worked out now. diagnostics reads the scroll position, m_rows with the parallel
// m_rowKeys and m_heights, and the canvas's feed, then measures rows again, has the canvas audit
// its layout and walks the rows in view. Stretches that measure rows or ask for their contexts
// close with m_messages.endPass(). Rounded numbers go through whole, which turns NaN and infinity
// into 0, so a 0 in the report may also stand for a value that was not finite.
int64_t whole(double value) { return std::isfinite(value) ? int64_t(std::llround(value)) : 0; }

// The length of the text a canvas row of this kind draws, when it draws one.
std::optional<qsizetype> kindTextLength(const CanvasRow::Kind &kind)
{
    // Lengths are QString sizes, so they count UTF-16 units: an emoji outside the basic plane
    // counts as 2. The kinds not asked for here give nullopt, and the caller then leaves the
    // length out of the report instead of writing 0, which would read as empty text.
    if (const auto *prose = std::get_if<CanvasRow::Prose>(&kind)) return prose->text.size();
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&kind)) return bubble->text.size();
    if (const auto *code = std::get_if<CanvasRow::Code>(&kind)) return code->text.size();
    return std::nullopt;
}

// Where a row's stored height comes from when nothing can be measured.

} // namespace

// Reads widgets and runs measureRow over the stored rows, so it belongs on the GUI thread and its
// cost grows with the chat. Sections that list samples cap the lists, while their counters go on
// to the end.
JSONValue TranscriptView::diagnostics()
{
    JSONValue::Object report;
    // Where the reader is and where the content ends.
    const QScrollBar *bar = verticalScrollBar();
    const double clipY = bar->value();
    const double clipHeight = viewport()->height();
    const double bottomOrigin = bottomScrollY();
    const std::vector<CanvasRow> &feed = m_canvas->feed();
    // Feed rows are placed from the top of the rows themselves; bottomOffset moves them to canvas
    // coordinates, the ones clipY is in. A last row at 100 with height 50 and an offset of 400
    // ends at 550.
    const double contentBottom = feed.empty() ? 0 : feed.back().y + feed.back().height + m_canvas->bottomOffset();
    report["mount"] = JSONValue("canvas");
    report["rows"] = JSONValue(int64_t(m_rows.size()));
    report["clipY"] = JSONValue(whole(clipY));
    report["bottomOrigin"] = JSONValue(whole(bottomOrigin));
    report["insetTop"] = JSONValue(whole(m_inputs.topInset()));
    report["insetBottom"] = JSONValue(whole(m_inputs.bottomInset()));
    // Four points of tolerance: with bottomOrigin at 1000, a clipY of 996 counts as the bottom and
    // 995 does not. The scroll bar holds whole numbers while bottomOrigin is a double, so an exact
    // comparison could fail at the very end.
    report["atBottom"] = JSONValue(clipY >= bottomOrigin - 4);
    // The same four positions without rounding, since a difference such as 1000.4 against 1000
    // vanishes in the fields above.
    JSONValue::Object exact;
    exact["clipY"] = JSONValue(clipY);
    exact["bottomOrigin"] = JSONValue(bottomOrigin);
    exact["insetTop"] = JSONValue(m_inputs.topInset());
    exact["insetBottom"] = JSONValue(m_inputs.bottomInset());
    report["exact"] = JSONValue(std::move(exact));
    report["extent"] = JSONValue(int64_t(m_canvas->height()));
    report["contentBottom"] = JSONValue(whole(contentBottom));
    // Worked out for the view scrolled to its end, not for where it stands now. With bottomOrigin
    // 1000, a clip of 600 and a bottom inset of 80, the last visible point is 1520; content ending
    // at 1540 gives 20 that cannot be scrolled clear, and a negative result is room to spare.
    report["hiddenBelow"] = JSONValue(whole(contentBottom - (bottomOrigin + clipHeight - m_inputs.bottomInset())));

    // Every stored height against a fresh measurement of its row.
    JSONValue::Object heights;
    // With no rows, heights stays an empty object: its counters are absent, not 0.
    if (!m_rows.empty()) {
        JSONValue::Array fractional;
        JSONValue::Array mismatches;
        int64_t fractionalCount = 0;
        int64_t mismatchCount = 0;
        int64_t shortBy = 0;
        int64_t measured = 0;
        double freshTotal = 0;
        for (size_t index = 0; index < m_rows.size() && index < m_heights.size(); ++index) {
            const std::string &key = m_rowKeys[index];
            const double stored = m_heights[index];
            // NaN marks a height not yet stored. It must be skipped before the tests below,
            // because NaN differs from its own floor and would be counted as fractional. Rows
            // still waiting for their measurement are left out as well, so measured can be smaller
            // than the row count.
            if (std::isnan(stored) || m_lazy.waits(key)) continue;
            ++measured;
            if (stored != std::floor(stored)) {
                ++fractionalCount;
                if (fractional.size() < 8)
                    fractional.push_back(JSONValue::object({{"row", JSONValue(int64_t(index))}, {"key", JSONValue(key)}, {"height", JSONValue(stored)}}));
            }
            // Rounded up before comparing: a fresh 40.2 becomes 41, which agrees with a stored 41
            // and misses a stored 40 by 1. A stored 40.5 is exactly 0.5 away, so it counts as
            // fractional but not as a mismatch.
            const double fresh = std::ceil(measureRow(index, key));
            freshTotal += fresh;
            if (std::abs(fresh - stored) > 0.5) {
                ++mismatchCount;
                // Signed, positive when the row reserved too little. One row 3 short and another 3
                // too tall sum to 0, so shortBy means little without the mismatch count beside it.
                shortBy += whole(fresh) - whole(stored);
                if (mismatches.size() < 12)
                    mismatches.push_back(JSONValue::object({{"row", JSONValue(int64_t(index))},
                                                            {"key", JSONValue(key)},
                                                            {"stored", JSONValue(whole(stored))},
                                                            {"fresh", JSONValue(whole(fresh))},
                                                            {"short", JSONValue(whole(fresh) - whole(stored))}}));
            }
        }
        m_messages.endPass();
        heights["mismatch"] = JSONValue(mismatchCount);
        // The name the window's diagnostics text reads the count under.
        heights["mismatched"] = JSONValue(mismatchCount);
        heights["shortBy"] = JSONValue(shortBy);
        heights["measured"] = JSONValue(measured);
        heights["fractional"] = JSONValue(fractionalCount);
        heights["fractionalRows"] = JSONValue(std::move(fractional));
        // Sums only the rows that were measured, so it equals the full content height only if no
        // row was skipped.
        heights["freshTotal"] = JSONValue(whole(freshTotal));
        heights["rows"] = JSONValue(std::move(mismatches));
    }
    report["heights"] = JSONValue(std::move(heights));

    // The visible rows' ink against the height they reserved; live cells
    // that cannot be seen, stand off their rows or want another height;
    // and the block views drawn without a cell that want another height.
    const TranscriptCanvasView::LayoutAudit audit = m_canvas->auditLayout(clipY, clipY + clipHeight, inkTolerance);
    JSONValue::Array cards;
    // Keys already listed from the canvas's islands. They go first and take precedence, so an
    // audit finding for the same key does not add a second card.
    std::set<std::string> reported;
    for (const auto &island : m_canvas->islandDiagnostics()) {
        JSONValue::Object entry;
        // An island without a row has no height to be held against, so both fields are left out
        // together.
        if (island.row) {
            entry["row"] = JSONValue(int64_t(*island.row));
            entry["rowHeight"] = JSONValue(int64_t(island.rowHeight));
        }
        entry["key"] = JSONValue(island.key);
        if (island.viewWants) entry["viewWants"] = JSONValue(int64_t(*island.viewWants));
        if (island.slack) entry["slack"] = JSONValue(int64_t(*island.slack));
        if (!island.why.empty()) entry["why"] = JSONValue(island.why);
        cards.push_back(JSONValue(std::move(entry)));
        reported.insert(island.key);
    }
    for (const auto &misfit : audit.cards)
        if (!reported.count(misfit.key))
            cards.push_back(JSONValue::object({{"row", JSONValue(int64_t(misfit.row))},
                                               {"key", JSONValue(misfit.key)},
                                               {"rowHeight", JSONValue(int64_t(misfit.rowHeight))},
                                               {"viewWants", JSONValue(int64_t(misfit.viewWants))},
                                               {"slack", JSONValue(int64_t(misfit.rowHeight - misfit.viewWants))}}));
    report["cards"] = JSONValue(std::move(cards));

    // Header rows drawn with another group box than their row's place in its group.
    JSONValue::Array boxes;
    // A missing box becomes the word "none", so that two missing boxes compare equal and a missing
    // one differs from any named position.
    const auto boxName = [](const std::optional<GroupBoxPosition> &box) { return box ? std::string(rawValue(*box)) : std::string("none"); };
    // And live cells showing another box than their row's.
    for (size_t index = 0; index < feed.size() && index < m_rows.size(); ++index) {
        const auto *header = std::get_if<CanvasRow::Header>(&feed[index].kind);
        // Null when the row has no live cell or its cell is of another type; such a row is looked
        // at further only if the canvas draws it as a header.
        const auto *hosted = dynamic_cast<TranscriptCell *>(m_islands.find(feed[index].key));
        if (!header && !hosted) continue;
        const auto context = rowContext(index);
        if (!context) continue;
        const std::string expected = boxName(context->box);
        // A row may be both a drawn header and a live cell, and each is checked by itself. One row
        // can therefore give two entries, told apart by half.
        const auto check = [&](const char *half, const std::string &draws) {
            if (draws != expected)
                boxes.push_back(JSONValue::object({{"row", JSONValue(int64_t(index))},
                                                   {"key", JSONValue(feed[index].key)},
                                                   {"half", JSONValue(half)},
                                                   {"draws", JSONValue(draws)},
                                                   {"expected", JSONValue(expected)}}));
        };
        if (header) check("drawn", boxName(header->box));
        if (hosted) check("island", boxName(hosted->groupBox()));
    }
    m_messages.endPass();
    report["boxes"] = JSONValue(std::move(boxes));

    report["islandCount"] = JSONValue(int64_t(m_islands.cells().size()));

    // The last few rows whose ink misses their room, each with what it is
    // drawn from now and how the reply's blocks stand.
    JSONValue::Object tail;
    if (m_state && !m_state->messages().empty()) {
        const std::vector<MessageBlockItem> &items = blockItems(*m_state->messages().back());
        JSONValue::Array shapes;
        // Stays -1 when the last message has no streaming tail; if there were several, the last
        // one's index would win.
        int64_t tailIndex = -1;
        for (size_t index = 0; index < items.size(); ++index) {
            shapes.push_back(JSONValue(blockShape(items[index].block)));
            if (items[index].block.kind() == MessageBlock::Kind::StreamingTail) tailIndex = int64_t(index);
        }
        tail["tailItems"] = JSONValue(std::move(shapes));
        // tailSig is hashed from the blocks as they are now, lastTailSig is the shape kept in
        // m_memos; setting them side by side shows whether the blocks have changed shape since it
        // was kept.
        tail["tailSig"] = JSONValue(blockShapeHash(items));
        tail["lastTailSig"] = JSONValue(m_memos.laidTailShape());
        tail["tailIndex"] = JSONValue(tailIndex);
    }
    JSONValue::Array ink;
    // The smaller of the two keeps the iterator below from starting before the first finding: with
    // fewer findings than the cap, all are taken, otherwise the last ones in their order.
    const size_t recent = std::min<size_t>(audit.ink.size(), recentInkFindings);
    for (auto finding = audit.ink.end() - std::ptrdiff_t(recent); finding != audit.ink.end(); ++finding) {
        JSONValue::Object entry;
        entry["row"] = JSONValue(int64_t(finding->row));
        entry["key"] = JSONValue(finding->key);
        entry["reserved"] = JSONValue(whole(finding->reserved));
        entry["ink"] = JSONValue(whole(finding->ink));
        entry["slack"] = JSONValue(whole(finding->slack));
        if (finding->drawnLength >= 0) entry["drawnLen"] = JSONValue(int64_t(finding->drawnLength));
        if (finding->fallback) entry["fallback"] = JSONValue(true);
        if (!finding->why.empty()) entry["why"] = JSONValue(finding->why);
        // The audit's row number comes from the canvas, so it is checked against m_rows before a
        // context is asked for.
        if (finding->row < m_rows.size()) {
            // What the row is drawn from now.
            const auto context = rowContext(finding->row);
            entry["block"] = JSONValue(context ? blockDiagnosticLabel(context->block, *context->message) : std::string("none"));
            if (context) {
                // The content is built anew, not read from the feed, so freshLen can differ from
                // drawnLen when the row was drawn from earlier text.
                const CanvasRow::Kind kind = canvasKind(*context);
                if (const auto length = kindTextLength(kind)) entry["freshLen"] = JSONValue(int64_t(*length));
            }
            entry["revealed"] = JSONValue(int64_t(m_reveal.revealedEntry(finding->key).value_or(-1)));
            const QString *arrived = m_reveal.renderedText(finding->key);
            // -1 says there is no such text, which 0 could not, since that is the size of text
            // that is there but empty.
            entry["arrived"] = JSONValue(int64_t(arrived ? arrived->size() : -1));
            // The state of the last message is copied into each of these entries, whichever
            // message the row belongs to. Without messages, tail is empty and adds nothing.
            for (const auto &[key, value] : tail) entry[key] = value;
        }
        ink.push_back(JSONValue(std::move(entry)));
    }
    m_messages.endPass();
    report["ink"] = JSONValue(std::move(ink));
    report["inkSkipped"] = JSONValue(int64_t(audit.skipped));
    // The measure rows are set in, and the one the canvas draws them in.
    report["measureWidth"] = JSONValue(whole(TranscriptCanvasView::measureOf(textWidth())));
    report["drawWidth"] = JSONValue(whole(m_canvas->measure()));

    // The view's own counters.
    report["feedRows"] = JSONValue(int64_t(feed.size()));
    report["placeholders"] = JSONValue(int64_t(m_lazy.placeholders().size()));
    report["following"] = JSONValue(m_follow.following());
    report["followHeld"] = JSONValue(m_follow.held());
    report["liveScrolling"] = JSONValue(m_follow.liveScrolling());
    report["columnWidth"] = JSONValue(textWidth());
    report["contentHeight"] = JSONValue(m_canvas->contentHeight());
    m_counters.report(report);
    report["revealRunning"] = JSONValue(m_reveal.running());
    report["findMatches"] = JSONValue(int64_t(m_state ? m_state->proseFindEngine->matches().size() : 0));

    // Where the viewport and the rows in it are, in the window's own
    // coordinates: what a pointer on the screen meets.
    const auto inWindow = [&](const QRectF &rect) {
        // Takes viewport coordinates, so callers must subtract the scroll position first. The
        // corner is rounded to a point and the size separately.
        const QPoint topLeft = viewport()->mapTo(window(), rect.topLeft().toPoint());
        return JSONValue::object({{"x", JSONValue(int64_t(topLeft.x()))},
                                  {"y", JSONValue(int64_t(topLeft.y()))},
                                  {"width", JSONValue(whole(rect.width()))},
                                  {"height", JSONValue(whole(rect.height()))}});
    };
    report["viewportInWindow"] = inWindow(QRectF(0, 0, viewport()->width(), viewport()->height()));
    JSONValue::Array inView;
    // The column's left edge in the viewport, as inWindow expects; it is the same for all rows, so
    // it is worked out once.
    const double left = m_canvas->mapTo(viewport(), QPoint(0, 0)).x() + m_canvas->columnLeft();
    // From the first row that reaches below the clip's top: in a chat
    // shorter than its view the top lies in the margin above every row.
    const double clipTop = clipY - m_canvas->bottomOffset();
    // A binary search, which needs the feed in order from top to bottom. A row ending exactly at
    // clipTop is passed over: with row bottoms at 100, 250 and 400 and clipTop at 100, the walk
    // starts at the second row. With an offset of 400 and clipY at 0, clipTop is -400 and it
    // starts at the first.
    const auto first = std::partition_point(feed.begin(), feed.end(), [&](const CanvasRow &row) { return row.y + row.height <= clipTop; });
    for (size_t index = size_t(first - feed.begin()); index < feed.size(); ++index) {
        // Back from feed to viewport coordinates. The first row's top may be negative, as the
        // rectangle is reported whole and not cut to the view.
        const double top = feed[index].y + m_canvas->bottomOffset() - clipY;
        if (top >= clipHeight) break;
        // Indexed by the variant's position, so the names must keep the order of the alternatives
        // in CanvasRow::Kind. An alternative added there needs its name at the same place here, or
        // rows are mislabelled or the index runs past the array.
        static const char *const kinds[] = {"prose", "bubble", "code", "header", "divider", "images", "status", "hosted", "pending", "block"};
        JSONValue entry = inWindow(QRectF(left, top, m_canvas->columnWidth(), feed[index].height));
        entry["key"] = JSONValue(feed[index].key);
        entry["kind"] = JSONValue(kinds[feed[index].kind.index()]);
        // What the row shows: its block, and for a row a block view
        // draws, that view's own account of itself.
        if (index < m_rows.size()) entry["block"] = JSONValue(rowLogDescription(index));
        // A block row may have no view yet, and then gets no view field.
        if (const auto *block = std::get_if<CanvasRow::Block>(&feed[index].kind); block && block->view)
            entry["view"] = JSONValue(block->view->describe());
        // And the words a prose row, a bubble or a divider reads.
        if (const auto *prose = std::get_if<CanvasRow::Prose>(&feed[index].kind)) entry["text"] = JSONValue(prose->text.toStdString());
        else if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&feed[index].kind)) entry["text"] = JSONValue(bubble->text.toStdString());
        else if (const auto *divider = std::get_if<CanvasRow::Divider>(&feed[index].kind)) entry["text"] = JSONValue(divider->text.toStdString());
        inView.push_back(std::move(entry));
    }
    m_messages.endPass();
    report["rowsInView"] = JSONValue(std::move(inView));
    return JSONValue(std::move(report));
}

} // namespace tamb
