#include "assistant/chat/PersistedChat.h"

#include <cmath>
#include <functional>

#include "assistant/model/AssistantLog.h"
#include "foundation/Uuid.h"

namespace tamb {
namespace {

// Reads one JSON object by the stored-record rules. The first broken rule
// is kept; everything read after it is ignored by the caller, which checks
// ok() before building its record.
class Reader {
public:
    Reader(const JSONValue &json, std::string record, std::string &problem)
        : m_object(json.asObject()), m_record(std::move(record)), m_problem(problem)
    {
        if (!m_object) fail("is not a JSON object");
    }

    bool ok() const { return m_problem.empty(); }

    void fail(const std::string &what)
    {
        if (m_problem.empty()) m_problem = m_record + " " + what;
    }
    void failKey(std::string_view key, const std::string &what)
    {
        fail("\"" + std::string(key) + "\" " + what);
    }

    // The member, or nothing when it is missing or null.
    const JSONValue *present(std::string_view key) const
    {
        if (!m_object) return nullptr;
        const auto found = m_object->find(key);
        return found == m_object->end() || found->second.isNull() ? nullptr : &found->second;
    }
    const JSONValue *required(std::string_view key)
    {
        const JSONValue *value = present(key);
        if (!value && m_object) failKey(key, "is required");
        return value;
    }

    std::optional<std::string> optText(std::string_view key) { return asText(key, present(key)); }
    std::string text(std::string_view key) { return asText(key, required(key)).value_or(std::string()); }
    std::optional<bool> optFlag(std::string_view key) { return asFlag(key, present(key)); }
    bool flag(std::string_view key) { return asFlag(key, required(key)).value_or(false); }
    std::optional<long long> optInteger(std::string_view key) { return asInteger(key, present(key)); }
    long long integer(std::string_view key) { return asInteger(key, required(key)).value_or(0); }
    std::optional<double> optNumber(std::string_view key) { return asNumber(key, present(key)); }
    double number(std::string_view key) { return asNumber(key, required(key)).value_or(0); }
    std::optional<Date> optDate(std::string_view key)
    {
        if (auto seconds = optNumber(key)) return Date::fromReference(*seconds);
        return std::nullopt;
    }
    Date date(std::string_view key) { return Date::fromReference(number(key)); }
    std::optional<std::string> optUUID(std::string_view key) { return asUUID(key, present(key)); }
    std::string uuid(std::string_view key) { return asUUID(key, required(key)).value_or(std::string()); }

