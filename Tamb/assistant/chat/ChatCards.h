#pragma once

#include <optional>
#include <vector>

#include "assistant/model/PermissionRequests.h"

namespace tamb {

// The cards open in one chat: the permission requests waiting for the
// user's answer, in the order they came, the agent's open question, and
// what the user already filled in on the question and plan cards. The chat
// writes them through its observed setters; an answered card leaves
// pendingPermissions, and the question's progress goes with its question.
struct ChatCards {
    std::vector<AssistantPermissionRequest> pendingPermissions;
    std::optional<AssistantQuestionRequest> pendingQuestion;
    std::optional<AssistantQuestionProgress> questionProgress;
    std::optional<PlanCardProgress> planProgress;
    // Raised to ask the composer for the permissions sheet.
    int openPermissionsTick = 0;
};

} // namespace tamb
