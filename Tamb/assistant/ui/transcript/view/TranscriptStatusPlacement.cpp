// Where the live turn status strip of a transcript shows: over its row,
// lifted to the visible foot, or only its glyph kept at the foot.

#include "assistant/ui/transcript/view/TranscriptView.h"
#include "foundation/DecimalText.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/model/TranscriptMode.h"
#include "assistant/ui/transcript/TranscriptPlace.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/chatview/StatusStripViews.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "foundation/DefaultsStore.h"

#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace tamb {

namespace {

void clearHost(QWidget *host)
{
    for (QObject *child : host->children())
        if (auto *widget = qobject_cast<QWidget *>(child)) {
            widget->hide();
            widget->deleteLater();
        }
}

} // namespace

std::optional<double> TranscriptView::pillsFadePoint(const QRectF &strip) const
{
    if (!m_state) return std::nullopt;
    const ChatRect &pills = m_state->presentation().floatingPillsFrame();
    if (pills.width <= 1 || !window()) return std::nullopt;
    // Both frames are in the window's coordinates, top-left origin.
    return statusStripFadePoint(pills.x, pills.y, pills.width, pills.height, strip.x(), strip.y(), strip.width(), strip.height());
}

void TranscriptView::statusWidthReported(double width, bool strip)
{
    if (m_strip.takeWidth(width, strip)) placeStatusStrip();
}

void TranscriptView::statusTapped()
{
    // Back to the end: following again, gliding there.
    m_follow.setFollowing(true);
    glideToBottom();
    placeStatusStrip();
}

bool TranscriptView::chatShownElsewhere() const
{
    const StatusGlyphLayerView *layer = m_state ? StatusGlyphLayerView::attachedTo(m_state.get()) : nullptr;
    // A screen's layer lies over the screen, beside its transcript.
    const QWidget *screen = layer ? layer->parentWidget() : nullptr;
    return layer && !(screen && screen->isAncestorOf(this));
}