    // A nested record through its own decoder.
    template<class T>
    std::optional<T> optRecord(std::string_view key, const std::function<Result<T>(const JSONValue &)> &decode)
    {
        return asRecord<T>(key, present(key), decode);
    }
    template<class T>
    std::optional<T> record(std::string_view key, const std::function<Result<T>(const JSONValue &)> &decode)
    {
        return asRecord<T>(key, required(key), decode);
    }
    template<class T>
    std::optional<std::vector<T>> optList(std::string_view key, const std::function<Result<T>(const JSONValue &)> &decode)
    {
        return asList<T>(key, present(key), decode);
    }
    // A list whose items stand alone: one that cannot be read is set aside
    // (and counted in `skipped`) while the others are kept.
    template<class T>
    std::optional<std::vector<T>> optListSkipping(std::string_view key, const std::function<Result<T>(const JSONValue &)> &decode,
                                                  size_t &skipped)
    {
        const JSONValue::Array *array = listAt(key, present(key));
        if (!array) return std::nullopt;
        std::vector<T> items;
        for (const JSONValue &entry : *array) {
            Result<T> item = decode(entry);
            if (item) items.push_back(std::move(item).value());
            else ++skipped;
        }
        return items;
    }
    template<class T>
    std::vector<T> list(std::string_view key, const std::function<Result<T>(const JSONValue &)> &decode)
    {
        return asList<T>(key, required(key), decode).value_or(std::vector<T>());
    }

private:
    std::optional<std::string> asText(std::string_view key, const JSONValue *value)
    {
        if (!value) return std::nullopt;
        if (!value->isString()) {
            failKey(key, "must be a string");
            return std::nullopt;
        }
        return value->asString();
    }
    std::optional<bool> asFlag(std::string_view key, const JSONValue *value)
    {
        if (!value) return std::nullopt;
        if (!value->isBool()) {
            failKey(key, "must be true or false");
            return std::nullopt;
        }
        return value->asBool();
    }
    std::optional<long long> asInteger(std::string_view key, const JSONValue *value)
    {
        if (!value) return std::nullopt;
        auto integer = value->isNumber() ? value->asInteger() : std::nullopt;
        if (!integer) {
            failKey(key, "must be a whole number");
            return std::nullopt;
        }
        return *integer;
    }
    std::optional<double> asNumber(std::string_view key, const JSONValue *value)
    {
        if (!value) return std::nullopt;
        if (!value->isNumber()) {
            failKey(key, "must be a number");
            return std::nullopt;
        }
        return value->asNumber();
    }
    std::optional<std::string> asUUID(std::string_view key, const JSONValue *value)
    {
        auto text = asText(key, value);
        if (!text) return std::nullopt;
        auto uuid = Uuid::parse(*text);
        if (!uuid) {
            failKey(key, "must be a UUID");
            return std::nullopt;
        }
        return uuid->toString();
    }
    template<class T>
    std::optional<T> asRecord(std::string_view key, const JSONValue *value,
                              const std::function<Result<T>(const JSONValue &)> &decode)
    {
        if (!value) return std::nullopt;
        if (!ok()) return std::nullopt;
        Result<T> result = decode(*value);
        if (!result) {
            failKey(key, "could not be read: " + result.error().message);
            return std::nullopt;
        }
        return std::move(result).value();
    }
    // The list a present value holds; anything else fails the key.
    const JSONValue::Array *listAt(std::string_view key, const JSONValue *value)
    {
        if (!value) return nullptr;
        const JSONValue::Array *array = value->asArray();
        if (!array) failKey(key, "must be a list");
        return array;
    }
    template<class T>
    std::optional<std::vector<T>> asList(std::string_view key, const JSONValue *value,
                                         const std::function<Result<T>(const JSONValue &)> &decode)
    {
        const JSONValue::Array *array = listAt(key, value);
        if (!array) return std::nullopt;
        std::vector<T> items;
        items.reserve(array->size());
        for (size_t index = 0; index < array->size() && ok(); ++index) {
            Result<T> item = decode((*array)[index]);
            if (!item) {
                failKey(key, "item " + std::to_string(index) + " could not be read: " + item.error().message);
                return std::nullopt;
            }
            items.push_back(std::move(item).value());
        }
        return items;
    }

    const JSONValue::Object *m_object;
    std::string m_record;
    std::string &m_problem;
};

template<class T>
Result<T> finish(const std::string &problem, T value)
{
    if (!problem.empty()) return Error(problem);
    return value;
}

Result<std::string> textFromJSON(const JSONValue &json)
{
    if (!json.isString()) return Error("a list item must be a string");
    return *json.asString();
}

// Writing: optional members only when set.
void put(JSONValue &json, const char *key, const std::optional<std::string> &value)
{
    if (value) json[key] = *value;
}
void put(JSONValue &json, const char *key, const std::optional<bool> &value)
{
    if (value) json[key] = *value;
}
void put(JSONValue &json, const char *key, const std::optional<long long> &value)
{
    if (value) json[key] = static_cast<int64_t>(*value);
}
void put(JSONValue &json, const char *key, const std::optional<double> &value)
{
    if (value) json[key] = *value;
}
void put(JSONValue &json, const char *key, const std::optional<Date> &value)
{
    if (value) json[key] = value->sinceReferenceDate;
}
template<class T, class Encode>
void putList(JSONValue &json, const char *key, const std::optional<std::vector<T>> &items, Encode encode)
{
    if (!items) return;
    JSONValue::Array array;
    array.reserve(items->size());
    for (const T &item : *items) array.push_back(encode(item));
    json[key] = JSONValue(std::move(array));
}
template<class T, class Encode>
JSONValue listJSON(const std::vector<T> &items, Encode encode)
{
    JSONValue::Array array;
    array.reserve(items.size());
    for (const T &item : items) array.push_back(encode(item));
    return JSONValue(std::move(array));
}

std::string upperUUID(const std::string &text)
{
    if (auto uuid = Uuid::parse(text)) return uuid->toString();
    return text;
}

// --- Leaf records --------------------------------------------------------------

JSONValue attachmentJSON(const PersistedAssistantAttachment &attachment)
{
    JSONValue json = JSONValue::object();
    json["key"] = attachment.key;
    json["mediaType"] = attachment.mediaType;
    return json;
}

Result<PersistedAssistantAttachment> attachmentFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "an attachment", problem);
    PersistedAssistantAttachment attachment;
    attachment.key = read.text("key");
    attachment.mediaType = read.text("mediaType");
    return finish(problem, std::move(attachment));
}

