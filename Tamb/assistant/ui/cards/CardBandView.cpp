#include "assistant/ui/cards/CardBandView.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QVBoxLayout>

#include <utility>

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/config/StaleAgentReason.h"
#include "assistant/ui/cards/CardViews.h"
#include "assistant/ui/cards/NoticeCards.h"
#include "assistant/ui/cards/PermissionCard.h"
#include "assistant/ui/cards/QuestionCard.h"
#include "assistant/ui/cards/TaskSuggestionCard.h"
#include "foundation/ChangedField.h"
#include "foundation/DefaultsStore.h"
#include "foundation/SettingsDefaults.h"

namespace tamb {

namespace {

std::string versionText(const std::optional<CLIVersion> &version) { return version ? version->description() : "-"; }

// The prompt of the task suggestion the chat shows, the suggestion
// dismissed: what running it sends. None while none shows.
std::optional<std::string> takeShownSuggestion(AssistantState &chat)
{
    const auto current = chat.shownTaskSuggestion();
    if (!current) return std::nullopt;
    std::string text = current->first.promptToSend(chat.hub().taskWorktree());
    chat.dismissTaskSuggestion(current->first.id);
    return text;
}

// A card's button: `action` on the chat, then the band brought up to date
// with what it changed.
std::function<void()> onChatThenRefresh(std::weak_ptr<AssistantState> weak, QPointer<CardBandView> band, void (AssistantState::*action)())
{
    return [weak = std::move(weak), band, action] {
        if (auto chat = weak.lock()) (chat.get()->*action)();
        if (band) band->refresh();
    };
}

} // namespace

CardBandView::CardBandView(std::shared_ptr<AssistantState> state, DefaultsStore *defaults, bool dark, QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_defaults(defaults)
    , m_dark(dark)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("cardBand"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_changes = m_state->changed.connect([this](AssistantState::Field field) {
        using F = AssistantState::Field;
        switch (field) {
        case F::PendingPermissions:
        case F::PendingQuestion:
        case F::AuthFailure:
            // The failure's account and verdict are recorded just after the
            // text: the card is looked for once the chat is done.
            QTimer::singleShot(0, this, [this] { refresh(); });
            break;
        case F::ErrorText:
        case F::OutdatedCLI:
        case F::TaskSuggestions:
        case F::ShownTaskSuggestionID:
        case F::IsResponding:
            refresh();
            break;
        case F::QuestionProgress:
        case F::PlanProgress:
            followProgress();
            break;
        default:
            break;
        }
    });
    // The sign-in card leaves once the store's verdict on the account moves.
    m_accounts = m_state->hub().settings().accounts().changed.connect([this] { refresh(); });
    // The stale-agent card's reason names the models the lineups block.
    m_lineups = m_state->hub().settings().modelCatalog().changed.connect([this](const std::string &) { refresh(); });
    // The worktree choice is the window's: every chat's card follows it.
    m_hubChanges = m_state->hub().changed.connect([this](AssistantHub::Field field) {
        if (field == AssistantHub::Field::TaskWorktree && m_suggestion) m_suggestion->syncWorktree();
    });
    // Agent-update offers and runs live in the update check.
    if (CLIUpdateCheck *updates = m_state->hub().environment().updates)
        m_updates = updates->changed.connect([this] { refresh(); });
    // Every card is built again at another body size.
    if (m_defaults)
        m_fontSize = m_defaults->observeChanges([this](const std::string &key) {
            if (key == "editorFontSize") rebuildAll();
        });
    refresh();
}

CardBandView::~CardBandView() = default;

double CardBandView::bodySize() const { return m_defaults ? editorFontSize(*m_defaults) : kDefaultEditorFontSize; }

void CardBandView::setDark(bool dark)
{
    if (!storeIfChanged(m_dark, dark)) return;
    // Every card is built again in the other scheme.
    rebuildAll();
}

void CardBandView::rebuildAll()
{
    m_permissionSignature.clear();
    m_questionSignature.clear();
    m_errorSignature.clear();
    m_signInSignature.clear();
    m_outdatedSignature.clear();
    m_staleSignature.clear();
    // The suggestion card steps in place on a change of batch; at another
    // size or scheme it is built again.
    if (m_suggestion) drop(m_suggestion, BandCard::suggestion(m_suggestion->suggestion().id));
    refresh();
}

QSize CardBandView::sizeHint() const
{
    // The layout's own hint measures the cards at their one-line width;
    // narrower, their messages wrap and their actions move under them.
    const QSize natural = QWidget::sizeHint();
    if (width() <= 0 || !layout()) return natural;
    return {natural.width(), layout()->totalHeightForWidth(width())};
}

void CardBandView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != width()) updateGeometry();
}

