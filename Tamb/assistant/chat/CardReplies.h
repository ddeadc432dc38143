#pragma once

#include <map>
#include <string>

#include "assistant/model/PermissionRequests.h"

namespace tamb {

// The user messages that carry a card's answer when the process that asked
// can no longer take it (a restored card, or a turn under another account).
// Pure functions; the texts go to the agent as they stand.

std::string planDecisionReply(const PlanDecision &decision);
// A tool request's detail is quoted in a fenced block, cut at 2000
// characters (grapheme clusters).
std::string permissionVerdictReply(const AssistantPermissionRequest &request, PermissionVerdict verdict);
// One line per question of the card, in its order; `answers` is keyed by a
// question's text.
std::string questionAnswersRecap(const AssistantQuestionRequest &request, const std::map<std::string, AssistantAnswer> &answers);

} // namespace tamb
