#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assistant/config/SlashCommandCatalog.h"
#include "assistant/model/SlashCommand.h"
#include "assistant/model/TurnStatus.h"

namespace tamb {

// What a chat's agent and account reported of the session, as the chat
// shows it: the last turn's stats, the context window's use (and whether a
// reading is under way) with its token breakdown, the rate limit, the slash
// commands the agent offers with the context they were reported in, and the
// usage popover's open request (a tick raised per request, the account it
// names, whether it opens on the context section).
struct ChatUsageReadings {
    std::optional<TurnStats> lastStats;
    std::optional<ContextUsage> contextUsage;
    std::optional<TokenBreakdown> tokenBreakdown;
    bool contextUsageLoading = false;
    int openUsageTick = 0;
    bool expandContextOnUsageOpen = false;
    std::optional<std::string> usagePopoverAccountID;
    std::optional<RateLimitStatus> rateLimit;
    std::optional<std::vector<SlashCommand>> reportedSlashCommands;
    std::optional<SlashCommandCatalog::Context> reportedSlashCommandContext;
};

} // namespace tamb
