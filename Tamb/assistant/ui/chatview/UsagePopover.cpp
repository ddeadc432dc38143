/*
 * Shows how full a chat's context is, what a Codex conversation spent and how much of an account's
 * plan is used, in a popup built from small hand-painted buttons and bars. The popup listens to
 * the chat's state and to the usage store, and each relevant change discards the whole body and
 * builds a new one, so the bars take their figures once and are not updated in place. What has to
 * outlast a rebuild, such as which breakdown is open or the reset section's local state, therefore
 * lives on the popover and not in the body. Clicks either flip such a flag or call the chat, whose
 * changes come back as another rebuild. The popup's event handler then fits the height to the new
 * content and can hold the bottom edge still.
 */
#include "assistant/ui/chatview/UsagePopover.h"
#include "foundation/ChangedField.h"
#include "look/glyphs/FileGlyphs.h"

#include <QtGui/QEnterEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/UsageService.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/ui/chatview/ChatChromeMetrics.h"
#include "look/palette/EditorPalette.h"
#include "foundation/view/SpokeSpinner.h"
#include "richtext/RichTextFonts.h"
#include "assistant/ui/chatview/UsageResetSection.h"

#include <cmath>

namespace tamb {

namespace {

// A figure that opens its breakdown: the figure in the secondary colour,
// then a small chevron, turned over while the breakdown is open. Plain,
// no keyboard focus; the whole rectangle takes the click.
class DisclosureButton final : public QPushButton {
public:
    DisclosureButton(const QString &text, bool open, const QString &help, bool dark, QWidget *parent)
        : QPushButton(text, parent), m_open(open), m_dark(dark)
    {
        setFlat(true);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(help);
        QFont font = this->font();
        font.setPixelSize(11);
        setFont(font);
        setCursor(Qt::ArrowCursor);
    }
    bool isOpen() const { return m_open; }
    // Has to agree with paintEvent, which lays out the same three parts: text 40 wide asks for 40
    // + 3 + 8 = 51. The height is at least the chevron's 8, however small the font.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + spacing + chevron, std::max(metrics.height(), chevron)};
    }
    // The same as the preferred size, so a tight header row takes room from its stretch and does
    // not squeeze the figure.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = EditorPalette::secondaryLabelColor(m_dark);
        painter.setPen(ink);
        painter.setFont(font());
        const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
        // Text and chevron sit against the right edge when the button is wider than it needs. The
        // floor of 0 keeps the first digits in view when it is narrower.
        const int x = std::max(0, width() - (textWidth + spacing + chevron));
        painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        // The box is centred vertically on its own, apart from the text's alignment; dividing by
        // 2.0 keeps the half pixel when the heights differ by an odd number.
        QRectF box(x + textWidth + spacing, (height() - chevron) / 2.0, chevron, chevron);
        // "chevron.down", turned over about its centre while open.
        painter.translate(box.center());
        if (m_open) painter.rotate(180);
        // Moving the origin back lets the same box serve both states, since the rotation then
        // happens about the box's centre and not about the widget's corner.
        painter.translate(-box.center());
        FileGlyphs::paintSymbol(painter, "chevron.down", box, ink, 1.4);
    }

private:
    static constexpr int spacing = 3;
    static constexpr int chevron = 8;
    bool m_open;
    bool m_dark;
};

// "Compact": small text on a faint capsule that deepens under the pointer
// while the button can act.
class CompactButton final : public QPushButton {
public:
    CompactButton(bool dark, QWidget *parent) : QPushButton(QStringLiteral("Compact"), parent), m_dark(dark)
    {
        setFlat(true);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::ArrowCursor);
        QFont font = this->font();
        font.setPixelSize(10);
        setFont(font);
    }
    // The pointer flag is kept even while the button is disabled, so a button that becomes enabled
    // under a resting pointer deepens without a new enter event.
    bool hovering() const { return m_hover && isEnabled(); }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        // The extra 14 leaves 7 on each side of the word. Rounding up matters because the metrics
        // are fractional and a truncated width could clip the last letter.
        return {int(std::ceil(metrics.horizontalAdvance(text()) + 14)), int(std::ceil(metrics.height() + 3))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        m_hover = true;
        update();
        QPushButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        m_hover = false;
        update();
        QPushButton::leaveEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor capsule = EditorPalette::resolvedLabelColor(m_dark);
        capsule.setAlphaF(hovering() ? 0.14f : 0.06f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(capsule);
        const QRectF box = QRectF(rect());
        // A corner radius of half the height turns the rectangle into a capsule at whatever height
        // the layout gives.
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setPen(isEnabled() ? EditorPalette::resolvedLabelColor(m_dark) : EditorPalette::secondaryLabelColor(m_dark));
        painter.setFont(font());
        painter.drawText(box, Qt::AlignCenter, text());
    }

private:
    bool m_dark;
    bool m_hover = false;
};

