/*
 * Draws the row of pills of the chat and opens their menus. The row owns the layout and the text:
 * a change in the chat's state reaches refresh(), which sets the labels, and each pill then sizes
 * and paints itself. A press on a pill calls its builder, so the menu reflects the state at that
 * moment and is thrown away on closing. The usage gauge has no menu; it reads the last turn's
 * figures as it paints and calls a toggle when pressed. The capsule backgrounds are painted by the
 * row, behind its children.
 */
#include "assistant/ui/view/ChatPillRow.h"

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
#include "assistant/ui/view/ChatChromeMetrics.h"
#include "assistant/ui/view/ChatScreenLayout.h"

namespace tamb {

namespace {

// Black or white at the given opacity, the one ink from which labels, hover fills, rings and
// outlines are made.
QColor pillInk(bool dark, double opacity)
{
    QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    ink.setAlphaF(opacity);
    return ink;
}

QColor canvasColor(bool dark) { return dark ? QColor(30, 30, 32) : QColor(255, 255, 255); }

} // namespace

// --- PillMenuButton ---------------------------------------------------------

PillMenuButton::PillMenuButton(const QString &text, std::function<QMenu *(QWidget *)> build, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_build(std::move(build))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    setFixedHeight(int(assistantPillHeight));
    // With a fixed policy the layout gives the pill just its sizeHint, so whatever changes the
    // hint must call updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PillMenuButton::~PillMenuButton()
{
    // The menu closes with its pill (and so with its tab).
    if (m_menu) m_menu->deleteLater();
}

void PillMenuButton::setText(const QString &text)
{
    // refresh() sets the same text again on many state changes; leaving early spares a new layout
    // and repaint.
    if (text == m_text) return;
    m_text = text;
    updateGeometry();
    update();
}

void PillMenuButton::setBold(bool bold)
{
    m_bold = bold;
    updateGeometry();
    update();
}

// A fixed width, when set, wins over the text; the actions pill has an icon and no text, so it
// relies on this. Otherwise the width is the text plus the inset on both sides. Pixel size and
// boldness must match those in paintEvent, or the label would not fit its measure.
QSize PillMenuButton::sizeHint() const
{
    if (m_fixedWidth > 0) return {m_fixedWidth, int(assistantPillHeight)};
    QFont font = this->font();
    font.setPointSizeF(assistantPillTextSize * 0.75);
    font.setPixelSize(int(assistantPillTextSize));
    font.setBold(m_bold);
    const int text = QFontMetrics(font).horizontalAdvance(m_text);
    return {text + int(2 * assistantSelectorInset), int(assistantPillHeight)};
}

// Opens the menu, or closes the one already open. The guard drops any further press until control
// is back in the event loop, where the zero timer clears it; with `this` as context the timer is
// dropped if the pill goes first.
void PillMenuButton::press()
{
    if (m_pressing) return;
    m_pressing = true;
    // One press, however many events it brings, opens one menu.
    QTimer::singleShot(0, this, [this] { m_pressing = false; });
    if (m_menu) {
        m_menu->close();
        return;
    }
    // The builder may also return null, in which case nothing opens and the pill stays as it was.
    if (!m_build || !window()) return;
    QMenu *menu = m_build(this);
    if (!menu) return;
    // Each press builds a new menu, so the old one must delete itself on closing or they would
    // pile up under the pill as their parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The click that closes the menu over its pill does not open it again.
    menu->setAttribute(Qt::WA_NoMouseReplay);
    m_menu = menu;
    update();
    // The fill stays lit while a menu is open, so closing it has to ask for a repaint even when
    // the pointer is elsewhere.
    QObject::connect(menu, &QMenu::aboutToHide, this, [this] { update(); });
    const QSize size = menu->sizeHint();
    const QPoint below = mapToGlobal(QPoint(0, height() + 4));
    QPoint at = below;
    const QRect room = window()->geometry();
    const int roomBelow = room.bottom() - mapToGlobal(QPoint(0, height())).y();
    const int roomAbove = mapToGlobal(QPoint(0, 0)).y() - room.top();
    // Room is measured against the window, not the screen. The menu goes above only if it does not
    // fit below and there is more room above: at 200 high with 120 below and 300 above it flips,
    // while with 120 below and 90 above it stays below.
    if (roomBelow < size.height() + 4 && roomBelow < roomAbove) at = mapToGlobal(QPoint(0, -size.height() - 4));
    menu->popup(at);
}

void PillMenuButton::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to the base class, which by default lets the event pass on to the parent.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    press();
}

void PillMenuButton::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void PillMenuButton::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

void PillMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An open menu keeps the fill lit after the pointer has left the pill.
    if (m_hover || m_menu) {
        const QRectF fill = QRectF(rect()).adjusted(0, assistantPillInset, 0, -assistantPillInset);
        painter.setPen(Qt::NoPen);
        painter.setBrush(pillInk(m_dark, 0.08));
        painter.drawRoundedRect(fill, fill.height() / 2, fill.height() / 2);
    }
    // An icon painter replaces the label altogether, and gets the painter with antialiasing on.
    if (m_icon) {
        m_icon(painter, QRectF(rect()));
        return;
    }
    QFont font = this->font();
    font.setPixelSize(int(assistantPillTextSize));
    font.setBold(m_bold);
    painter.setFont(font);
    painter.setPen(pillInk(m_dark, 0.82));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, m_text);
}

