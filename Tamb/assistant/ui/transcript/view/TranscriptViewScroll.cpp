// The transcript view: scrolling, following the bottom, the glide to it,
// reveal requests and the unread anchor.

#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/transcript/view/TranscriptViewPrivate.h"

#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/ChatRecords.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/TranscriptRowLog.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "editor/find/ProseMatching.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "foundation/DefaultsStore.h"
#include "foundation/PerfLog.h"

#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <utility>
#include <cmath>

namespace tamb {

std::optional<SavedScroll> TranscriptView::currentPlace() const
{
    const double clipHeight = viewport()->height();
    // A place passed through by a glide or the view's own scroll is not the reader's.
    if (!m_anchor.placed() || clipHeight <= 1 || m_follow.gliding() || m_follow.ownScroll()) return std::nullopt;
    const QScrollBar *bar = verticalScrollBar();
    const double clipY = bar->value();
    SavedScroll place;
    if (clipY >= bar->maximum() - 4) return place;
    const auto row = m_canvas->rowAt(clipY);
    if (!row) return place;
    place.atBottom = false;
    place.rowKey = row->first;
    place.rowOffset = clipY - row->second;
    place.mode = m_mode;
    return place;
}

void TranscriptView::scrollToY(double y)
{
    if (viewport()->height() <= 1) return;
    // The view's own scrolls are not the reader's: they never stop following.
    const bool was = m_follow.markOwnScroll(true);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(int(std::round(y)));
    m_follow.markOwnScroll(was);
}

double TranscriptView::bottomScrollY() const { return std::max(0, verticalScrollBar()->maximum()); }

bool TranscriptView::isNearBottom() const
{
    const QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() <= 0) return true;
    return bar->value() >= bar->maximum() - followTolerance;
}

void TranscriptView::clipScrolled()
{
    // Any other move of the reader's (keys, a drag) that brings rows still
    // waiting for their heights into view measures them before they show.
    if (!m_follow.ownScroll() && m_lazy.anyWaiting()) realiseRowsInReach(0);
    checkUnreadAnchorSeen();
    placeStatusStrip();
    // The held frame cannot scroll: the reader's scroll shows the cells now.
    if (!m_follow.ownScroll()) m_swap.cellsSeen();
    syncIslandCells();
    fillPendingRows();
    if (m_follow.ownScroll() || !m_anchor.mountSettled()) return;
    // The reader scrolled: a toggled card's end is theirs now.
    m_toggledAtEnd.reset();
    // The reader scrolled: a running glide stops where it is, and following
    // is decided once for a burst of scroll steps.
    endGlide(false);
    // A step that leaves the end stops following at once, and a card's
    // pending reveal with it: a layout landing before the evaluation (the
    // band growing for a card, a height report) would otherwise take the
    // reader back to the end they just left.
    if (!m_follow.liveScrolling() && !isNearBottom()) {
        m_follow.setFollowing(false);
        m_follow.dropCardReveal();
    }
    if (!m_follow.scheduleEvaluation()) return;
    // The evaluation lowers the flag itself: it may run sooner, when asked.
    aTurnLater(*this, m_self, [](TranscriptView &view) { view.evaluateFollow(); });
}

void TranscriptView::evaluateFollow()
{
    if (!m_follow.takeEvaluation()) return;
    if (!m_follow.liveScrolling()) m_follow.setFollowing(isNearBottom());
    placeStatusStrip();
    checkUnreadAnchorSeen();
}

void TranscriptView::liveScrollWillStart()
{
    endGlide(false);
    m_follow.dropCardReveal();
    m_follow.setLiveScrolling(true);
    placeStatusStrip();
}

void TranscriptView::liveScrollDidEnd()
{
    if (!m_follow.liveScrolling()) return;
    m_follow.setLiveScrolling(false);
    m_follow.setFollowing(isNearBottom());
    flushDeferredWork();
    if (followActive()) scrollToY(bottomScrollY());
    placeStatusStrip();
}