JSONValue pendingJSON(const PersistedPendingMessage &message)
{
    JSONValue json = JSONValue::object();
    json["id"] = upperUUID(message.id);
    json["text"] = message.text;
    putList(json, "attachments", message.attachments, attachmentJSON);
    put(json, "selection", message.selection);
    return json;
}

Result<PersistedPendingMessage> pendingFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a queued message", problem);
    PersistedPendingMessage message;
    message.id = read.uuid("id");
    message.text = read.text("text");
    message.attachments = read.optList<PersistedAssistantAttachment>("attachments", attachmentFromJSON);
    message.selection = read.optText("selection");
    return finish(problem, std::move(message));
}

JSONValue taskSuggestionJSON(const PersistedTaskSuggestion &suggestion)
{
    JSONValue json = JSONValue::object();
    json["id"] = suggestion.id;
    json["title"] = suggestion.title;
    json["prompt"] = suggestion.prompt;
    put(json, "rationale", suggestion.rationale);
    put(json, "folded", suggestion.folded);
    return json;
}

Result<PersistedTaskSuggestion> taskSuggestionFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a task suggestion", problem);
    PersistedTaskSuggestion suggestion;
    suggestion.id = read.text("id");
    suggestion.title = read.text("title");
    suggestion.prompt = read.text("prompt");
    suggestion.rationale = read.optText("rationale");
    suggestion.folded = read.optFlag("folded");
    return finish(problem, std::move(suggestion));
}

JSONValue blockCountJSON(const PersistedBlockCount &count)
{
    JSONValue json = JSONValue::object();
    json["signature"] = count.signature;
    json["count"] = static_cast<int64_t>(count.count);
    put(json, "splitter", count.splitter);
    return json;
}

Result<PersistedBlockCount> blockCountFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a block count", problem);
    PersistedBlockCount count;
    count.signature = read.text("signature");
    count.count = read.integer("count");
    count.splitter = read.optInteger("splitter");
    return finish(problem, std::move(count));
}

JSONValue scrollJSON(const PersistedScrollPosition &scroll)
{
    JSONValue json = JSONValue::object();
    json["messageIndex"] = static_cast<int64_t>(scroll.messageIndex);
    json["blockIndex"] = static_cast<int64_t>(scroll.blockIndex);
    put(json, "member", scroll.member);
    json["offset"] = scroll.offset;
    put(json, "mode", scroll.mode);
    return json;
}

Result<PersistedScrollPosition> scrollFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a scroll position", problem);
    PersistedScrollPosition scroll;
    scroll.messageIndex = read.integer("messageIndex");
    scroll.blockIndex = read.integer("blockIndex");
    scroll.member = read.optInteger("member");
    scroll.offset = read.number("offset");
    scroll.mode = read.optText("mode");
    return finish(problem, std::move(scroll));
}

JSONValue inFlightJSON(const PersistedTurnInFlight &turn)
{
    JSONValue json = JSONValue::object();
    put(json, "turnID", turn.turnID);
    json["lastMessageStreaming"] = turn.lastMessageStreaming;
    return json;
}

Result<PersistedTurnInFlight> inFlightFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "the turn in flight", problem);
    PersistedTurnInFlight turn;
    turn.turnID = read.optText("turnID");
    turn.lastMessageStreaming = read.flag("lastMessageStreaming");
    return finish(problem, std::move(turn));
}

// --- Cards -------------------------------------------------------------------------

JSONValue permissionJSON(const PersistedAssistantRequest::Permission &card)
{
    JSONValue json = JSONValue::object();
    json["id"] = card.id;
    json["toolName"] = card.toolName;
    put(json, "question", card.question);
    put(json, "detail", card.detail);
    json["isPlanApproval"] = card.isPlanApproval;
    json["hasAlwaysOption"] = card.hasAlwaysOption;
    put(json, "resumePayload", card.resumePayload);
    put(json, "minimized", card.minimized);
    put(json, "planFilePath", card.planFilePath);
    put(json, "revising", card.revising);
    put(json, "feedback", card.feedback);
    put(json, "scrollY", card.scrollY);
    return json;
}

Result<PersistedAssistantRequest::Permission> permissionFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "an approval card", problem);
    PersistedAssistantRequest::Permission card;
    card.id = read.text("id");
    card.toolName = read.text("toolName");
    card.question = read.optText("question");
    card.detail = read.optText("detail");
    card.isPlanApproval = read.flag("isPlanApproval");
    card.hasAlwaysOption = read.flag("hasAlwaysOption");
    card.resumePayload = read.optText("resumePayload");
    card.minimized = read.optFlag("minimized");
    card.planFilePath = read.optText("planFilePath");
    card.revising = read.optFlag("revising");
    card.feedback = read.optText("feedback");
    card.scrollY = read.optNumber("scrollY");
    return finish(problem, std::move(card));
}