void CardBandView::setAvailableHeight(double height)
{
    if (storeIfChanged(m_availableHeight, height)) share();
}

bool CardBandView::planApprovalFirst() const
{
    const auto &pending = m_state->pendingPermissions();
    return !pending.empty() && pending.front().isPlanApproval;
}

void CardBandView::setTopInset(double inset)
{
    if (storeIfChanged(m_topInset, inset)) share();
}

double CardBandView::bandMaximum() const { return cardBandMaximum(m_availableHeight, m_topInset, planApprovalFirst()); }

void CardBandView::track(QWidget *card, const BandCard &key)
{
    m_keys[card] = key;
    card->installEventFilter(this);
}

template<class Card>
void CardBandView::drop(Card *&card, const BandCard &key)
{
    if (!card) return;
    m_keys.erase(card);
    m_heights.erase(key);
    card->removeEventFilter(this);
    if (QWidget *focused = window()->focusWidget(); focused && (focused == card || card->isAncestorOf(focused))) {
        m_keyboardLeft = true;
        // Until it is handed on, the band holds the keyboard: a hidden card
        // would have it move on to the next control Tab reaches, where a
        // key still coming (a Return held down) would act.
        setFocus(Qt::OtherFocusReason);
    }
    card->hide();
    card->deleteLater();
    card = nullptr;
}

