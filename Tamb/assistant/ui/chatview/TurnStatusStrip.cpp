/*
 * Composes, lays out and paints a turn's status line: the glyph, then elapsed time, token count,
 * phase words and a link to the provider's status page. TurnStatusContent listens to the chat
 * state and the message and passes each change on to the glyph and to FadingStats. FadingStats
 * also refreshes itself once a second while shown, and fades out some time after streaming ends.
 * Measuring and painting share `pieces`, so the size asked for matches what is drawn, and painting
 * records the link's rectangle that presses and tooltips are tested against. Times come from the
 * MotionTicker's clock.
 */
#include "assistant/ui/chatview/TurnStatusStrip.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "foundation/ChangedField.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "richtext/RichTextFonts.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <cmath>
#include <limits>

namespace tamb {

namespace {

// Counted from the end of streaming: full strength for 3 s, then 0.6 s of fading, so the stats are
// gone after about 3.6 s.
constexpr double fadeDelaySeconds = 3.0;
constexpr double fadeSeconds = 0.6;

// Calendar time for message ages, read from the ticker's clock so that stepping that clock moves
// the elapsed time too. The fade uses the ticker's `now()` instead.
Date wallNow() { return Date::fromReference(MotionTicker::shared().clock().secondsSinceReferenceDate()); }

} // namespace

TurnStatsLine turnStats(const ChatMessage &message, bool backgroundWorkRunning, Date now)
{
    TurnStatsLine stats;
    // A finished message measures to its own end, so its elapsed time stands still however often
    // this is called.
    const Date end = message.finished().value_or(now);
    // Whole seconds, cut and not rounded: 59.9 shows as 59. A `now` earlier than the start gives
    // 0, not a negative time.
    stats.items.push_back(elapsedText(std::max(0LL, (long long)std::trunc(end.secondsSince(message.streamingSince())))));
    if (const auto &tokens = message.liveTokens()) stats.items.push_back(compactCount(*tokens) + " tokens");
    if (const auto words = message.phaseCaption(now)) stats.items.push_back(*words);
    stats.checkStatus = message.looksStalled(now, backgroundWorkRunning);
    return stats;
}

QUrl statusPageURL(const AssistantState &state)
{
    return state.providerKind() == ProviderKind::Codex ? QUrl(QStringLiteral("https://status.openai.com"))
                                                       : QUrl(QStringLiteral("https://status.anthropic.com"));
}

bool openStatusPage(const QUrl &url)
{
    // Only a secure web address leaves for the default handler.
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) return false;
    return QDesktopServices::openUrl(url);
}

// --- Stats ----------------------------------------------------------------------------------------

FadingStats::FadingStats(std::shared_ptr<AssistantState> state, std::shared_ptr<ChatMessage> message, double bodySize, QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_message(std::move(message))
    , m_bodySize(bodySize)
{
    // A message that isn't streaming when the view is made starts invisible: its stats are never
    // painted unless streaming starts, though they still have a size hint.
    m_streaming = m_message && m_message->isStreaming();
    m_visible = m_streaming;
    refresh();
}

FadingStats::~FadingStats()
{
    // The delayed fade and the second tick are both cancelled here; their callbacks also hold a
    // QPointer and do nothing once the view is gone.
    if (m_fadeItem) m_fadeItem->cancel();
    stopTicking();
}

void FadingStats::scheduleTick()
{
    // At most one tick is armed at a time, so any pending one goes first; calling this again just
    // replaces it.
    stopTicking();
    if (m_visible && m_fadeStart && opacity() <= 0) {
        // The fade ran out between two frames of the ticker.
        m_visible = false;
        m_fadeTick.reset();
    }
    // Nothing is armed while hidden or faded out; `showEvent` and `setStreaming` start the ticks
    // again.
    if (!m_visible || !isVisible() || !m_message) return;
    // The next whole second of the message's age: the elapsed time turns
    // over then, wherever the row started counting.
    const Date now = wallNow();
    const double age = now.secondsSince(m_message->created());
    // At age 12.3 the wait is 12 + 1 - 12.3 = 0.7 s; at exactly 12 it is a full second. The 1 ms
    // floor keeps rounding from arming a tick with no delay.
    const double delay = std::max(0.001, std::floor(age) + 1 - age);
    QPointer<FadingStats> self = this;
    m_tickItem = MotionTicker::shared().clock().schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(delay)),
                                                        mainQueue(), [self] {
                                                            if (!self) return;
                                                            // Cleared first, because a set `m_tickItem` means a
                                                            // tick is pending: `setStreaming` relies on that,
                                                            // and `scheduleTick` would otherwise cancel the item
                                                            // now running.
                                                            self->m_tickItem.reset();
                                                            self->refresh();
                                                            self->scheduleTick();
                                                        });
}

