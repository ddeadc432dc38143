#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/config/AssistantPermissionMode.h"

namespace tamb {

// The answer to a tool-use approval.
enum class PermissionVerdict { Deny, Allow, AllowAlways };
std::string_view rawValue(PermissionVerdict verdict);

// The answer to a plan approval.
struct PlanDecision {
    enum class Kind { Revise, Accept, Reject };
    Kind kind = Kind::Reject;
    std::optional<std::string> feedback;    // Revise
    AssistantPermissionMode mode = AssistantPermissionMode::Manual; // Accept
    std::optional<std::string> editedPlan;  // Accept

    static PlanDecision revise(std::optional<std::string> feedback) { return {Kind::Revise, std::move(feedback), {}, {}}; }
    static PlanDecision accept(AssistantPermissionMode mode, std::optional<std::string> editedPlan)
    {
        return {Kind::Accept, {}, mode, std::move(editedPlan)};
    }
    static PlanDecision reject() { return {Kind::Reject, {}, {}, {}}; }
    friend bool operator==(const PlanDecision &, const PlanDecision &) = default;
};

// An approval card. The callbacks are the back-end's: the card calls them on
// the main thread and they may hand work to the back-end's own threads.
struct AssistantPermissionRequest {
    std::string id;
    std::string toolName;
    std::optional<std::string> question;
    std::optional<std::string> detail;
    bool isPlanApproval = false;
    bool hasAlwaysOption = false;
    bool isRestored = false;
    std::optional<std::string> resumePayload;
    std::optional<std::string> planFilePath;
    // The file an editing tool (Edit, Write, MultiEdit, NotebookEdit) is to
    // change, as the agent names it.
    std::optional<std::string> editedFile;
    std::function<void(PermissionVerdict)> respond;
    std::function<void(PlanDecision)> respondToPlan; // empty for ordinary requests
};

struct AssistantQuestion {
    struct Option {
        std::string id; // fresh UUID
        std::string label;
        std::optional<std::string> detail;
    };
    std::string id; // fresh UUID
    std::string text;
    std::string header;
    bool multiSelect = false;
    std::vector<Option> options;
};

// One question's answer.
using AssistantAnswer = std::variant<std::string, std::vector<std::string>>;

struct AssistantQuestionRequest {
    std::string id;
    std::vector<AssistantQuestion> questions;
    bool isRestored = false;
    std::optional<std::string> resumePayload;
    std::function<void(std::map<std::string, AssistantAnswer>)> respond; // keyed by question text
    std::function<void()> cancel;
};

// How far the user got on a plan card.
struct PlanCardProgress {
    std::string requestID;
    bool folded = false;
    bool revising = false;
    std::string feedback;
    double scrollY = 0;
    friend bool operator==(const PlanCardProgress &, const PlanCardProgress &) = default;
};

// How far the user got on a question card.
struct AssistantQuestionProgress {
    std::string requestID;
    int index = 0;
    std::map<std::string, std::set<std::string>> picks;
    std::map<std::string, std::string> other;
    bool minimized = false;
    friend bool operator==(const AssistantQuestionProgress &, const AssistantQuestionProgress &) = default;
};

} // namespace tamb
