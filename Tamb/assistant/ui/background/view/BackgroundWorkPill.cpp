// The background-work pill and its segment: geometry, the timed opening
// and closing, the glyph counts and the popover they open.

#include "foundation/view/PopoverAdjusters.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "foundation/ChangedField.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/background/view/BackgroundTasksPopover.h"
#include "assistant/ui/chatview/ChatChromeMetrics.h"
#include "foundation/view/KeyboardReturn.h"
#include "look/palette/EditorPalette.h"
#include "richtext/RichTextFonts.h"
#include "look/glass/TambGlass.h"
#include "look/glyphs/FileGlyphs.h"

#include <QtCore/QEasingCurve>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

using Kind = AssistantBackgroundTask::Kind;

constexpr double glyphBox = 13;   // the 11-point glyph's box
constexpr double entrySpacing = 6;
constexpr double glyphGap = 3;
constexpr double labelInset = 7;
// The part of the segment that lies under the trailing control: −1 − pillOverlap.
constexpr double underTrailing = -1 - ActionsPill::pillOverlap;

// Counts and times keep their width as they change.
const QFont &countFont()
{
    static const QFont font = [] {
        QFont made;
        made.setPixelSize(12);
        return monospacedDigitFont(made);
    }();
    return font;
}

// Springs of the presentation, as easing curves of their response.
enum Curve { Smooth = 0, Bouncy = 1, EaseInOut = 2 };

double lerp(double a, double b, double t) { return a + (b - a) * t; }

} // namespace

// --- Geometry ------------------------------------------------------------------

ActionsPill::Geometry ActionsPill::segmentGeometry(double openness, double docking, double natural)
{
    Geometry g;
    g.opacity = openness;
    g.scale = lerp(0.8, 1, openness);
    g.offset = -pillOverlap * (1 - docking);
    const double openWidth = natural + pillOverlap * (1 - docking);
    g.width = lerp(12, openWidth <= 1 ? 1 : openWidth, openness);
    g.height = lerp(16, 28, openness);
    g.trailingSpace = lerp(-18, lerp(3, pillOverlap, docking), openness);
    return g;
}

double ActionsPill::snap(double value, double scale)
{
    if (scale > 0) return std::round(value * scale) / scale;
    return std::round(value);
}

QSizeF ActionsPill::snappedFrame(double width, double height, double scale)
{
    const double w = snap(width, scale);
    return {w <= 1 ? 1 : w, snap(height, scale)};
}

double ActionsPill::Motion::value(double now) const
{
    if (duration <= 0 || now >= start + duration) return to;
    const double t = std::clamp((now - start) / duration, 0.0, 1.0);
    QEasingCurve easing(curve == Bouncy ? QEasingCurve::OutBack : curve == EaseInOut ? QEasingCurve::InOutQuad : QEasingCurve::OutCubic);
    if (curve == Bouncy) easing.setOvershoot(1.2);
    return from + (to - from) * easing.valueForProgress(t);
}

// --- The pill ------------------------------------------------------------------

ActionsPill::ActionsPill(std::function<void(const std::string &)> onStop, std::function<Date()> now, QWidget *trailing, QWidget *parent)
    : QWidget(parent)
    , m_onStop(std::move(onStop))
    , m_now(std::move(now))
    , m_trailing(trailing)
{
    setObjectName(QStringLiteral("actionsPill"));
    setFixedHeight(int(assistantPillHeight));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_segment = new BackgroundTasksSegment(this);
    m_segment->hide();
    if (m_trailing) {
        m_trailing->setParent(this);
        m_trailing->show();
        m_trailing->raise();
    }
    // The seam lies over the trailing control's leading edge.
    m_seam = new QWidget(this);
    m_seam->setObjectName(QStringLiteral("backgroundWorkSeam"));
    m_seam->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_seam->setAutoFillBackground(true);
    m_seam->hide();
    // One glass under both parts, tinted with the canvas: the segment and
    // the trailing control draw only their content on it.
    m_mask = new AppearanceMask(this, GlassShape::capsule());
    m_glass = new TambGlass(this, Glass::tinted(EditorPalette::background(false)), GlassShape::capsule(), "assistantPill", false);
    setDark(false);
    relayout();
}

