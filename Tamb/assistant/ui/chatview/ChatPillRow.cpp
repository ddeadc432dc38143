/*
 * Draws the row of glass pills over the chat: the chat actions with the background work, and a
 * capsule holding the usage gauge and the account, model and effort selectors. State changes
 * arrive through one connection, which sends each field of interest to `refresh` or `refreshWork`;
 * both end in `fitPills`, which takes words off the selectors until the row fits. Moves and
 * resizes of the pills lead to `followPills`, which masks the row to their shapes. The gauge works
 * out its ring and tooltip afresh from the usage store at each paint, and hover fills share one
 * ticker.
 */
#include "assistant/ui/chatview/ChatPillRow.h"
#include "foundation/ChangedField.h"
#include "foundation/view/PlainText.h"
#include "foundation/VisibleEscapes.h"
#include "look/glyphs/FileGlyphs.h"
#include "foundation/view/CursorClaim.h"

#include "assistant/ui/chatview/ChatChrome.h"

#include "look/glass/AnchoredMenu.h"
#include "look/glass/TambGlass.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>

#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/ui/chatview/ChatChromeMetrics.h"
#include "assistant/ui/chatview/ChatScreenLayout.h"
#include "assistant/chat/AssistantHub.h"
#include "foundation/ShortTime.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Clock.h"

#include <array>
#include <cmath>