Result<PersistedAssistantRequest::Question::Option> optionFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a question option", problem);
    PersistedAssistantRequest::Question::Option option;
    option.label = read.text("label");
    option.detail = read.optText("detail");
    return finish(problem, std::move(option));
}

Result<PersistedAssistantRequest::Question::Item> itemFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a question", problem);
    PersistedAssistantRequest::Question::Item item;
    item.text = read.text("text");
    item.header = read.text("header");
    item.multiSelect = read.flag("multiSelect");
    item.options = read.list<PersistedAssistantRequest::Question::Option>("options", optionFromJSON);
    return finish(problem, std::move(item));
}

JSONValue questionJSON(const PersistedAssistantRequest::Question &card)
{
    JSONValue json = JSONValue::object();
    json["id"] = card.id;
    json["questions"] = listJSON(card.questions, [](const PersistedAssistantRequest::Question::Item &item) {
        JSONValue itemJSON = JSONValue::object();
        itemJSON["text"] = item.text;
        itemJSON["header"] = item.header;
        itemJSON["multiSelect"] = item.multiSelect;
        itemJSON["options"] = listJSON(item.options, [](const PersistedAssistantRequest::Question::Option &option) {
            JSONValue optionJSON = JSONValue::object();
            optionJSON["label"] = option.label;
            put(optionJSON, "detail", option.detail);
            return optionJSON;
        });
        return itemJSON;
    });
    put(json, "resumePayload", card.resumePayload);
    return json;
}

Result<PersistedAssistantRequest::Question> questionFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "the question card", problem);
    PersistedAssistantRequest::Question card;
    card.id = read.text("id");
    card.questions = read.list<PersistedAssistantRequest::Question::Item>("questions", itemFromJSON);
    card.resumePayload = read.optText("resumePayload");
    return finish(problem, std::move(card));
}

JSONValue progressJSON(const PersistedAssistantRequest::Progress &progress)
{
    JSONValue json = JSONValue::object();
    json["requestID"] = progress.requestID;
    json["index"] = static_cast<int64_t>(progress.index);
    JSONValue::Object picks;
    for (const auto &[question, labels] : progress.picks)
        picks[question] = listJSON(labels, [](const std::string &label) { return JSONValue(label); });
    json["picks"] = JSONValue(std::move(picks));
    JSONValue::Object other;
    for (const auto &[question, text] : progress.other) other[question] = JSONValue(text);
    json["other"] = JSONValue(std::move(other));
    json["minimized"] = progress.minimized;
    return json;
}

Result<PersistedAssistantRequest::Progress> progressFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "the question progress", problem);
    PersistedAssistantRequest::Progress progress;
    progress.requestID = read.text("requestID");
    progress.index = read.integer("index");
    if (const JSONValue *picks = read.required("picks")) {
        if (!picks->isObject()) read.failKey("picks", "must be an object");
        else
            for (const auto &[question, labels] : *picks->asObject()) {
                const JSONValue::Array *array = labels.asArray();
                if (!array) {
                    read.failKey("picks", "must map each question to a list");
                    break;
                }
                std::vector<std::string> texts;
                for (const JSONValue &label : *array) {
                    if (!label.isString()) read.failKey("picks", "must hold strings");
                    else texts.push_back(*label.asString());
                }
                progress.picks[question] = std::move(texts);
            }
    }
    if (const JSONValue *other = read.required("other")) {
        if (!other->isObject()) read.failKey("other", "must be an object");
        else
            for (const auto &[question, text] : *other->asObject()) {
                if (!text.isString()) read.failKey("other", "must hold strings");
                else progress.other[question] = *text.asString();
            }
    }
    progress.minimized = read.flag("minimized");
    return finish(problem, std::move(progress));
}

// --- Messages ------------------------------------------------------------------------

template<class T>
std::function<Result<T>(const JSONValue &)> decoderOf()
{
    return [](const JSONValue &json) { return T::fromJSON(json); };
}