// --- UsageGaugeButton -------------------------------------------------------

UsageGaugeButton::UsageGaugeButton(std::shared_ptr<AssistantState> state, std::function<void()> toggle, QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_toggle(std::move(toggle))
{
    setCursor(Qt::ArrowCursor);
    setFixedSize(28, int(assistantPillHeight));
    setToolTip(QStringLiteral("Context and usage"));
}

// The share of the context window taken by the last turn's input tokens: 50,000 of 200,000 gives
// 0.25. Without stats, or with a window that is absent, zero or negative, it is 0, which also
// avoids dividing by zero. It can exceed 1; the painting clamps it.
double UsageGaugeButton::ratio() const
{
    const std::optional<TurnStats> &stats = m_state->lastStats();
    if (!stats || !stats->contextWindow || *stats->contextWindow <= 0) return 0;
    return double(stats->inputTokens) / double(*stats->contextWindow);
}

void UsageGaugeButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    if (m_toggle) m_toggle();
}

void UsageGaugeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(width() / 2.0 - 6, height() / 2.0 - 6, 12, 12);
    painter.setPen(QPen(pillInk(m_dark, 0.18), 2));
    painter.drawEllipse(ring);
    const double filled = std::clamp(ratio(), 0.0, 1.0);
    if (filled > 0) {
        // Exactly 0.8 still has the neutral ink; orange starts above it, and red at 0.95.
        QColor ink = filled >= 0.95 ? QColor(Qt::red) : filled > 0.8 ? QColor(255, 149, 0) : pillInk(m_dark, 0.72);
        painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::FlatCap));
        // Starts at the top and runs clockwise because the span is negative, in sixteenths of a
        // degree: 0.25 gives -1440. At 0 the arc is skipped and only the faint track remains.
        painter.drawArc(ring, 90 * 16, -int(filled * 360 * 16));
    }
}

// --- ChatPillRow ------------------------------------------------------------

