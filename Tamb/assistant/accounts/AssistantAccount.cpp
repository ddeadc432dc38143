#include "assistant/accounts/AssistantAccount.h"

#include <algorithm>
#include <cctype>

namespace tamb {

namespace {
bool isBlank(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}
} // namespace

std::string AssistantAccount::displayName() const
{
    if (!nickname.empty()) return nickname;
    if (!label.empty()) return label;
    if (id == primaryID) return "Primary login";
    if (hasRunnerCommand()) return "New runner";
    if (providerKind() == ProviderKind::Codex) return "New Codex account";
    return "New organization";
}

ProviderKind AssistantAccount::providerKind() const
{
    if (!kindRawValue) return kDefaultProviderKind;
    return providerKindFromRaw(*kindRawValue).value_or(kDefaultProviderKind);
}

bool AssistantAccount::hasRunnerCommand() const
{
    return command && !isBlank(*command);
}

} // namespace tamb
