/*
 * Answers the find bar's requests about the rendered preview: it matches queries against the text
 * segments the view supplies, and scrolls or repaints the page in return. Searches go through a
 * segment cache that stays valid only while the render key and the text are unchanged, so the view
 * must hand over a new render key after it renders. Match rectangles and scroll offsets share the
 * page's coordinates. Timers and the gesture observer hold weak references, so a callback that
 * outlives the finder does nothing.
 */
#include "preview/markdown/MarkdownPreviewFinder.h"

#include "assistant/ui/transcript/view/LinkTextView.h"
#include "foundation/find/FindState.h"
#include "preview/markdown/MarkdownPreviewPage.h"
#include "preview/markdown/MarkdownPreviewView.h"

#include <QtCore/QTimer>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <functional>

namespace tamb {

const std::vector<ProseSegment> &MarkdownPreviewFinder::segments()
{
    const std::string text = source();
    // With no text or no page the cache is dropped too, so the next real text is always built
    // afresh.
    if (text.empty() || !view) {
        m_cachedKey.reset();
        m_cached.clear();
        return m_cached;
    }
    const std::string key = renderKey + "|" + std::to_string(text.size()) + "|" + std::to_string(std::hash<std::string>()(text));
    if (m_cachedKey == key) return m_cached;
    m_cached = view->findSegments();
    m_cachedKey = key;
    ++m_builds;
    return m_cached;
}

ProseFindAnswer MarkdownPreviewFinder::search(const ProseQuery &query)
{
    ProseFindAnswer answer;
    if (query.text.empty()) return answer;
    const ProseMatcher matcher(query);
    for (const ProseSegment &segment : segments()) {
        // The room shrinks with each segment: after 4990 matches the next one may add 10. It never
        // reaches zero here, because the loop ends once the cap is met.
        const std::size_t room = matchCap - answer.matches.size();
        for (const ProseRange &range : matcher.ranges(segment.text, room, false)) answer.matches.push_back({rowKey, 0, segment.id, range});
        if (answer.matches.size() >= matchCap) {
            answer.capped = true;
            break;
        }
    }
    return answer;
}

void MarkdownPreviewFinder::matches(const ProseQuery &query, std::function<void(ProseFindAnswer)> done) { done(search(query)); }

std::optional<QRectF> MarkdownPreviewFinder::matchRect(const ProseMatch &match) const
{
    return view ? view->matchRect(match.segment, match.range) : std::nullopt;
}

double MarkdownPreviewFinder::revealOffset(const QRectF &target, double offset, double clipHeight, double documentHeight, double chromeTop)
{
    const double top = std::min(clipHeight, std::max(0.0, chromeTop));
    const double visibleTop = offset + top, visibleHeight = clipHeight - top;
    // Shown clear of the margins below the chrome and above the foot: stays.
    if (target.top() >= visibleTop + revealMargin && target.bottom() <= visibleTop + visibleHeight - revealMargin) return offset;
    // With 60 of chrome, a clip height of 660 and a target centred at 1000, the offset is 1000 -
    // 60 - 200 = 740, which puts the centre 200 below the chrome. The clamp then keeps it within
    // the scroll range, 0 for a document shorter than the clip.
    const double y = target.center().y() - top - visibleHeight / 3;
    return std::max(0.0, std::min(y, std::max(documentHeight, clipHeight) - clipHeight));
}

void MarkdownPreviewFinder::reveal(const ProseMatch &match)
{
    if (!view) return;
    const std::optional<QRectF> rect = matchRect(match);
    if (!rect) return;
    const double offset = view->verticalScrollBar()->value();
    const double next = revealOffset(*rect, offset, view->viewport()->height(), view->page()->height(), chromeTop);
    if (next != offset) view->scrollToOffset(next);
}

void MarkdownPreviewFinder::repaint()
{
    if (view) view->page()->update();
}

void MarkdownPreviewFinder::repaintFindHighlights()
{
    repaint();
    // Calls made before the timer fires share its one repaint; the flag is cleared in the callback
    // so that later calls can schedule again.
    if (m_repaintScheduled) return;
    m_repaintScheduled = true;
    std::weak_ptr<MarkdownPreviewFinder> weak = weak_from_this();
    QTimer::singleShot(0, [weak] {
        const auto self = weak.lock();
        if (!self) return;
        self->m_repaintScheduled = false;
        self->repaint();
    });
}

std::optional<std::string> MarkdownPreviewFinder::selectedText() const { return view ? view->selectedText() : std::nullopt; }

void MarkdownPreviewFinder::pagePressed()
{
    const auto strongEngine = engine.lock();
    if (!strongEngine) return;
    if (const std::shared_ptr<FindState> find = strongEngine->find()) find->hideHighlights();
}

void MarkdownPreviewFinder::watchTextGestures()
{
    if (m_textGestures.isConnected()) return;
    std::weak_ptr<MarkdownPreviewFinder> weak = weak_from_this();
    m_textGestures = TranscriptTextGesture::posted().connect([weak](TranscriptTextGesture::Kind kind, const QObject *sender) {
        const auto self = weak.lock();
        if (!self || kind != TranscriptTextGesture::Kind::pressed || !self->view) return;
        const auto *widget = qobject_cast<const QWidget *>(sender);
        if (widget && self->view->isAncestorOf(widget)) self->pagePressed();
    });
}

void MarkdownPreviewFinder::focusText(int retries)
{
    if (view && view->window() && view->isVisible()) {
        view->page()->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (retries < 1) return;
    std::weak_ptr<MarkdownPreviewFinder> weak = weak_from_this();
    // Each retry passes on one fewer, so a call with 5 makes at most six attempts.
    QTimer::singleShot(20, [weak, retries] {
        if (const auto self = weak.lock()) self->focusText(retries - 1);
    });
}

} // namespace tamb