bool CardBandView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        auto found = m_keys.find(watched);
        if (found != m_keys.end()) {
            const double height = static_cast<QWidget *>(watched)->height();
            auto &stored = m_heights[found->second];
            if (stored != height) {
                stored = height;
                QTimer::singleShot(0, this, [this] { share(); });
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CardBandView::followProgress()
{
    // Progress the cards did not write themselves (a chat restored from
    // its record) is shown by building the card again from it.
    const auto &question = m_state->questionProgress();
    if (m_question && question && question->requestID == m_question->model().request().id &&
        *question != m_question->model().progress()) {
        m_questionSignature.clear();
        refresh();
    }
    if (m_permission) m_permission->followProgress();
}

void CardBandView::share()
{
    const double budget = bandMaximum();
    if (m_permission) m_permission->setMaxHeight(CardBandBudget::promptCeiling(BandCard::permission(m_permission->request().id), m_heights, budget));
    if (m_question) m_question->setMaxHeight(CardBandBudget::promptCeiling(BandCard::question(m_question->model().request().id), m_heights, budget));
    if (m_error) m_error->setMaxTextHeight(errorTextMaximum(budget, m_heights, m_permission != nullptr, m_question != nullptr));
}

void CardBandView::refresh()
{
    std::weak_ptr<AssistantState> weak = m_state;
    const AssistantState &state = *m_state;
    const double body = bodySize();
    bool rebuilt = false;

    // The first pending approval.
    {
        const auto &pending = state.pendingPermissions();
        const std::string signature = pending.empty() ? std::string()
                                                       : pending.front().id + (pending.front().isPlanApproval ? "|plan" : "|tool") +
                                                             (pending.front().isRestored ? "|restored" : "");
        if (signature != m_permissionSignature) {
            if (m_permission) drop(m_permission, BandCard::permission(m_permission->request().id));
            m_permissionSignature = signature;
            if (!pending.empty()) {
                const AssistantPermissionRequest &request = pending.front();
                std::function<void()> openPlan;
                if (request.planFilePath && openPlanFile) {
                    auto opener = openPlanFile;
                    openPlan = [opener, path = *request.planFilePath] { opener(path); };
                }
                const BandCard key = BandCard::permission(request.id);
                m_permission = new PermissionCard(request, weak, CardBandBudget::promptCeiling(key, m_heights, bandMaximum()),
                                                  std::move(openPlan), body, m_dark, this);
                track(m_permission, key);
            }
            rebuilt = true;
        }
    }
    // The pending question; a new request starts a fresh card.
    {
        const auto &question = state.pendingQuestion();
        // A request restored from the chat's record is a new card even under
        // the id it had.
        const std::string signature = question ? question->id + (question->isRestored ? "|restored" : "") : std::string();
        if (signature != m_questionSignature) {
            if (m_question) drop(m_question, BandCard::question(m_question->model().request().id));
            m_questionSignature = signature;
            if (question) {
                const BandCard key = BandCard::question(question->id);
                m_question = new QuestionCard(*question, weak, CardBandBudget::promptCeiling(key, m_heights, bandMaximum()), body, m_dark, this);
                track(m_question, key);
            }
            rebuilt = true;
        }
    }
    // Sign-in.
    {
        const auto prompt = state.authFailureNotice();
        const std::string signature = prompt ? prompt->first + "\n" + prompt->second : std::string();
        if (signature != m_signInSignature) {
            drop(m_signIn, BandCard::signIn());
            m_signInSignature = signature;
            if (prompt) {
                auto settings = openSettings;
                m_signIn = new AssistantSignInCard(prompt->first, prompt->second, [settings] { if (settings) settings(); },
                                                   [weak] { if (auto chat = weak.lock()) chat->clearAuthFailure(); }, body, m_dark, this);
                track(m_signIn, BandCard::signIn());
            }
            rebuilt = true;
        }
    }
    // Outdated agent.
    {
        const auto &prompt = state.outdatedCLI();
        std::string signature;
        bool updating = false;
        if (prompt) {
            updating = state.hub().updates().isUpdating(prompt->cli, prompt->runner);
            signature = prompt->cli.executable + "|" + prompt->runner.command + "|" + prompt->required.description() + "|" +
                        versionText(prompt->installed) + "|" + prompt->updateFailure.value_or("") + (updating ? "|updating" : "");
        }
        if (signature != m_outdatedSignature) {
            drop(m_outdated, BandCard::outdatedCLI());
            m_outdatedSignature = signature;
            if (prompt) {
                m_outdated = new AssistantOutdatedCLICard(
                    *prompt, updating,
                    onChatThenRefresh(weak, this, &AssistantState::updateOutdatedCLI),
                    [weak] { if (auto chat = weak.lock()) chat->setOutdatedCLI(std::nullopt); }, body, m_dark, this);
                track(m_outdated, BandCard::outdatedCLI());
            }
            rebuilt = true;
        }
    }
    // Stale agent: only in the window's foremost chat.
    {
        std::optional<CLIUpdateCheck::Staleness> stale;
        if (!isForemostChat || isForemostChat()) stale = state.staleCLI();
        std::string signature;
        const AssistantModelCatalog &catalog = state.hub().settings().modelCatalog();
        if (stale) {
            signature = stale->cli.executable + "|" + versionText(stale->installed) + "|" + stale->available.description() + "|" +
                        std::to_string(int(stale->phase)) + "|" + stale->updateFailure.value_or("") + "|" +
                        staleAgentReason(*stale, true, catalog);
        }
        if (signature != m_staleSignature) {
            // The done label takes over from "Updating…" with a fade.
            const bool wasUpdating = m_stale && m_stale->updateRow()->statusSymbol() &&
                                     m_stale->updateRow()->statusSymbol()->objectName() == QLatin1String("updateSpinner");
            drop(m_stale, BandCard::staleCLI());
            m_staleSignature = signature;
            if (stale) {
                m_stale = new AssistantStaleCLICard(
                    *stale, catalog,
                    onChatThenRefresh(weak, this, &AssistantState::updateStaleCLI),
                    onChatThenRefresh(weak, this, &AssistantState::dismissStaleCLI),
                    body, m_dark, this);
                if (wasUpdating && stale->phase == CLIUpdateCheck::Staleness::Phase::Updated) m_stale->updateRow()->fadeInStatus();
                track(m_stale, BandCard::staleCLI());
            }
            rebuilt = true;
        }
    }
    // The error line.
    {
        const auto &text = state.errorText();
        const std::string signature = text ? "e" + *text : std::string();
        if (signature != m_errorSignature) {
            drop(m_error, BandCard::error());
            m_errorSignature = signature;
            if (text) {
                m_error = new AssistantErrorCard(*text, errorTextMaximum(bandMaximum(), m_heights, m_permission, m_question),
                                                 [weak] { if (auto chat = weak.lock()) chat->setErrorText(std::nullopt); }, body,
                                                 m_dark, this);
                track(m_error, BandCard::error());
            }
            rebuilt = true;
        }
    }
    // The suggested task on show, with its batch. The card itself says
    // whether anything changed: a batch that only grows reaches it without
    // a text of the whole batch made at every change.
    {
        const auto shown = state.shownTaskSuggestion();
        if (!shown) {
            if (m_suggestion) {
                drop(m_suggestion, BandCard::suggestion(m_suggestion->suggestion().id));
                rebuilt = true;
            }
        } else if (m_suggestion) {
            // The same card steps, folds and follows the batch, so an
            // open prompt box closes only when the suggestion changes.
            if (m_suggestion->suggestion().id != shown->first.id) {
                m_heights.erase(BandCard::suggestion(m_suggestion->suggestion().id));
                m_keys[m_suggestion] = BandCard::suggestion(shown->first.id);
            }
            // A card that shows another suggestion builds its controls
            // anew: the keyboard one of them had (Run Here, clicked or
            // pressed) goes on to the composer, not to whatever control
            // Tab reaches after the card.
            const auto holdsKeyboard = [this] {
                QWidget *focused = window()->focusWidget();
                return focused && (focused == m_suggestion || m_suggestion->isAncestorOf(focused));
            };
            const bool held = holdsKeyboard();
            if (m_suggestion->setSuggestion(shown->first, shown->second, state.taskSuggestions())) rebuilt = true;
            if (held && !holdsKeyboard()) m_keyboardLeft = true;
        } else {
            TaskSuggestionCard::Callbacks callbacks;
            callbacks.step = [weak](int delta) {
                if (auto chat = weak.lock()) chat->stepTaskSuggestion(delta);
            };
            callbacks.inWorktree = [weak] {
                auto chat = weak.lock();
                return chat && chat->hub().taskWorktree();
            };
            callbacks.setInWorktree = [weak](bool on) {
                if (auto chat = weak.lock()) chat->setTaskWorktree(on);
            };
            callbacks.runHere = [weak] {
                auto chat = weak.lock();
                if (!chat) return;
                if (const auto text = takeShownSuggestion(*chat)) chat->send(*text);
            };
            QPointer<CardBandView> self(this);
            callbacks.runInNewChat = [weak, self] {
                auto chat = weak.lock();
                if (!chat) return;
                const auto text = takeShownSuggestion(*chat);
                if (text && self && self->runInNewChat) self->runInNewChat(*text);
            };
            callbacks.fold = [weak](bool folded) {
                if (auto chat = weak.lock()) chat->setTaskSuggestionsFolded(folded);
            };
            callbacks.dismiss = [weak] {
                auto chat = weak.lock();
                if (!chat) return;
                if (const auto current = chat->shownTaskSuggestion()) chat->dismissTaskSuggestion(current->first.id);
            };
            m_suggestion = new TaskSuggestionCard(shown->first, shown->second, state.taskSuggestions(), std::move(callbacks), body, m_dark, this);
            track(m_suggestion, BandCard::suggestion(shown->first.id));
            rebuilt = true;
        }
    }
    if (rebuilt) place();
    if (std::exchange(m_keyboardLeft, false)) handKeyboardOn();
}

void CardBandView::handKeyboardOn()
{
    if (m_permission && planApprovalFirst()) m_permission->holdKeyboard();
    else m_state->focusComposer();
}

void CardBandView::markLinks()
{
    // Until the screen says where links go, the messages stay plain.
    if (!openLink) return;
    QPointer<CardBandView> self(this);
    markCardMessageLinks(this, resolvePath, [self](const std::string &link) {
        if (self && self->openLink) self->openLink(link);
    });
}

void CardBandView::place()
{
    while (m_layout->count() > 0) delete m_layout->takeAt(0);
    const bool planFirst = planApprovalFirst();
    if (m_permission && !planFirst) m_layout->addWidget(m_permission);
    if (m_question) m_layout->addWidget(m_question);
    if (m_signIn) m_layout->addWidget(m_signIn);
    if (m_outdated) m_layout->addWidget(m_outdated);
    if (m_stale) m_layout->addWidget(m_stale);
    if (m_error) m_layout->addWidget(m_error);
    if (m_suggestion) m_layout->addWidget(m_suggestion);
    if (m_permission && planFirst) m_layout->addWidget(m_permission);
    for (QWidget *card : {static_cast<QWidget *>(m_permission), static_cast<QWidget *>(m_question), static_cast<QWidget *>(m_signIn),
                          static_cast<QWidget *>(m_outdated), static_cast<QWidget *>(m_stale), static_cast<QWidget *>(m_error),
                          static_cast<QWidget *>(m_suggestion)})
        if (card) card->show();
    markLinks();
    // An empty band takes no room; a band without a parent is not a window.
    if (parentWidget()) setVisible(m_layout->count() > 0);
    share();
    updateGeometry();
    if (onCardsPlaced) onCardsPlaced();
}

} // namespace tamb