ActionsPill::~ActionsPill() = default;

double ActionsPill::clockNow() const { return MotionTicker::shared().now(); }

const std::vector<AssistantBackgroundTask> &ActionsPill::shownTasks() const
{
    static const std::vector<AssistantBackgroundTask> none;
    if (!m_work.tasks.empty()) return m_work.tasks;
    return m_dropped ? none : m_work.justEnded;
}

void ActionsPill::setDark(bool dark)
{
    m_dark = dark;
    m_seamInk = -1;
    m_segment->update();
    relayout();
}

void ActionsPill::setWork(Work work)
{
    if (work == m_work && m_started) return;
    const bool wasEmpty = m_work.tasks.empty();
    const bool existed = m_exists;
    const std::string previousSignature = m_work.signature;
    m_work = std::move(work);
    // The sequence starts with the first work the pill is given, and again
    // whenever work comes or goes.
    if (!m_started || wasEmpty != m_work.tasks.empty()) {
        m_started = true;
        startRun();
    }
    m_segment->refreshPopover();
    followWork(previousSignature, existed);
    relayout();
}

void ActionsPill::setPresentation(bool *expanded)
{
    // Read by the first run, which the first work starts.
    m_presentation = expanded;
}

void ActionsPill::setHoveringCounts(bool hovering)
{
    m_hoveringCounts = hovering;
    relayout();
}

void ActionsPill::setHoveringActions(bool hovering)
{
    m_hoveringActions = hovering;
    relayout();
}

bool ActionsPill::seamVisible() const { return m_seam->isVisibleTo(this); }

void ActionsPill::animate(Motion &motion, double to, double duration, int curve)
{
    const double now = clockNow();
    motion.from = motion.value(now);
    motion.to = to;
    motion.start = now;
    motion.duration = duration;
    motion.curve = curve;
}

void ActionsPill::setOpen(bool open, bool animated)
{
    if (!storeIfChanged(m_open, open)) return;
    if (animated) animate(m_openness, open ? 1 : 0, 0.4, Smooth);
    else m_openness = Motion{double(open), double(open), 0, 0, Smooth};
    if (onOpenChanged) onOpenChanged(open);
}

void ActionsPill::finishCancelledRun()
{
    // The steps that never check for cancellation still run, their sleeps
    // cut short; a step that checks ends the run.
    std::vector<Step> rest(m_steps.begin() + std::ptrdiff_t(std::min(m_nextStep, m_steps.size())), m_steps.end());
    m_steps.clear();
    m_nextStep = 0;
    for (Step &step : rest)
        if (!step.act(true)) break;
}

void ActionsPill::startRun()
{
    finishCancelledRun();
    std::vector<Step> steps;
    if (!m_work.tasks.empty()) {
        if (m_presentation && *m_presentation && !m_open) {
            // Back open at once, docked, with its seam.
            m_dropped = false;
            m_docked = true;
            m_restored = true;
            m_docking = Motion{1, 1, 0, 0, Smooth};
            setOpen(true, false);
            m_seamShown = true;
            m_seamFade = Motion{1, 1, 0, 0, Smooth};
            return;
        }
        steps.push_back({0.4, [this](bool cancelled) { return !cancelled && !m_open; }});
        steps.push_back({0, [this](bool) {
            m_docked = false;
            m_dropped = false;
            setOpen(true, true);
            if (m_presentation) *m_presentation = true;
            return true;
        }});
        steps.push_back({0.24, [this](bool) {
            m_docked = true;
            animate(m_docking, 1, 0.53, Bouncy);
            return true;
        }});
        steps.push_back({0.12, [this](bool cancelled) {
            if (cancelled) return false;
            m_seamShown = true;
            animate(m_seamFade, 1, 0.2, EaseInOut);
            return true;
        }});
    } else {
        if (!m_open) {
            m_dropped = true;
            if (m_presentation) *m_presentation = false;
            return;
        }
        steps.push_back({1.2, [](bool cancelled) { return !cancelled; }});
        steps.push_back({0, [this](bool) {
            m_seamShown = false;
            animate(m_seamFade, 0, 0.12, EaseInOut);
            m_docked = false;
            animate(m_docking, 0, 0.32, Smooth);
            return true;
        }});
        steps.push_back({0.21, [this](bool) {
            setOpen(false, true);
            if (m_presentation) *m_presentation = false;
            return true;
        }});
        steps.push_back({0.44, [this](bool) {
            m_dropped = true;
            return true;
        }});
    }
    m_steps = std::move(steps);
    m_nextStep = 0;
    m_stepDue = clockNow() + m_steps.front().sleep;
    follow();
}