ChatPillRow::ChatPillRow(std::shared_ptr<AssistantState> state, ChatActions actions, std::function<void()> toggleUsage,
                         QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_chatActions(std::move(actions))
{
    setObjectName(QStringLiteral("chatPills"));
    setCursor(Qt::ArrowCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    // Both groups keep to the trailing side; the leading side is where a
    // notice may sit beside them.
    row->addStretch(1);

    // The builder reads m_chatActions through `this` on each press, and the menu takes its own
    // copies from there.
    m_actions = new PillMenuButton(QString(), [this](QWidget *parent) { return makeChatActionsMenu(m_chatActions, parent); }, this);
    m_actions->setObjectName(QStringLiteral("chatActionsButton"));
    m_actions->setAccessibleName(QStringLiteral("Chat Actions"));
    m_actions->setToolTip(QStringLiteral("Chat Actions"));
    m_actions->setFixedWidthHint(int(assistantActionsBoxWide));
    // The icon uses the row's m_dark, read at paint time, so a change of appearance needs only a
    // repaint.
    m_actions->setIconPainter([this](QPainter &painter, const QRectF &box) {
        // Two speech bubbles.
        painter.setPen(QPen(pillInk(m_dark, 0.72), 1.3));
        painter.setBrush(Qt::NoBrush);
        const QPointF c = box.center() + QPointF(0.5, 0);
        painter.drawRoundedRect(QRectF(c.x() - 7, c.y() - 5, 9, 7), 3, 3);
        painter.drawRoundedRect(QRectF(c.x() - 2, c.y() - 1, 9, 7), 3, 3);
    });
    row->addWidget(m_actions);

    m_capsule = new QWidget(this);
    m_capsule->setObjectName(QStringLiteral("chatPillCapsule"));
    auto *capsule = new QHBoxLayout(m_capsule);
    capsule->setContentsMargins(0, 0, int(assistantPillInset), 0);
    capsule->setSpacing(0);
    m_gauge = new UsageGaugeButton(m_state, std::move(toggleUsage), m_capsule);
    capsule->addWidget(m_gauge);
    std::weak_ptr<AssistantState> weak = m_state;
    // The builders capture the chat weakly and lock it on each press; a chat that is gone reaches
    // the menu functions as null, which they accept.
    m_account = new PillMenuButton(QString(), [weak](QWidget *parent) {
        return makeAccountMenu(accountMenuItems(weak.lock()), parent);
    }, m_capsule);
    m_account->setObjectName(QStringLiteral("accountPill"));
    m_account->setBold(true);
    m_account->setAccessibleName(QStringLiteral("Assistant account"));
    capsule->addWidget(m_account);
    capsule->addSpacing(int(assistantSelectorOverlap));
    m_model = new PillMenuButton(QString(), [weak](QWidget *parent) { return makeModelMenu(weak.lock(), parent); }, m_capsule);
    m_model->setObjectName(QStringLiteral("modelPill"));
    m_model->setToolTip(QStringLiteral("Model"));
    capsule->addWidget(m_model);
    m_effort = new PillMenuButton(QString(), [weak](QWidget *parent) { return makeEffortMenu(weak.lock(), parent); }, m_capsule);
    m_effort->setObjectName(QStringLiteral("effortPill"));
    m_effort->setToolTip(QStringLiteral("Reasoning effort"));
    capsule->addWidget(m_effort);
    row->addWidget(m_capsule);

    // These are the fields whose changes are passed on to the labels and the gauge; the rest are
    // ignored. A label that comes to depend on another field needs that field added here, or it
    // will show an old value.
    m_changed = m_state->changed.connect([this](AssistantState::Field field) {
        using F = AssistantState::Field;
        switch (field) {
        case F::ChosenModel: case F::ModelPicked: case F::ChosenEffort: case F::EffortPicked: case F::FastMode:
        case F::PickedAccountID: case F::ResolvedModel: case F::LastReplyModel: case F::LastStats:
        case F::IsResponding:
            refresh();
            break;
        default: break;
        }
    });
    // The signal only tells of later changes, so the first labels are set by hand. refresh() uses
    // the pills and the gauge without null checks, so it must come after they are all built.
    refresh();
}

ChatPillRow::~ChatPillRow() = default;

// Each child keeps its own flag for its painting, so the value is handed down as well as stored
// for the row's own capsules and icon.
void ChatPillRow::setDark(bool dark)
{
    m_dark = dark;
    for (PillMenuButton *pill : {m_actions, m_account, m_model, m_effort}) pill->setDark(dark);
    m_gauge->setDark(dark);
    update();
}

QRect ChatPillRow::capsuleRect() const { return m_capsule->geometry(); }

// Both boxes are children of the row, so the result is in the row's coordinates; it includes the
// gap between them and is meaningful once the layout has placed them.
QRect ChatPillRow::pillsRect() const { return m_actions->geometry().united(m_capsule->geometry()); }

void ChatPillRow::refresh()
{
    const ProviderKind kind = m_state->providerKind();
    const QString provider = QString::fromStdString(chat_screen::providerLabel(kind));
    m_account->setText(provider);
    const QString accountName = QString::fromStdString(m_state->account().displayName());
    m_account->setToolTip(QStringLiteral("Assistant account: ") + accountName);
    m_account->setAccessibleDescription(accountName);
    const AssistantModel model = m_state->currentModel();
    QString label = QString::fromStdString(chat_screen::modelPillLabel(m_state->displayedModelName()));
    // The mark needs both the chat's setting and a model that supports it, so switching to a model
    // without fast mode hides it even if the setting stays on.
    if (m_state->fastMode() && model.supportsFastMode) label += QStringLiteral(" ⚡");
    m_model->setText(label);
    // The Claude kind shows no effort pill even when its model offers efforts. For the others, an
    // empty offer hides the pill, so its menu is not opened with nothing to pick.
    const bool effort = kind != ProviderKind::Claude && !model.offeredEfforts().empty();
    if (effort) {
        const std::string_view text = effortLabel(m_state->effectiveEffort());
        m_effort->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    m_effort->setVisible(effort);
    // The gauge keeps no figure of its own, so a repaint is enough to show new stats.
    m_gauge->update();
    updateGeometry();
}

void ChatPillRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor glass = canvasColor(m_dark);
    glass.setAlphaF(0.92);
    painter.setBrush(glass);
    painter.setPen(QPen(pillInk(m_dark, 0.10), 1));
    for (const QRect box : {m_capsule->geometry(), m_actions->geometry()}) {
        // The half-pixel inset puts the 1-wide outline on whole pixels and keeps it inside the
        // box.
        const QRectF capsule = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    }
}

} // namespace tamb