namespace tamb {

namespace {

// The primary (text) colour at an opacity, for the pill row's own marks.
QColor pillInk(bool dark, double opacity)
{
    QColor ink = EditorPalette::resolvedLabelColor(dark);
    ink.setAlphaF(float(opacity));
    return ink;
}

QColor canvasColor(bool dark) { return EditorPalette::background(dark); }

// Measuring in `sizeHint` and drawing in `paintEvent` both take their font from here; with two
// different fonts the label would no longer fit the width laid out for it.
QFont pillFont(QFont font, bool bold)
{
    font.setPixelSize(int(assistantPillTextSize));
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    return font;
}

// Both the width in `sizeHint` and the drawing in `paintEvent` use these two, so the room kept for
// the bolt is the room it takes.
constexpr double boltSize = 9;
constexpr double boltGap = 3;

// Turns `widget`'s hover fill towards `hovering`: it fades on the shared
// ticker, which `tick` holds until the fill rests. False when nothing
// changed.
bool fadeHoverFill(QWidget *widget, HeaderHoverFade &hover, MotionTicker::Token &tick, bool hovering)
{
    MotionTicker &ticker = MotionTicker::shared();
    if (!hover.setHovering(hovering, ticker.now())) return false;
    // The callback holds `hover` and `tick` by reference, and they must belong to `widget`: the
    // check of `self` comes first, so neither is touched once the widget is gone.
    QPointer<QWidget> self(widget);
    tick = ticker.subscribe([self, &hover, &tick] {
        if (!self) return;
        self->update();
        // Dropping the token ends the ticks as soon as the fade rests, so an idle pill costs no
        // repaints.
        if (!hover.moving(MotionTicker::shared().now())) tick.reset();
    });
    widget->update();
    return true;
}

} // namespace

// --- PillMenuButton ---------------------------------------------------------

PillMenuButton::PillMenuButton(const QString &text, std::function<QMenu *(QWidget *)> build, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_menu(std::make_unique<AnchoredMenu>(this, std::move(build)))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    // Reached with Tab, marked with the ring on its hover shape; Space or
    // Return opens the menu (and closes the open one).
    setFocusPolicy(Qt::TabFocus);
    // Height and policy are fixed, so the width comes from `sizeHint` alone. Whatever changes the
    // hint must call `updateGeometry`, or the layout keeps the old width.
    setFixedHeight(int(assistantPillHeight));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The menu closes with its pill (and so with its tab).
PillMenuButton::~PillMenuButton() = default;

QMenu *PillMenuButton::openMenu() const { return m_menu->openMenu(); }

// The word budget is left as it was, so a longer text may show shortened until `fitPills` runs
// again.
void PillMenuButton::setText(const QString &text)
{
    if (!storeIfChanged(m_text, text)) return;
    updateGeometry();
    update();
}

int PillMenuButton::wordCount() const { return int(m_text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()); }

// Sets how many leading words may show; a negative count becomes 0. The budget is stored even when
// the visible text stays the same, as when "Opus" goes from a budget of 5 to 1, but only a visible
// change costs a new layout.
void PillMenuButton::showWords(int count)
{
    count = std::max(0, count);
    if (count == m_shownWords) return;
    const QString before = shownText();
    m_shownWords = count;
    if (shownText() == before) return;
    updateGeometry();
    update();
}

// With the text "Opus 4.8", a budget of 2 or more gives the text untouched, 1 gives "Opus…" and 0
// gives "…". An empty text has no words, so it stays empty and never gains an ellipsis.
QString PillMenuButton::shownText() const
{
    const QStringList words = m_text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (m_shownWords >= words.size()) return m_text;
    return QStringList(words.mid(0, m_shownWords)).join(QLatin1Char(' ')) + QStringLiteral("\u2026");
}

void PillMenuButton::setBold(bool bold)
{
    m_bold = bold;
    updateGeometry();
    update();
}

void PillMenuButton::setBolt(bool bolt)
{
    if (!storeIfChanged(m_bolt, bolt)) return;
    updateGeometry();
    update();
}

QSize PillMenuButton::sizeHint() const
{
    // A fixed width wins over the text. The chat actions button, which has an icon and no text,
    // gets its width this way.
    if (m_fixedWidth > 0) return {m_fixedWidth, int(assistantPillHeight)};
    const int text = QFontMetrics(pillFont(font(), m_bold)).horizontalAdvance(shownText());
    // The bolt adds 3 + 9 = 12 points, for its gap and its own width.
    const int bolt = m_bolt ? int(std::ceil(boltGap + boltSize)) : 0;
    return {text + bolt + int(2 * assistantSelectorInset + m_trailingPadding), int(assistantPillHeight)};
}

// Widens the pill after its label and moves the fill's trailing inset along with it. This
// overwrites the trailing value given to `setHoverInsets`, so the later of the two calls decides;
// an unchanged padding leaves the inset alone.
void PillMenuButton::setTrailingPadding(double padding)
{
    if (!storeIfChanged(m_trailingPadding, padding)) return;
    m_hoverInsets[2] = padding;
    updateGeometry();
    update();
}

void PillMenuButton::press() { m_menu->press(); }

void PillMenuButton::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to the base class, which ignores the press and so lets it travel on to the
    // parent.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    press();
}

void PillMenuButton::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With a modifier held the key falls through to the base class, so a combination such as
        // Shift+Space does not open the menu.
        if (event->modifiers() != Qt::NoModifier) break;
        event->accept();
        press();
        return;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

void PillMenuButton::setHoverInsets(double vertical, double leading, double trailing)
{
    m_hoverInsets[0] = vertical;
    m_hoverInsets[1] = leading;
    m_hoverInsets[2] = trailing;
    update();
}

double PillMenuButton::hoverPresence() const { return m_hover.presence(MotionTicker::shared().now()); }

void PillMenuButton::setHovering(bool hovering)
{
    // A repeated enter or leave stops here, so the listener hears one call for each real change.
    if (!fadeHoverFill(this, m_hover, m_hoverTick, hovering)) return;
    if (m_reporting) m_reporting(hovering);
}

void PillMenuButton::enterEvent(QEnterEvent *) { setHovering(true); }

void PillMenuButton::leaveEvent(QEvent *) { setHovering(false); }

void PillMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pill row's hover fill, while hovered or while its menu shows.
    paintHeaderHoverBackground(painter, QRectF(rect()), m_hoverInsets[0], m_hoverInsets[1], m_hoverInsets[2],
                               m_menu->openMenu() ? 1.0 : hoverPresence(), m_dark);
    if (hasFocus()) paintHeaderFocusMark(painter, QRectF(rect()), m_hoverInsets[0], m_hoverInsets[1], m_hoverInsets[2], m_dark);
    // An icon stands in for the label and the bolt. It comes after the fill and the focus mark, so
    // an icon pill still shows both.
    if (m_icon) {
        m_icon(painter, QRectF(rect()));
        return;
    }
    const QFont font = pillFont(this->font(), m_bold);
    painter.setFont(font);
    painter.setPen(assistantControlTint(m_dark));
    // The trailing padding is taken off before centring; otherwise the label would drift into the
    // extra room at the end.
    const QRectF label = QRectF(rect()).adjusted(assistantSelectorInset, 0, -assistantSelectorInset - m_trailingPadding, 0);
    const QString shown = shownText();
    if (!m_bolt) {
        painter.drawText(label, Qt::AlignCenter, shown);
        return;
    }
    // The text, then the bolt, centred together.
    const double text = QFontMetricsF(font).horizontalAdvance(shown);
    // In a label box 60 wide, a text of 36 leaves 60 - 36 - 3 - 9 = 12, so it starts 6 points in.
    // When the two do not fit, the start stays at the box's leading edge instead of going
    // negative.
    const double x = label.left() + std::max(0.0, (label.width() - text - boltGap - boltSize) / 2);
    // The box is one point wider than the measured text, so that rounding does not cut its last
    // glyph.
    painter.drawText(QRectF(x, 0, text + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    FileGlyphs::paintSymbol(painter, "bolt.fill", QRectF(x + text + boltGap, (height() - boltSize) / 2, boltSize, boltSize),
                            assistantControlTint(m_dark), 1.2);
}

// --- UsageGaugeButton -------------------------------------------------------

namespace {

// A fraction as a whole percentage, halves away from zero.
long long gaugePercent(double fraction) { return std::llround(fraction * 100); }

} // namespace

// The share of the context window the last turn used: 50,000 tokens of 200,000 give 0.25, and more
// than the window gives 1. Without stats, or with a window missing or below 1, it is 0, which also
// keeps the division away from zero.
double UsageGaugeButton::contextFill(const std::optional<TurnStats> &stats)
{
    if (!stats || !stats->contextWindow || *stats->contextWindow < 1) return 0;
    return std::min(1.0, double(stats->inputTokens) / double(*stats->contextWindow));
}

// Turns the readings into the ring's fill, its level and the tooltip's text. It works from its
// arguments alone; `currentFace` gathers them from the chat and the store.
UsageGaugeButton::Face UsageGaugeButton::face(const std::optional<PlanUsage> &plan, const std::vector<UsageActiveLimit> &limits,
                                              const std::optional<RateLimitStatus> &status, const std::optional<TurnStats> &stats,
                                              const std::string &model)
{
    const std::optional<std::string> modelName = model.empty() ? std::nullopt : std::optional<std::string>(model);
    const double context = contextFill(stats);
    std::optional<std::pair<PlanUsage::Bucket, UsageWindow>> tightest = plan ? plan->tightestWindow(modelName) : std::nullopt;
    // The tightest window is always one with a readable fraction.
    const double fraction = tightest ? tightest->second.fraction : 0;
    // The fill is clamped but the comparison below uses the raw fraction: with the context full at
    // 1.0 and a plan window at 1.2, the plan is the one shown, though both fills are 1.
    const double planFill = tightest ? std::clamp(fraction, 0.0, 1.0) : 0;
    // On equal fills the context is what the ring shows.
    const bool showsPlan = tightest && fraction > context;
    // A line gets the "Showing" prefix only when the plan wins and its bucket is the tightest one.
    // The context line takes the prefix in the opposite case, so the tooltip says which figure the
    // ring stands for.
    const auto shows = [&](const PlanUsage::Bucket &bucket) { return showsPlan && tightest->first == bucket; };
    const auto showing = [](bool shown, const std::string &line) { return shown ? "Showing " + line : line; };

    std::vector<std::string> lines;
    // A known window with no tokens used yet still lists its counts; the bare "Context 0%" is for
    // when there is no usable window, where reading `stats` could fail.
    if (context > 0 || (stats && stats->contextWindow && *stats->contextWindow >= 1))
        lines.push_back(showing(!showsPlan, "Context " + compactCount(stats->inputTokens) + "/" + compactCount(*stats->contextWindow) + " (" +
                                                std::to_string(gaugePercent(context)) + "%)"));
    else lines.push_back(showing(!showsPlan, "Context 0%"));
    if (plan) {
        // A window without a readable figure has no line.
        if (plan->session && !plan->session->percentLabel(false).empty())
            lines.push_back(showing(shows(PlanUsage::Bucket::session()), "Session " + plan->session->percentLabel(false)));
        if (plan->weekly && !plan->weekly->percentLabel(false).empty())
            lines.push_back(showing(shows(PlanUsage::Bucket::weekly()), "Weekly " + plan->weekly->percentLabel(false)));
        for (const ModelUsageWindow &window : plan->models) {
            const PlanUsage::Bucket bucket{PlanUsage::Bucket::Kind::Model, window.model};
            // Windows kept for other models are left out, as they do not limit the model in use.
            if (!bucket.applies(modelName)) continue;
            const std::string figure = window.window.percentLabel(false);
            if (figure.empty()) continue;
            lines.push_back(showing(shows(bucket), "Weekly (" + window.model + ") " + figure));
        }
    }
    for (const UsageActiveLimit &limit : listedLimits(limits, plan)) lines.push_back(limit.label + " limit reached");
    const bool warning = status && status->shouldWarn();
    if (warning) {
        const std::string label = usageWindowLabel(status->limitType);
        // Without a readable figure the line has no number. With one, the rounded percentage
        // decides: 0.92 reads "at 92%", while 0.996 rounds to 100 and reads "used up".
        if (!status->utilization || !isReadableFraction(*status->utilization)) lines.push_back(label + " running low");
        else if (const long long used = gaugePercent(*status->utilization); used < 100) lines.push_back(label + " at " + std::to_string(used) + "%");
        else lines.push_back(label + " used up");
    }

    Face made;
    // The ring takes the fuller of the two, the same choice the "Showing" prefix makes.
    made.fill = std::max(context, planFill);
    bool blocked = status && (status->status == "rejected" || status->status == "queued");
    // A limit without a bucket counts for every model; one with a bucket blocks only when it
    // applies to the model in use.
    for (const UsageActiveLimit &limit : limits)
        if (!limit.bucket || limit.bucket->applies(modelName)) blocked = true;
    // A block counts even at a low fill. By fill alone, 0.95 is already blocked and 0.9 a warning;
    // 0.8 itself is not yet a warning, unless the status asks for one.
    if (blocked || made.fill >= 0.95) made.level = UsageGauge::Level::Blocked;
    else if (made.fill > 0.8 || warning) made.level = UsageGauge::Level::Warning;
    for (size_t i = 0; i < lines.size(); ++i) made.help += (i ? " \u2022 " : "") + lines[i];
    return made;
}

// The path of the stroke rather than its outer edge: `strokeUsageRing` draws half of its 2 points
// outside, so the ring reaches 1 point beyond this box.
QRectF UsageGaugeButton::ringBox()
{
    return {leadingRoom + (frameWidth - 11) / 2, (assistantPillHeight - 11) / 2, 11, 11};
}

QPainterPath UsageGaugeButton::hoverShape()
{
    // The insets 3, 3 and 0 are the ones `paintEvent` gives to the hover fill and the focus mark;
    // they have to change together for this shape to match what is drawn.
    return hoverFillShape(QRectF(0, 0, leadingRoom + frameWidth, assistantPillHeight), 3, 3, 0);
}

UsageGaugeButton::UsageGaugeButton(std::shared_ptr<AssistantState> state, std::function<void()> toggle, QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_toggle(std::move(toggle))
{
    setObjectName(QStringLiteral("usageGauge"));
    setAccessibleName(QStringLiteral("Usage"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    // Reached with Tab; Space or Return opens and closes the popover.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    // The ring follows the account's usage as the store learns it.
    AccountUsageStore &store = m_state->usage().store();
    // The callback takes a change to any account and holds a bare `this`, so the subscription kept
    // in `m_usageChanged` must not outlive the button.
    m_usageChanged = store.followAll([this](const std::string &) { refresh(); });
    refresh();
}

QSize UsageGaugeButton::sizeHint() const { return {int(leadingRoom + frameWidth), int(assistantPillHeight)}; }

// Sets the tooltip only when its text differs, which avoids needless change events, but repaints
// in either case, since the ring can change while the text stays the same.
void UsageGaugeButton::refresh()
{
    // The model's name and the limits' labels come from the agent and the
    // usage service: the tip shows them as typed, never as markup.
    if (const QString help = plainToolTip(QString::fromStdString(currentFace().help)); toolTip() != help) setToolTip(help);
    update();
}

UsageGaugeButton::Face UsageGaugeButton::currentFace() const
{
    const UsageService &usage = m_state->usage();
    const std::string account = usage.accountID();
    const std::string model = m_state->displayedModelName();
    const std::optional<std::string> modelName = model.empty() ? std::nullopt : std::optional<std::string>(model);
    const AccountUsageStore &store = usage.store();
    const std::optional<AccountUsageStore::Entry> entry = store.entry(account);
    // The plan is read as of the current time, so the same stored entry can give another face
    // later. An account without an entry has no plan, and the ring then rests on the context
    // alone.
    const std::optional<PlanUsage> plan = entry ? entry->livePlan(usage.now()) : std::nullopt;
    std::optional<RateLimitStatus> status;
    // The last report counts only where it concerns the model.
    if (const std::optional<AccountUsageStore::Signal> signal = store.signal(account); signal && (!signal->bucket || signal->bucket->applies(modelName)))
        status = signal->status;
    // The active limits go in unfiltered; `face` itself decides which of them concern the model.
    return face(plan, store.activeLimits(account), status, m_state->lastStats(), model);
}

double UsageGaugeButton::hoverPresence() const { return m_hover.presence(MotionTicker::shared().now()); }

void UsageGaugeButton::setHovering(bool hovering) { fadeHoverFill(this, m_hover, m_hoverTick, hovering); }

void UsageGaugeButton::enterEvent(QEnterEvent *) { setHovering(true); }

void UsageGaugeButton::leaveEvent(QEvent *) { setHovering(false); }

void UsageGaugeButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    if (m_toggle) m_toggle();
}

void UsageGaugeButton::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        if (m_toggle) m_toggle();
        return;
    default: QWidget::keyPressEvent(event);
    }
}

void UsageGaugeButton::paintEvent(QPaintEvent *)
{
    // Worked out at each paint rather than kept, because the reading depends on the time as well
    // as on the stored data. The comparison below keeps a paint from setting the same tooltip
    // again.
    const Face shown = currentFace();
    // The tooltip follows what the ring shows.
    if (const QString help = plainToolTip(QString::fromStdString(shown.help)); toolTip() != help) setToolTip(help);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(rect());
    paintHeaderHoverBackground(painter, whole, 3, 3, 0, hoverPresence(), m_dark);
    strokeUsageRing(painter, ringBox(), shown.fill, shown.level, false, m_dark);
    if (hasFocus()) paintHeaderFocusMark(painter, whole, 3, 3, 0, m_dark);
}

// --- ChatPillRow ------------------------------------------------------------

ChatPillRow::ChatPillRow(std::shared_ptr<AssistantState> state, ChatActions actions, std::function<void()> toggleUsage,
                         QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_chatActions(std::move(actions))
{
    setObjectName(QStringLiteral("chatPills"));
    // The arrow over the pills, not the transcript's I-beam beneath.
    CursorClaim{Qt::ArrowCursor, true, {}}.apply(this);
    // The pills are one group of glass, built afresh when the scheme flips.
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *group = new ModeKeyedGlassContainer(QBoxLayout::LeftToRight, 7, this);
    // `fitPills` casts this pointer back with a `static_cast`, so it must go on pointing at a
    // `ModeKeyedGlassContainer`.
    m_group = group;
    group->setObjectName(QStringLiteral("chatPillGlass"));
    outer->addWidget(group);
    QBoxLayout *row = group->contentLayout();
    // Both groups keep to the trailing side; the leading side is where a
    // notice may sit beside them.
    row->addStretch(1);

    // The builder runs at the press and reads `m_chatActions` then, so the menu is made from what
    // the row holds at that moment.
    m_actions = new PillMenuButton(QString(), [this](QWidget *parent) { return makeChatActionsMenu(m_chatActions, parent); }, this);
    m_actions->setObjectName(QStringLiteral("chatActionsButton"));
    m_actions->setAccessibleName(QStringLiteral("Chat Actions"));
    m_actions->setToolTip(QStringLiteral("Chat Actions"));
    m_actions->setIconPainter([this](QPainter &painter, const QRectF &box) {
        // Two speech bubbles.
        painter.setPen(QPen(pillInk(m_dark, 0.72), 1.3));
        painter.setBrush(Qt::NoBrush);
        const QPointF c = box.center() + QPointF(0.5, 0);
        // The bubbles overlap by 4 points across and 3 down: the first spans -7 to 2 and -5 to 2
        // around `c`, the second -2 to 7 and -1 to 6.
        painter.drawRoundedRect(QRectF(c.x() - 7, c.y() - 5, 9, 7), 3, 3);
        painter.drawRoundedRect(QRectF(c.x() - 2, c.y() - 1, 9, 7), 3, 3);
    });
    // The pill's callbacks hold the chat weakly, so they do not keep it alive. Once it is gone,
    // stopping a task does nothing and the time is an empty `Date`.
    std::weak_ptr<AssistantState> weakState = m_state;
    m_work = new ActionsPill(
        [weakState](const std::string &id) {
            if (auto chat = weakState.lock()) chat->stopBackgroundTask(id);
        },
        [weakState] {
            auto chat = weakState.lock();
            return chat ? Date{chat->hub().clock().secondsSinceReferenceDate()} : Date{};
        },
        m_actions, this);
    // The chat actions button is narrower on its own than at the end of an
    // open pill; the change snaps.
    // In the open pill its hover fill keeps 3 points clear on every side;
    // on its own it fills the whole button.
    m_work->onOpenChanged = [this](bool open) {
        m_actions->setFixedWidthHint(int(open ? assistantActionsBoxWide : assistantActionsBoxNarrow));
        const double inset = open ? assistantPillInset : 0;
        m_actions->setHoverInsets(inset, inset, inset);
    };
    // These are the closed pill's values, the same as `onOpenChanged` sets for `open` false. They
    // are set before the presentation is attached, so an opening which that causes is not
    // overwritten by them.
    m_actions->setFixedWidthHint(int(assistantActionsBoxNarrow));
    m_actions->setHoverInsets(0, 0, 0);
    // The pill gets the address of the chat's own flag and not a copy, so the flag must stay valid
    // for as long as the pill uses it.
    m_work->setPresentation(&m_state->presentation().backgroundPillExpanded());
    // The button tells the pill when the pointer is over it, so the pill can take the button's
    // hover into account.
    m_actions->setHoverReporting([this](bool hovering) { m_work->setHoveringActions(hovering); });
    row->addWidget(m_work);
    // The chat actions lie on the pill's glass, which the pill draws once
    // under them and its segment.

    m_capsule = new QWidget(this);
    m_capsule->setObjectName(QStringLiteral("chatPillCapsule"));
    auto *capsule = new QHBoxLayout(m_capsule);
    // The last selector's own padding reaches the capsule's trailing edge.
    capsule->setContentsMargins(0, 0, 0, 0);
    capsule->setSpacing(0);
    m_gauge = new UsageGaugeButton(m_state, std::move(toggleUsage), m_capsule);
    capsule->addWidget(m_gauge);
    // The provider group: its selectors overlap by 2 points; a hidden one
    // (no effort levels) takes no room and no overlap.
    auto *provider = new QHBoxLayout;
    provider->setContentsMargins(0, 0, 0, 0);
    // `fitPills` adds this same constant between the selectors it counts; with another spacing
    // here its sum would no longer match the layout.
    provider->setSpacing(int(assistantSelectorOverlap));
    capsule->addLayout(provider);
    // The selectors' builders look the chat up at each press, so a menu reflects the chat as it is
    // then and the builders do not keep it alive.
    std::weak_ptr<AssistantState> weak = m_state;
    m_account = new PillMenuButton(QString(), [weak](QWidget *parent) {
        return makeAccountMenu(accountMenuItems(weak.lock()), parent);
    }, m_capsule);
    m_account->setObjectName(QStringLiteral("accountPill"));
    m_account->setBold(true);
    m_account->setAccessibleName(QStringLiteral("Assistant account"));
    provider->addWidget(m_account);
    m_model = new PillMenuButton(QString(), [weak](QWidget *parent) { return makeModelMenu(weak.lock(), parent); }, m_capsule);
    m_model->setObjectName(QStringLiteral("modelPill"));
    m_model->setToolTip(QStringLiteral("Model"));
    provider->addWidget(m_model);
    m_effort = new PillMenuButton(QString(), [weak](QWidget *parent) { return makeEffortMenu(weak.lock(), parent); }, m_capsule);
    m_effort->setObjectName(QStringLiteral("effortPill"));
    m_effort->setToolTip(QStringLiteral("Reasoning effort"));
    provider->addWidget(m_effort);
    row->addWidget(m_capsule);
    new AssistantPillChrome(m_capsule, canvasColor(m_dark), false);

    // Fields that are not listed change nothing in the row. One that starts to affect a label, the
    // gauge or the work list must be added to the right group, or the row goes on showing the old
    // state.
    m_changed = m_state->changed.connect([this](AssistantState::Field field) {
        using F = AssistantState::Field;
        switch (field) {
        case F::ChosenModel: case F::ModelPicked: case F::ChosenEffort: case F::EffortPicked: case F::FastMode:
        case F::PickedAccountID: case F::ResolvedModel: case F::LastReplyModel: case F::LastStats:
        case F::IsResponding:
            refresh();
            break;
        case F::BackgroundWork: case F::Schedules: case F::ScheduledJustEnded:
            refreshWork();
            break;
        default: break;
        }
    });
    // These calls reach every pill through `fitPills`, so they come after all of them exist. The
    // event filter goes on last, which is why `followPills` is then called by hand to set the
    // first mask.
    refresh();
    refreshWork();
    for (QWidget *group : {static_cast<QWidget *>(m_work), m_capsule}) group->installEventFilter(this);
    followPills();
}

ChatPillRow::~ChatPillRow() = default;

void ChatPillRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitPills();
}

// Shortens the selectors until the size hints add up to no more than the row's width. It starts
// from the full words each time, so a row that grows gets its words back.
void ChatPillRow::fitPills()
{
    // Changing the words can resize the pills, and a resize can lead back here; the flag stops a
    // second run inside the first.
    if (m_fitting) return;
    m_fitting = true;
    const std::array<PillMenuButton *, 3> selectors{m_account, m_model, m_effort};
    for (PillMenuButton *pill : selectors) pill->showWords(std::numeric_limits<int>::max());
    const auto *content = static_cast<ModeKeyedGlassContainer *>(m_group)->contentLayout();
    const auto across = [](const QMargins &margins) { return margins.left() + margins.right(); };
    const int frame = across(layout()->contentsMargins()) + across(m_group->contentsMargins()) + across(content->contentsMargins());
    // Adds up size hints rather than real widths, since the layout has not yet caught up with
    // words taken off within the loop.
    const auto needed = [&] {
        int width = frame + m_gauge->sizeHint().width();
        int shown = 0;
        for (PillMenuButton *pill : selectors) {
            // `isHidden` tells of the selector's own setting, not of its parents', so the sum is
            // also right before the row is on screen.
            if (pill->isHidden()) continue;
            width += pill->sizeHint().width();
            ++shown;
        }
        width += std::max(0, shown - 1) * int(assistantSelectorOverlap);
        // The work pill brings its own width and the one gap between it and the capsule; hidden,
        // it brings neither.
        if (!m_work->isHidden()) width += m_work->sizeHint().width() + content->spacing();
        return width;
    };
    // The model's trailing words go first ("Opus 4.8" to "Opus…"), then
    // the effort, the model and the account each to the ellipsis alone.
    while (needed() > width()) {
        // For "Claude Code", "Opus 4.8" and a one-word effort, the first pass gives "Opus…", then
        // "Claude…". Only when no selector has more than one word left does the second pass turn
        // the effort, the model and the account in turn into "…".
        PillMenuButton *giving = nullptr;
        for (PillMenuButton *pill : {m_model, m_effort, m_account})
            if (!pill->isHidden() && std::min(pill->shownWords(), pill->wordCount()) > 1) {
                giving = pill;
                break;
            }
        if (!giving)
            for (PillMenuButton *pill : {m_effort, m_model, m_account})
                if (!pill->isHidden() && std::min(pill->shownWords(), pill->wordCount()) > 0) {
                    giving = pill;
                    break;
                }
        // Nothing is left to shorten, so the row stays wider than its room. Without this the loop
        // would never end.
        if (!giving) break;
        // The full budget is a huge number, so it is first brought down to the real word count:
        // for "Opus 4.8" it becomes 2, less one is 1. Each turn thus removes a visible word.
        giving->showWords(std::min(giving->shownWords(), giving->wordCount()) - 1);
    }
    m_fitting = false;
}

bool ChatPillRow::eventFilter(QObject *watched, QEvent *event)
{
    // The work pill changes width on its own as it opens and closes, which changes the room for
    // the selectors. The capsule is left out, because its resizes follow from the fitting itself.
    if (watched == m_work && event->type() == QEvent::Resize) fitPills();
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: followPills(); break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// The mask limits both drawing and the pointer to the pills, so a click between or beside them
// reaches what lies beneath the row.
void ChatPillRow::followPills()
{
    QRegion pills;
    for (QWidget *group : {static_cast<QWidget *>(m_work), m_capsule})
        if (!group->isHidden()) pills += group->geometry();
    // An empty region would lift the mask and give the whole row the
    // pointer again; a row without pills takes none.
    if (pills.isEmpty()) pills = QRegion(-1, -1, 1, 1);
    if (pills != mask()) setMask(pills);
    // Runs even when the mask is unchanged, so a listener must expect calls without a real move.
    if (onPillsMoved) onPillsMoved();
}

void ChatPillRow::refreshWork()
{
    ActionsPill::Work work;
    const AssistantState::BackgroundWorkState &background = m_state->backgroundWork();
    work.tasks = background.tasks;
    // Works on the copy, so the chat's own tasks stay as they are. A start time the task already
    // has wins; the recorded one only fills a gap, and a task with neither stays without.
    for (AssistantBackgroundTask &task : work.tasks)
        if (!task.startedAt)
            if (auto start = background.starts.find(task.id); start != background.starts.end()) task.startedAt = start->second;
    // Schedules are appended after the start times are filled in, so they come last in the list
    // and keep their own times.
    for (AssistantBackgroundTask &row : m_state->scheduleTasks()) work.tasks.push_back(std::move(row));
    work.signature = m_state->backgroundPillKey();
    work.justEnded = m_state->justEndedTasks();
    work.stopping = background.stopping;
    m_work->setWork(std::move(work));
    // New work can show, hide or resize the pill, so the selectors are fitted again to the room
    // that is left.
    fitPills();
    updateGeometry();
}

void ChatPillRow::setDark(bool dark)
{
    m_dark = dark;
    for (PillMenuButton *pill : {m_actions, m_account, m_model, m_effort}) pill->setDark(dark);
    m_work->setDark(dark);
    m_gauge->setDark(dark);
    update();
}

QRect ChatPillRow::capsuleRect() const { return m_capsule->geometry(); }

// One rectangle around both pills, including the gap between them, which the mask from
// `followPills` leaves out.
QRect ChatPillRow::pillsRect() const { return m_work->geometry().united(m_capsule->geometry()); }

void ChatPillRow::refresh()
{
    const ProviderKind kind = m_state->providerKind();
    const QString provider = QString::fromStdString(chat_screen::providerLabel(kind));
    m_account->setText(provider);
    const QString accountName = QString::fromStdString(m_state->account().displayName());
    // The account's name may hold characters that Qt would read as markup; `plainToolTip` makes it
    // show as typed.
    m_account->setToolTip(plainToolTip(QStringLiteral("Assistant account: ") + accountName));
    m_account->setAccessibleDescription(accountName);
    const AssistantModel model = m_state->currentModel();
    // The model's name may be the agent's own report: its bidirectional
    // controls show rather than reorder the chip.
    m_model->setText(QString::fromStdString(visibleBidiControls(withoutDefaultSuffix(m_state->displayedModelName()))));
    // The bolt needs both the setting and a model that supports it, so it goes away on a switch to
    // a model without fast mode even while the setting stays on.
    m_model->setBolt(m_state->fastMode() && model.supportsFastMode);
    // The selector shows only for providers other than `ProviderKind::Claude`, and only when the
    // model offers at least one effort. While hidden it keeps its last text, which `fitPills` does
    // not count.
    const bool effort = kind != ProviderKind::Claude && !model.offeredEfforts().empty();
    if (effort) {
        const std::string_view text = effortLabel(m_state->effectiveEffort());
        // A `string_view` need not end in a null character, so the length is passed along.
        m_effort->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    m_effort->setVisible(effort);
    // The capsule's last selector keeps 3 points after its label, its own:
    // a click there opens its menu; its fill stays 3 points clear of the edge.
    m_model->setTrailingPadding(effort ? 0 : assistantPillInset);
    m_effort->setTrailingPadding(effort ? assistantPillInset : 0);
    m_gauge->refresh();
    // Runs once texts, bolt, visibility and paddings are all set, as each of them changes a width
    // it adds up.
    fitPills();
    updateGeometry();
}

void ChatPillRow::paintEvent(QPaintEvent *)
{
    // The pills draw their own glass (`AssistantPillChrome`).
}

} // namespace tamb
