// The previous application instance of the chat relaunch tests: the real
// chat engine over the real Claude Code back-end, whose agent the child
// registry holds with the real session keeper. It opens the chat of the
// given conversation, sends one message, and once the turn waits for the
// user's answer to a card it saves the chat as the application does, prints
// one JSON line ({"agent", "socketDirectory", "instance"}) and waits to be
// killed.
//
//   chat_restart_test_app <transcript folder> <conversation id>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <csignal>
#include <iostream>
#include <memory>

#include "agents/ChildProcesses.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantTranscripts.h"
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"

using namespace tamb;

int main(int argc, char **argv)
{
    if (argc < 3) return 2;
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    const std::string conversation = argv[2];

    AssistantAccountStore accounts(nullptr);
    AssistantModelCatalog catalog;
    AssistantSettings settings(accounts, catalog, nullptr, nullptr);
    AccountUsageStore usage;
    AssistantTranscripts transcripts(std::string(argv[1]), decodeStoredChat, Clock::system());
    AssistantHub::Environment environment;
    environment.settings = &settings;
    environment.usageStore = &usage;
    environment.transcripts = &transcripts;
    auto hub = std::make_shared<AssistantHub>(environment);

    // The chat of that conversation, new.
    PersistedAssistantSession fresh;
    fresh.conversationID = conversation;
    auto chat = AssistantState::make(hub);
    chat->restore(fresh);
    // Saved as the window saves its chats on every request.
    chat->links().onPersist = [&] {
        if (std::optional<PersistedAssistantSession> record = chat->persistIfChanged())
            transcripts.save(std::make_shared<StoredChat>(std::move(*record)));
    };
    chat->send("list the files", std::nullopt, std::vector<AssistantAttachment>());

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (chat->pendingPermissions().empty() || chat->backgroundWork().tasks.empty()) return;
        poll.stop();
        chat->links().onPersist();
        transcripts.flush();
        auto session = ClaudeCodeSessionPool::shared().sessionBlocking(conversation);
        const SupervisorRendezvous::Location &place = ChildProcesses::shared().rendezvous().location();
        JSONValue report = JSONValue::object();
        report["agent"] = static_cast<int64_t>(session ? session->pid() : 0);
        report["socketDirectory"] = place.socketDirectory.value_or("");
        report["instance"] = place.instanceName;
        std::cout << report.serialize() << std::endl;
    });
    poll.start(20);
    return application.exec();
}