void ActionsPill::runDue(double now)
{
    while (m_nextStep < m_steps.size() && now >= m_stepDue) {
        // A later step may start a new run (through a callback); this one
        // then is over.
        const size_t index = m_nextStep++;
        const double due = m_stepDue;
        if (!m_steps[index].act(false)) {
            m_steps.clear();
            m_nextStep = 0;
            break;
        }
        if (m_nextStep < m_steps.size()) m_stepDue = due + m_steps[m_nextStep].sleep;
    }
    if (m_nextStep >= m_steps.size()) {
        m_steps.clear();
        m_nextStep = 0;
    }
}

void ActionsPill::advance()
{
    const double now = clockNow();
    runDue(now);
    relayout();
    const bool moving = m_openness.moving(now) || m_docking.moving(now) || m_seamFade.moving(now) || m_natural.moving(now) ||
                        m_layout.moving(now) || m_presence.moving(now);
    if (!moving && m_steps.empty()) m_tick.reset();
}

void ActionsPill::follow()
{
    if (m_tick) return;
    QPointer<ActionsPill> self(this);
    m_tick = MotionTicker::shared().subscribe([self] {
        if (self) self->advance();
    });
}

double ActionsPill::currentNatural() const
{
    // The last width measured above 0 stands until another one comes.
    return m_natural.to > 0 ? m_natural.value(clockNow()) : m_segment->naturalWidth();
}

ActionsPill::Geometry ActionsPill::currentGeometry() const
{
    const double now = clockNow();
    return segmentGeometry(m_openness.value(now), m_docking.value(now), currentNatural());
}

double ActionsPill::layoutProgress() const { return m_layout.duration > 0 ? m_layout.value(clockNow()) : 1; }

double ActionsPill::presence() const { return m_presence.duration > 0 ? m_presence.value(clockNow()) : m_presence.to; }

void ActionsPill::followWork(const std::string &previousSignature, bool existed)
{
    // A change of the signature moves the pill's layout with a spring (its
    // response 0.44 s): the width, however little it changes, and the
    // entries, from where they stand. A segment that only now has a width
    // takes it at once; a width of 0 (no segment) is not taken.
    const double natural = m_segment->naturalWidth();
    if (m_work.signature != previousSignature && existed && natural > 0 && m_natural.to > 0) {
        m_layoutFrom = m_labelEntries;
        animate(m_natural, natural, layoutSeconds, Smooth);
        m_layout = Motion{0, 1, clockNow(), layoutSeconds, Smooth};
        follow();
    } else if (natural > 0 && natural != m_natural.to) {
        m_natural = Motion{natural, natural, 0, 0, Smooth};
    }
}

void ActionsPill::followPresence(bool exists)
{
    if (!storeIfChanged(m_exists, exists)) return;
    if (exists) {
        m_departing = false;
        // Back open at once for a pill made again; else out of the trailing
        // control's glass.
        if (m_restored) m_presence = Motion{1, 1, 0, 0, Smooth};
        else animate(m_presence, 1, layoutSeconds, Smooth);
        m_restored = false;
        follow();
        return;
    }
    if (m_segment->isHidden() || !m_trailing) {
        m_presence = Motion{0, 0, 0, 0, Smooth};
        return;
    }
    // What stood there sinks into the trailing control.
    m_departing = true;
    m_departedFrom = QRectF(m_segment->geometry()).translated(-m_trailing->x(), 0);
    m_departedGeometry = currentGeometry();
    m_departedNatural = currentNatural();
    animate(m_presence, 0, layoutSeconds, Smooth);
    follow();
}

