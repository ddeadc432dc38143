#pragma once

// A chat whose agent streams only what the benchmark hands it: the chat's
// own turn loop, hub and settings, with a provider that opens a stream per
// send and a main queue the benchmark turns. A turn starts ("stream
// please") as the chat is made; `yield` puts one event on its stream and
// lets the chat apply it.

#include "BenchTurnQueue.h"
#include "support/BenchChatHub.h"

#include "assistant/chat/AssistantState.h"

#include <memory>
#include <utility>
#include <vector>

namespace benchsupport {

class StreamProvider final : public tamb::AssistantProvider {
public:
    std::shared_ptr<tamb::AssistantEventStream> current;
    tamb::ProviderKind kind() const override { return tamb::ProviderKind::ClaudeCodeStreaming; }
    bool usesEditorTools() const override { return false; }
    std::shared_ptr<tamb::AssistantEventStream> stream(const tamb::AssistantRequest &) override
    {
        current = tamb::AssistantEventStream::make();
        return current;
    }
    void endSession(const std::string &) override {}
};

struct StreamingChat {
    TurnQueue queue{"org.tamb.bench-main"};
    ChatHubParts parts;
    std::shared_ptr<StreamProvider> provider = std::make_shared<StreamProvider>();
    std::shared_ptr<tamb::AssistantHub> hub;
    std::shared_ptr<tamb::AssistantState> state;

    StreamingChat()
    {
        tamb::AssistantHub::Environment environment = parts.environment(queue);
        environment.makeProvider = [this](tamb::ProviderKind, const std::optional<std::string> &, tamb::AssistantPermissionMode,
                                          const tamb::AssistantCredential &,
                                          const tamb::AgentRunner &) -> std::shared_ptr<tamb::AssistantProvider> { return provider; };
        hub = std::make_shared<tamb::AssistantHub>(std::move(environment));
        state = tamb::AssistantState::make(hub);
        state->send("stream please", std::nullopt, std::vector<tamb::AssistantAttachment>());
        queue.runAll();
    }
    template <typename Event>
    void yield(Event event)
    {
        provider->current->yield(std::move(event));
        queue.runAll();
    }
    // The turn's end, applied.
    void finish()
    {
        provider->current->finish();
        queue.runAll();
    }
};

} // namespace benchsupport