JSONValue messageJSON(const PersistedAssistantMessage &message)
{
    JSONValue json = JSONValue::object();
    json["role"] = std::string(rawValue(message.role));
    json["content"] = listJSON(message.content, [](const ContentBlock &block) { return block.toJSON(); });
    if (message.stats) json["stats"] = message.stats->toJSON();
    put(json, "suggestionVerdict", message.suggestionVerdict);
    put(json, "summary", message.summary);
    if (message.compact) json["compact"] = message.compact->toJSON();
    if (message.modelChange) json["modelChange"] = message.modelChange->toJSON();
    if (message.sessionReset) json["sessionReset"] = message.sessionReset->toJSON();
    if (message.backgroundTask) json["backgroundTask"] = message.backgroundTask->toJSON();
    if (message.peerMessage) json["peerMessage"] = peerMessageToJSON(*message.peerMessage);
    if (message.wakeup) json["wakeup"] = message.wakeup->toJSON();
    if (message.truncatedReply) json["truncatedReply"] = message.truncatedReply->toJSON();
    if (message.droppedOutput) json["droppedOutput"] = message.droppedOutput->toJSON();
    putList(json, "plan", message.plan, todoItemToJSON);
    put(json, "failed", message.failed);
    if (message.failure) json["failure"] = message.failure->toJSON();
    return json;
}

Result<PersistedAssistantMessage> messageFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a message", problem);
    PersistedAssistantMessage message;
    const std::string role = read.text("role");
    if (read.ok()) {
        if (auto known = roleFromRaw(role)) message.role = *known;
        else read.failKey("role", "is not \"user\" or \"assistant\"");
    }
    message.content = read.list<ContentBlock>("content", decoderOf<ContentBlock>());
    message.stats = read.optRecord<TurnStats>("stats", decoderOf<TurnStats>());
    message.suggestionVerdict = read.optText("suggestionVerdict");
    message.summary = read.optText("summary");
    message.compact = read.optRecord<CompactSummary>("compact", decoderOf<CompactSummary>());
    message.modelChange = read.optRecord<ModelChangeNotice>("modelChange", decoderOf<ModelChangeNotice>());
    message.sessionReset = read.optRecord<SessionResetNotice>("sessionReset", decoderOf<SessionResetNotice>());
    message.backgroundTask = read.optRecord<BackgroundTaskNotice>("backgroundTask", decoderOf<BackgroundTaskNotice>());
    message.peerMessage = read.optRecord<PeerMessage>("peerMessage", peerMessageFromJSON);
    message.wakeup = read.optRecord<WakeupNotice>("wakeup", decoderOf<WakeupNotice>());
    if (const JSONValue *marker = read.present("truncatedReply")) {
        if (marker->isObject()) message.truncatedReply = TruncatedReplyNotice{};
        else read.failKey("truncatedReply", "must be an object");
    }
    message.droppedOutput = read.optRecord<DroppedOutputNotice>("droppedOutput", decoderOf<DroppedOutputNotice>());
    message.plan = read.optList<TodoItem>("plan", todoItemFromJSON);
    message.failed = read.optFlag("failed");
    message.failure = read.optRecord<TurnFailure>("failure", decoderOf<TurnFailure>());
    return finish(problem, std::move(message));
}

} // namespace

// --- Records other parts of the assistant own -----------------------------------------------

JSONValue todoItemToJSON(const TodoItem &item)
{
    JSONValue json = JSONValue::object();
    json["text"] = item.text;
    switch (item.status) {
    case TodoItem::Status::Pending: json["status"] = "pending"; break;
    case TodoItem::Status::InProgress: json["status"] = "inProgress"; break;
    case TodoItem::Status::Completed: json["status"] = "completed"; break;
    }
    return json;
}

Result<TodoItem> todoItemFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a plan step", problem);
    TodoItem item;
    item.text = read.text("text");
    const std::string status = read.text("status");
    if (read.ok()) {
        if (status == "pending") item.status = TodoItem::Status::Pending;
        else if (status == "inProgress") item.status = TodoItem::Status::InProgress;
        else if (status == "completed") item.status = TodoItem::Status::Completed;
        else read.failKey("status", "is not a known status");
    }
    return finish(problem, std::move(item));
}

JSONValue peerMessageToJSON(const PeerMessage &message)
{
    JSONValue json = JSONValue::object();
    json["from"] = message.from;
    put(json, "fromName", message.fromName);
    put(json, "mode", message.mode);
    json["text"] = message.text;
    put(json, "msgID", message.msgID);
    json["receivedAt"] = message.receivedAt.sinceReferenceDate;
    put(json, "handbackTaskID", message.handbackTaskID);
    return json;
}

Result<PeerMessage> peerMessageFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a peer message", problem);
    PeerMessage message;
    message.from = read.text("from");
    message.fromName = read.optText("fromName");
    message.mode = read.optText("mode");
    message.text = read.text("text");
    message.msgID = read.optText("msgID");
    message.receivedAt = read.date("receivedAt");
    message.handbackTaskID = read.optText("handbackTaskID");
    // Older hand-backs were stored as their whole wrapper text.
    if (!message.handbackTaskID && message.text.starts_with(PeerMessage::handbackMarker)) {
        message.handbackTaskID = message.from;
        message.text = PeerMessage::handbackReport(message.text);
    }
    return finish(problem, std::move(message));
}

