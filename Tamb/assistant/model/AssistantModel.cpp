#include "assistant/model/AssistantModel.h"
#include "foundation/LineUtilities.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <cctype>

namespace tamb {

std::vector<AssistantEffort> AssistantModel::offeredEfforts() const
{
    const auto lists = [&](AssistantEffort e) {
        return std::find(effortLevels.begin(), effortLevels.end(), e) != effortLevels.end();
    };
    std::vector<AssistantEffort> offered;
    for (auto e : {AssistantEffort::Low, AssistantEffort::Medium, AssistantEffort::High, AssistantEffort::XHigh, AssistantEffort::Max})
        if (lists(e)) offered.push_back(e);
    const bool hasXHigh = std::find(offered.begin(), offered.end(), AssistantEffort::XHigh) != offered.end();
    if (lists(AssistantEffort::Ultracode) || (infersUltracode && hasXHigh)) offered.push_back(AssistantEffort::Ultracode);
    return offered;
}

std::string_view withoutDefaultSuffix(std::string_view name)
{
    if (name.ends_with(kDefaultModelSuffix)) name.remove_suffix(kDefaultModelSuffix.size());
    return name;
}

std::string modelDisplayName(std::string_view identifier)
{
    std::string_view rest = identifier.substr(0, identifier.find('['));
    if (rest.starts_with("claude-")) rest.remove_prefix(7);
    const std::vector<std::string_view> pieces = nonEmptyParts(rest, '-');
    if (pieces.empty()) return std::string(identifier);
    // Capitalized: the first letter of each word upper case, the rest lower.
    std::string family(pieces.front());
    bool wordStart = true;
    for (char &c : family) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte)) {
            c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
            wordStart = false;
        } else {
            wordStart = isWhiteSpace(char32_t(byte), WhiteSpace::Ascii);
        }
    }
    std::string version;
    for (size_t i = 1; i < pieces.size() && pieces[i].size() < 3; ++i) {
        if (!version.empty()) version += '.';
        version += pieces[i];
    }
    return version.empty() ? family : family + " " + version;
}

std::optional<std::string> AssistantSessionFlags::settingsJSON() const
{
    std::string items;
    if (ultracode) items += "\"ultracode\":true";
    if (fastMode) items += std::string(items.empty() ? "" : ",") + "\"fastMode\":true";
    if (items.empty()) return std::nullopt;
    return "{" + items + "}";
}

StopReason StopReason::fromAPI(const std::optional<std::string> &text)
{
    if (!text || *text == "end_turn") return endTurn();
    if (*text == "tool_use") return {Kind::ToolUse, {}};
    if (*text == "max_tokens") return {Kind::MaxTokens, {}};
    if (*text == "refusal") return {Kind::Refusal, {}};
    return other(*text);
}

} // namespace tamb
