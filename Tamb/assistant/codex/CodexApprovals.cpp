/*
 * Answers the requests a Codex server sends during a turn. codexReadTurn pulls messages and passes
 * those with an id to codexHandleServerRequest, which either replies at once or emits a card whose
 * closures hold the connection and the request id and send the reply later. Cards also carry a
 * resume payload with the method, the params and the asking process, from which the re-attach
 * functions rebuild those closures while that process still waits. Live and restored cards share
 * the same answer functions, so both send replies of the same form.
 */
#include "assistant/codex/CodexApprovals.h"

#include <array>
#include <cstdint>

#include "assistant/codex/CodexAgentTools.h"
#include "assistant/codex/CodexConnection.h"
#include "assistant/codex/CodexMessageStream.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Uuid.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// These names are also stored in resume payloads and compared again on re-attaching, so a changed
// string would no longer match cards parked earlier.
constexpr std::string_view kCommandApproval = "item/commandExecution/requestApproval";
constexpr std::string_view kFileChangeApproval = "item/fileChange/requestApproval";
constexpr std::string_view kPermissionsApproval = "item/permissions/requestApproval";
constexpr std::string_view kUserInput = "item/tool/requestUserInput";
constexpr std::string_view kToolCall = "item/tool/call";

// Text of nothing but white space counts as absent, so a card shows no blank question.
std::optional<std::string> nonEmptyTrimmed(const std::optional<std::string> &text)
{
    if (!text)
        return std::nullopt;
    std::string trimmed = std::string(tamb::trimmed(*text, WhiteSpace::Unicode));
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

JSONValue decisionReply(const CodexApproval::Decision &decision)
{
    // The payload is the element just as the server offered it, so a decision that came as an
    // object goes back with all its members.
    JSONValue result = JSONValue::object();
    result["decision"] = decision.payload;
    return result;
}

// The command an item ran, or the paths it changed, one a line.
std::optional<std::string> itemCommandText(const JSONValue &item)
{
    // A command wins over changes. Without one, changes to "a.cpp" and "b.cpp" give
    // "a.cpp\nb.cpp".
    if (auto command = item.string("command"))
        return command;
    const JSONValue *changes = item.find("changes");
    if (!changes || !changes->isArray())
        return std::nullopt;
    std::string paths;
    // Tracks that a path was seen, which `paths` alone cannot tell when the first path is an empty
    // string.
    bool any = false;
    for (const JSONValue &change : *changes->asArray()) {
        if (!change.isObject())
            continue;
        if (auto path = change.string("path")) {
            if (any)
                paths += '\n';
            paths += *path;
            any = true;
        }
    }
    if (!any)
        return std::nullopt;
    return paths;
}

// For the log only: decisions accept and cancel give ["accept", "cancel"], and no decisions give
// [].
std::string namesList(const CodexApproval &approval)
{
    std::string out = "[";
    for (std::size_t i = 0; i < approval.decisions.size(); ++i)
        out += (i ? ", \"" : "\"") + approval.decisions[i].name + "\"";
    return out + "]";
}

void handleApproval(const std::string &method, const JSONValue &params, const JSONValue &id, bool isFileChange,
                    const CodexServerRequestContext &context)
{
    static const std::vector<std::string> noDefaults;
    // Only file changes have defaults. A command request without a readable decision ends up with
    // an empty list and is refused with an error below.
    const CodexApproval approval(params.find("availableDecisions"), isFileChange ? CodexApproval::fileChangeDefaults() : noDefaults);
    // In this mode edits are accepted without a card, but only if the server offers "accept";
    // otherwise the request goes on to the user like any other.
    if (isFileChange && context.permissionMode == AssistantPermissionMode::AcceptEdits) {
        if (auto accept = approval.decisionNamed("accept")) {
            context.connection->respond(id, decisionReply(*accept));
            return;
        }
    }
    // Settled before a card is shown, because a card must always have a refusal to send. An offer
    // of only "accept" has neither decline nor cancel, so the server gets an error and the user
    // sees nothing.
    const std::optional<CodexApproval::Decision> fallback = approval.fallback();
    if (!fallback) {
        assistantLog("codex: " + method + " offers no decision Tamb can send: " + namesList(approval));
        context.connection->respondError(id, "Tamb cannot answer " + method);
        return;
    }
    std::optional<std::string> detail;
    // The request's own command text comes first; the item it refers to is looked up only when
    // that is missing or not a string. File changes usually get their list of paths this way.
    if (const JSONValue *command = params.find("command"); command && command->isString()) {
        detail = command->asString();
    } else if (auto itemID = params.string("itemId"); itemID && context.startedItems) {
        if (auto found = context.startedItems->find(*itemID); found != context.startedItems->end())
            detail = itemCommandText(found->second);
    }
    if (detail && detail->empty())
        detail.reset();

    AssistantPermissionRequest request;
    // The text form of the id has to survive parking: integerID reads it back when the card is
    // re-attached.
    request.id = codexIDText(id);
    request.toolName = isFileChange ? "Edit" : "Bash";
    request.question = nonEmptyTrimmed(params.string("reason"));
    request.detail = detail;
    // Offered only when the server has a decision that lasts beyond this request. Without one,
    // AllowAlways would come down to a plain "accept".
    request.hasAlwaysOption = approval.decisionNamed("acceptForSession") || approval.decisionNamed("acceptWithExecpolicyAmendment");
    request.resumePayload = codexResumePayload(method, params, context.connection.get());
    // Everything is captured by value because the card is answered after this call and its params
    // are gone. The shared pointer keeps the connection object alive as long as the card can still
    // respond.
    request.respond = [approval, fallback = *fallback, connection = context.connection, id](PermissionVerdict verdict) {
        codexAnswerApproval(approval, fallback, connection, id, verdict);
    };
    codexEmit(context.sink, assistant_event::PermissionRequest{std::move(request)});
}

void handlePermissions(const std::string &method, const JSONValue &params, const JSONValue &id, const CodexServerRequestContext &context)
{
    const CodexPermissionsRequest asked(params);
    AssistantPermissionRequest request;
    request.id = codexIDText(id);
    request.toolName = "Access";
    request.question = asked.reason;
    request.detail = asked.summary;
    // Needs no check of the offer as approvals do: the reply can state the scope "session" for
    // whatever was asked.
    request.hasAlwaysOption = true;
    request.resumePayload = codexResumePayload(method, params, context.connection.get());
    request.respond = [connection = context.connection, id, asked](PermissionVerdict verdict) {
        codexAnswerPermissions(connection, id, asked, verdict);
    };
    codexEmit(context.sink, assistant_event::PermissionRequest{std::move(request)});
}

// Runs the tool and replies before returning, so the reading of the turn stands still while the
// tool works.
void handleToolCall(const JSONValue &params, const JSONValue &id, const CodexServerRequestContext &context)
{
    const std::string tool = params.string("tool").value_or("");
    const JSONValue *arguments = params.find("arguments");
    // Missing arguments, or arguments that are not an object, reach the tool as an empty object.
    const JSONValue argumentObject = arguments && arguments->isObject() ? *arguments : JSONValue::object();
    CodexToolRun run;
    // Without a runner the call is still answered, as a failed run with a text, so the server is
    // not left waiting.
    if (context.runTool) {
        run = context.runTool(tool, argumentObject);
    } else {
        run.text = "The tool " + tool + " is not available.";
        run.isError = true;
    }
    // Emitted before the reply, so the sink has the tool's event before the server can act on the
    // result.
    if (run.event)
        codexEmit(context.sink, std::move(*run.event));
    JSONValue item = JSONValue::object();
    item["type"] = "inputText";
    item["text"] = run.text;
    JSONValue result = JSONValue::object();
    result["success"] = !run.isError;
    result["contentItems"] = JSONValue::array({std::move(item)});
    context.connection->respond(id, std::move(result));
}

// Maps question text to the server's id, because the answers come back keyed by text. A question
// without an id uses its text as the id, and emplace keeps the first entry for a repeated text.
std::map<std::string, std::string> questionMapOf(const std::vector<const JSONValue *> &questions)
{
    std::map<std::string, std::string> map;
    for (const JSONValue *question : questions) {
        const std::string text = question->string("question").value_or("");
        map.emplace(text, question->string("id").value_or(text));
    }
    return map;
}

// The pointers lead into `params`, which must outlive the result and stay unchanged.
std::vector<const JSONValue *> questionObjects(const JSONValue &params)
{
    std::vector<const JSONValue *> out;
    const JSONValue *questions = params.find("questions");
    if (!questions || !questions->isArray())
        return out;
    for (const JSONValue &question : *questions->asArray()) {
        // An array with anything but objects counts as no questions.
        if (!question.isObject())
            return {};
        out.push_back(&question);
    }
    return out;
}

JSONValue emptyAnswers()
{
    JSONValue result = JSONValue::object();
    result["answers"] = JSONValue::object();
    return result;
}

// The parked card's payload read back: its method and params.
std::optional<std::pair<std::string, JSONValue>> parkedRequest(const std::optional<std::string> &payload)
{
    if (!payload)
        return std::nullopt;
    // Text that does not parse, is not an object or has no method gives nothing, and the card is
    // then not re-attached. Missing params are tolerated and become an empty object.
    auto parsed = JSONValue::parseStrict(*payload);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    auto method = parsed->string("method");
    if (!method)
        return std::nullopt;
    const JSONValue *params = parsed->find("params");
    return std::pair{*method, params && params->isObject() ? *params : JSONValue::object()};
}

// The live connection is the process that asked, and still awaits the request.
bool answersTheAsker(const std::string &payload, const std::string &requestKey, const CodexConnection &connection)
{
    // Both the hold key and the pid must match, since the system can give a pid to another process
    // later. A payload written without an asker has neither member and never matches.
    const JSONValue parsed = JSONValue::parse(payload);
    const auto hold = parsed.string("hold");
    const auto pid = parsed.integer("pid");
    if (!hold || !pid || *hold != connection.holdKey() || *pid != connection.pid())
        return false;
    return connection.isAwaiting(requestKey);
}

// A card id that is the text of a signed 64-bit integer ("+12" included).
std::optional<int64_t> integerID(const std::string &text)
{
    std::size_t index = 0;
    bool negative = false;
    if (index < text.size() && (text[index] == '+' || text[index] == '-'))
        negative = text[index++] == '-';
    // An empty text or a lone sign has no digits and is no number.
    if (index == text.size())
        return std::nullopt;
    uint64_t magnitude = 0;
    // The negative range reaches one further: 9223372036854775808 is allowed only after a minus
    // sign.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; index < text.size(); ++index) {
        const char c = text[index];
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying, so the magnitude cannot overflow. With 922337203685477580 read
        // so far, a further digit 7 passes, as (limit - 7) / 10 is the same number, while 8 gives
        // 922337203685477579 and is rejected for a positive number.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // INT64_MIN is returned by name because its magnitude does not fit in int64_t and so cannot be
    // converted and then negated.
    if (negative)
        return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
    return int64_t(magnitude);
}

} // namespace