ActionsPill::Placement ActionsPill::placement() const
{
    Placement placed;
    const int trailingWidth = m_trailing ? m_trailing->sizeHint().width() : 0;
    placed.width = trailingWidth;
    const bool exists = !shownTasks().empty();
    const double p = std::clamp(presence(), 0.0, 1.0);
    if (!exists && !(m_departing && p > 0)) return placed;
    // The segment's frame from the trailing control's leading edge: its
    // snapped frame, then the trailing space, which may pull the control
    // over it; a segment coming or going lies between that and the
    // trailing control's own capsule.
    QRectF frame;
    if (exists) {
        const double scale = devicePixelRatioF();
        const Geometry g = currentGeometry();
        const QSizeF size = snappedFrame(g.width, g.height, scale);
        const double space = snap(g.trailingSpace, scale);
        frame = QRectF(-(size.width() + space), (assistantPillHeight - size.height()) / 2, size.width(), size.height());
    } else {
        frame = m_departedFrom;
    }
    if (p < 1 && m_trailing) {
        const QRectF own(0, 0, trailingWidth, assistantPillHeight);
        frame = QRectF(lerp(own.left(), frame.left(), p), lerp(own.top(), frame.top(), p), lerp(own.width(), frame.width(), p),
                       lerp(own.height(), frame.height(), p));
    }
    // The pill begins where the leftmost part does.
    const int reach = frame.left() < 0 ? int(std::lround(-frame.left())) : 0;
    placed.trailingX = reach;
    placed.width = reach + trailingWidth;
    placed.segment = QRect(reach ? 0 : int(std::lround(frame.left())), int(std::lround(frame.top())), std::max(1, int(std::lround(frame.width()))),
                           int(std::lround(frame.height())));
    placed.segmentShown = exists ? (currentGeometry().opacity > 0 || m_open) : true;
    return placed;
}

QSize ActionsPill::sizeHint() const { return {placement().width, int(assistantPillHeight)}; }

void ActionsPill::relayout()
{
    const bool exists = !shownTasks().empty();
    followPresence(exists);
    if (exists) m_labelEntries = BackgroundTasksSegment::entries(shownTasks());
    if (m_departing && presence() <= 0) m_departing = false;
    const Placement placed = placement();
    const int trailingWidth = m_trailing ? m_trailing->sizeHint().width() : 0;
    // Only an open segment that stays takes the pointer.
    m_segment->setAttribute(Qt::WA_TransparentForMouseEvents, !m_open || !exists);
    if (exists || m_departing) {
        m_segment->setGeometry(placed.segment);
        m_segment->setVisible(placed.segmentShown);
    } else {
        m_segment->hide();
    }
    // The popover goes with the segment.
    if (!exists)
        if (BackgroundTasksPopover *popover = m_segment->popover()) popover->close();
    if (m_trailing) m_trailing->setGeometry(placed.trailingX, 0, trailingWidth, int(assistantPillHeight));
    // The seam marks where the trailing control begins, hidden while the
    // pointer is over either part.
    // It fades in and out, and with a segment that goes.
    const double seamOpacity = m_seamFade.value(clockNow()) * (m_hoveringCounts || m_hoveringActions ? 0 : 1) *
                               (exists ? 1 : std::clamp(presence(), 0.0, 1.0)) * (exists || m_departing ? 1 : 0);
    if (const double ink = std::round(seamOpacity * 100) / 100; ink != m_seamInk) {
        m_seamInk = ink;
        QPalette palette = m_seam->palette();
        QColor seam = EditorPalette::resolvedLabelColor(m_dark);
        seam.setAlphaF(float(0.14 * ink));
        palette.setColor(QPalette::Window, seam);
        m_seam->setPalette(palette);
    }
    m_seam->setVisible(m_trailing && seamOpacity > 0.01);
    if (m_trailing) m_seam->setGeometry(m_trailing->x(), (int(assistantPillHeight) - 16) / 2, 1, 16);
    m_seam->raise();
    if (m_trailing) {
        // The trailing control takes clicks in its capsule; joined to an
        // open segment, square at its leading side, where the segment's
        // glass runs on under it.
        const QPainterPath shape = AssistantPillChrome::hitShape(QRectF(QPointF(0, 0), QSizeF(m_trailing->size())), m_open);
        QPainterPathStroker rim;
        rim.setWidth(2);
        const QRegion hits(shape.united(rim.createStroke(shape)).toFillPolygon().toPolygon());
        if (m_trailing->mask() != hits) m_trailing->setMask(hits);
    }
    m_segment->update();
    update();
    if (placed.width != width()) {
        setFixedWidth(placed.width);
        updateGeometry();
    }
}