void TranscriptView::glideToBottom()
{
    m_follow.setGlideToEnd();
    QScrollBar *bar = verticalScrollBar();
    const double target = bottomScrollY();
    double from = bar->value();
    const double clipHeight = viewport()->height();
    // A glide never spans more than 1.25 clip heights: from farther, jump first.
    if (clipHeight * glideSpan < target - from) {
        from = target - glideSpan * clipHeight;
        scrollToY(from);
    }
    if (target - from <= glideFloor) {
        scrollToY(target);
        return;
    }
    startGlide(from);
}

void TranscriptView::startGlide(double from) { m_follow.startGlide(from, m_clock()); }

void TranscriptView::glideTick()
{
    if (!m_follow.gliding()) {
        endGlide(true);
        return;
    }
    retargetGlide();
    const ScrollFollow::GlideFrame frame = m_follow.glideFrame(m_clock(), bottomScrollY());
    scrollToY(frame.y);
    if (frame.done) endGlide(true);
}

void TranscriptView::retargetGlide()
{
    // A glide to a row goes where the row stands now: rows measured or
    // changed while it runs (heights taken a few frames late on a busy
    // machine, the room under the rows changing) move the row, and the
    // glide lands on it all the same.
    const std::optional<std::string> &row = m_follow.glideRow();
    if (!row) return;
    if (const auto position = m_canvas->rowPosition(*row)) m_follow.moveGlideTarget(replyStartScrollY(position->first));
}

void TranscriptView::endGlide(bool settle)
{
    if (settle) retargetGlide();
    const ScrollFollow::GlideEnd ended = m_follow.endGlide();
    if (!ended.wasGliding) return;
    const std::optional<double> &rowTarget = ended.rowTarget;
    if (settle && rowTarget) {
        scrollToY(std::min(*rowTarget, bottomScrollY()));
        m_follow.setFollowing(isNearBottom());
        checkUnreadAnchorSeen();
    } else if (settle) {
        m_follow.setFollowing(true);
        scrollToY(bottomScrollY());
    }
    placeStatusStrip();
}

void TranscriptView::applyRevealRequest(const std::string &messageID)
{
    // A reply that ended in the turn its message came has no rows until the
    // layout a turn later (on a busy machine the whole reply comes at once):
    // the request waits for them. Served now, the reply would have no place,
    // and a reader at the end would be taken as one scrolled away from it.
    const bool inChat = m_state && std::any_of(m_state->messages().begin(), m_state->messages().end(),
                                               [&](const auto &message) { return message->id() == messageID; });
    m_anchor.waitForRows(inChat && !m_messages.has(messageID));
    if (m_anchor.requestWaitsForRows()) return;
    m_anchor.requestServed(messageID);
    // A reader away from the end keeps their place: the request waits as
    // the chat's unread anchor instead.
    bool skipped = m_anchor.revealed() && verticalScrollBar()->value() < bottomScrollY() - 4;
    if (!skipped) {
        const auto row = replyStartRow(messageID);
        const auto position = row ? m_canvas->rowPosition(m_rowKeys[*row]) : std::nullopt;
        if (!position) {
            skipped = true;
        } else {
            const double target = replyStartScrollY(position->first);
            const double from = verticalScrollBar()->value();
            endGlide(false);
            if (std::abs(target - from) <= glideFloor) {
                scrollToY(target);
                m_follow.setFollowing(isNearBottom());
            } else {
                m_follow.setGlideRow(m_rowKeys[*row], target);
                startGlide(from);
            }
        }
    }
    aTurnLater(*this, m_self, [skipped](TranscriptView &view) {
        if (!view.m_state) return;
        AssistantState &state = *view.m_state;
        if (skipped) state.setUnreadAnchorID(view.m_inputs.revealAnchorRequest());
        state.setRevealAnchorRequest(std::nullopt);
    });
}

void TranscriptView::revealRequestChanged()
{
    const auto &request = m_inputs.revealAnchorRequest();
    if (!request) {
        m_anchor.requestCleared();
        return;
    }
    // Served once the reader's place is known.
    if (!m_anchor.requestWaits(request)) return;
    applyRevealRequest(*request);
}

void TranscriptView::setTopInset(double inset)
{
    if (!m_inputs.setTopInset(inset)) return;
    // The rows start below the chrome; the reader keeps their place.
    if (m_loaded) reloadCanvas(false, std::nullopt);
    placeStatusStrip();
}

