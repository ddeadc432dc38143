// The transcript view as the chat's find target: its rows' segments,
// searched off the main thread, the highlights and revealing a match.

#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/transcript/view/TranscriptViewPrivate.h"

#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/ui/background/BackgroundWork.h"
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
#include "editor/find/ProseMatching.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"

#include <QThreadPool>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <limits>
#include <utility>

namespace tamb {

std::vector<std::pair<std::string, std::vector<ProseSegment>>> TranscriptView::findSnapshot()
{
    std::vector<std::pair<std::string, std::vector<ProseSegment>>> rows;
    rows.reserve(m_rows.size());
    m_find.clearStarts();
    const auto &feed = m_canvas->feed();
    const auto units = [](const QString &text) { return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())); };
    for (size_t index = 0; index < m_rows.size(); ++index) {
        const bool pending = index < feed.size() && std::holds_alternative<CanvasRow::Pending>(feed[index].kind);
        std::optional<CanvasRow::Kind> built;
        if (pending)
            if (const auto context = rowContext(index)) built = canvasKind(*context);
        const CanvasRow::Kind *kind = built ? &*built : index < feed.size() ? &feed[index].kind : nullptr;
        // A block view offers its own pieces, which it draws its matches in.
        if (const auto *block = kind ? std::get_if<CanvasRow::Block>(kind) : nullptr; block && block->view) {
            rows.emplace_back(m_rowKeys[index], block->view->findSegments());
            continue;
        }
        // Drawn rows offer the text they draw; the others what they copy.
        std::optional<QString> text = index < feed.size() && !pending ? m_canvas->rowText(index) : std::nullopt;
        if (const QString *rendered = m_reveal.renderedText(m_rowKeys[index])) text = *rendered;
        if (!text && index < feed.size() && !pending) text = rowCopyText(m_rowKeys[index]);
        if (!text && built) {
            if (const auto *prose = std::get_if<CanvasRow::Prose>(kind)) text = prose->text;
            else if (const auto *code = std::get_if<CanvasRow::Code>(kind)) text = code->text;
            else if (const auto *bubble = std::get_if<CanvasRow::Bubble>(kind)) text = bubble->text;
            else if (const auto *hosted = std::get_if<CanvasRow::Hosted>(kind)) text = hosted->text;
            else if (const auto *header = std::get_if<CanvasRow::Header>(kind)) text = header->text;
        }
        std::vector<ProseSegment> segments;
        if (text && !text->isEmpty()) {
            const auto context = m_rows[index].member ? rowContext(index) : std::nullopt;
            const MessageBlock *body = context ? &context->block : nullptr;
            if (body && (body->as<MessageBlock::DiffBody>() || body->as<MessageBlock::ReadBody>())) {
                // A line each: an edit's diff in its first 400 lines only
                // (its note of the rest is not searched), a read in all.
                const bool diff = body->as<MessageBlock::DiffBody>();
                const size_t limit = diff ? std::min<size_t>(body->as<MessageBlock::DiffBody>()->diff->lines.size(), findDiffLineLimit)
                                          : std::numeric_limits<size_t>::max();
                qsizetype at = 0;
                for (size_t line = 0; line < limit && at <= text->size(); ++line) {
                    qsizetype end = text->indexOf(QLatin1Char('\n'), at);
                    if (end < 0) end = text->size();
                    const std::string id = (diff ? "diff" : "read") + std::to_string(line);
                    m_find.place(m_rowKeys[index], id, int(at));
                    segments.push_back({id, units(text->mid(at, end - at))});
                    at = end + 1;
                }
            } else if (body && (body->as<MessageBlock::Code>() || body->as<MessageBlock::ReasoningBody>())) {
                // A tool's output, or thinking opened under its heading.
                m_find.place(m_rowKeys[index], "body", 0);
                segments.push_back({"body", units(*text)});
            } else {
                segments.push_back({std::string(), units(*text)});
            }
        }
        rows.emplace_back(m_rowKeys[index], std::move(segments));
    }
    m_messages.endPass();
    return rows;
}