JSONValue scheduledWakeupToJSON(const AssistantScheduledWakeup &wakeup)
{
    JSONValue json = JSONValue::object();
    json["earliest"] = wakeup.earliest.sinceReferenceDate;
    json["until"] = wakeup.until.sinceReferenceDate;
    put(json, "reason", wakeup.reason);
    put(json, "firesAt", wakeup.firesAt);
    put(json, "cronJobID", wakeup.cronJobID);
    return json;
}

Result<AssistantScheduledWakeup> scheduledWakeupFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a wake-up", problem);
    AssistantScheduledWakeup wakeup;
    wakeup.earliest = read.date("earliest");
    wakeup.until = read.date("until");
    wakeup.reason = read.optText("reason");
    wakeup.firesAt = read.optDate("firesAt");
    wakeup.cronJobID = read.optText("cronJobID");
    return finish(problem, std::move(wakeup));
}

namespace {

JSONValue cronJobJSON(const AssistantCronJob &job)
{
    JSONValue json = JSONValue::object();
    json["id"] = job.id;
    json["cron"] = job.cron;
    json["prompt"] = job.prompt;
    json["recurring"] = job.recurring;
    json["createdAt"] = job.createdAt.sinceReferenceDate;
    put(json, "lastFiredAt", job.lastFiredAt);
    return json;
}

Result<AssistantCronJob> cronJobFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a cron job", problem);
    AssistantCronJob job;
    job.id = read.text("id");
    job.cron = read.text("cron");
    job.prompt = read.text("prompt");
    job.recurring = read.flag("recurring");
    job.createdAt = read.date("createdAt");
    job.lastFiredAt = read.optDate("lastFiredAt");
    return finish(problem, std::move(job));
}

Result<AssistantBackgroundProgress> progressRecordFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a task's progress", problem);
    AssistantBackgroundProgress progress;
    progress.subagentType = read.optText("subagentType");
    progress.detail = read.optText("detail");
    progress.lastToolName = read.optText("lastToolName");
    progress.tokens = read.optInteger("tokens");
    progress.toolUses = read.optInteger("toolUses");
    progress.durationMs = read.optInteger("durationMs");
    return finish(problem, std::move(progress));
}

} // namespace

JSONValue scheduleToJSON(const AssistantSchedule &schedule)
{
    JSONValue json = JSONValue::object();
    if (const auto *wakeup = std::get_if<AssistantScheduledWakeup>(&schedule)) json["wakeup"] = scheduledWakeupToJSON(*wakeup);
    else json["cron"] = cronJobJSON(std::get<AssistantCronJob>(schedule));
    return json;
}

Result<AssistantSchedule> scheduleFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a schedule", problem);
    if (read.present("wakeup")) {
        auto wakeup = read.optRecord<AssistantScheduledWakeup>("wakeup", scheduledWakeupFromJSON);
        if (!wakeup) return Error(problem);
        return AssistantSchedule(*wakeup);
    }
    auto job = read.record<AssistantCronJob>("cron", cronJobFromJSON);
    if (!job) return Error(problem);
    return AssistantSchedule(*job);
}

JSONValue backgroundTaskToJSON(const AssistantBackgroundTask &task)
{
    JSONValue json = JSONValue::object();
    json["id"] = task.id;
    json["kind"] = std::string(rawValue(task.kind));
    json["type"] = task.type;
    json["description"] = task.description;
    JSONValue progress = JSONValue::object();
    put(progress, "subagentType", task.progress.subagentType);
    put(progress, "detail", task.progress.detail);
    put(progress, "lastToolName", task.progress.lastToolName);
    put(progress, "tokens", task.progress.tokens);
    put(progress, "toolUses", task.progress.toolUses);
    put(progress, "durationMs", task.progress.durationMs);
    json["progress"] = progress;
    put(json, "startedAt", task.startedAt);
    put(json, "firesAt", task.firesAt);
    put(json, "schedule", task.schedule);
    return json;
}