QPainterPath ActionsPill::glassOutline() const
{
    const auto capsule = [](const QRectF &box) {
        QPainterPath path;
        if (box.width() <= 0 || box.height() <= 0) return path;
        const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = std::min(inner.width(), inner.height()) / 2;
        path.addRoundedRect(inner, radius, radius);
        return path;
    };
    QPainterPath outline = m_trailing ? capsule(QRectF(m_trailing->geometry())) : QPainterPath();
    if (m_segment->isHidden()) return outline;
    const QRectF segment(m_segment->geometry());
    outline = outline.united(capsule(segment));
    if (!m_trailing) return outline;
    // Parts that stand close run together through a neck, as drops of one
    // glass do; it thins as the gap grows and is gone at the reach.
    const QRectF trailing(m_trailing->geometry());
    const double gap = trailing.left() - segment.right();
    if (gap > 0 && gap < glassMergeReach) {
        const double height = std::min(segment.height(), trailing.height()) * (1 - gap / glassMergeReach);
        const double middle = (segment.center().y() + trailing.center().y()) / 2;
        const double reach = std::min(segment.height(), trailing.height()) / 2;
        QPainterPath neck;
        neck.addRoundedRect(QRectF(segment.right() - reach, middle - height / 2, gap + 2 * reach, height), height / 2, height / 2);
        outline = outline.united(neck);
    }
    return outline.simplified();
}

void ActionsPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The underlay of a change of look under each part, then the glass. The
    // segment's glass is whole whatever its content's opacity: closed, it
    // lies under the trailing control's; coming or going, it grows out of
    // that glass or sinks back into it.
    if (m_trailing) m_mask->paint(painter, QRectF(m_trailing->geometry()));
    if (!m_segment->isHidden()) m_mask->paint(painter, QRectF(m_segment->geometry()));
    m_glass->paint(painter, glassOutline());
}

// --- The segment -----------------------------------------------------------------