void TranscriptView::searchRows(const ProseQuery &query, std::function<void(ProseFindAnswer)> done)
{
    // A new search cancels the one before it.
    const FindSegments::Ticket ticket = m_find.startSearch();
    if (query.text.empty() || m_rows.empty()) {
        done({});
        return;
    }
    auto rows = std::make_shared<std::vector<std::pair<std::string, std::vector<ProseSegment>>>>(findSnapshot());
    // A row that goes on with the line the row above ends in is searched
    // with it as one text, so a match may run across the cut.
    // What joins a row to the row above when it goes on with its line (nothing) or its paragraph (a line feed); none: it stands alone.
    auto joinsAbove = std::make_shared<std::vector<std::optional<char16_t>>>(rows->size());
    for (size_t index = 1; index < rows->size() && index < m_rows.size(); ++index) {
        if (!m_rows[index].isBlock() || m_rows[index].member || m_rows[index].messageID != m_rows[index - 1].messageID) continue;
        const auto found = m_messages.find(m_rows[index].messageID);
        if (!found) continue;
        const std::vector<MessageBlockItem> &items = blockItems(*found);
        if (m_rows[index].index < 0 || size_t(m_rows[index].index) >= items.size()) continue;
        const auto *run = items[size_t(m_rows[index].index)].block.as<MessageBlock::ProseRun>();
        const auto plain = [&](size_t at) { return (*rows)[at].second.size() == 1 && (*rows)[at].second.front().id.empty(); };
        if (run && run->continuesAbove() && plain(index) && plain(index - 1)) (*joinsAbove)[index] = run->continuesParagraph ? u'\n' : u'\0';
    }
    m_messages.endPass();
    QThreadPool::globalInstance()->start([rows, joinsAbove, query, ticket, done = std::move(done)] {
        const auto cancelled = [&] { return !ticket.live(); };
        ProseFindAnswer answer;
        // One matcher for every row: a pattern compiles once; composed and
        // decomposed letters match alike; empty pattern matches are skipped.
        const ProseMatcher matcher(query);
        if (!matcher.isValid()) rows->clear();
        for (size_t index = 0; index < rows->size() && !answer.capped; ++index) {
            if (index % 64 == 0 && cancelled()) return;
            if (index + 1 < rows->size() && (*joinsAbove)[index + 1] && (*rows)[index].second.size() == 1) {
                // The rows of one cut line: their text as one, each match
                // given to the row it starts in (its part there marked).
                std::u16string joined;
                std::vector<size_t> starts;
                size_t last = index;
                for (;; ++last) {
                    if (last > index && *(*joinsAbove)[last] != u'\0') joined += *(*joinsAbove)[last];
                    starts.push_back(joined.size());
                    joined += (*rows)[last].second.front().text;
                    if (last + 1 >= rows->size() || !(*joinsAbove)[last + 1]) break;
                }
                for (const ProseRange &range : matcher.ranges(joined, findMatchCap - answer.matches.size(), false)) {
                    size_t row = index + size_t(std::upper_bound(starts.begin(), starts.end(), size_t(range.location)) - starts.begin()) - 1;
                    size_t from = range.location - starts[row - index], length = range.length;
                    // A match from the line feed between two rows starts in the lower one.
                    if (from >= (*rows)[row].second.front().text.size() && row < last) {
                        length -= std::min(length, starts[row + 1 - index] - range.location);
                        ++row;
                        from = 0;
                    }
                    length = std::min(length, (*rows)[row].second.front().text.size() - std::min(from, (*rows)[row].second.front().text.size()));
                    answer.matches.push_back({(*rows)[row].first, row, std::string(), {from, length}});
                }
                if (answer.matches.size() >= findMatchCap) answer.capped = true;
                index = last;
                continue;
            }
            const auto &[key, segments] = (*rows)[index];
            for (const ProseSegment &segment : segments) {
                const size_t room = findMatchCap - answer.matches.size();
                for (const ProseRange &range : matcher.ranges(segment.text, room, false)) answer.matches.push_back({key, index, segment.id, range});
                if (answer.matches.size() >= findMatchCap) {
                    answer.capped = true;
                    break;
                }
            }
        }
        QMetaObject::invokeMethod(qApp, [answer = std::move(answer), ticket, done] {
            if (!ticket.live()) return;
            done(answer);
        }, Qt::QueuedConnection);
    });
}