Result<AssistantBackgroundTask> backgroundTaskFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a background task", problem);
    AssistantBackgroundTask task;
    task.id = read.text("id");
    const std::string kind = read.text("kind");
    if (read.ok()) {
        if (auto known = backgroundTaskKindFromRaw(kind)) task.kind = *known;
        else read.failKey("kind", "is not a known task kind");
    }
    task.type = read.text("type");
    task.description = read.text("description");
    if (auto progress = read.record<AssistantBackgroundProgress>("progress", progressRecordFromJSON))
        task.progress = *progress;
    task.startedAt = read.optDate("startedAt");
    task.firesAt = read.optDate("firesAt");
    task.schedule = read.optText("schedule");
    return finish(problem, std::move(task));
}

int replaceNonFiniteNumbers(JSONValue &value)
{
    int replaced = 0;
    if (value.isNumber()) {
        if (!std::isfinite(*value.asNumber())) {
            value = JSONValue(0);
            ++replaced;
        }
    } else if (JSONValue::Array *array = value.asArray()) {
        for (JSONValue &item : *array) replaced += replaceNonFiniteNumbers(item);
    } else if (JSONValue::Object *object = value.asObject()) {
        for (auto &[key, member] : *object) replaced += replaceNonFiniteNumbers(member);
    }
    return replaced;
}

// --- The card request ---------------------------------------------------------------------------

JSONValue PersistedAssistantRequest::toJSON() const
{
    JSONValue json = JSONValue::object();
    putList(json, "permissions", permissions, permissionJSON);
    if (question) json["question"] = questionJSON(*question);
    if (progress) json["progress"] = progressJSON(*progress);
    return json;
}

Result<PersistedAssistantRequest> PersistedAssistantRequest::fromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "the open cards", problem);
    PersistedAssistantRequest request;
    request.permissions = read.optList<Permission>("permissions", permissionFromJSON);
    request.question = read.optRecord<Question>("question", questionFromJSON);
    request.progress = read.optRecord<Progress>("progress", progressFromJSON);
    return finish(problem, std::move(request));
}

// --- The chat -------------------------------------------------------------------------------------

JSONValue PersistedAssistantSession::toJSON() const
{
    JSONValue json = JSONValue::object();
    json["conversationID"] = conversationID;
    json["started"] = started;
    put(json, "model", model);
    json["messages"] = listJSON(messages, messageJSON);
    put(json, "draft", draft);
    putList(json, "attachments", attachments, attachmentJSON);
    putList(json, "queued", queued, pendingJSON);
    if (editingQueuedID) json["editingQueuedID"] = upperUUID(*editingQueuedID);
    put(json, "transcriptMode", transcriptMode);
    put(json, "updated", updated);
    put(json, "selectedModel", selectedModel);
    put(json, "permissionMode", permissionMode);
    put(json, "effort", effort);
    put(json, "fastMode", fastMode);
    put(json, "title", title);
    put(json, "suggestion", suggestion);
    put(json, "suggestionVerdict", suggestionVerdict);
    put(json, "sessionStoreDir", sessionStoreDir);
    put(json, "accountID", accountID);
    put(json, "pickedAccountID", pickedAccountID);
    put(json, "runnerCommand", runnerCommand);
    put(json, "providerKind", providerKind);
    put(json, "backendSessionID", backendSessionID);
    put(json, "forkParentID", forkParentID);
    put(json, "forkParentBackendID", forkParentBackendID);
    put(json, "forkCutUUID", forkCutUUID);
    put(json, "stableEntryUUID", stableEntryUUID);
    if (pendingRequest) json["pendingRequest"] = pendingRequest->toJSON();
    putList(json, "taskSuggestions", taskSuggestions, taskSuggestionJSON);
    put(json, "shownTaskSuggestion", shownTaskSuggestion);
    putList(json, "backgroundTasks", backgroundTasks, backgroundTaskToJSON);
    putList(json, "userActedTasks", userActedTasks, [](const std::string &id) { return JSONValue(id); });
    putList(json, "schedules", schedules, scheduleToJSON);
    if (scheduledWakeup) json["scheduledWakeup"] = scheduledWakeupToJSON(*scheduledWakeup);
    if (inFlightTurn) json["inFlightTurn"] = inFlightJSON(*inFlightTurn);
    putList(json, "blockCounts", blockCounts, blockCountJSON);
    put(json, "unreadAnchorIndex", unreadAnchorIndex);
    put(json, "needsAction", needsAction);
    if (scroll) json["scroll"] = scrollJSON(*scroll);
    if (const int replaced = replaceNonFiniteNumbers(json))
        assistantLog("chat " + conversationID + ": stored " + std::to_string(replaced) +
                     " non-finite number(s) as 0");
    return json;
}

std::string PersistedAssistantSession::encode() const { return toJSON().serialize(); }