// ---- Decisions ----

CodexApproval::CodexApproval(const JSONValue *availableDecisions, const std::vector<std::string> &defaults)
{
    // A decision is either a plain string or an object with one member whose key is the name, as
    // in {"acceptWithExecpolicyAmendment": {...}}. Elements of another form are skipped.
    if (availableDecisions && availableDecisions->isArray()) {
        for (const JSONValue &element : *availableDecisions->asArray()) {
            if (auto name = element.asString()) {
                decisions.push_back({*name, element});
            } else if (const auto *members = element.asObject(); members && members->size() == 1) {
                decisions.push_back({members->begin()->first, element});
            }
        }
    }
    // The defaults also step in when an array was given but none of its elements could be read.
    if (decisions.empty())
        for (const std::string &name : defaults)
            decisions.push_back({name, JSONValue(name)});
}

const std::vector<std::string> &CodexApproval::fileChangeDefaults()
{
    static const std::vector<std::string> names{"accept", "acceptForSession", "decline", "cancel"};
    return names;
}

std::optional<CodexApproval::Decision> CodexApproval::decisionNamed(std::string_view name) const
{
    for (const Decision &decision : decisions)
        if (decision.name == name)
            return decision;
    return std::nullopt;
}

// Tries the names from best to least fitting and takes the first one offered. With "accept" and
// "decline" on offer, AllowAlways gives "accept". Allow is never widened to a session-long
// decision; if "accept" is missing the result is empty and the caller uses the fallback.
std::optional<CodexApproval::Decision> CodexApproval::decisionFor(PermissionVerdict verdict) const
{
    std::vector<std::string_view> tried;
    switch (verdict) {
    case PermissionVerdict::Deny:
        tried = {"decline", "cancel"};
        break;
    case PermissionVerdict::Allow:
        tried = {"accept"};
        break;
    case PermissionVerdict::AllowAlways:
        tried = {"acceptForSession", "acceptWithExecpolicyAmendment", "accept"};
        break;
    }
    for (std::string_view name : tried)
        if (auto decision = decisionNamed(name))
            return decision;
    return std::nullopt;
}

