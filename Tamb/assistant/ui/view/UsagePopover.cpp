/*
 * Builds a popup that shows how full a chat's context window is and, for some providers, what the
 * conversation spent in tokens. One routine, rebuild(), throws away the whole body and lays it out
 * again from the chat state and two flags held here, which say whether each breakdown is open.
 * State changes and the toggles both end in that routine, so no widget is updated in place. The
 * two flags live outside the body and so survive each rebuild, while pointers to its buttons are
 * valid only until the next one.
 */
#include "assistant/ui/view/UsagePopover.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/UsageService.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/ui/view/ChatChromeMetrics.h"

#include <cmath>

namespace tamb {

namespace {

// The label belongs to `parent`, so one made for the body goes away with it at the next rebuild.
// Size is in pixels, not points.
QLabel *popoverText(const QString &text, int size, QWidget *parent, bool medium = false)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(size);
    if (medium) font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

QPushButton *plainButton(const QString &text, const QString &help, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    // Clicking the button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(help);
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    return button;
}

// A capsule bar: a track and a fill from the leading edge.
class UsageBarView final : public QWidget {
public:
    // `ratio` is the filled share, where 1 is full, and `minimum` is the least fill width in
    // pixels. Without a `track` only the fill is painted.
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
        // Half the height as corner radius makes both ends fully round.
        const double radius = height() / 2.0;
        if (m_track) {
            painter.setBrush(*m_track);
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        const double full = width();
        // A ratio above 1 stops at the full width, and a tiny one still leaves a visible stub. At
        // 200 pixels wide with a minimum of 3, a ratio of 0.25 fills 50 pixels, 0.005 fills 3
        // rather than 1, and 1.2 fills 200. Zero also draws the minimum.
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

// As a Qt::Popup this is a window of its own even with a parent, and a click outside closes it.
// The outer layout must exist before the first rebuild(), which adds the body to it.
UsagePopover::UsagePopover(std::shared_ptr<AssistantState> state, bool dark, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_state(std::move(state))
    , m_dark(dark)
{
    setObjectName(QStringLiteral("usagePopover"));
    setFixedWidth(popoverWidth);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(14, 14, 14, 14);
    m_stack->setSpacing(0);
    // Only the fields that the body is drawn from cause a rebuild. Messages and IsResponding are
    // among them because they decide whether Compact can be clicked.
    m_changed = m_state->changed.connect([this](AssistantState::Field field) {
        using F = AssistantState::Field;
        switch (field) {
        case F::LastStats: case F::ContextUsage: case F::ContextUsageLoading: case F::TokenBreakdown:
        case F::UsagePopoverAccountID: case F::Messages: case F::IsResponding:
            rebuild();
            break;
        default: break;
        }
    });
    rebuild();
}

UsagePopover::~UsagePopover() = default;

// Input tokens of the last stats over the context window, or 0 when there are no stats or no
// positive window, which also keeps the division valid. The result is not capped: 250,000 tokens
// in a window of 200,000 give 1.25, and the bar does the limiting.
double UsagePopover::contextRatio() const
{
    const std::optional<TurnStats> &stats = m_state->lastStats();
    if (!stats || !stats->contextWindow || *stats->contextWindow <= 0) return 0;
    return double(stats->inputTokens) / double(*stats->contextWindow);
}

void UsagePopover::setShowContextBreakdown(bool show)
{
    // Only a Claude Code chat can tell what its context holds.
    if (show && m_state->providerKind() != ProviderKind::ClaudeCodeStreaming) return;
    // Asking for the state already shown neither fetches the usage again nor rebuilds.
    if (show == m_showContext) return;
    m_showContext = show;
    // The flag is set before the request, so any rebuild that the request sets off already shows
    // the section open. Figures that arrive later come in through the ContextUsage change.
    if (show) m_state->refreshContextUsage();
    rebuild();
}

// Needs no request, unlike the context breakdown: the figures are already in the state.
void UsagePopover::toggleSpentBreakdown()
{
    m_showSpent = !m_showSpent;
    rebuild();
}

// Collects the text of the labels and buttons in the current body, at any depth. Bars and tooltips
// add nothing.
QStringList UsagePopover::texts() const
{
    QStringList all;
    for (QObject *child : m_body->findChildren<QObject *>()) {
        if (auto *label = qobject_cast<QLabel *>(child)) all << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(child)) all << button->text();
    }
    return all;
}

void UsagePopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_dark ? QColor(40, 40, 43) : QColor(250, 250, 250));
    painter.setPen(QPen(m_dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 40), 1));
    // The half-pixel inset centres the one-pixel outline on whole pixels, so it stays sharp and
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void UsagePopover::rebuild()
{
    // Deleting the body takes its labels, buttons, bars and layouts with it, and removes it from
    // the outer layout.
    delete m_body;
    // These pointed into the old body. Not every pass creates each button, so null afterwards
    // means that the button is not on show.
    m_compact = m_contextButton = m_spentButton = nullptr;
    m_body = new QWidget(this);
    auto *stack = new QVBoxLayout(m_body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    m_stack->addWidget(m_body);
    const QColor primary = m_dark ? QColor(236, 236, 236) : QColor(28, 28, 30);
    const QColor tertiary = m_dark ? QColor(120, 120, 125) : QColor(160, 160, 165);
    const ProviderKind kind = m_state->providerKind();
    std::weak_ptr<AssistantState> weak = m_state;

    // Whose plan figures these are, when not the chat's own account.
    const std::optional<std::string> &shownAccount = m_state->usagePopoverAccountID();
    // The name line appears only for an account that differs from the chat's own and is found in
    // the settings; an unknown id adds no line.
    if (shownAccount && *shownAccount != m_state->usage().accountID())
        for (const AssistantAccount &account : m_state->hub().settings().accounts().accounts())
            if (account.id == *shownAccount) {
                QLabel *line = popoverText(QString::fromStdString(account.displayName()), 12, m_body, true);
                line->setObjectName(QStringLiteral("usageAccountLine"));
                stack->addWidget(line);
            }

    // Context: how full the window was at the last reply.
    auto *context = new QVBoxLayout;
    context->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(popoverText(QStringLiteral("Context"), 12, m_body, true));
    header->addStretch(1);
    const double ratio = contextRatio();
    const std::optional<TurnStats> &stats = m_state->lastStats();
    // A known window with no input tokens still shows both figures, and only a missing or
    // non-positive window gives the bare "0". Either side of the test guarantees that the stats
    // and the window are present before they are read.
    const QString value = ratio > 0 || (stats && stats->contextWindow && *stats->contextWindow > 0)
        ? QString::fromStdString(compactCount(stats->inputTokens) + " / " + compactCount(*stats->contextWindow))
        : QStringLiteral("0");
    if (ratio > 0) {
        // Compacting needs at least one message and no reply in progress.
        const bool enabled = !m_state->messages().empty() && !m_state->isResponding();
        m_compact = plainButton(QStringLiteral("Compact"), QStringLiteral("Summarize the conversation to reclaim context"), m_body);
        m_compact->setObjectName(QStringLiteral("compactButton"));
        m_compact->setEnabled(enabled);
        connect(m_compact, &QPushButton::clicked, this, [this, weak] {
            // The popover closes first; the compaction runs in the chat.
            auto chat = weak.lock();
            close();
            if (chat) chat->compact();
        });
        header->addWidget(m_compact);
    }
    // Only this provider has a breakdown to open, so its figure is a button with an arrow; others
    // get the same text as a plain label.
    if (kind == ProviderKind::ClaudeCodeStreaming) {
        m_contextButton = plainButton(value + (m_showContext ? QStringLiteral(" ▴") : QStringLiteral(" ▾")),
                                      QStringLiteral("Show context breakdown"), m_body);
        m_contextButton->setObjectName(QStringLiteral("contextValue"));
        connect(m_contextButton, &QPushButton::clicked, this, [this] { setShowContextBreakdown(!m_showContext); });
        header->addWidget(m_contextButton);
    } else {
        header->addWidget(popoverText(value, 11, m_body));
    }
    context->addLayout(header);
    // Red from 0.95, orange above 0.8, blue otherwise. Below 0.8 the blue is slightly translucent;
    // at exactly 0.8 it is still blue but opaque.
    QColor ink = ratio >= 0.95 ? QColor(Qt::red) : ratio > 0.8 ? QColor(255, 149, 0) : QColor(10, 132, 255);
    if (ratio < 0.8) ink.setAlphaF(0.92);
    QColor track = primary;
    track.setAlphaF(0.12);
    context->addWidget(new UsageBarView(ratio, 5, 3, ink, track, m_body));
    if (m_showContext) {
        const std::optional<ContextUsage> &usage = m_state->contextUsage();
        // The positive maximum is needed as the divisor for the category bars below.
        if (usage && usage->maxTokens > 0 && !usage->categories.empty()) {
            for (const ContextUsage::Category &category : usage->categories) {
                auto *row = new QHBoxLayout;
                QLabel *name = popoverText(QString::fromStdString(category.name), 11, m_body);
                QLabel *count = popoverText(QString::fromStdString(compactCount(category.tokens)), 11, m_body);
                row->addWidget(name);
                row->addStretch(1);
                row->addWidget(count);
                context->addLayout(row);
                // The unused share is recognised by its category name and drawn faintly in the
                // text colour, so that it does not read as usage.
                const bool free = category.name == "Free space";
                QColor fill = free ? primary : ink;
                fill.setAlphaF(free ? 0.08 : ink.alphaF() * 0.7);
                // Each bar is a share of the whole window, not of the largest category: 20,000
                // tokens of 200,000 fill a tenth of the width.
                context->addWidget(new UsageBarView(double(category.tokens) / double(usage->maxTokens), 3, 2, fill, std::nullopt, m_body));
            }
        } else {
            // Reached only when there are no figures to list, so a refresh over existing figures
            // keeps them on show instead of this note.
            QLabel *note = popoverText(m_state->contextUsageLoading() ? QStringLiteral("Reading context usage…")
                                                                      : QStringLiteral("Send a message to see usage."),
                                       11, m_body);
            QPalette palette = note->palette();
            palette.setColor(QPalette::WindowText, tertiary);
            note->setPalette(palette);
            context->addWidget(note);
        }
    }
    stack->addLayout(context);

    // Spent: what a Codex conversation used, in tokens.
    if (kind == ProviderKind::Codex && m_state->tokenBreakdown()) {
        const TokenBreakdown &spent = *m_state->tokenBreakdown();
        auto *section = new QVBoxLayout;
        section->setSpacing(4);
        auto *row = new QHBoxLayout;
        row->addWidget(popoverText(QStringLiteral("Spent"), 12, m_body, true));
        row->addStretch(1);
        m_spentButton = plainButton(QString::fromStdString(compactCount(spent.input) + " in · " + compactCount(spent.output) + " out")
                                        + (m_showSpent ? QStringLiteral(" ▴") : QStringLiteral(" ▾")),
                                    QStringLiteral("Show what this conversation spent"), m_body);
        m_spentButton->setObjectName(QStringLiteral("spentValue"));
        connect(m_spentButton, &QPushButton::clicked, this, [this] { toggleSpentBreakdown(); });
        row->addWidget(m_spentButton);
        section->addLayout(row);
        if (m_showSpent) {
            // Cached input is part of the input total, so new input is the difference, held at
            // zero or above: 1,000 in with 800 cached gives 200 new.
            std::vector<std::pair<std::string, std::string>> rows = {
                {"New input", compactCount(std::max(0LL, spent.input - spent.cachedInput))},
                {"Cached input", compactCount(spent.cachedInput)},
                {"Output", compactCount(spent.output)},
            };
            if (spent.reasoning > 0) {
                std::string text = compactCount(spent.reasoning);
                // Reasoning is given as a share of the output, rounded to a whole percent: 300 of
                // 1,200 shows 25%. With no output the percentage is left out, which avoids
                // dividing by zero.
                if (spent.output > 0)
                    text += " · " + std::to_string((long long)std::round(double(spent.reasoning) / double(spent.output) * 100)) + "%";
                rows.push_back({"of which reasoning", text});
            }
            for (const auto &[label, figure] : rows) {
                auto *line = new QHBoxLayout;
                line->addWidget(popoverText(QString::fromStdString(label), 11, m_body));
                line->addStretch(1);
                line->addWidget(popoverText(QString::fromStdString(figure), 11, m_body));
                section->addLayout(line);
            }
        }
        stack->addLayout(section);
    }

    // The plan.
    auto *divider = new QFrame(m_body);
    divider->setFrameShape(QFrame::HLine);
    stack->addWidget(divider);
    stack->addWidget(popoverText(QStringLiteral("Plan usage isn't available."), 11, m_body));
    // The width is fixed, so this fits the height to the sections just built, growing or shrinking
    // as a breakdown opens or closes.
    adjustSize();
}

} // namespace tamb