BackgroundTasksSegment::BackgroundTasksSegment(ActionsPill *pill)
    : QWidget(pill)
    , m_pill(pill)
{
    setObjectName(QStringLiteral("backgroundWorkButton"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    setAccessibleName(QStringLiteral("Background work"));
    // Reached with Tab; Space or Return opens and closes the popover.
    setFocusPolicy(Qt::TabFocus);
}

BackgroundTasksSegment::~BackgroundTasksSegment()
{
    if (m_popover) delete m_popover.data();
}

std::vector<std::pair<Kind, QString>> BackgroundTasksSegment::entries(const std::vector<AssistantBackgroundTask> &tasks)
{
    std::vector<std::pair<Kind, QString>> shown;
    for (const auto &[kind, count] : backgroundTaskKindCounts(tasks)) {
        if (kind == Kind::Scheduled) {
            std::vector<AssistantBackgroundTask> rows;
            std::copy_if(tasks.begin(), tasks.end(), std::back_inserter(rows), [](const auto &t) { return t.kind == Kind::Scheduled; });
            shown.emplace_back(kind, QString::fromStdString(earliestFireTimeText(rows).value_or("")));
        } else {
            shown.emplace_back(kind, QString::number(count));
        }
    }
    return shown;
}

QString BackgroundTasksSegment::helpText(const std::vector<AssistantBackgroundTask> &tasks)
{
    std::vector<AssistantBackgroundTask> stoppable;
    std::copy_if(tasks.begin(), tasks.end(), std::back_inserter(stoppable), [](const auto &t) { return t.kind != Kind::Scheduled; });
    std::vector<std::string> phrases;
    if (!stoppable.empty()) phrases.push_back(backgroundTaskSummary(backgroundTaskKindCounts(stoppable)) + " running in the background");
    if (auto scheduled = scheduledWorkPhrase(tasks)) phrases.push_back(std::move(*scheduled));
    std::string text;
    for (size_t i = 0; i < phrases.size(); ++i) text += (i ? "; " : "") + phrases[i];
    return QString::fromStdString(text);
}

std::vector<BackgroundTasksSegment::Placed> BackgroundTasksSegment::place(const std::vector<std::pair<Kind, QString>> &entries)
{
    std::vector<Placed> placed;
    const QFontMetricsF metrics(countFont());
    double x = labelInset;
    for (const auto &[kind, text] : entries) {
        placed.push_back({kind, text, x});
        x += glyphBox + glyphGap + std::ceil(metrics.horizontalAdvance(text)) + entrySpacing;
    }
    return placed;
}

double BackgroundTasksSegment::naturalWidth(const std::vector<std::pair<Kind, QString>> &shown)
{
    if (shown.empty()) return 0;
    const QFontMetricsF metrics(countFont());
    double width = 2 * labelInset + underTrailing;
    for (size_t i = 0; i < shown.size(); ++i)
        width += (i ? entrySpacing : 0) + glyphBox + glyphGap + std::ceil(metrics.horizontalAdvance(shown[i].second));
    return std::ceil(width);
}

double BackgroundTasksSegment::naturalWidth() const { return naturalWidth(entries(m_pill->shownTasks())); }

BackgroundTasksPopover *BackgroundTasksSegment::popover() const { return m_popover; }

void BackgroundTasksSegment::togglePopover()
{
    if (m_popover && m_popover->isVisible()) {
        m_popover->close();
        return;
    }
    if (m_popover) delete m_popover.data();
    QPointer<ActionsPill> pill(m_pill);
    auto *popover = new BackgroundTasksPopover(
        m_pill->shownTasks(), m_pill->work().stopping,
        [pill](const std::string &id) {
            if (pill) pill->stop(id);
        },
        [pill] { return pill ? pill->now() : Date{}; }, m_pill->dark(), this);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    m_popover = popover;
    popover->adjustSize();
    // Above the segment, its leading edge at the segment's, kept on screen.
    const QPoint anchor = mapToGlobal(QPoint(0, 0));
    QPoint at(anchor.x(), anchor.y() - popover->height() - 6);
    if (const QScreen *screen = this->screen(); screen && at.y() < screen->availableGeometry().top()) at.setY(anchor.y() + height() + 6);
    popover->move(keptOnWindow(at, popover->size(), this));
    popover->show();
    update();
}

void BackgroundTasksSegment::refreshPopover()
{
    setToolTip(helpText(m_pill->shownTasks()));
    if (m_popover) m_popover->setWork(m_pill->shownTasks(), m_pill->work().stopping);
    update();
}

void BackgroundTasksSegment::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    togglePopover();
    // Opened by a click: however it closes (Escape, a press elsewhere,
    // after a Stop that rebuilt its rows), the keyboard goes back to the
    // view that had it, and its window holds it again. Opened by a key, it
    // comes back to this segment instead.
    if (m_popover && m_popover->isVisible()) giveKeyboardBackOnClose(m_popover);
}

void BackgroundTasksSegment::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        event->accept();
        togglePopover();
        // Opened from the keyboard, the popover takes it: its first row has
        // it, and once the popover closes the keyboard comes back here.
        BackgroundTasksPopover *opened = m_popover && m_popover->isVisible() ? m_popover.data() : nullptr;
        if (!opened) return;
        opened->activateWindow();
        opened->focusRow(nullptr, 1);
        QPointer<BackgroundTasksSegment> self(this);
        connect(opened, &QObject::destroyed, this, [self] {
            if (!self || !self->isVisible()) return;
            self->window()->activateWindow();
            self->setFocus(Qt::PopupFocusReason);
        });
        return;
    }
    default: QWidget::keyPressEvent(event);
    }
}

void BackgroundTasksSegment::enterEvent(QEnterEvent *)
{
    m_pill->setHoveringCounts(true);
    update();
}

void BackgroundTasksSegment::leaveEvent(QEvent *)
{
    m_pill->setHoveringCounts(false);
    update();
}

