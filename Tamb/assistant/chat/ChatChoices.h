#pragma once

#include <optional>
#include <string>

#include "assistant/config/AssistantEffort.h"
#include "assistant/config/AssistantPermissionMode.h"

namespace tamb {

// What one chat runs with as the user (or the agent) chose it: the model,
// the effort, fast mode, the permission mode and the account, each with
// whether it was picked, and what the running agent said it uses.
//
// A picked flag starts false and is only ever set by a choice made outside
// a restore; while it is false and the session has no account the chat
// follows the account's stored defaults. `prePlanMode` holds the mode to
// return to only while the chosen mode is plan; `agentEnteredPlan` says the
// agent (not the user) entered it. The chat writes these fields through its
// observed setters, so that its watchers hear each real change.
struct ChatChoices {
    std::string chosenModel;
    bool modelPicked = false;
    std::optional<AssistantPermissionMode> prePlanMode;
    AssistantPermissionMode chosenPermissionMode = AssistantPermissionMode::AcceptEdits;
    bool permissionModePicked = false;
    AssistantEffort chosenEffort = AssistantEffort::Medium;
    bool effortPicked = false;
    bool fastMode = false;
    std::optional<std::string> pickedAccountID;
    // The model the agent said it uses, and the one that produced the last
    // reply; both cleared by a model choice.
    std::optional<std::string> resolvedModel;
    std::optional<std::string> lastReplyModel;
    // The mode the agent last reported.
    std::optional<AssistantPermissionMode> reportedPermissionMode;

    // A model choice is re-applying the effort: the effort's own push waits
    // for the model's.
    bool retuningModel = false;
    // Counts the pushes of model and effort: only the newest reports back.
    long long tuningGeneration = 0;
    bool agentEnteredPlan = false;
    // A model was picked while a turn ran: the turn's model reports do not
    // override the pick.
    bool pickOutranksTurnReports = false;
};

} // namespace tamb