void FadingStats::stopTicking()
{
    if (m_tickItem) m_tickItem->cancel();
    m_tickItem.reset();
}

void FadingStats::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // No second tick ran while the view was hidden, so the text is brought up to date before the
    // next tick is armed. The view already counts as visible here, which `scheduleTick` requires.
    refresh();
    scheduleTick();
}

void FadingStats::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only the second tick stops. A fade under way goes on by the clock, and `scheduleTick`
    // finishes it off at the next show if it has run out.
    stopTicking();
}

void FadingStats::setStreaming(bool streaming, bool stoppedManually)
{
    // TurnStatusContent calls this on every refresh; without this check each call after the end
    // would restart the three-second delay.
    if (!storeIfChanged(m_streaming, streaming)) return;
    if (streaming) {
        // Outdates a fade still waiting from an earlier end: it captured generation 0, say, now
        // finds 1 and returns, so a resumed turn isn't faded out.
        ++m_fadeGeneration;
        m_visible = true;
        m_fadeStart.reset();
        m_fadeTick.reset();
        if (!m_tickItem) scheduleTick();
    } else if (stoppedManually) {
        // A turn stopped by hand loses its stats at once, with no delay and no fade.
        m_visible = false;
        m_fadeStart.reset();
        stopTicking();
    } else {
        const int generation = m_fadeGeneration;
        QPointer<FadingStats> self = this;
        if (m_fadeItem) m_fadeItem->cancel();
        // Waits on the ticker's clock, given as the last argument. Until the callback sets
        // `m_fadeStart`, `opacity` stays at 1.
        m_fadeItem = mainQueue().asyncAfter(std::chrono::milliseconds(int(fadeDelaySeconds * 1000)), [self, generation] {
            if (!self || self->m_fadeGeneration != generation) return;
            self->m_fadeStart = MotionTicker::shared().now();
            // The token keeps the subscription alive, so it is dropped as soon as the fade reaches
            // zero; holding it would keep the ticker running every frame for nothing.
            self->m_fadeTick = MotionTicker::shared().subscribe([self] {
                if (!self) return;
                self->update();
                if (self->opacity() <= 0) {
                    self->m_visible = false;
                    self->m_fadeTick.reset();
                    self->stopTicking();
                }
            });
        }, &MotionTicker::shared().clock());
    }
    update();
}

double FadingStats::opacity() const
{
    if (!m_visible) return 0;
    if (!m_fadeStart) return 1;
    // Equals (1 - t) squared: 0.3 s into the fade t is 0.5 and the opacity is already 0.25.
    const double t = std::clamp((MotionTicker::shared().now() - *m_fadeStart) / fadeSeconds, 0.0, 1.0);
    // Ease out: quick at first, slow at the end.
    return 1 - (1 - (1 - t) * (1 - t));
}

void FadingStats::refresh()
{
    if (!m_message || !m_state) return;
    TurnStatsLine stats = turnStats(*m_message, !m_state->backgroundWork().tasks.empty(), wallNow());
    // Every delta of a reply asks again; the row is drawn again only when
    // what it says changed, since it floats over the transcript's foot.
    const bool same = stats.items == m_stats.items && stats.checkStatus == m_stats.checkStatus;
    m_stats = std::move(stats);
    // Without a link, a rectangle from an earlier paint must not go on taking presses until the
    // next one.
    if (!m_stats.checkStatus) m_checkRect = {};
    // `updateGeometry` makes the layout send a layout request to the parent content; in a lifted
    // strip the event filter there catches it, lays out again and reports the new width.
    if (!same) {
        // A longer line asks its strip for more room, up to the row's.
        updateGeometry();
        update();
    }
}

