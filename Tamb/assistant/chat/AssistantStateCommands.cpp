// The composer's slash commands that the chat handles itself, the list of
// commands it offers, and the handlers of the commands that take an
// argument.

#include <algorithm>

#include "agents/ProviderTitles.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "foundation/AsciiCase.h"
#include "foundation/WhiteSpace.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantLog.h"

namespace tamb {

using namespace chat_detail;

namespace {

// The kind a chat without a live session runs on, from its account.
ProviderKind kindOf(const std::optional<ProviderKind> &sessionKind, const AssistantAccount &account)
{
    // The live session decides first, then the account's stored kind. A missing or unrecognised
    // raw value falls back to ClaudeCodeStreaming.
    if (sessionKind) return *sessionKind;
    if (account.kindRawValue)
        if (auto kind = providerKindFromRaw(*account.kindRawValue)) return *kind;
    return ProviderKind::ClaudeCodeStreaming;
}

} // namespace

// --- Dispatch -----------------------------------------------------------------------

bool AssistantState::runSlashCommand(const std::string &text)
{
    const std::string clean = std::string(trimmed(text, WhiteSpace::Unicode));
    // The lowercase copy serves just the exact comparisons, so "/Clear" matches but "/clear now"
    // does not. The trimmed original is kept because arguments such as a chat name must not lose
    // their case.
    const std::string lower = asciiLowercased(clean);
    if (lower == "/clear" || lower == "/new") {
        // The save has to come before clearing, which empties the messages and saves again at its
        // end.
        persistNow();
        clearConversation();
        return true;
    }
    if (lower == "/context") {
        openUsagePopover(true, std::nullopt);
        return true;
    }
    if (lower == "/usage") {
        openUsagePopover(false, std::nullopt);
        return true;
    }
    if (lower == "/compact") {
        compact();
        return true;
    }
    if (lower == "/plan") {
        // Shorthand for "/mode plan": both end in the same handler.
        runModeCommand("plan");
        return true;
    }
    if (lower == "/status") {
        // The command counts as handled even when no callback is set, so its text is not passed on
        // as a message.
        if (m_links.onOpenSettings) m_links.onOpenSettings("assistant");
        return true;
    }
    // The agent's own /login cannot run here: the chat's account signs in
    // through the application, as its "Sign In…" in Settings does.
    if (lower == "/login") {
        if (m_links.onSignIn) m_links.onSignIn(accountID());
        return true;
    }
    // For other providers the text falls through the tables below, matches nothing and is reported
    // as not handled.
    if (lower == "/permissions" && kindOf(m_backendSession.sessionProviderKind, account()) == ProviderKind::ClaudeCodeStreaming) {
        // A counter rather than a flag, so that repeating the command produces a new value to
        // observe each time.
        observe(m_cards.openPermissionsTick, m_cards.openPermissionsTick + 1, Field::OpenPermissionsTick);
        return true;
    }

    using Handler = void (AssistantState::*)(const std::string &);
    // Pairs each command with a member function that takes its argument as text. A new command of
    // this sort needs just a row here, as the loop below does the matching and the call.
    static const std::pair<std::string_view, Handler> withArgument[] = {
        {"/model", &AssistantState::runModelCommand},   {"/effort", &AssistantState::runEffortCommand},
        {"/mode", &AssistantState::runModeCommand},     {"/fast", &AssistantState::runFastCommand},
        {"/rename", &AssistantState::runRenameCommand}, {"/memory", &AssistantState::runMemoryCommand},
        {"/fork", &AssistantState::forkChat},
    };
    for (const auto &[command, handler] : withArgument)
        if (const auto argument = slashCommandArgument(clean, command)) {
            (this->*handler)(*argument);
            return true;
        }
    // Two names for the same action, tried after the table because they go to a callback instead
    // of a member function.
    for (std::string_view command : {"/btw", "/side"})
        if (const auto argument = slashCommandArgument(clean, command)) {
            if (m_links.onOpenSideChat) m_links.onOpenSideChat(*argument);
            return true;
        }
    return false;
}

// Gathers what the list of commands depends on. offeredSlashCommands compares the whole value with
// the context of the last reported commands, so a field that differs makes that report unusable.
SlashCommandCatalog::Context AssistantState::slashCommandContext() const
{
    SlashCommandCatalog::Context context;
    if (auto place = m_links.workspace.lock()) context.root = place->rootFolder();
    const AssistantAccount current = account();
    context.provider = kindOf(m_backendSession.sessionProviderKind, current);
    context.accountID = accountID();
    // A started or forked conversation is tied to the store its session lives in; before that, the
    // directory comes from the credential the chat would launch with.
    context.configDir = (m_backendSession.conversationStarted || m_backendSession.forkParent) ? m_backendSession.sessionStoreDir : launchCredential().first;
    // The session's runner goes before the account's command. Trimming makes a command of nothing
    // but spaces count as empty, and both then share the key "local".
    std::string runnerKey = m_backendSession.sessionRunner ? m_backendSession.sessionRunner->command : current.command.value_or(std::string());
    runnerKey = std::string(trimmed(runnerKey, WhiteSpace::Unicode));
    context.runnerKey = runnerKey.empty() ? std::string("local") : runnerKey;
    return context;
}

std::vector<SlashCommand> AssistantState::offeredSlashCommands() const
{
    const SlashCommandCatalog::Context context = slashCommandContext();
    const SlashCommandCatalog &catalog = SlashCommandCatalog::shared();
    // Reported commands are merged in only if they were gathered in exactly this context. After a
    // change of account, folder or runner the catalog alone is used until a matching report
    // exists.
    std::vector<SlashCommand> commands = m_usageReadings.reportedSlashCommandContext == context && m_usageReadings.reportedSlashCommands
        ? catalog.merged(*m_usageReadings.reportedSlashCommands, context)
        : catalog.commands(context);
    const ProviderKind kind = context.provider;
    const AssistantModel model = currentModel();
    std::erase_if(commands, [&](const SlashCommand &command) {
        // The agent's own commands are all kept; the tests below apply to the ones the application
        // handles.
        if (!command.isLocal) return false;
        if (command.name == "permissions" || command.name == "memory") return kind != ProviderKind::ClaudeCodeStreaming;
        // Matches sideQuestionBlocker, which refuses side questions for the same provider.
        if (command.name == "btw") return kind == ProviderKind::Claude;
        if (command.name == "fast") return !model.supportsFastMode;
        if (command.name == "effort") return model.offeredEfforts().empty();
        return false;
    });
    // "/login" is the chat's own (above), for either agent: offered with the
    // application's commands, so the one a signed-out reply names is found
    // by its first letters too.
    if (std::none_of(commands.begin(), commands.end(), [](const SlashCommand &command) { return command.name == "login"; })) {
        SlashCommand login;
        login.name = "login";
        login.description = "Sign in to this chat's account";
        login.isLocal = true;
        // Inserting before the first command of the agent keeps this one among the application's
        // own. If there is none, find_if returns the end and it is appended.
        const auto firstOfTheAgent = std::find_if(commands.begin(), commands.end(), [](const SlashCommand &command) { return !command.isLocal; });
        commands.insert(firstOfTheAgent, std::move(login));
    }
    return commands;
}

void AssistantState::compact()
{
    // Without a live session the account's raw kind decides; an account with no kind compares
    // unequal and so takes the path that sends a message.
    const bool codex = m_backendSession.sessionProviderKind ? *m_backendSession.sessionProviderKind == ProviderKind::Codex
                                           : account().kindRawValue == std::string("codex");
    if (!codex) {
        // Here the command goes out as an ordinary message, with the selected text, if there is
        // any, attached as a quote.
        std::optional<std::string> quoted;
        if (auto selected = selectionContext()) quoted = selected->quotedText();
        send("/compact", quoted);
        return;
    }
    auto chosen = provider();
    if (!chosen) return;
    // The weak pointer keeps a pending request from holding the chat alive. The name is worked out
    // now, so that the notice speaks of the provider that was asked even if the choice changes
    // meanwhile.
    std::weak_ptr<AssistantState> weak = weak_from_this();
    const std::string name(providerShortTitle(kindOf(m_backendSession.sessionProviderKind, account())));
    chosen->compact(conversationID, [weak, name](bool compacted) {
        auto chat = weak.lock();
        if (!chat || compacted) return;
        chat->showNotice("Nothing was compacted: this chat's " + name + " session isn't loaded. Send a message first.");
    });
}

// --- Selection and side questions ------------------------------------------------------------

std::optional<SelectionAskContext> AssistantState::selectionContext() const
{
    // Each step can end without a result: no target, no selection, or nothing left after cleaning.
    // The blank check is made again after the text is capped, because that is the text actually
    // used.
    const auto target = proseFindEngine->target();
    if (!target) return std::nullopt;
    const std::optional<std::string> selected = target->selectedText();
    if (!selected) return std::nullopt;
    const std::optional<std::string> prepared = SelectionAskContext::cleanSelection(*selected);
    if (!prepared) return std::nullopt;
    SelectionAskContext context;
    context.text = SelectionAskContext::capText(*prepared);
    if (context.isBlank()) return std::nullopt;
    return context;
}

// Returns the reason a side question is refused, and nullopt when it may be asked. askSideQuestion
// uses it as a plain yes or no, so a returned text means blocked whatever it says.
std::optional<std::string> AssistantState::sideQuestionBlocker() const
{
    if (kindOf(m_backendSession.sessionProviderKind, account()) == ProviderKind::Claude)
        return std::string("Claude API doesn't answer side questions.");
    if (m_backendSession.conversationStarted) return std::nullopt;
    // A first turn in progress or messages already present are enough, even before the
    // conversation is marked as started.
    if (!m_turnState.isResponding && m_messages.empty())
        return std::string("Send a message first \xE2\x80\x94 a side question reads this chat's context.");
    return std::nullopt;
}

} // namespace tamb