Result<PersistedAssistantSession> PersistedAssistantSession::fromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "the chat", problem);
    PersistedAssistantSession session;
    session.conversationID = read.text("conversationID");
    session.started = read.flag("started");
    session.model = read.optText("model");
    session.messages = read.list<PersistedAssistantMessage>("messages", messageFromJSON);
    session.draft = read.optText("draft");
    session.attachments = read.optList<PersistedAssistantAttachment>("attachments", attachmentFromJSON);
    session.queued = read.optList<PersistedPendingMessage>("queued", pendingFromJSON);
    session.editingQueuedID = read.optUUID("editingQueuedID");
    session.transcriptMode = read.optText("transcriptMode");
    session.updated = read.optDate("updated");
    session.selectedModel = read.optText("selectedModel");
    session.permissionMode = read.optText("permissionMode");
    session.effort = read.optText("effort");
    session.fastMode = read.optFlag("fastMode");
    session.title = read.optText("title");
    session.suggestion = read.optText("suggestion");
    session.suggestionVerdict = read.optText("suggestionVerdict");
    session.sessionStoreDir = read.optText("sessionStoreDir");
    session.accountID = read.optText("accountID");
    session.pickedAccountID = read.optText("pickedAccountID");
    session.runnerCommand = read.optText("runnerCommand");
    session.providerKind = read.optText("providerKind");
    session.backendSessionID = read.optText("backendSessionID");
    session.forkParentID = read.optText("forkParentID");
    session.forkParentBackendID = read.optText("forkParentBackendID");
    session.forkCutUUID = read.optText("forkCutUUID");
    session.stableEntryUUID = read.optText("stableEntryUUID");
    session.pendingRequest = read.optRecord<PersistedAssistantRequest>("pendingRequest", decoderOf<PersistedAssistantRequest>());
    session.taskSuggestions = read.optList<PersistedTaskSuggestion>("taskSuggestions", taskSuggestionFromJSON);
    session.shownTaskSuggestion = read.optText("shownTaskSuggestion");
    session.backgroundTasks = read.optList<AssistantBackgroundTask>("backgroundTasks", backgroundTaskFromJSON);
    session.userActedTasks = read.optList<std::string>("userActedTasks", textFromJSON);
    // A schedule the agent or an older build wrote badly goes alone; the
    // chat and its other schedules are read.
    size_t unreadSchedules = 0;
    session.schedules = read.optListSkipping<AssistantSchedule>("schedules", scheduleFromJSON, unreadSchedules);
    if (unreadSchedules)
        assistantLog("chat " + session.conversationID + ": set aside " + std::to_string(unreadSchedules) + " schedule(s) that could not be read");
    session.scheduledWakeup = read.optRecord<AssistantScheduledWakeup>("scheduledWakeup", scheduledWakeupFromJSON);
    session.inFlightTurn = read.optRecord<PersistedTurnInFlight>("inFlightTurn", inFlightFromJSON);
    session.blockCounts = read.optList<PersistedBlockCount>("blockCounts", blockCountFromJSON);
    session.unreadAnchorIndex = read.optInteger("unreadAnchorIndex");
    session.needsAction = read.optFlag("needsAction");
    session.scroll = read.optRecord<PersistedScrollPosition>("scroll", scrollFromJSON);
    return finish(problem, std::move(session));
}

Result<PersistedAssistantSession> PersistedAssistantSession::decode(std::string_view text)
{
    // A tool input may nest as deep as the agents' output is read
    // (parseStrict's default of 512 levels, for a stream line or a Messages
    // API input alone); the file wraps it in the record, its messages and
    // its blocks, and must still read back.
    constexpr int streamDepth = 512;
    constexpr int recordDepth = 16;
    Result<JSONValue> json = JSONValue::parseStrict(text, streamDepth + recordDepth);
    if (!json) return Error("The chat file is not JSON: " + json.error().message);
    return fromJSON(*json);
}

Result<std::shared_ptr<const StoredTranscript>> decodeStoredChat(std::string_view text)
{
    Result<PersistedAssistantSession> session = PersistedAssistantSession::decode(text);
    if (!session) return session.error();
    return std::shared_ptr<const StoredTranscript>(std::make_shared<StoredChat>(std::move(session).value()));
}

AssistantTranscripts &chatTranscripts() { return AssistantTranscripts::shared(decodeStoredChat); }

std::optional<PersistedAssistantSession> loadStoredChat(AssistantTranscripts &store, const std::string &conversationID)
{
    const auto transcript = std::dynamic_pointer_cast<const StoredChat>(store.load(conversationID));
    if (!transcript) return std::nullopt;
    return transcript->session();
}

} // namespace tamb
