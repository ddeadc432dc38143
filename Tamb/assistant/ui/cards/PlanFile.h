#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tamb {

// The plan text an approval carries: the plan file as it is now, read only
// when it is a regular file (the last component no link), whose real path
// lies in one of `allowedFolders`, of at most maxPlanFileBytes, and valid
// UTF-8. None otherwise, and none when it still equals `shownPlan`: an
// unchanged plan is sent as no edit. Never blocks on a FIFO or device.
inline constexpr long long maxPlanFileBytes = 1'000'000;
std::optional<std::string> editedPlanText(const std::optional<std::string> &planFilePath,
                                          const std::optional<std::string> &shownPlan,
                                          const std::vector<std::string> &allowedFolders);

// The folder the Claude agent writes its plans to: ~/.claude/plans.
std::string agentPlansFolder();

} // namespace tamb