double TranscriptView::anchorOffset() const { return m_inputs.topInset() + m_inputs.unreadTopContext(); }

double TranscriptView::replyStartScrollY(double rowTop) const
{
    const double bottom = bottomScrollY();
    const double nearTop = rowTop - anchorOffset();
    // A reply that fits gives up the context above it rather than leave
    // its last lines under the composer and the pills.
    if (bottom > nearTop && bottom <= rowTop - m_inputs.topInset()) return std::max(0.0, bottom);
    return std::max(0.0, std::min(bottom, nearTop));
}

void TranscriptView::setBottomInset(double inset)
{
    const double old = m_inputs.bottomInset();
    if (!m_inputs.setBottomInset(inset)) return;
    inset = m_inputs.bottomInset();
    // A card that came while the reader followed the end keeps the reader
    // there as the room grows for it, even from a little above the end.
    const bool reveal = m_follow.takeCardReveal(inset > old + 0.5);
    // A reader at the end stays there, now clear of the inset.
    if (m_loaded) reloadCanvas(reveal, std::nullopt);
}

void TranscriptView::setStreamingTick(int64_t tick)
{
    if (!m_inputs.setStreamingTick(tick)) return;
    if (!m_state || m_state->messages().empty()) return;
    m_demand.messageChanged(m_state->messages().back()->id());
    scheduleReload();
}

void TranscriptView::setAwaitingCardID(std::optional<std::string> id)
{
    if (id == m_inputs.awaitingCardID()) return;
    m_follow.cardChanged(m_inputs.awaitingCardID().has_value(), id.has_value());
    m_inputs.setAwaitingCardID(std::move(id));
}

std::optional<double> TranscriptView::lastRowBottom() const
{
    const std::vector<CanvasRow> &feed = m_canvas->feed();
    if (feed.empty()) return std::nullopt;
    const auto position = m_canvas->rowPosition(feed.back().key);
    if (!position) return std::nullopt;
    return m_canvas->mapTo(viewport(), QPointF(0, position->first + position->second)).y();
}

std::optional<size_t> TranscriptView::replyStartRow(const std::string &messageID)
{
    // Where the reply begins: after the message's last tool, edit, read,
    // agent or group card (at that card when nothing follows it), else its
    // first row.
    std::optional<size_t> first, start, lastCard;
    bool afterCard = false;
    for (size_t index = 0; index < m_rows.size(); ++index) {
        if (m_rows[index].messageID != messageID) {
            if (first) break;
            continue;
        }
        if (m_rows[index].member || !m_rows[index].isBlock()) continue;
        if (!first) first = index;
        if (afterCard) {
            start = index;
            afterCard = false;
        }
        const auto context = rowContext(index);
        if (!context) continue;
        const MessageBlock &block = context->block;
        const auto *single = block.as<MessageBlock::Item>();
        const bool card = block.as<MessageBlock::Group>()
            || (single
                && (single->item.as<DisplayItem::Tool>() || single->item.as<DisplayItem::Edit>() || single->item.as<DisplayItem::Read>()
                    || single->item.as<DisplayItem::Agent>()));
        if (card) {
            afterCard = true;
            start.reset();
            lastCard = index;
        }
    }
    m_messages.endPass();
    if (afterCard) start = lastCard;
    return start ? start : first;
}

void TranscriptView::unreadAnchorStep()
{
    if (!m_state) return;
    const std::optional<std::string> anchor = m_inputs.pendingUnreadAnchor();
    // An anchor taken away makes the next one new, even for the same message.
    if (!anchor) m_anchor.anchorTakenAway();
    // Before the first reveal the anchor is the first placement's, taken at
    // once; after it, an anchor set in the middle of a change is applied a
    // turn later, once the rows of the same change (its message) exist.
    if (!m_anchor.revealed()) {
        if (m_anchor.placed()) applyUnreadAnchor();
    } else if (anchor && !m_anchor.applied(anchor)) {
        scheduleUnreadAnchor();
    }
    checkUnreadAnchorSeen();
}

