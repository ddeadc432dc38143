#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/model/AssistantProvider.h"

namespace tamb {

// The back-end of a chat that holds an API key instead of an agent account:
// one HTTPS request per turn to the Messages API, read as server-sent
// events. No process, no session: the chat sends the system prompt, the
// whole conversation and the application's read-only tools every time.
// Everything but kind, usesEditorTools, stream and endSession takes the
// contract's defaults.
//
// The network work runs on the main thread's event loop; the returned
// stream may be consumed from anywhere. Cancelling the stream aborts the
// request.
class ClaudeProvider final : public AssistantProvider {
public:
    // The settings key naming the API host; absent or blank means the real
    // one (https://api.anthropic.com).
    static constexpr std::string_view baseURLSettingKey = "claudeAPIBaseURL";
    // The keychain item holding the user's API key.
    static constexpr std::string_view apiKeyAccount = "anthropic-api-key";

    // `endpoint`: the whole Messages URL; nothing means the process-wide
    // one, built on first use from the setting.
    explicit ClaudeProvider(std::string apiKey, std::optional<std::string> endpoint = std::nullopt);
    // The process-wide endpoint.
    static const std::string &sharedEndpoint();

    const std::string &apiKey() const { return m_apiKey; }
    const std::string &endpoint() const { return m_endpoint; }

    ProviderKind kind() const override { return ProviderKind::Claude; }
    bool usesEditorTools() const override { return true; }
    std::shared_ptr<AssistantEventStream> stream(const AssistantRequest &request) override;
    void endSession(const std::string &) override {}

private:
    std::string m_apiKey;
    std::string m_endpoint;
};

} // namespace tamb