void TranscriptView::placeStatusStrip()
{
    // The layer of another widget tree, perhaps another window: nothing of
    // this transcript maps into it.
    if (chatShownElsewhere()) return lowerStatusStrip();
    StatusGlyphLayerView *layer = m_state ? StatusGlyphLayerView::attachedTo(m_state.get()) : nullptr;
    const std::optional<std::string> statusID = statusMessageID();
    if (!layer || !statusID || m_rows.empty() || !m_messages.has(*statusID)) return lowerStatusStrip();
    // The status message is the chat's last one, so the search from the end
    // stops at once: placement runs on every scroll step.
    std::shared_ptr<ChatMessage> message;
    const auto &messages = m_state->messages();
    for (auto shown = messages.rbegin(); shown != messages.rend() && !message; ++shown)
        if ((*shown)->id() == *statusID) message = *shown;
    if (!message) return lowerStatusStrip();
    std::optional<std::string> statusKey;
    for (size_t index = m_rows.size(); index-- > 0;)
        if (m_rows[index].kind == Row::Kind::Status && m_rows[index].messageID == *statusID) {
            statusKey = m_rowKeys.size() == m_rows.size() ? m_rowKeys[index] : m_rows[index].key();
            break;
        }
    const auto position = statusKey ? m_canvas->rowPosition(*statusKey) : std::nullopt;
    if (!position) return lowerStatusStrip();

    // The row in the viewport's coordinates.
    const QPointF rowTop = m_canvas->mapTo(viewport(), QPointF(0, position->first));
    const QRectF row(rowTop.x(), rowTop.y(), m_canvas->width(), position->second);
    if (row.height() <= 1) return lowerStatusStrip();
    const double x = row.left() + m_canvas->columnLeft();
    const bool scrolledOff = m_follow.liveScrolling() || verticalScrollBar()->value() < bottomScrollY() - 0.5;
    const double visibleBottom = viewport()->height() - m_inputs.bottomInset();
    const double liftedTop = visibleBottom - row.height();
    const StatusStripPlace place = statusStripPlace(row.top(), row.height(), m_inputs.topInset(), visibleBottom, scrolledOff, turnIsLive() || workingInBackground());
    using Shown = StatusStripPlace::Shown;
    if (place.shown == Shown::Nothing) return lowerStatusStrip();
    const Shown shown = place.shown;
    const double y = place.y;
    const double topPadding = statusTopPadding();

    // The frame in the window's coordinates.
    QWidget *top = window();
    const double reported = m_strip.reportedWidth(shown == Shown::Strip);
    const double width = std::min(reported <= 1 ? statusWidthFallback : reported, row.width());
    QRectF frame(viewport()->mapTo(top, QPointF(x, y)), QSizeF(width, row.height()));
    std::optional<double> fadeAt;
    if (shown == Shown::Strip) {
        fadeAt = pillsFadePoint(frame);
        if (fadeAt) frame.setWidth(std::min(frame.width(), std::max(*fadeAt, 0.0)));
    }

    // The views are made again only when what they show changes; a scroll
    // only moves them.
    const std::string height = generalDecimal(row.height(), 6);
    char identity[32];
    std::snprintf(identity, sizeof identity, "%p", static_cast<void *>(layer));
    const std::string key = message->id() + "|" + height + "|" + std::string(rawValue(m_mode)) + "|" + identity + "|"
        + (fadeAt ? std::to_string(std::lround(*fadeAt)) : std::string("-")) + "|" + std::to_string(m_inputs.bodySize());
    QWidget *stripHost = layer->host(StatusGlyphLayerView::Slot::Strip);
    QWidget *glyphHost = layer->host(StatusGlyphLayerView::Slot::Glyph);
    if (m_strip.takeViewsKey(key)) {
        std::weak_ptr<TranscriptView *> weak = m_self;
        const auto tap = [weak] {
            if (auto self = weak.lock(); self && *self) (*self)->statusTapped();
        };
        const auto reportInto = [weak](bool strip) {
            return [weak, strip](double reported) {
                if (auto self = weak.lock(); self && *self) (*self)->statusWidthReported(reported, strip);
            };
        };
        clearHost(stripHost);
        clearHost(glyphHost);
        auto *strip = new LiftedStatusStripView(message, m_state, row.height(), topPadding, fadeAt, m_inputs.bodySize(), tap, reportInto(true), stripHost);
        strip->show();
        auto *glyph = new StickyStatusView(row.height(), topPadding, m_dark, m_inputs.bodySize(), tap, reportInto(false), glyphHost);
        glyph->show();
    }
    const QRect placed = QRectF(layer->mapFrom(top, frame.topLeft().toPoint()), frame.size()).toRect();
    QWidget *shownHost = shown == Shown::Strip ? stripHost : glyphHost;
    QWidget *otherHost = shown == Shown::Strip ? glyphHost : stripHost;
    otherHost->hide();
    shownHost->setGeometry(placed);
    for (QObject *child : shownHost->children())
        // The strip takes the room it is shown in, its row's or up to where
        // the pills begin, and ends its line there in an ellipsis.
        if (auto *widget = qobject_cast<QWidget *>(child)) widget->setGeometry(0, 0, placed.width(), placed.height());
    shownHost->show();

    // The wash under the sticky glyph gives way where no text lies beneath.
    double wash = 1;
    if (shown == Shown::Glyph) {
        const double d = (m_canvas->bodySize() - 2 + 8) * 0.5;
        const double r = 1.4 * d;
        const QRectF circle(x + 20 - 4 + d - r, liftedTop + topPadding + 14 - r, 2 * r, 2 * r);
        const QRectF onCanvas(m_canvas->mapFrom(viewport(), circle.topLeft()), circle.size());
        wash = 1 - m_canvas->inkFraction(onCanvas);
    }
    if (wash != layer->washOpacity()) layer->setWashOpacity(wash);

    m_strip.setHeld(place.held);
    const bool stripShown = layer->isShowing(StatusGlyphLayerView::Slot::Strip);
    const bool glyphShown = stripShown || layer->isShowing(StatusGlyphLayerView::Slot::Glyph);
    m_canvas->setStatusGlyphHidden(glyphShown);
    m_state->setStatusGlyphLifted(glyphShown);
    m_state->setStatusStatsLifted(stripShown);
    m_strip.lifted(glyphShown, stripShown);
}

void TranscriptView::lowerStatusStrip()
{
    m_canvas->setStatusGlyphHidden(false);
    // The chat shown elsewhere keeps what that screen lifted.
    const bool own = m_state && !chatShownElsewhere();
    if (own) {
        m_state->setStatusGlyphLifted(false);
        m_state->setStatusStatsLifted(false);
    }
    QPointer<StatusGlyphLayerView> layer = own ? StatusGlyphLayerView::attachedTo(m_state.get()) : nullptr;
    if (m_strip.lower()) {
        // A lift that follows at once keeps the views up.
        std::weak_ptr<TranscriptView *> weak = m_self;
        if (layer)
            QTimer::singleShot(0, layer, [weak, layer] {
                auto self = weak.lock();
                if (self && *self && (*self)->m_strip.glyphLifted()) return;
                if (layer) layer->hideAll();
            });
    } else if (layer) {
        layer->hideAll();
    }
}

} // namespace tamb