std::optional<QString> FadingStats::toolTipAt(QPointF point) const
{
    if (!m_state || !m_stats.checkStatus || opacity() <= 0 || !m_checkRect.contains(point)) return std::nullopt;
    return QStringLiteral("Open ") + statusPageURL(*m_state).host();
}

bool FadingStats::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const std::optional<QString> tip = toolTipAt(help->pos())) QToolTip::showText(help->globalPos(), *tip, this, m_checkRect.toAlignedRect());
        else QToolTip::hideText();
        // Handled even without a tip, so the parent isn't asked for its own; a tip still open is
        // closed when the pointer has left the link.
        return true;
    }
    return QWidget::event(event);
}

void FadingStats::paintEvent(QPaintEvent *)
{
    const double alpha = opacity();
    // Returns before the link's rectangle is renewed, which is why the press and tooltip checks
    // test the opacity as well.
    if (alpha <= 0) return;
    QPainter painter(this);
    painter.setOpacity(alpha);
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    QColor ink = EditorPalette::resolvedLabelColor(dark);
    ink.setAlphaF(0.65f);
    // The elapsed time and the token count change while they show: their
    // digits keep one width.
    const QFont font = statsFont();
    painter.setFont(font);
    painter.setPen(ink);
    const QFontMetricsF metrics(font);
    // Centres the text's ascent and descent in the height: with height 20, ascent 11 and descent 3
    // the baseline is 14, so the text spans 3 to 17.
    const double baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
    m_checkRect = {};
    for (const Piece &piece : pieces(width())) {
        QFont itemFont = font;
        itemFont.setUnderline(piece.link);
        painter.setFont(itemFont);
        painter.drawText(QPointF(piece.x, baseline), piece.text);
        // The link can be hit over the view's full height, not just on its letters.
        if (piece.link) m_checkRect = QRectF(piece.x, 0, piece.width, height());
    }
}

QFont FadingStats::statsFont() const
{
    // The elapsed time and the token count change while they show: their
    // digits keep one width.
    return monospacedDigitFont(systemFont(m_bodySize));
}

std::vector<FadingStats::Piece> FadingStats::pieces(double room) const
{
    const QFontMetricsF metrics(statsFont());
    const QString dot = QStringLiteral("\u00B7");
    // Each dot has 4 points on either side: the 4 here follow it, and the 4 added to `x` after an
    // item precede it. With a dot 3 wide and items of 20 and 50, the first sits at 0, the dot at
    // 24, the second at 31, and `x` ends at 85.
    const double dotWidth = metrics.horizontalAdvance(dot) + 4;
    std::vector<QString> items;
    for (const std::string &item : m_stats.items) items.push_back(QString::fromStdString(item));
    const std::optional<QString> link = m_stats.checkStatus ? std::optional(QStringLiteral("Check status")) : std::nullopt;
    // The link keeps its place at the end; what does not fit before it
    // ends in an ellipsis, and whatever follows that is left out.
    const double linkWidth = link ? (items.empty() ? 0 : dotWidth) + metrics.horizontalAdvance(*link) : 0;
    std::vector<Piece> laid;
    double x = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const double before = i ? dotWidth : 0;
        const double advance = metrics.horizontalAdvance(items[i]);
        const double left = room - linkWidth - x - before;
        QString text = items[i];
        double width = advance;
        const bool cut = advance > left;
        if (cut) {
            text = metrics.elidedText(items[i], Qt::ElideRight, std::max(0.0, left));
            // Stops before the dot is added, so no dot is left with nothing after it.
            if (text.isEmpty()) break;
            width = metrics.horizontalAdvance(text);
        }
        if (i) laid.push_back({dot, x, dotWidth - 4, false});
        laid.push_back({text, x + before, width, false});
        x += before + width + 4;
        if (cut) break;
    }
    if (link) {
        if (!laid.empty()) laid.push_back({dot, x, dotWidth - 4, false});
        laid.push_back({*link, x + (laid.empty() ? 0 : dotWidth), metrics.horizontalAdvance(*link), true});
    }
    return laid;
}

double FadingStats::naturalWidth() const
{
    // Unlimited room means nothing is cut. Measured against the present width, a shortened line
    // would never ask for the room it lacks.
    const std::vector<Piece> all = pieces(std::numeric_limits<double>::infinity());
    return all.empty() ? 0 : all.back().x + all.back().width;
}

