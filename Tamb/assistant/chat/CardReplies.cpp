/*
 * Turns the answer given on a card into plain message text for the agent, and sends it for a plan.
 * Plan decisions, tool verdicts and question answers each have their own wording, and a verdict on
 * a plan request is routed through the plan wording. The text functions touch no chat state;
 * answerPlanInMessage alone changes the chat, settling mode and cards before it sends.
 */
#include "assistant/chat/CardReplies.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "foundation/Graphemes.h"
#include "foundation/WhiteSpace.h"
#include "assistant/model/StatusCaptions.h"

namespace tamb {

using namespace chat_detail;

namespace {
constexpr std::size_t kDetailCap = 2000;
constexpr const char *kKeepPlanning = "Let's keep planning \xE2\x80\x94 don't implement anything yet.";
constexpr const char *kApproved = "Approved \xE2\x80\x94 go ahead and implement that plan.";
} // namespace

std::string planDecisionReply(const PlanDecision &decision)
{
    switch (decision.kind) {
    case PlanDecision::Kind::Revise: {
        // Missing feedback and feedback of nothing but white space are treated alike: the reply
        // then announces no changes.
        const std::string feedback = std::string(trimmed(decision.feedback.value_or(std::string()), WhiteSpace::Unicode));
        if (feedback.empty()) return kKeepPlanning;
        return std::string(kKeepPlanning) + " Here's what to change:\n\n" + feedback;
    }
    case PlanDecision::Kind::Reject: return "I've rejected that plan \xE2\x80\x94 don't implement it. Wait for me to say how to proceed.";
    case PlanDecision::Kind::Accept:
        switch (decision.mode) {
        case AssistantPermissionMode::Manual: return std::string(kApproved) + " Keep asking before each edit.";
        case AssistantPermissionMode::AcceptEdits: return std::string(kApproved) + " Apply the edits without asking.";
        // Accepting into plan mode adds no sentence about how edits are to be handled.
        case AssistantPermissionMode::Plan: return kApproved;
        case AssistantPermissionMode::Auto: return std::string(kApproved) + " Use auto mode from here.";
        case AssistantPermissionMode::BypassPermissions: return std::string(kApproved) + " Don't ask for permission again.";
        }
    }
    // Reached only by a value no case above names; the fallback is the reply that lets nothing be
    // implemented.
    return kKeepPlanning;
}

std::string permissionVerdictReply(const AssistantPermissionRequest &request, PermissionVerdict verdict)
{
    // A plan request has no tool wording: allowing it accepts the plan with manual edits, allowing
    // it always accepts with edits applied unasked.
    if (request.isPlanApproval) {
        switch (verdict) {
        case PermissionVerdict::Deny: return kKeepPlanning;
        case PermissionVerdict::Allow: return planDecisionReply(PlanDecision::accept(AssistantPermissionMode::Manual, std::nullopt));
        case PermissionVerdict::AllowAlways:
            return planDecisionReply(PlanDecision::accept(AssistantPermissionMode::AcceptEdits, std::nullopt));
        }
    }
    std::string label = request.toolName;
    // When the name splits as an MCP tool, the label shows both parts with an arrow between;
    // otherwise the raw tool name stands.
    if (const auto split = mcpToolLabel(request.toolName)) label = split->first + " \xE2\x96\xB8 " + split->second;
    std::string text;
    switch (verdict) {
    case PermissionVerdict::Deny: text = "Denied \xE2\x80\x94 don't make that " + label + " call; carry on without it."; break;
    case PermissionVerdict::Allow: text = "Approved \xE2\x80\x94 go ahead with the " + label + " call you asked about."; break;
    case PermissionVerdict::AllowAlways:
        text = "Approved \xE2\x80\x94 go ahead with the " + label + " call you asked about, and don't ask again for the same thing.";
        break;
    }
    std::string detail = std::string(trimmed(request.detail.value_or(std::string()), WhiteSpace::Unicode));
    if (!detail.empty()) {
        std::string kept = leadingGraphemes(detail, kDetailCap);
        // The cap counts grapheme clusters but this compares bytes, which is enough to tell
        // whether anything was cut. A detail of 2500 ASCII letters keeps 2000, and 2000 < 2500
        // adds the marker; one of exactly 2000 stays whole.
        if (kept.size() < detail.size()) detail = kept + "\n\xE2\x80\xA6 [truncated]";
        text += "\n\n```\n" + detail + "\n```";
    }
    return text;
}

std::string questionAnswersRecap(const AssistantQuestionRequest &request, const std::map<std::string, AssistantAnswer> &answers)
{
    std::string text = "Answers to the questions you asked before this session was interrupted:";
    for (const auto &question : request.questions) {
        text += "\n- " + question.text + " \xE2\x86\x92 ";
        // Looked up by the question's text, so two questions with the same text show the same
        // answer.
        const auto found = answers.find(question.text);
        if (found == answers.end()) {
            text += "(no answer)";
        } else if (const auto *single = std::get_if<std::string>(&found->second)) {
            text += *single;
        } else {
            const auto &labels = std::get<std::vector<std::string>>(found->second);
            // The separator goes before each label but the first: labels A and B give "A, B". An
            // empty list leaves nothing after the arrow.
            for (std::size_t i = 0; i < labels.size(); ++i) text += (i ? ", " : "") + labels[i];
        }
    }
    return text;
}

void AssistantState::answerPlanInMessage(const PlanDecision &decision)
{
    // Rejecting goes back to the mode held from before the plan. Accepting sets the decision's
    // mode only while plan mode is still in effect, so a mode chosen meanwhile is kept. Revising
    // leaves the mode alone.
    if (decision.kind == PlanDecision::Kind::Reject) restorePrePlanMode();
    else if (decision.kind == PlanDecision::Kind::Accept && effectivePermissionMode() == AssistantPermissionMode::Plan)
        setPermissionMode(decision.mode, true);
    // Cleared before the send, so the message goes out with no request still waiting.
    setPendingPermissions({});
    send(planDecisionReply(decision), std::nullopt, std::vector<AssistantAttachment>());
}

} // namespace tamb