// The same names in the same order as for Deny, so whenever there is a fallback, Deny resolves to
// that very decision.
std::optional<CodexApproval::Decision> CodexApproval::fallback() const
{
    if (auto decline = decisionNamed("decline"))
        return decline;
    return decisionNamed("cancel");
}

// ---- Permissions ----

CodexPermissionsRequest::CodexPermissionsRequest(const JSONValue &params)
{
    // Kept as received, because an allowing reply sends this object back.
    if (const JSONValue *asked = params.find("permissions"); asked && asked->isObject())
        permissions = *asked;
    reason = nonEmptyTrimmed(params.string("reason"));
    summary = summaryText(permissions);
}

// A path is a plain string or an object; in an object "path" is preferred to "pattern". Anything
// else gives nothing and is left out of the summary.
std::optional<std::string> CodexPermissionsRequest::pathText(const JSONValue &value)
{
    if (auto text = value.asString())
        return text;
    if (!value.isObject())
        return std::nullopt;
    if (auto path = value.string("path"))
        return path;
    return value.string("pattern");
}

std::string CodexPermissionsRequest::summaryText(const JSONValue &permissions)
{
    // Collects from both forms, the "entries" with their own access and the plain "read" and
    // "write" lists, so that one line per access covers them together. A path named in both forms
    // is listed twice.
    std::map<std::string, std::vector<std::string>> byAccess;
    if (const JSONValue *fileSystem = permissions.find("fileSystem"); fileSystem && fileSystem->isObject()) {
        if (const JSONValue *entries = fileSystem->find("entries"); entries && entries->isArray()) {
            for (const JSONValue &entry : *entries->asArray()) {
                if (!entry.isObject())
                    continue;
                const auto access = entry.string("access");
                const JSONValue *path = entry.find("path");
                const auto text = path ? pathText(*path) : std::nullopt;
                if (access && text)
                    byAccess[*access].push_back(*text);
            }
        }
        for (const char *access : {"read", "write"}) {
            if (const JSONValue *list = fileSystem->find(access); list && list->isArray())
                for (const JSONValue &path : *list->asArray())
                    if (auto text = path.asString())
                        byAccess[access].push_back(*text);
        }
    }
    std::vector<std::string> lines;
    // The array fixes the order of the lines as write, read, deny; walking the map would give them
    // alphabetically.
    const std::array<std::pair<const char *, const char *>, 3> accesses{{{"write", "Write"}, {"read", "Read"}, {"deny", "Deny"}}};
    for (const auto &[access, title] : accesses) {
        const auto found = byAccess.find(access);
        if (found == byAccess.end() || found->second.empty())
            continue;
        const std::vector<std::string> &paths = found->second;
        std::string list;
        // Names at most three paths: a, b, c, d, e under write become "Write access to a, b, c and
        // 2 more".
        for (std::size_t i = 0; i < std::min<std::size_t>(paths.size(), 3); ++i)
            list += (i ? ", " : "") + paths[i];
        if (paths.size() > 3)
            list += " and " + std::to_string(paths.size() - 3) + " more";
        lines.push_back(std::string(title) + " access to " + list);
    }
    // The comparison with true also rules out a missing "enabled", for which the optional is
    // empty.
    if (const JSONValue *network = permissions.find("network"); network && network->isObject() && network->boolean("enabled") == true)
        lines.push_back("Network access");
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

JSONValue CodexPermissionsRequest::reply(PermissionVerdict verdict) const
{
    JSONValue result = JSONValue::object();
    // A refusal is a normal reply that grants an empty set, with scope "turn". Allow and
    // AllowAlways both grant exactly what was asked and differ only in the scope.
    result["permissions"] = verdict == PermissionVerdict::Deny ? JSONValue::object() : permissions;
    result["scope"] = verdict == PermissionVerdict::AllowAlways ? "session" : "turn";
    return result;
}

// ---- Answers ----

void codexAnswerApproval(const CodexApproval &approval, const CodexApproval::Decision &fallback,
                         const std::shared_ptr<CodexConnection> &connection, const JSONValue &id, PermissionVerdict verdict)
{
    // The fallback refuses, so a verdict without a matching decision never turns into a grant. If
    // only "acceptForSession" and "decline" are offered, Allow sends "decline".
    const CodexApproval::Decision decision = approval.decisionFor(verdict).value_or(fallback);
    connection->respond(id, decisionReply(decision));
}

void codexAnswerPermissions(const std::shared_ptr<CodexConnection> &connection, const JSONValue &id,
                            const CodexPermissionsRequest &request, PermissionVerdict verdict)
{
    connection->respond(id, request.reply(verdict));
}

void codexAnswerQuestions(const std::map<std::string, std::string> &questionMap, const std::shared_ptr<CodexConnection> &connection,
                          const JSONValue &id, const std::map<std::string, AssistantAnswer> &answers)
{
    JSONValue byID = JSONValue::object();
    // Each answer becomes a list, even a single one. With "Which branch?" mapped to "q1" and the
    // answer "main", the reply is {"answers": {"q1": {"answers": ["main"]}}}. An answer whose text
    // is not in the map is dropped.
    for (const auto &[text, answer] : answers) {
        const auto found = questionMap.find(text);
        if (found == questionMap.end())
            continue;
        JSONValue strings = JSONValue::array();
        if (const auto *single = std::get_if<std::string>(&answer))
            strings.push(*single);
        else
            for (const std::string &choice : std::get<std::vector<std::string>>(answer))
                strings.push(choice);
        JSONValue entry = JSONValue::object();
        entry["answers"] = std::move(strings);
        byID[found->second] = std::move(entry);
    }
    JSONValue result = JSONValue::object();
    result["answers"] = std::move(byID);
    connection->respond(id, std::move(result));
}

void codexCancelQuestions(const std::shared_ptr<CodexConnection> &connection, const JSONValue &id)
{
    // Cancelling still replies, with no answers, so that the server's request does not stay open.
    connection->respond(id, emptyAnswers());
}

std::optional<std::string> codexResumePayload(const std::string &method, const JSONValue &params, const CodexConnection *asker)
{
    JSONValue payload = JSONValue::object();
    payload["method"] = method;
    payload["params"] = params;
    // Identifies the process that asked; answersTheAsker needs both members, so a payload made
    // without an asker cannot be re-attached.
    if (asker) {
        payload["hold"] = asker->holdKey();
        payload["pid"] = static_cast<int64_t>(asker->pid());
    }
    std::string text = payload.serialize();
    if (text.empty())
        return std::nullopt;
    return text;
}

// ---- Re-attaching ----

std::optional<AssistantPermissionRequest> codexReattachPermission(const AssistantPermissionRequest &parked,
                                                                  const std::shared_ptr<CodexConnection> &liveConnection)
{
    const auto request = parkedRequest(parked.resumePayload);
    const auto number = integerID(parked.id);
    // The order of the tests matters: a parsed request proves that resumePayload holds a value,
    // and the number and connection are checked before they are used. Printing the number again
    // normalizes the key, so "+12" is looked up as "12".
    if (!request || !number || !liveConnection || !answersTheAsker(*parked.resumePayload, std::to_string(*number), *liveConnection))
        return std::nullopt;
    const auto &[method, params] = *request;
    const JSONValue id(*number);
    // Starts from the parked card, so its texts and options stay as the user saw them; the members
    // that tie it to a live request are set anew.
    AssistantPermissionRequest card = parked;
    card.isRestored = false;
    card.respondToPlan = nullptr;
    if (method == kCommandApproval || method == kFileChangeApproval) {
        static const std::vector<std::string> noDefaults;
        // Rebuilt from the stored params with the same defaults as in handleApproval, so a verdict
        // resolves to the same decision as on the first card.
        const CodexApproval approval(params.find("availableDecisions"),
                                     method == kFileChangeApproval ? CodexApproval::fileChangeDefaults() : noDefaults);
        const auto fallback = approval.fallback();
        if (!fallback)
            return std::nullopt;
        card.respond = [approval, fallback = *fallback, connection = liveConnection, id](PermissionVerdict verdict) {
            codexAnswerApproval(approval, fallback, connection, id, verdict);
        };
        return card;
    }
    if (method == kPermissionsApproval) {
        const CodexPermissionsRequest asked(params);
        card.respond = [connection = liveConnection, id, asked](PermissionVerdict verdict) {
            codexAnswerPermissions(connection, id, asked, verdict);
        };
        return card;
    }
    // Other methods have no permission card to restore; questions go through
    // codexReattachQuestion.
    return std::nullopt;
}

std::optional<AssistantQuestionRequest> codexReattachQuestion(const AssistantQuestionRequest &parked,
                                                              const std::shared_ptr<CodexConnection> &liveConnection)
{
    const auto request = parkedRequest(parked.resumePayload);
    const auto number = integerID(parked.id);
    if (!request || !number || !liveConnection || request->first != kUserInput
        || !answersTheAsker(*parked.resumePayload, std::to_string(*number), *liveConnection))
        return std::nullopt;
    const JSONValue id(*number);
    // The map owns its strings, so the pointers into the stored params are needed only during this
    // statement.
    const std::map<std::string, std::string> questionMap = questionMapOf(questionObjects(request->second));
    AssistantQuestionRequest card;
    // Takes over the parked questions unchanged. Their texts must equal those in the stored
    // params, since answers are matched to ids by text.
    card.id = parked.id;
    card.questions = parked.questions;
    card.resumePayload = parked.resumePayload;
    card.isRestored = false;
    card.respond = [questionMap, connection = liveConnection, id](std::map<std::string, AssistantAnswer> answers) {
        codexAnswerQuestions(questionMap, connection, id, answers);
    };
    card.cancel = [connection = liveConnection, id] { codexCancelQuestions(connection, id); };
    return card;
}

// ---- Dispatch ----

void codexHandleUserInputRequest(const JSONValue &params, const JSONValue &id, const CodexServerRequestContext &context)
{
    const std::vector<const JSONValue *> questions = questionObjects(params);
    // With nothing to ask, the request is answered right away and no card appears.
    if (questions.empty()) {
        context.connection->respond(id, emptyAnswers());
        return;
    }
    AssistantQuestionRequest request;
    request.id = codexIDText(id);
    for (const JSONValue *question : questions) {
        AssistantQuestion card;
        // Fresh ids for the card and its options only; the server's own question id is found
        // through questionMap when the answer is sent.
        card.id = Uuid::random().toString();
        card.text = question->string("question").value_or("");
        card.header = question->string("header").value_or("");
        if (const JSONValue *options = question->find("options"); options && options->isArray()) {
            for (const JSONValue &option : *options->asArray()) {
                if (!option.isObject())
                    continue;
                card.options.push_back({Uuid::random().toString(), option.string("label").value_or(""), option.string("description")});
            }
        }
        request.questions.push_back(std::move(card));
    }
    request.resumePayload = codexResumePayload(std::string(kUserInput), params, context.connection.get());
    const std::map<std::string, std::string> questionMap = questionMapOf(questions);
    request.respond = [questionMap, connection = context.connection, id](std::map<std::string, AssistantAnswer> answers) {
        codexAnswerQuestions(questionMap, connection, id, answers);
    };
    request.cancel = [connection = context.connection, id] { codexCancelQuestions(connection, id); };
    codexEmit(context.sink, assistant_event::QuestionRequest{std::move(request)});
}

void codexHandleServerRequest(const JSONValue &message, const JSONValue &id, const CodexServerRequestContext &context)
{
    // Without a connection there is nowhere to send a reply, and the handlers use the pointer
    // unchecked.
    if (!context.connection)
        return;
    const std::string method = message.string("method").value_or("");
    const JSONValue *paramsMember = message.find("params");
    // Handlers can count on an object here, so missing params look to them like params without
    // members.
    const JSONValue params = paramsMember && paramsMember->isObject() ? *paramsMember : JSONValue::object();
    // Each branch replies or emits a card that can; an unknown method gets an error, so the server
    // does not wait for an answer that will not come.
    if (method == kCommandApproval || method == kFileChangeApproval)
        handleApproval(method, params, id, method == kFileChangeApproval, context);
    else if (method == kToolCall)
        handleToolCall(params, id, context);
    else if (method == kUserInput)
        codexHandleUserInputRequest(params, id, context);
    else if (method == kPermissionsApproval)
        handlePermissions(method, params, id, context);
    else
        context.connection->respondError(id, "Tamb does not handle " + method);
}

std::optional<AssistantEvent> codexReadTurn(CodexMessageStream &messages, const std::shared_ptr<CodexConnection> &connection,
                                            AssistantPermissionMode mode, std::string_view turnID, const CodexEventSink &sink)
{
    // Lives for the whole turn because the context points at its startedItems, where an approval
    // looks up the item it refers to. It must therefore be declared outside the loop.
    CodexTurnState state;
    CodexServerRequestContext context;
    context.connection = connection;
    context.permissionMode = mode;
    context.startedItems = &state.startedItems;
    context.sink = sink;
    // Copied once, so tools installed while the turn runs take effect with the next one.
    context.runTool = codexAgentTools().run;
    while (std::optional<JSONValue> message = messages.next()) {
        // A message with an id is taken as a request from the server and does not reach the turn
        // state; the others may change the state, emit events or end the turn.
        if (const JSONValue *id = message->find("id")) {
            codexHandleServerRequest(*message, *id, context);
            continue;
        }
        if (std::optional<AssistantEvent> final = state.apply(*message, turnID, sink)) return final;
    }
    // The messages ran out before a final event; the empty result lets the caller tell this from a
    // finished turn.
    return std::nullopt;
}

} // namespace tamb