// Rounded up, since a fraction of a point too little would already cut the last item with an
// ellipsis.
QSize FadingStats::sizeHint() const { return QSize(int(std::ceil(naturalWidth())), 20); }

void FadingStats::mousePressEvent(QMouseEvent *event)
{
    // Other presses go to the base class, which leaves them to the parent content and its test for
    // the glyph.
    if (m_state && m_stats.checkStatus && opacity() > 0 && m_checkRect.contains(event->position())) {
        openStatusPage(statusPageURL(*m_state));
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// --- Strip ----------------------------------------------------------------------------------------

TurnStatusContent::TurnStatusContent(std::shared_ptr<AssistantState> state, std::shared_ptr<ChatMessage> message, bool isLiftedCopy,
                                     double bodySize, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_message(std::move(message))
    , m_lifted(isLiftedCopy)
    , m_onTap(std::move(onTap))
{
    // The glyph's place in the row is 20 points a point in, but the glyph
    // is drawn a point to the left of it, at the row's edge, where the
    // status row's resting glyph sits; the stats keep to its place.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Only room for the glyph, which is not in the layout: `resizeEvent` places it.
    layout->addSpacing(int(statusGlyphBox) + 1);
    m_glyph = new CommandGlyphView(16, false, this);
    m_glyph->setFixedSize(int(statusGlyphBox), int(statusGlyphBox));
    m_stats = new FadingStats(m_state, m_message, bodySize, this);
    // As wide as its line, which a narrow row cuts with an ellipsis.
    m_stats->setFixedHeight(20);
    layout->addWidget(m_stats, 1);
    // Connected only now that the glyph and stats exist, as `refresh` uses both. Any field or
    // property triggers a full refresh, so that method has to stay cheap and repeatable.
    if (m_state) m_connections.push_back(m_state->changed.connect([this](AssistantState::Field) { refresh(); }));
    if (m_message) m_connections.push_back(m_message->changed.connect([this](ChatMessage::Property) { refresh(); }));
    refresh();
}

TurnStatusContent::~TurnStatusContent() = default;

void TurnStatusContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_glyph->move(0, int(std::round((height() - statusGlyphBox) / 2)));
}

void TurnStatusContent::refresh()
{
    if (!m_state || !m_message) return;
    // An open question or permission request means the chat waits for the user, and the stats give
    // way.
    const bool waiting = m_state->pendingQuestion() || !m_state->pendingPermissions().empty();
    m_glyph->configure(16, statusGlyphActive(*m_state, m_message->isStreaming()));
    // While a lifted copy shows the glyph, the row's own one hides, so the two are not drawn over
    // each other.
    m_glyphOpacity = m_lifted || !m_state->statusGlyphLifted() ? 1 : 0;
    m_glyph->setVisible(m_glyphOpacity > 0);
    const bool stats = (m_message->isStreaming() || m_message->streamedLive()) && !waiting;
    const bool statsShown = stats && (m_lifted || !m_state->statusStatsLifted());
    // Visibility is set before streaming so that `setStreaming` can arm the tick at once. Hidden
    // stats still get both updates below and are right when they show again.
    m_stats->setVisible(statsShown);
    m_stats->setStreaming(m_message->isStreaming(), m_message->stoppedManually());
    m_stats->refresh();
}

std::optional<QString> TurnStatusContent::toolTipAt(QPoint point) const
{
    if (!m_onTap || m_glyphOpacity <= 0 || !m_glyph->geometry().contains(point)) return std::nullopt;
    return QStringLiteral("Scroll to bottom");
}

bool TurnStatusContent::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const std::optional<QString> tip = toolTipAt(help->pos())) QToolTip::showText(help->globalPos(), *tip, this, m_glyph->geometry());
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TurnStatusContent::mousePressEvent(QMouseEvent *event)
{
    // The glyph lets clicks through, so its presses arrive here. They count only while it is shown
    // and a tap handler was given; the rest go on to the parent.
    if (m_onTap && m_glyphOpacity > 0 && m_glyph->geometry().contains(event->position().toPoint())) {
        m_onTap();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace tamb