void BackgroundTasksSegment::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ActionsPill::Geometry g = m_pill->labelGeometry();
    const QRectF bounds(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, std::min(bounds.width(), bounds.height()) / 2, std::min(bounds.width(), bounds.height()) / 2);
    painter.setClipPath(capsule);
    // The glass is the pill's, shared with the trailing control. The label
    // fades in and out with the segment, and with its coming and going.
    const double opacity = std::clamp(g.opacity, 0.0, 1.0) * std::clamp(m_pill->presence(), 0.0, 1.0);
    if (opacity <= 0) return;
    painter.setOpacity(opacity);
    // The label, at its natural width as it moves, aligned to the frame's
    // trailing edge and shifted by the offset, scaled about its centre.
    const double natural = m_pill->labelNatural();
    const QRectF label(bounds.width() - natural + g.offset, (bounds.height() - 28) / 2, natural, 28);
    painter.translate(label.center());
    painter.scale(g.scale, g.scale);
    painter.translate(-label.center());
    const bool hovered = (underMouse() && !m_pill->departing()) || (m_popover && m_popover->isVisible());
    // The pill row's hover fill, behind the label but clear of the part
    // under the trailing control.
    paintHeaderHoverBackground(painter, label.adjusted(0, 0, -underTrailing, 0), 3, 3, 0, hovered ? 1.0 : 0.0, m_pill->dark());
    if (hasFocus()) paintHeaderFocusMark(painter, label.adjusted(0, 0, -underTrailing, 0), 3, 3, 0, m_pill->dark());
    const QColor tint = backgroundGlyphTint(m_pill->dark());
    painter.setFont(countFont());
    const QFontMetricsF metrics(countFont());
    const auto draw = [&](Kind kind, const QString &text, double x, double glyphAlpha, double textAlpha) {
        const FileIcon::Weight weight = kind == Kind::Shell ? FileIcon::Weight::Semibold
                                      : kind == Kind::Workflow ? FileIcon::Weight::Medium
                                                               : FileIcon::Weight::Regular;
        if (glyphAlpha > 0) {
            painter.setOpacity(opacity * glyphAlpha);
            FileGlyphs::paintSymbol(painter, backgroundKindSymbol(kind), QPointF(x + glyphBox / 2, label.center().y()), 11, weight, tint);
        }
        if (textAlpha > 0) {
            painter.setOpacity(opacity * textAlpha);
            painter.setPen(tint);
            const double width = std::ceil(metrics.horizontalAdvance(text));
            painter.drawText(QRectF(x + glyphBox + glyphGap, label.top(), width + 1, label.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    };
    // Each entry from where it stood to where it goes as the layout moves:
    // one that stays slides there, its text cross-fading when it changed;
    // one that comes fades in in its place, one that goes fades out in its.
    const double right = label.right();
    const double moved = std::clamp(m_pill->layoutProgress(), 0.0, 1.0);
    const std::vector<Placed> after = place(m_pill->labelEntries());
    const std::vector<Placed> before = moved < 1 ? place(m_pill->layoutFrom()) : std::vector<Placed>();
    const double afterLeft = right - naturalWidth(m_pill->labelEntries());
    const double beforeLeft = right - naturalWidth(m_pill->layoutFrom());
    for (const Placed &entry : after) {
        const auto was = std::find_if(before.begin(), before.end(), [&](const Placed &old) { return old.kind == entry.kind; });
        const double to = afterLeft + entry.x;
        if (was == before.end()) {
            draw(entry.kind, entry.text, to, moved, moved);
            continue;
        }
        const double x = lerp(beforeLeft + was->x, to, moved);
        if (was->text == entry.text) {
            draw(entry.kind, entry.text, x, 1, 1);
        } else {
            draw(entry.kind, was->text, x, 1, 1 - moved);
            draw(entry.kind, entry.text, x, 0, moved);
        }
    }
    for (const Placed &old : before)
        if (std::none_of(after.begin(), after.end(), [&](const Placed &entry) { return entry.kind == old.kind; }))
            draw(old.kind, old.text, beforeLeft + old.x, 1 - moved, 1 - moved);
}

} // namespace tamb
