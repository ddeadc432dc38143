// CLISession: the agent's control requests (tool approvals, questions, the
// in-process MCP server) and the answers the user's cards write back.

#include "assistant/claude/CLISession.h"

#include <algorithm>

#include "assistant/claude/ClaudeStreamJSON.h"
#include "assistant/claude/TambAgentTools.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Uuid.h"

namespace tamb {

using namespace claude_json;

namespace {

constexpr std::string_view kDeniedText = "The user denied this tool use.";
constexpr std::string_view kRejectedPlanText =
    "The user rejected this plan. Stop what you are doing and wait for them to say how to proceed — don't implement "
    "anything, and don't start another plan until they ask for one.";
constexpr std::string_view kDismissedText = "The user dismissed the questions.";

JSONValue denyPayload(std::string_view message)
{
    JSONValue payload = JSONValue::object();
    payload["behavior"] = "deny";
    payload["message"] = message;
    return payload;
}

// The updatedInput member is left out altogether when no input is given, which is what happens to
// a restored card whose stored payload held none.
JSONValue allowPayload(const std::optional<JSONValue> &input)
{
    JSONValue payload = JSONValue::object();
    payload["behavior"] = "allow";
    if (input) payload["updatedInput"] = *input;
    return payload;
}

// Builds one permission update that switches the mode for the session. It is used both as the
// default suggestion for a plan and for the mode the user picks on accepting one.
JSONValue setModePermission(std::string_view mode)
{
    JSONValue entry = JSONValue::object();
    entry["type"] = "setMode";
    entry["mode"] = mode;
    entry["destination"] = "session";
    return entry;
}

// What a permission card keeps so that its answers can be rebuilt after a
// restart: the tool's input (an allow answer carries it back) and the
// agent's suggestions. A plain array is the suggestions alone.
std::string permissionResumePayload(const JSONValue &input, const std::optional<JSONValue::Array> &suggestions)
{
    JSONValue payload = JSONValue::object();
    payload["input"] = input;
    if (suggestions) payload["suggestions"] = JSONValue(*suggestions);
    return payload.serialize();
}

struct ParkedPermission {
    std::optional<JSONValue> input;
    std::optional<JSONValue::Array> suggestions;
};

// Reads leniently: absent or unparsable text gives a result with both members empty, and a member
// of the wrong shape is skipped without spoiling the other one.
ParkedPermission readPermissionResumePayload(const std::optional<std::string> &text)
{
    ParkedPermission parked;
    if (!text) return parked;
    auto parsed = JSONValue::parseStrict(*text);
    if (!parsed) return parked;
    // Accepts a list only if it is non-empty and made up of objects alone. With two objects and
    // one string the whole list is refused, so the card loses its "always" option rather than
    // offering part of it.
    auto objectsOnly = [](const JSONValue &value) -> std::optional<JSONValue::Array> {
        const JSONValue::Array *items = value.asArray();
        if (!items || items->empty()) return std::nullopt;
        for (const JSONValue &item : *items)
            if (!item.isObject()) return std::nullopt;
        return *items;
    };
    if (parsed->isArray()) {
        parked.suggestions = objectsOnly(*parsed);
    } else if (parsed->isObject()) {
        if (const JSONValue *input = parsed->find("input"); input && input->isObject()) parked.input = *input;
        if (const JSONValue *suggestions = parsed->find("suggestions")) parked.suggestions = objectsOnly(*suggestions);
    }
    return parked;
}

} // namespace

// Turns a can_use_tool request into one of four outcomes: an error answer, a question card, an
// immediate allow, or a permission card. Requests of another subtype, or without a request id, are
// left without an answer here.
void CLISession::handleCanUseTool(const JSONValue &line, const std::shared_ptr<TurnSink> &sink)
{
    const auto requestID = line.string("request_id");
    const JSONValue *request = line.find("request");
    if (!requestID || !request || !request->isObject()) return;
    if (request->string("subtype") != std::optional<std::string>("can_use_tool")) return;
    // A request that names no tool, or whose input is there but no object,
    // cannot become a card: the agent is told so, not handed a verdict the
    // user never gave.
    const auto toolName = request->string("tool_name");
    if (!toolName) {
        writeControlAnswerLocked(controlErrorLine(*requestID, "Malformed can_use_tool request: tool_name is not a string"));
        return;
    }
    const JSONValue *inputMember = request->find("input");
    if (inputMember && !inputMember->isObject()) {
        writeControlAnswerLocked(controlErrorLine(*requestID, "Malformed can_use_tool request: input is not an object"));
        return;
    }
    const JSONValue input = inputMember ? *inputMember : JSONValue::object();

    // Questions branch off before the approval logic because they are answered with the user's
    // choices, not with a verdict.
    if (*toolName == "AskUserQuestion") {
        raiseQuestionCard(*requestID, input, sink);
        return;
    }
    const auto &own = editorOwnToolNames();
    // The editor's own tools are allowed at once, with their input handed back, and no card is
    // shown to the user.
    if (std::find(own.begin(), own.end(), *toolName) != own.end()) {
        writeControlAnswerLocked(controlResponseLine(*requestID, allowPayload(input)));
        return;
    }

    const bool isPlan = *toolName == "ExitPlanMode";
    std::optional<JSONValue::Array> suggestions;
    std::string denyText(kDeniedText);
    // Entries that are not objects are dropped. If none remain, suggestions stays empty and the
    // card has no "always" option, even for a plan; the default below applies only when no array
    // was offered.
    if (const JSONValue *offered = request->find("permission_suggestions"); offered && offered->isArray()) {
        JSONValue::Array objects;
        for (const JSONValue &item : *offered->asArray())
            if (item.isObject()) objects.push_back(item);
        if (!objects.empty()) suggestions = std::move(objects);
        if (isPlan) denyText = planFeedbackText(std::nullopt);
    } else if (isPlan) {
        // A plan that comes without suggestions gets one of its own, so that "always" on its card
        // means accepting it and switching the session to acceptEdits.
        suggestions = JSONValue::Array{setModePermission("acceptEdits")};
        denyText = planFeedbackText(std::nullopt);
    }

    // The answers are serialized now, while the request is at hand. The responder later only picks
    // one of the finished lines and need not keep the request.
    const std::string deny = controlResponseLine(*requestID, denyPayload(denyText));
    const std::string allow = controlResponseLine(*requestID, allowPayload(input));
    // Without suggestions "always" is the same line as "allow", so a verdict of that kind still
    // gets a valid answer. With them it also carries updatedPermissions.
    std::string always = allow;
    if (suggestions) {
        JSONValue payload = allowPayload(input);
        payload["updatedPermissions"] = JSONValue(*suggestions);
        always = controlResponseLine(*requestID, std::move(payload));
    }

    AssistantPermissionRequest card;
    card.id = *requestID;
    // The display name is for show only. The decisions around it, such as which input member holds
    // the edited file, go by the raw tool name.
    card.toolName = request->string("display_name").value_or(*toolName);
    card.detail = permissionDetail(*toolName, input);
    card.isPlanApproval = isPlan;
    card.hasAlwaysOption = suggestions.has_value();
    card.resumePayload = permissionResumePayload(input, suggestions);
    if (isPlan) card.planFilePath = input.string("planFilePath");
    // Notebook edits name their file in notebook_path, while the other three tools use file_path.
    if (*toolName == "Edit" || *toolName == "Write" || *toolName == "MultiEdit" || *toolName == "NotebookEdit")
        card.editedFile = input.string(*toolName == "NotebookEdit" ? "notebook_path" : "file_path");
    card.respond = permissionResponder(weak_from_this(), "of " + *toolName + " approval " + *requestID, deny, allow, always);
    // The plan responder gets the input as text, because accepting may have to change the plan
    // inside it, which the ready-made allow line cannot do.
    if (isPlan) card.respondToPlan = planResponder(weak_from_this(), *requestID, input.serialize());
    sink->yield(assistant_event::PermissionRequest{std::move(card)});
}

// Builds the card leniently: entries that are not objects are skipped, and missing texts become
// empty ones, so a partly malformed request still reaches the user.
void CLISession::raiseQuestionCard(const std::string &requestID, const JSONValue &input, const std::shared_ptr<TurnSink> &sink)
{
    AssistantQuestionRequest card;
    card.id = requestID;
    if (const JSONValue *questions = input.find("questions"); questions && questions->isArray()) {
        for (const JSONValue &item : *questions->asArray()) {
            if (!item.isObject()) continue;
            AssistantQuestion question;
            // The ids of questions and options are generated here and are not part of the agent's
            // input. A restored card keeps them, since it copies the parked questions instead of
            // building them again.
            question.id = Uuid::random().toString();
            question.text = item.string("question").value_or("");
            question.header = item.string("header").value_or("");
            question.multiSelect = item.boolean("multiSelect").value_or(false);
            if (const JSONValue *options = item.find("options"); options && options->isArray()) {
                for (const JSONValue &option : *options->asArray()) {
                    if (!option.isObject()) continue;
                    question.options.push_back({Uuid::random().toString(), option.string("label").value_or(""),
                                                option.string("description")});
                }
            }
            card.questions.push_back(std::move(question));
        }
    }
    // The same text serves twice: the card stores it to survive a restart, and the responder adds
    // the answers to it.
    const std::string serialized = input.serialize();
    card.resumePayload = serialized;
    card.respond = questionResponder(weak_from_this(), requestID, serialized);
    card.cancel = questionCanceller(weak_from_this(), requestID);
    sink->yield(assistant_event::QuestionRequest{std::move(card)});
}

// Carries an MCP message wrapped in a control request to the in-process tools and wraps the reply
// in a control answer. Without a request id there is nothing to address an answer to, so the
// message is not processed either.
void CLISession::bridgeMCPMessage(const std::optional<std::string> &requestID, const JSONValue &request)
{
    if (!requestID) return;
    const auto serverName = request.string("server_name");
    std::optional<JSONValue> reply;
    std::optional<AssistantEvent> event;
    // Only the server named "tamb" is served here. Any other name, or none, gets a JSON-RPC error
    // as its reply, so the agent is not left waiting.
    if (serverName == std::optional<std::string>("tamb")) {
        const JSONValue *message = request.find("message");
        TambAgentToolsOutcome outcome = handleTambAgentToolsMessage(message && message->isObject() ? *message : JSONValue::object());
        reply = std::move(outcome.reply);
        event = std::move(outcome.event);
    } else {
        reply = JSONValue::object();
        (*reply)["jsonrpc"] = "2.0";
        (*reply)["id"] = 0;
        (*reply)["error"]["code"] = -32602;
        (*reply)["error"]["message"] = "Unknown MCP server " + serverName.value_or("");
    }
    // A JSON-RPC notification (`notifications/initialized`) gets no reply;
    // the agent still hears that its control request was taken.
    JSONValue payload = JSONValue::object();
    if (reply) payload["mcp_response"] = std::move(*reply);
    // The answer goes out before the tool's event is shown, and it goes out whether or not a turn
    // is open. Only the event depends on m_sink and is logged as dropped without one.
    writeControlAnswerLocked(controlResponseLine(*requestID, std::move(payload)));
    if (event) {
        if (m_sink) m_sink->yield(std::move(*event));
        else assistantLog("dropping " + std::string(eventName(*event)) + " — no turn is running to show it");
    }
}

// ---- Answers ----

void CLISession::writeAnswer(const std::optional<std::string> &line, const std::string &label)
{
    if (!line) {
        assistantLog(label + " could not be serialized — nothing was sent");
        return;
    }
    std::lock_guard lock(m_lock);
    // Checked under the same lock as the write that follows. A card can outlive its session's
    // process, and its late answer is then logged and dropped.
    if (m_closed) {
        assistantLog("dropping " + label + ": the session is closed");
        return;
    }
    assistantLog("writing " + label);
    // Both callbacks copy the label, since they may run after this method has returned. The first
    // covers a line that was never written, the second a write that failed.
    writeLineLocked(
        *line, [label] { assistantLog("dropping " + label + ": the session closed before it went out"); },
        [label](int error) { assistantLog(label + " write failed: " + describeWriteError(error)); });
}

// Binds the three finished lines to a weak session pointer, so a card left open does not keep the
// session alive. The label reads on from the verdict: "of Bash approval r1" becomes "the", the
// verdict, "of Bash approval r1".
std::function<void(PermissionVerdict)> CLISession::permissionResponder(std::weak_ptr<CLISession> weak, std::string label,
                                                                        std::string deny, std::string allow, std::string always)
{
    return [weak = std::move(weak), label = std::move(label), deny = std::move(deny), allow = std::move(allow),
            always = std::move(always)](PermissionVerdict verdict) {
        const std::string full = "the " + std::string(rawValue(verdict)) + " " + label;
        auto session = weak.lock();
        if (!session) {
            assistantLog("dropping " + full + ": the session that asked is gone");
            return;
        }
        // Deny and Allow are matched by name and whatever remains sends the "always" line, so a
        // new verdict value would be treated as "always" unless it is handled here.
        const std::string &line = verdict == PermissionVerdict::Deny ? deny : verdict == PermissionVerdict::Allow ? allow : always;
        session->writeAnswer(line, full);
    };
}

std::function<void(PlanDecision)> CLISession::planResponder(std::weak_ptr<CLISession> weak, std::string requestID, std::string input)
{
    return [weak = std::move(weak), requestID = std::move(requestID), input = std::move(input)](PlanDecision decision) {
        const std::string label = "the plan decision for " + requestID;
        auto session = weak.lock();
        if (!session) {
            assistantLog("dropping " + label + ": the session that asked is gone");
            return;
        }
        JSONValue payload;
        switch (decision.kind) {
        case PlanDecision::Kind::Revise:
            // Revise and Reject both deny the tool use and differ in the text the agent reads: the
            // first passes on the user's feedback, the second tells it to stop and wait.
            payload = denyPayload(planFeedbackText(decision.feedback));
            break;
        case PlanDecision::Kind::Reject:
            payload = denyPayload(kRejectedPlanText);
            break;
        case PlanDecision::Kind::Accept: {
            // The stored input is parsed again so that an edited plan can replace its "plan"
            // member while the others stay as sent. If it does not parse, an empty object takes
            // its place and acceptance still works.
            auto stored = JSONValue::parseStrict(input);
            JSONValue updated = stored && stored->isObject() ? *stored : JSONValue::object();
            if (decision.editedPlan) updated["plan"] = *decision.editedPlan;
            payload = JSONValue::object();
            payload["behavior"] = "allow";
            // An empty object is left out, so that the agent is not told to run the tool with no
            // input. This happens for a restored card that kept no input, when the user did not
            // edit the plan.
            if (!updated.asObject()->empty()) payload["updatedInput"] = std::move(updated);
            // The mode chosen with the decision is what gets set, not the suggestions stored with
            // the card, which belong to the plain verdicts.
            payload["updatedPermissions"] = JSONValue::array({setModePermission(cliPermissionMode(decision.mode))});
            break;
        }
        }
        session->writeAnswer(controlResponseLine(requestID, std::move(payload)), label);
    };
}

// Sends the original input back with an "answers" member added. Without readable input the
// questions could not be returned along with the answers, so in that case nothing is sent, and the
// log gives only its size.
std::function<void(std::map<std::string, AssistantAnswer>)> CLISession::questionResponder(std::weak_ptr<CLISession> weak,
                                                                                          std::string requestID, std::string input)
{
    return [weak = std::move(weak), requestID = std::move(requestID), input = std::move(input)](std::map<std::string, AssistantAnswer> answers) {
        const std::string label = "the answer to question " + requestID;
        auto session = weak.lock();
        if (!session) {
            assistantLog("dropping " + label + ": the session that asked is gone");
            return;
        }
        auto stored = JSONValue::parseStrict(input);
        if (!stored || !stored->isObject()) {
            assistantLog("dropping " + label + ": its input (" + std::to_string(input.size()) + " bytes) no longer parses");
            return;
        }
        JSONValue updated = std::move(*stored);
        JSONValue answerObject = JSONValue::object();
        for (const auto &[key, answer] : answers) {
            // A single answer is written as a string and a multiple one as an array, even if it
            // holds just one pick: "A" stays "A", while a list with only "A" becomes ["A"].
            if (const auto *single = std::get_if<std::string>(&answer)) {
                answerObject[key] = *single;
            } else {
                JSONValue::Array picks;
                for (const std::string &pick : std::get<std::vector<std::string>>(answer)) picks.emplace_back(pick);
                answerObject[key] = JSONValue(std::move(picks));
            }
        }
        updated["answers"] = std::move(answerObject);
        session->writeAnswer(controlResponseLine(requestID, allowPayload(updated)), label);
    };
}

std::function<void()> CLISession::questionCanceller(std::weak_ptr<CLISession> weak, std::string requestID)
{
    // The dismissal depends on nothing the user enters, so its line is built once up front and
    // reused by the callback.
    const std::string line = controlResponseLine(requestID, denyPayload(kDismissedText));
    return [weak = std::move(weak), requestID = std::move(requestID), line] {
        const std::string label = "the dismissal of question " + requestID;
        auto session = weak.lock();
        if (!session) {
            assistantLog("dropping " + label + ": the session that asked is gone");
            return;
        }
        session->writeAnswer(line, label);
    };
}

// ---- Cards re-attached after a restart ----

std::optional<AssistantPermissionRequest> CLISession::rearmParkedPermission(const AssistantPermissionRequest &parked)
{
    // Callbacks cannot be stored, so the card's answers are rebuilt from its payload. The result
    // matches what handleCanUseTool prepared, with the parked id as the request id, as far as the
    // payload kept the input and suggestions.
    const ParkedPermission stored = readPermissionResumePayload(parked.resumePayload);
    const std::string deny = controlResponseLine(
        parked.id, denyPayload(parked.isPlanApproval ? planFeedbackText(std::nullopt) : std::string(kDeniedText)));
    const std::string allow = controlResponseLine(parked.id, allowPayload(stored.input));
    std::string always = allow;
    if (stored.suggestions) {
        JSONValue payload = allowPayload(stored.input);
        payload["updatedPermissions"] = JSONValue(*stored.suggestions);
        always = controlResponseLine(parked.id, std::move(payload));
    }
    assistantLog("re-attaching a parked " + parked.toolName + " approval to the process that asked it");
    AssistantPermissionRequest card = parked;
    card.isRestored = false;
    // Recomputed from the payload rather than taken from the parked card, so the option shows only
    // if there are suggestions to send with it.
    card.hasAlwaysOption = stored.suggestions.has_value();
    card.respond = permissionResponder(weak_from_this(), "of re-attached " + parked.toolName + " approval " + parked.id, deny,
                                       allow, always);
    // Only plan cards get a plan responder. With no stored input it receives "{}", which parses to
    // an empty object and so leads to an acceptance without updatedInput.
    card.respondToPlan = parked.isPlanApproval
        ? planResponder(weak_from_this(), parked.id, stored.input ? stored.input->serialize() : std::string("{}"))
        : nullptr;
    return card;
}

std::optional<AssistantQuestionRequest> CLISession::rearmParkedQuestion(const AssistantQuestionRequest &parked)
{
    // Unlike a permission, a question cannot be answered without its original input, so a card
    // that kept none is not re-attached.
    if (!parked.resumePayload) return std::nullopt;
    assistantLog("re-attaching a parked question card to the process that asked it");
    AssistantQuestionRequest card;
    card.id = parked.id;
    card.questions = parked.questions;
    card.resumePayload = parked.resumePayload;
    card.isRestored = false;
    // The payload is the serialized input itself, with no wrapper around it as permission cards
    // have, so it goes to the responder unchanged.
    card.respond = questionResponder(weak_from_this(), parked.id, *parked.resumePayload);
    card.cancel = questionCanceller(weak_from_this(), parked.id);
    return card;
}

} // namespace tamb