// A capsule bar: a track and a fill from the leading edge.
class UsageBarView final : public QWidget {
public:
    // The ratio may lie above 1, as paintEvent caps it. An empty track draws the fill alone, which
    // the category rows of the context breakdown use.
    UsageBarView(double ratio, int height, double minimum, QColor fill, std::optional<QColor> track, QWidget *parent)
        : QWidget(parent), m_ratio(ratio), m_minimum(minimum), m_fill(fill), m_track(track)
    {
        setFixedHeight(height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double radius = height() / 2.0;
        if (m_track) {
            painter.setBrush(*m_track);
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        const double full = width();
        // The cap comes first and the minimum last, so a tiny share stays visible: with width 200
        // and minimum 3, a ratio of 0.005 works out at 1 and is drawn 3 wide, while 1.3 is drawn
        // 200 wide. A ratio of 0 also draws the minimum.
        const double filled = std::max(m_ratio > 1 ? full : m_ratio * full, m_minimum);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(0, 0, filled, height()), radius, radius);
    }

private:
    double m_ratio;
    double m_minimum;
    QColor m_fill;
    std::optional<QColor> m_track;
};

} // namespace

// The inputs and the moment are fixed for the bar's life; a new reading arrives as a new bar. The
// moment is used to word the reset time in the caption.
UsageBar::UsageBar(Inputs inputs, Date now, bool dark, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_now(now)
    , m_dark(dark)
{
    setObjectName(QStringLiteral("usageBar"));
    // A placeholder always keeps its caption row (the note, or an empty one
    // of the same height); a reading has one only with a reset time.
    setFixedHeight(m_inputs.placeholder || m_inputs.reset ? 38 : 24);
    if (m_inputs.placeholder && m_inputs.placeholderBusy) {
        // A reading is under way: a spinner after the title.
        QFont title = font();
        title.setPixelSize(12);
        title.setWeight(QFont::Medium);
        // Measured with the same 12 pixel medium font that paintEvent uses for the title; if the
        // two fonts differ, the spinner overlaps the title or drifts away from it. The 5 is the
        // gap between them.
        const int after = int(std::ceil(QFontMetricsF(title).horizontalAdvance(QString::fromStdString(m_inputs.title)))) + 5;
        m_spinner = new SpokeSpinner(10, EditorPalette::secondaryLabelColor(m_dark), this);
        m_spinner->setObjectName(QStringLiteral("usageBarSpinner"));
        // Centred in the 16 high line that paintEvent gives the title.
        m_spinner->move(after, (16 - m_spinner->sizeHint().height()) / 2);
    }
}

// The order of the tests sets the priority. From 0.95 up the tint is red even if a warning is set;
// below that a warning gives orange at whatever fraction, so 0.5 with a warning is orange; without
// one, orange starts just above 0.8, and 0.8 itself keeps the accent.
QColor usageTint(bool stale, bool warned, double fraction, bool dark)
{
    QColor tint;
    if (fraction >= 0.95) tint = QColor(255, 59, 48);
    else if (warned || fraction > 0.8) tint = QColor(255, 149, 0);
    else {
        tint = EditorPalette::mixPerceptually(EditorPalette::resolvedAccentColor(dark), EditorPalette::resolvedLabelColor(dark), 0.12);
        tint.setAlphaF(0.92f);
    }
    // Done last so that staleness mutes whichever tint was chosen and a red bar still reads as
    // red. A channel at 1.0 moving towards 0.0 ends at 0.45.
    if (stale) {
        // Every channel, alpha too, 55 % of the way to the secondary colour.
        const QColor toward = EditorPalette::secondaryLabelColor(dark);
        const auto blend = [](float from, float to) { return from + (to - from) * 0.55f; };
        tint = QColor::fromRgbF(blend(tint.redF(), toward.redF()), blend(tint.greenF(), toward.greenF()), blend(tint.blueF(), toward.blueF()),
                                blend(tint.alphaF(), toward.alphaF()));
    }
    return tint;
}

QColor UsageBar::fillColour() const { return usageTint(m_inputs.stale, m_inputs.warned, m_inputs.fraction, m_dark); }

// Reaching the limit outranks staleness: the figure stays red and only loses opacity, 178 of 255
// being about 70 %. Staleness picks the fainter grey just for figures below the limit.
QColor UsageBar::detailColour() const
{
    if (m_inputs.atLimit) return QColor(255, 59, 48, m_inputs.stale ? 178 : 255);
    return m_inputs.stale ? EditorPalette::tertiaryLabelColor(m_dark) : EditorPalette::secondaryLabelColor(m_dark);
}

QColor UsageBar::captionColour() const
{
    if (m_inputs.placeholder) {
        // An empty note keeps its row, unseen.
        QColor note = EditorPalette::tertiaryLabelColor(m_dark);
        if (m_inputs.placeholderNote.empty()) note.setAlpha(0);
        return note;
    }
    return EditorPalette::secondaryLabelColor(m_dark);
}

void UsageBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = EditorPalette::resolvedLabelColor(m_dark);
    QFont title = font();
    title.setPixelSize(12);
    title.setWeight(QFont::Medium);
    painter.setFont(title);
    painter.setPen(primary);
    const QRectF line(0, 0, width(), 16);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(m_inputs.title));
    QFont small = font();
    small.setPixelSize(11);
    painter.setFont(monospacedDigitFont(small));
    painter.setPen(detailColour());
    // Title and detail share one line, aligned to opposite edges. A placeholder has no figure to
    // show, so its right side stays empty.
    if (!m_inputs.placeholder) painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(m_inputs.detail));
    // The bar: a track, and the used part from the leading edge.
    const QRectF track(0, 19, width(), 5);
    QColor trackInk = primary;
    trackInk.setAlphaF(m_inputs.placeholder ? 0.05f : 0.12f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackInk);
    painter.drawRoundedRect(track, 2.5, 2.5);
    // A fraction that is no readable number draws no fill rather than a guess.
    if (!m_inputs.placeholder && isReadableFraction(m_inputs.fraction)) {
        // Clamped before scaling, so a fraction of 1.2 fills the track and does not run past it.
        // The 3 pixel floor below then keeps a very small or zero reading visible as a stub.
        const double used = std::clamp(m_inputs.fraction, 0.0, 1.0) * track.width();
        painter.setBrush(fillColour());
        painter.drawRoundedRect(QRectF(0, track.top(), std::max(used, 3.0), track.height()), 2.5, 2.5);
    }
    QFont caption = font();
    caption.setPixelSize(10);
    painter.setFont(caption);
    const QRectF captionLine(0, 26, width(), 12);
    painter.setPen(captionColour());
    if (m_inputs.placeholder) {
        painter.drawText(captionLine, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(m_inputs.placeholderNote));
    } else if (m_inputs.reset) {
        painter.drawText(captionLine, Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Resets ") + QString::fromStdString(formatUsageReset(*m_inputs.reset, m_now)));
    }
}