void TranscriptView::scheduleUnreadAnchor()
{
    if (!m_anchor.scheduleApply()) return;
    aTurnLater(*this, m_self, [](TranscriptView &view) {
        view.m_anchor.applyStarts();
        view.applyUnreadAnchor();
    });
}

void TranscriptView::applyUnreadAnchor()
{
    // The first unread reply is put near the top: at the first placement,
    // or later only for a reader who is at the end.
    if (!m_state || !m_anchor.placed() || viewport()->height() <= 1) return;
    const std::optional<std::string> anchor = m_inputs.pendingUnreadAnchor();
    if (anchor && !m_anchor.applied(anchor))
        if (const auto row = replyStartRow(*anchor)) {
            // A reveal request for the same message does the scrolling itself.
            const bool explicitRequest = m_inputs.revealAnchorRequest() == anchor || m_anchor.requestServedFor(anchor);
            const bool awayFromEnd = m_anchor.revealed() && verticalScrollBar()->value() < bottomScrollY() - 4;
            // The rows the reply lands among are measured first, so it lands
            // among them at their real heights.
            if (!explicitRequest && !awayFromEnd) realiseRowsAround(*row, 0, anchorOffset(), double(viewport()->height()));
            if (!explicitRequest && !awayFromEnd)
                if (const auto position = m_canvas->rowPosition(m_rowKeys[*row])) {
                    const bool wasFollowing = m_follow.following();
                    m_follow.setFollowing(false);
                    if (wasFollowing) placeStatusStrip();
                    scrollToY(replyStartScrollY(position->first));
                    m_follow.setFollowing(isNearBottom());
                }
            // Applied whether or not the view moved: a reader left where they
            // were chose their place.
            m_anchor.markApplied(anchor);
        }
    m_anchor.settlePosition();
    checkUnreadAnchorSeen();
    const bool firstReveal = m_anchor.reveal();
    placeStatusStrip();
    if (!firstReveal) return;
    // The scrolls of the mount's own turn (the first layout, the first
    // placement) are not the reader's: they are taken as such a turn later.
    aTurnLater(*this, m_self, [](TranscriptView &view) { view.m_anchor.settleMount(); });
}

void TranscriptView::checkUnreadAnchorSeen()
{
    if (!m_state) return;
    const std::optional<std::string> &pending = m_inputs.pendingUnreadAnchor();
    if (!m_anchor.seenMayBeReported(pending)) return;
    const std::string anchor = *pending;
    // An anchor whose message left the chat can never be seen: it goes at
    // once, or the chat would wait for its reader until the next send.
    const auto &messages = m_state->messages();
    if (std::none_of(messages.begin(), messages.end(), [&](const auto &message) { return message->id() == anchor; })) {
        consumeUnreadAnchor(anchor);
        return;
    }
    // Seen only by a reader in the key window's active pane, as the chat knows them.
    if (!m_inputs.windowKey() || !m_inputs.paneActive()) return;
    // Applied: the reader was put there, or chose to stay where they were.
    if (m_anchor.applied(anchor)) {
        consumeUnreadAnchor(anchor);
        return;
    }
    const auto row = replyStartRow(anchor);
    if (!row) {
        // A message without rows of its own has nothing left to show.
        if (!m_rows.empty()) consumeUnreadAnchor(anchor);
        return;
    }
    const auto position = m_canvas->rowPosition(m_rowKeys[*row]);
    const double clipY = verticalScrollBar()->value();
    if (position && position->first >= clipY && position->first <= clipY + viewport()->height()) consumeUnreadAnchor(anchor);
}

void TranscriptView::consumeUnreadAnchor(const std::string &anchor)
{
    m_anchor.consume(anchor);
    // Cleared a turn later: the clear is heard by observers that may still
    // be on the stack of this update.
    aTurnLater(*this, m_self, [anchor](TranscriptView &view) {
        view.m_anchor.seenReported();
        // An anchor set since is another reader's news: it stays.
        if (view.m_state && view.m_inputs.pendingUnreadAnchor() == anchor) view.m_state->setUnreadAnchorID(std::nullopt);
    });
}

} // namespace tamb
