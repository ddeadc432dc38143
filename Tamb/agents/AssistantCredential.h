#pragma once

#include <optional>
#include <string>
#include <variant>

namespace tamb {

// What an agent launch authenticates with: an account token (or API key)
// passed in the agent's token variable, or the agent's own stored login.
// The token is a secret: never log it, never hash it into anything shown.
class AssistantCredential {
public:
    static AssistantCredential token(std::string value) { return AssistantCredential(std::move(value)); }
    static AssistantCredential defaultLogin() { return AssistantCredential(); }

    bool isToken() const { return m_token.has_value(); }
    bool isDefaultLogin() const { return !m_token; }
    const std::optional<std::string> &tokenValue() const { return m_token; }

    friend bool operator==(const AssistantCredential &, const AssistantCredential &) = default;

private:
    AssistantCredential() = default;
    explicit AssistantCredential(std::string value) : m_token(std::move(value)) {}
    std::optional<std::string> m_token;
};

} // namespace tamb