// Subscribes first and builds the body last, so the popover is complete when the constructor
// returns. Both callbacks capture this, and their connections are held in members.
UsagePopover::UsagePopover(std::shared_ptr<AssistantState> state, bool dark, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_state(std::move(state))
    , m_dark(dark)
{
    setObjectName(QStringLiteral("usagePopover"));
    setFixedWidth(popoverWidth);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(14, 14, 14, 14);
    // This outer layout holds just the body, which is swapped on a rebuild; the spacing between
    // sections belongs to the body's own layout.
    m_stack->setSpacing(0);
    m_changed = m_state->changed.connect([this](AssistantState::Field field) {
        using F = AssistantState::Field;
        switch (field) {
        // These are the fields whose values the body shows or depends on; messages and responding
        // decide whether Compact can be pressed. If rebuild() starts to read another field, it has
        // to be added here, or the popover keeps showing the old value.
        case F::LastStats: case F::ContextUsage: case F::ContextUsageLoading: case F::TokenBreakdown:
        case F::UsagePopoverAccountID: case F::Messages: case F::IsResponding:
            rebuild();
            break;
        default: break;
        }
    });
    // The plan's figures follow the usage store.
    AccountUsageStore &store = m_state->usage().store();
    // The account passed in is ignored on purpose of correctness: the figures may be another
    // account's while the warning is the chat's own, so a change to either has to rebuild.
    m_usageChanged = store.followAll([this](const std::string &) { rebuild(); });
    rebuild();
}

UsagePopover::~UsagePopover() = default;

QList<UsageBar *> UsagePopover::planBars() const
{
    // Top to bottom: the bars are the body's own children, in order.
    QList<UsageBar *> bars;
    // children() looks only one level down, so a plan bar has to keep the body itself as its
    // parent to be found. The context bars are of a different class and are skipped.
    for (QObject *child : m_body->children())
        if (auto *bar = dynamic_cast<UsageBar *>(child)) bars.push_back(bar);
    return bars;
}

QColor UsagePopover::contextInk(bool dark)
{
    // The accent, a little towards the text colour as the eye sees it,
    // nearly opaque.
    QColor ink = EditorPalette::mixPerceptually(EditorPalette::accentColor(dark), EditorPalette::resolvedLabelColor(dark), 0.12);
    ink.setAlphaF(0.92);
    return ink;
}

QColor UsagePopover::contextFill(double ratio, bool dark)
{
    if (ratio >= 0.95) return QColor(Qt::red);
    if (ratio > 0.8) return QColor(255, 149, 0);
    return contextInk(dark);
}

// Gives 0 when there are no stats, no window or a window that is not positive, which also guards
// the division. The result is not capped: 50,000 of 200,000 gives 0.25, and more tokens than the
// window gives a value above 1, which the bar cuts to its full width.
double UsagePopover::contextRatio() const
{
    const std::optional<TurnStats> &stats = m_state->lastStats();
    if (!stats || !stats->contextWindow || *stats->contextWindow <= 0) return 0;
    return double(stats->inputTokens) / double(*stats->contextWindow);
}

// Asking to close is accepted for every kind of chat; only opening is refused.
void UsagePopover::setShowContextBreakdown(bool show)
{
    // Only a Claude Code chat can tell what its context holds.
    if (show && m_state->providerKind() != ProviderKind::ClaudeCodeStreaming) return;
    // A value that is already set stops here, so repeating the call neither asks for the usage
    // again nor rebuilds.
    if (!storeIfChanged(m_showContext, show)) return;
    // Only opening asks for fresh figures. What the request changes in the context usage or its
    // loading flag arrives through the subscription made in the constructor and rebuilds the body
    // again.
    if (show) m_state->refreshContextUsage();
    rebuild();
}

// Needs no request, unlike the context breakdown: the token counts are already in the state, and
// only the choice to show them changes.
void UsagePopover::toggleSpentBreakdown()
{
    m_showSpent = !m_showSpent;
    rebuild();
}

// Searches the current body at every depth, so a body waiting to be deleted does not add its old
// texts. The titles and figures of the plan bars are missing from the list, because UsageBar
// paints them and has no labels.
QStringList UsagePopover::texts() const
{
    QStringList all;
    for (QObject *child : m_body->findChildren<QObject *>()) {
        if (auto *label = qobject_cast<QLabel *>(child)) all << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(child)) all << button->text();
    }
    return all;
}

