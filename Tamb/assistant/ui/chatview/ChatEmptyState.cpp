/*
 * Lays out a title, a hint and one button in a column, and fills them from a single question put
 * to the settings: what blocks the chat's provider kind and runner command. refresh() turns the
 * answer into both texts and the button's label and visibility. The constructor calls it last,
 * once every widget exists, and a change of the picked account or of the agents' availability
 * calls it again. A click on the button asks the question afresh instead of reading back what the
 * labels show.
 */
#include "assistant/ui/chatview/ChatEmptyState.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantSettings.h"
#include "look/palette/EditorPalette.h"

#include <cmath>

namespace tamb {

ChatEmptyStateView::ChatEmptyStateView(std::shared_ptr<AssistantState> state, double topInset, QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
{
    setObjectName(QStringLiteral("chatEmptyState"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 0, 16, 0);
    stack->setSpacing(3);
    m_title = new QLabel(this);
    QFont title = font();
    title.setPixelSize(14);
    title.setWeight(QFont::Medium);
    m_title->setFont(title);
    m_title->setContentsMargins(10, 0, 0, 0);
    // In a narrow chat the title wraps between words rather than running
    // off the edge.
    m_title->setWordWrap(true);
    m_subtitle = new QLabel(this);
    QFont subtitle = font();
    subtitle.setPixelSize(13);
    m_subtitle->setFont(subtitle);
    m_subtitle->setWordWrap(true);
    m_subtitle->setTextFormat(Qt::MarkdownText);
    m_subtitle->setContentsMargins(10, 0, 0, 0);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("emptyStateButton"));
    stack->addWidget(m_title);
    stack->addWidget(m_subtitle);
    stack->addSpacing(2);
    stack->addWidget(m_button, 0, Qt::AlignLeft);
    stack->addStretch(1);
    // Needs the layout installed and its side margins set, since it changes just the top one of
    // the margins it reads back.
    setTopInset(topInset);
    std::weak_ptr<AssistantState> weak = m_state;
    connect(m_button, &QPushButton::clicked, this, [weak] {
        auto chat = weak.lock();
        if (!chat) return;
        AssistantSettings &settings = chat->hub().settings();
        // The blocker may have cleared or changed since the last refresh(), so the click goes by
        // the present one and does nothing when there is none.
        const std::optional<AssistantSettings::Blocker> blocker = settings.blocker(chat->providerKind(), chat->runner().command);
        if (!blocker) return;
        if (blocker->kind == AssistantSettings::Blocker::Kind::MissingAPIKey) {
            if (chat->links().onOpenSettings) chat->links().onOpenSettings("assistant");
        } else if (AgentCLIAvailability *availability = settings.availability()) {
            // A probe already under way is not started again.
            availability->refresh();
        }
    });
    // The texts depend on the account's kind and command, so changes of other fields are passed
    // over.
    m_changed = m_state->changed.connect([this](AssistantState::Field field) {
        if (field == AssistantState::Field::PickedAccountID) refresh();
    });
    // Without an availability object there is nothing to listen to, and the view then follows
    // account changes alone.
    if (AgentCLIAvailability *availability = m_state->hub().settings().availability())
        m_agents = availability->changed.connect([this] { refresh(); });
    refresh();
}

ChatEmptyStateView::~ChatEmptyStateView() = default;

QString ChatEmptyStateView::title() const { return m_title->text(); }
QString ChatEmptyStateView::subtitle() const { return QString::fromStdString(m_subtitleText); }

void ChatEmptyStateView::setDark(bool dark)
{
    // One palette copy serves both labels: the title takes it with the main colour before the same
    // role is overwritten for the subtitle.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, EditorPalette::resolvedLabelColor(dark));
    m_title->setPalette(palette);
    palette.setColor(QPalette::WindowText, EditorPalette::secondaryLabelColor(dark));
    m_subtitle->setPalette(palette);
}

void ChatEmptyStateView::refresh()
{
    const ProviderKind kind = m_state->providerKind();
    const std::optional<AssistantSettings::Blocker> blocker =
        m_state->hub().settings().blocker(kind, m_state->runner().command);
    using Kind = AssistantSettings::Blocker::Kind;
    // A missing agent that comes without its description keeps the general title, and its subtitle
    // below is then empty.
    if (blocker && blocker->kind == Kind::MissingCLI && blocker->cli)
        m_title->setText(QString::fromStdString(blocker->cli->displayName) + QStringLiteral(" isn’t installed"));
    else
        m_title->setText(QStringLiteral("Build, fix, or explore your code"));
    if (!blocker)
        m_subtitleText = kind == ProviderKind::Claude
            ? "The assistant can read files, list folders, and search the workspace."
            : "Try “add tests for the parser” or “why is this view re-rendering?”";
    else if (blocker->kind == Kind::MissingAPIKey)
        m_subtitleText = "Add an API key in settings to get started.";
    else
        m_subtitleText = blocker->cli ? blocker->cli->notFoundMessage() : std::string();
    // Markdown, so an install command shows as code.
    m_subtitle->setText(QString::fromStdString(m_subtitleText));
    // Check Again found the agent: the button that holds the keyboard goes,
    // and the keys go to the composer, where the user types next, instead
    // of to whatever Qt would pick after it. (A key typed in Settings after
    // Open Settings leaves the keys in Settings.)
    if (!blocker && m_button->isVisible() && m_button->hasFocus()) m_state->focusComposer();
    // Hidden after the focus check above, because a hidden button no longer holds the focus and
    // the check could not pass.
    m_button->setVisible(bool(blocker));
    if (blocker)
        m_button->setText(blocker->kind == Kind::MissingAPIKey ? QStringLiteral("Open Settings") : QStringLiteral("Check Again"));
}

void ChatEmptyStateView::setTopInset(double topInset)
{
    QMargins margins = layout()->contentsMargins();
    // Margins are whole pixels, so the sum is rounded: an inset of 28.4 gives 40.4 and a margin of
    // 40.
    margins.setTop(int(std::lround(topInset + 12)));
    // Setting margins makes the layout run again, so an inset that rounds to the same margin is
    // dropped here.
    if (margins != layout()->contentsMargins()) layout()->setContentsMargins(margins);
}

} // namespace tamb