void TranscriptView::applyFindHighlights()
{
    // The canvas marks its own rows' matches; block views find theirs again
    // as they draw, so they are drawn again as well.
    std::unordered_map<std::string, std::vector<TranscriptCanvasView::Highlight>> highlights;
    if (m_state && m_state->proseFindEngine->highlightsShown()) {
        const ProseFindEngine &engine = *m_state->proseFindEngine;
        const auto &matches = engine.matches();
        for (size_t index = 0; index < matches.size(); ++index) {
            const ProseMatch &match = matches[index];
            const auto start = m_find.start(match.rowKey, match.segment);
            if (!start) continue;
            highlights[match.rowKey].push_back({*start + int(match.range.location), int(match.range.length), engine.currentIndex() == int(index)});
        }
    }
    m_canvas->setFindHighlights(std::move(highlights));
    m_canvas->update();
}

void TranscriptView::revealMatch(const ProseMatch &match)
{
    // Rows still waiting for their measurement around the match are
    // measured first, a screen's height each way, so the match and what
    // the reader sees around it land at their real places.
    if (m_lazy.anyWaiting())
        if (const auto found = m_rowIndexByKey.find(match.rowKey); found != m_rowIndexByKey.end())
            if (measurePlaceholders(found->second, double(viewport()->height()))) reloadCanvas(false, std::nullopt);
    // A row far from where the reader was is built before its text is asked
    // where the match lies: the reveal lands on the match, not the row's top.
    if (const auto found = m_rowIndexByKey.find(match.rowKey); found != m_rowIndexByKey.end()) {
        const size_t index = found->second;
        const auto &feed = m_canvas->feed();
        if (index < feed.size() && index < m_rows.size() && feed[index].key == m_rowKeys[index] && !m_lazy.waits(match.rowKey)
            && std::holds_alternative<CanvasRow::Pending>(feed[index].kind)) {
            m_canvas->replaceRowKinds({{index, m_rowKeys[index], feedRow(index, textWidth(), rowRealised(index)).kind}}, false);
            m_messages.endPass();
            syncIslandCells();
        }
    }
    const auto position = m_canvas->rowPosition(match.rowKey);
    if (!position) return;
    QRectF target(0, position->first, 0, std::min(position->second, 60.0));
    if (const auto start = m_find.start(match.rowKey, match.segment)) {
        if (const auto rect = m_canvas->rangeRect(match.rowKey, *start + int(match.range.location), int(match.range.length))) target = *rect;
    } else if (const auto found = m_rowIndexByKey.find(match.rowKey); found != m_rowIndexByKey.end() && found->second < m_canvas->feed().size()) {
        // A block view's piece, where the view placed it.
        if (const auto *block = std::get_if<CanvasRow::Block>(&m_canvas->feed()[found->second].kind); block && block->view)
            if (const auto rect = block->view->segmentRect(match.segment, m_canvas->measure() - block->indent))
                target = rect->translated(0, position->first + block->gap);
    }
    // Already in view with 8 points to spare: no scroll. Otherwise the match
    // goes 30 % of the way down, at most 140 points below the top. The
    // window's chrome over the view's top and the composer's band over its
    // foot hide what lies under them, so only the height between counts.
    const double top = verticalScrollBar()->value();
    const auto y = revealScrollY(target.top(), target.bottom(), top, top + viewport()->height(), m_inputs.topInset(), m_inputs.bottomInset());
    if (!y) return;
    m_follow.setFollowing(false);
    scrollToY(std::max(0.0, std::min(bottomScrollY(), *y)));
}

} // namespace tamb