bool UsagePopover::event(QEvent *event)
{
    // While open the popover has the keyboard: no shortcut of the window
    // below (a card's Return or Escape) acts on a key meant for it, and
    // Escape reaches it, which closes it.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // The base class handles the event first and its answer is what gets returned; the cases below
    // only react to the event and do not claim it.
    const bool handled = QFrame::event(event);
    switch (event->type()) {
    // The reset section's list opens and closes inside the popover: its
    // rows and wrapped lines need the height they take at its width.
    case QEvent::LayoutRequest: fitHeight(); break;
    case QEvent::Move:
    // Remembers the bottom edge each time the popover is placed or shown, as the line to hold when
    // it later changes height.
    case QEvent::Show: m_foot = geometry().bottom(); break;
    // However it grows (its layout's own pass grows it from its top), a
    // popover placed above what opened it keeps its foot there.
    case QEvent::Resize:
        // QRect's bottom is y + height - 1, hence the + 1. With a foot at 499 and a new height of
        // 260 the top goes to 240, and 240 + 260 - 1 is 499 again. The move sends its own Move
        // event, which stores the same foot, so this settles at once. Before the popover is
        // visible its position is not yet one to keep.
        if (isVisible() && m_growsUpwards && m_foot && geometry().bottom() != *m_foot) move(x(), *m_foot + 1 - height());
        break;
    default: break;
    }
    return handled;
}

