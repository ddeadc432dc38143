#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/model/ContentBlock.h"

namespace tamb {

// The condensed replay of a conversation whose agent session was lost, sent
// ahead of the user's next message to a fresh session: each turn's text and
// the tools it ran (outputs left out), the newest turns within 12,000
// characters, between a header and a closing line. Nothing when no turn has
// anything to replay.
std::optional<std::string> lostSessionContextReplay(const std::vector<std::pair<Role, std::vector<ContentBlock>>> &turns);
// One turn as "User: …" or "Assistant: …" with its "(ran …)" line.
std::optional<std::string> replayTurnText(Role role, const std::vector<ContentBlock> &content);
// "Read(/src/a.c)": the tool and what it was about, cut at 60 characters.
std::string toolCallLabel(std::string_view name, const JSONValue &input);

} // namespace tamb