void UsagePopover::fitHeight()
{
    // Wrapped text needs a height that depends on the width, and the plain size hint does not
    // answer for a given width. Both totals include the layout's margins.
    const int wanted = m_stack->hasHeightForWidth() ? m_stack->totalHeightForWidth(width()) : m_stack->totalSizeHint().height();
    // Resizing only on a real difference matters, because this runs on layout requests and a
    // resize can bring on further layout work.
    if (wanted > 0 && wanted != height()) resize(width(), wanted);
}

void UsagePopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_dark ? QColor(40, 40, 43) : QColor(250, 250, 250));
    painter.setPen(QPen(m_dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 40), 1));
    // The half pixel inset puts the 1 pixel border on pixel centres and keeps all of it inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Builds the body anew from the current state, top to bottom: account name, context, spent tokens,
// plan. It can run from a click inside the very body it replaces.
void UsagePopover::rebuild()
{
    // The old body goes once the event that asked for this is over: a
    // button in it may be what changed the chat.
    if (m_body) {
        // Deletion is deferred, so the old body has to be hidden and taken out of the layout now;
        // otherwise old and new would both show and take up height until it goes.
        m_body->hide();
        m_stack->removeWidget(m_body);
        m_body->deleteLater();
    }
    // These point at children of the old body. Clearing them first means that a button this pass
    // does not create reads as null and not as a dying widget.
    m_compact = m_contextButton = m_spentButton = m_tryAgain = nullptr;
    m_body = new QWidget(this);
    auto *stack = new QVBoxLayout(m_body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    m_stack->addWidget(m_body);
    const QColor primary = EditorPalette::resolvedLabelColor(m_dark);
    const QColor secondary = EditorPalette::secondaryLabelColor(m_dark);
    const QColor tertiary = EditorPalette::tertiaryLabelColor(m_dark);
    const ProviderKind kind = m_state->providerKind();
    std::weak_ptr<AssistantState> weak = m_state;

    // Whose plan figures these are, when not the chat's own account.
    const std::optional<std::string> &shownAccount = m_state->usagePopoverAccountID();
    // The line appears only for an account other than the chat's own. If the shown id is not in
    // the account list, the loop matches nothing and no line is added.
    if (shownAccount && *shownAccount != m_state->usage().accountID())
        for (const AssistantAccount &account : m_state->hub().settings().accounts().accounts())
            if (account.id == *shownAccount) {
                QLabel *line = usageText(QString::fromStdString(account.displayName()), 12, m_body, true);
                line->setObjectName(QStringLiteral("usageAccountLine"));
                stack->addWidget(line);
            }

    // Context: how full the window was at the last reply.
    auto *context = new QVBoxLayout;
    context->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(usageText(QStringLiteral("Context"), 12, m_body, true));
    header->addStretch(1);
    const double ratio = contextRatio();
    const std::optional<TurnStats> &stats = m_state->lastStats();
    // Either condition implies that stats and a window exist, so the dereferences below hold. A
    // known window with no input tokens still shows both figures, while an unknown window shows a
    // bare 0.
    const QString value = ratio > 0 || (stats && stats->contextWindow && *stats->contextWindow > 0)
        ? QString::fromStdString(compactCount(stats->inputTokens) + " / " + compactCount(*stats->contextWindow))
        : QStringLiteral("0");
    if (ratio > 0) {
        // There has to be something to summarize and no reply under way. Both facts are among the
        // watched fields, so the button changes state while the popover is open.
        const bool enabled = !m_state->messages().empty() && !m_state->isResponding();
        m_compact = new CompactButton(m_dark, m_body);
        m_compact->setToolTip(QStringLiteral("Summarize the conversation to reclaim context"));
        m_compact->setObjectName(QStringLiteral("compactButton"));
        m_compact->setEnabled(enabled);
        // The weak pointer keeps this connection from prolonging the chat's life. The chat is
        // locked before close(), and nothing of the popover is used after it.
        connect(m_compact, &QPushButton::clicked, this, [this, weak] {
            // The popover closes first; the compaction runs in the chat.
            auto chat = weak.lock();
            close();
            if (chat) chat->compact();
        });
        header->addWidget(m_compact);
    }
    // Only this kind gets a figure that opens, matching the check in setShowContextBreakdown();
    // for other chats the same value is a plain label.
    if (kind == ProviderKind::ClaudeCodeStreaming) {
        m_contextButton = new DisclosureButton(value, m_showContext, QStringLiteral("Show context breakdown"), m_dark, m_body);
        m_contextButton->setObjectName(QStringLiteral("contextValue"));
        connect(m_contextButton, &QPushButton::clicked, this, [this] { setShowContextBreakdown(!m_showContext); });
        header->addWidget(m_contextButton);
    } else {
        header->addWidget(usageText(value, 11, m_body, false, secondary));
    }
    context->addLayout(header);
    const QColor ink = contextFill(ratio, m_dark);
    QColor track = primary;
    track.setAlphaF(0.12);
    context->addWidget(new UsageBarView(ratio, 5, 3, ink, track, m_body));
    if (m_showContext) {
        // The breakdown, 4 below the bar.
        auto *breakdown = new QVBoxLayout;
        breakdown->setContentsMargins(0, 4, 0, 0);
        breakdown->setSpacing(5);
        const std::optional<ContextUsage> &usage = m_state->contextUsage();
        // The maximum is the divisor for each row's bar below, so it must be positive. A missing
        // or empty usage falls through to the note, which says that a reading runs or asks for a
        // message.
        if (usage && usage->maxTokens > 0 && !usage->categories.empty()) {
            for (const ContextUsage::Category &category : usage->categories) {
                // "Free space", by its exact name, is the fainter row.
                const bool free = category.name == "Free space";
                auto *row = new QHBoxLayout;
                row->setSpacing(6);
                QLabel *name = usageText(QString::fromStdString(category.name), 11, m_body, false, free ? tertiary : secondary);
                QLabel *count = usageText(QString::fromStdString(compactCount(category.tokens)), 11, m_body, false, free ? tertiary : secondary);
                row->addWidget(name);
                row->addStretch(1);
                row->addWidget(count);
                breakdown->addLayout(row);
                QColor fill = free ? primary : ink;
                // Category bars are lighter than the main bar: the normal ink at alpha 0.92
                // becomes 0.92 × 0.7 = 0.644. Free space uses the text colour at 0.08, so it reads
                // as empty room.
                fill.setAlphaF(free ? 0.08 : ink.alphaF() * 0.7);
                // Each bar is a share of the whole window and not of the tokens in use, so 20,000
                // of 200,000 fills a tenth. It has no track, and the minimum of 2 keeps small
                // categories visible.
                breakdown->addWidget(new UsageBarView(double(category.tokens) / double(usage->maxTokens), 3, 2, fill, std::nullopt, m_body));
            }
        } else {
            QLabel *note = usageText(m_state->contextUsageLoading() ? QStringLiteral("Reading context usage…")
                                                                      : QStringLiteral("Send a message to see usage."),
                                       11, m_body, false, tertiary);
            breakdown->addWidget(note);
        }
        context->addLayout(breakdown);
    }
    stack->addLayout(context);

    // Spent: what a Codex conversation used, in tokens.
    if (kind == ProviderKind::Codex && m_state->tokenBreakdown()) {
        const TokenBreakdown &spent = *m_state->tokenBreakdown();
        auto *section = new QVBoxLayout;
        section->setSpacing(4);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(usageText(QStringLiteral("Spent"), 12, m_body, true));
        row->addStretch(1);
        m_spentButton = new DisclosureButton(QString::fromStdString(compactCount(spent.input) + " in · " + compactCount(spent.output) + " out"),
                                             m_showSpent, QStringLiteral("Show what this conversation spent"), m_dark, m_body);
        m_spentButton->setObjectName(QStringLiteral("spentValue"));
        connect(m_spentButton, &QPushButton::clicked, this, [this] { toggleSpentBreakdown(); });
        row->addWidget(m_spentButton);
        section->addLayout(row);
        if (m_showSpent) {
            struct Row {
                std::string label, figure;
                bool faint;
            };
            // New input is what remains after the cached part: 12,000 with 9,000 cached gives
            // 3,000. The floor of 0 covers a cached count larger than the input.
            std::vector<Row> rows = {
                {"New input", compactCount(std::max(0LL, spent.input - spent.cachedInput)), false},
                {"Cached input", compactCount(spent.cachedInput), false},
                {"Output", compactCount(spent.output), false},
            };
            if (spent.reasoning > 0) {
                std::string text = compactCount(spent.reasoning);
                // The share is of the output, as the label says: 300 of 1,200 gives 25%. With no
                // output there is nothing to divide by, and the count stands alone.
                if (spent.output > 0)
                    text += " · " + std::to_string((long long)std::round(double(spent.reasoning) / double(spent.output) * 100)) + "%";
                rows.push_back({"of which reasoning", text, true});
            }
            // The rows, 4 below the header.
            auto *lines = new QVBoxLayout;
            lines->setContentsMargins(0, 4, 0, 0);
            lines->setSpacing(4);
            for (const Row &each : rows) {
                auto *line = new QHBoxLayout;
                line->setSpacing(6);
                line->addWidget(usageText(QString::fromStdString(each.label), 11, m_body, false, each.faint ? tertiary : secondary));
                line->addStretch(1);
                line->addWidget(usageText(QString::fromStdString(each.figure), 11, m_body, false, each.faint ? tertiary : secondary));
                lines->addLayout(line);
            }
            section->addLayout(lines);
        }
        stack->addLayout(section);
    }

    addPlanSection(stack);
    // Sizes the popover to the new body at once. If the height changes while it is visible, the
    // resize passes through event(), which can put the foot back.
    adjustSize();
}

// The shown account's plan: the limits that block it, one bar per plan
// window (or placeholders while the first reading runs, or what went
// wrong), read from the usage store.
void UsagePopover::addPlanSection(QVBoxLayout *stack)
{
    const UsageService &usage = m_state->usage();
    const std::string ownAccount = usage.accountID();
    // Without an explicit choice the chat's own account is shown.
    const std::string shown = m_state->usagePopoverAccountID().value_or(ownAccount);
    AccountUsageStore &store = usage.store();
    // One moment serves the whole section, so the plan's liveness and every reset time in it are
    // judged against the same clock.
    const Date now = usage.now();
    const std::optional<AccountUsageStore::Entry> entry = store.entry(shown);
    // Empty both when the store has no entry and when the entry yields no live plan for this
    // moment; the chain of branches further down then decides what stands in for the bars.
    const std::optional<PlanUsage> plan = entry ? entry->livePlan(now) : std::nullopt;
    const QColor red(255, 59, 48);
    const auto divider = [this, stack] {
        QFrame *line = usageDivider(EditorPalette::resolvedLabelColor(m_dark), m_body);
        line->setObjectName(QStringLiteral("planDivider"));
        stack->addWidget(line);
    };

    const std::vector<UsageActiveLimit> limits = listedLimits(store.activeLimits(shown), plan);
    // This block brings its own divider, and the next one is added regardless, so blocking limits
    // end up between two lines and their absence leaves one.
    if (!limits.empty()) {
        divider();
        auto *rows = new QVBoxLayout;
        rows->setSpacing(6);
        for (const UsageActiveLimit &limit : limits) {
            auto *row = new QVBoxLayout;
            row->setSpacing(1);
            auto *head = new QHBoxLayout;
            head->addWidget(usageText(QString::fromStdString(limit.label), 12, m_body, true));
            head->addStretch(1);
            QLabel *reached = usageText(QStringLiteral("Limit reached"), 11, m_body);
            QPalette palette = reached->palette();
            palette.setColor(QPalette::WindowText, red);
            reached->setPalette(palette);
            head->addWidget(reached);
            row->addLayout(head);
            // The time is worded only when the limit says it is known; otherwise the row keeps
            // just its heading.
            if (limit.resetKnown)
                row->addWidget(usageText(QStringLiteral("Resets ") + QString::fromStdString(formatUsageReset(limit.resetsAt, now)), 10, m_body,
                                           false, EditorPalette::secondaryLabelColor(m_dark)));
            rows->addLayout(row);
        }
        stack->addLayout(rows);
    }

    divider();
    const auto title = [](const PlanUsage::Bucket &bucket) {
        switch (bucket.kind) {
        case PlanUsage::Bucket::Kind::Session: return std::string("Session (5h)");
        case PlanUsage::Bucket::Kind::Weekly: return std::string("Weekly");
        case PlanUsage::Bucket::Kind::Model: return "Weekly (" + bucket.model + ")";
        }
        // Reached only if the kind holds none of the listed values; the bar then gets an empty
        // title.
        return std::string();
    };
    const bool reading = usage.isReading(shown);
    // The warning is the chat's own account's, also while another shows.
    const std::optional<PlanUsage::Bucket> warned = usage.warningBucket(m_state->displayedModelName());
    const auto addBars = [&](const std::vector<PlanUsage::Bar> &bars) {
        for (const PlanUsage::Bar &bar : bars) {
            UsageBar::Inputs inputs;
            inputs.title = title(bar.bucket);
            // A bar without a window becomes a placeholder, which can happen inside a live plan as
            // well as in the set of placeholder bars. Its note and spinner depend on whether the
            // shown account is being read now.
            if (bar.window) {
                inputs.fraction = bar.window->fraction;
                inputs.detail = bar.window->percentLabel(true);
                inputs.reset = bar.window->resetsAt;
                inputs.atLimit = bar.window->atLimit;
                // The warning marks only the bar for the same bucket, so one window can turn
                // orange while the others keep their own tint.
                inputs.warned = warned && *warned == bar.bucket;
            } else {
                inputs.placeholder = true;
                inputs.placeholderNote = reading ? "Refreshing…" : "Not read yet";
                inputs.placeholderBusy = reading;
            }
            // The body is the direct parent, which planBars() relies on to find the bars in order.
            stack->addWidget(new UsageBar(std::move(inputs), now, m_dark, m_body));
        }
    };
    // The order matters: a live plan wins even while another reading runs or after one failed, so
    // existing figures are not replaced by a message. Placeholders, the failure with its button
    // and the final note are tried only without a plan.
    if (plan) {
        addBars(plan->bars());
    } else if (usage.isFirstReading(shown)) {
        addBars(PlanUsage::placeholderBars());
    } else if (usage.readingFailed(shown)) {
        auto *failed = new QVBoxLayout;
        failed->setSpacing(6);
        failed->addWidget(usageText(QStringLiteral("Couldn't read plan usage."), 11, m_body, false, EditorPalette::secondaryLabelColor(m_dark)));
        m_tryAgain = new QPushButton(QStringLiteral("Try again"), m_body);
        m_tryAgain->setObjectName(QStringLiteral("usageTryAgain"));
        m_tryAgain->setFocusPolicy(Qt::NoFocus);
        // The small control size.
        QFont small = m_tryAgain->font();
        small.setPixelSize(11);
        m_tryAgain->setFont(small);
        std::weak_ptr<AssistantState> weak = m_state;
        connect(m_tryAgain, &QPushButton::clicked, this, [weak] {
            if (auto chat = weak.lock()) chat->refreshPopoverUsage(true);
        });
        failed->addWidget(m_tryAgain, 0, Qt::AlignLeft);
        stack->addLayout(failed);
    } else {
        stack->addWidget(usageText(QStringLiteral("Plan usage isn't available."), 11, m_body, false, EditorPalette::secondaryLabelColor(m_dark)));
    }

    // The shown account's banked resets; using one redeems it for that
    // account. The section's open list and pending choice outlive a rebuild.
    m_resetSection = nullptr;
    if (const std::optional<UsageResetCredits> credits = usage.resetCredits(shown); credits && UsageResetSection::shows(*credits, now)) {
        std::weak_ptr<AssistantState> weak = m_state;
        m_resetSection = new UsageResetSection(
            *credits, usage.resetState(shown),
            [weak, shown](const std::optional<std::string> &creditID) {
                if (auto chat = weak.lock()) chat->useResetCredit(creditID, shown);
            },
            now, m_resetLocal, [this](const UsageResetSection::Local &local) { m_resetLocal = local; }, m_body);
        stack->addWidget(m_resetSection);
    } else {
        // A section that went away takes its state with it.
        m_resetLocal = {};
    }
}

} // namespace tamb
