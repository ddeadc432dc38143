#include "assistant/chat/PersistedChat.h"

#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>

#include "assistant/model/AssistantLog.h"
#include "foundation/Uuid.h"

namespace tamb {
namespace {

template<class T>
Result<T> decodeAny(const JSONValue &json);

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

    // The reading side of a record's field map (`Stored<T>::fields`): each
    // member is read by its type, required unless it is optional.
    void field(std::string_view key, std::string &value) { value = text(key); }
    void field(std::string_view key, TodoText &value) { value = text(key); }
    void field(std::string_view key, std::optional<std::string> &value) { value = optText(key); }
    void field(std::string_view key, bool &value) { value = flag(key); }
    void field(std::string_view key, std::optional<bool> &value) { value = optFlag(key); }
    void field(std::string_view key, long long &value) { value = integer(key); }
    void field(std::string_view key, std::optional<long long> &value) { value = optInteger(key); }
    void field(std::string_view key, double &value) { value = number(key); }
    void field(std::string_view key, std::optional<double> &value) { value = optNumber(key); }
    void field(std::string_view key, Date &value) { value = date(key); }
    void field(std::string_view key, std::optional<Date> &value) { value = optDate(key); }
    template<class T>
    void field(std::string_view key, T &value)
    {
        if (auto read = record<T>(key, decodeAny<T>)) value = std::move(*read);
    }
    template<class T>
    void field(std::string_view key, std::optional<T> &value)
    {
        value = optRecord<T>(key, decodeAny<T>);
    }
    template<class T>
    void field(std::string_view key, std::vector<T> &value)
    {
        value = list<T>(key, decodeAny<T>);
    }
    template<class T>
    void field(std::string_view key, std::optional<std::vector<T>> &value)
    {
        value = optList<T>(key, decodeAny<T>);
    }
    // A map of texts, or of lists of texts, by question.
    void field(std::string_view key, std::map<std::string, std::string> &value)
    {
        const JSONValue::Object *object = objectAt(key);
        if (!object) return;
        for (const auto &[name, text] : *object) {
            if (!text.isString()) failKey(key, "must hold strings");
            else value[name] = *text.asString();
        }
    }
    void field(std::string_view key, std::map<std::string, std::vector<std::string>> &value)
    {
        const JSONValue::Object *object = objectAt(key);
        if (!object) return;
        for (const auto &[name, labels] : *object) {
            const JSONValue::Array *array = labels.asArray();
            if (!array) {
                failKey(key, "must map each question to a list");
                break;
            }
            std::vector<std::string> texts;
            for (const JSONValue &label : *array) {
                if (!label.isString()) failKey(key, "must hold strings");
                else texts.push_back(*label.asString());
            }
            value[name] = std::move(texts);
        }
    }
    void uuid(std::string_view key, std::string &value) { value = uuid(key); }
    void uuid(std::string_view key, std::optional<std::string> &value) { value = optUUID(key); }
    // A checked enumeration stored as its raw text.
    template<class E, class ToRaw, class FromRaw>
    void choice(std::string_view key, E &value, ToRaw, FromRaw fromRaw, const char *unknown)
    {
        const std::string raw = text(key);
        if (!ok()) return;
        if (std::optional<E> known = fromRaw(raw)) value = *known;
        else failKey(key, unknown);
    }
    // A record that carries nothing but its presence: any object.
    template<class T>
    void marker(std::string_view key, std::optional<T> &value)
    {
        const JSONValue *present = this->present(key);
        if (!present) return;
        if (present->isObject()) value = T{};
        else failKey(key, "must be an object");
    }
    // A list whose items stand alone; see optListSkipping.
    template<class T>
    void fieldSkipping(std::string_view key, std::optional<std::vector<T>> &value, size_t &skipped)
    {
        value = optListSkipping<T>(key, decodeAny<T>, skipped);
    }

private:
    // A present value as `read` takes it (JSONValue's own reading, which
    // gives nothing for a value of another kind); one it does not take
    // fails the key with `expected`.
    template<class T, class Read>
    std::optional<T> asKind(std::string_view key, const JSONValue *value, const char *expected, Read read)
    {
        if (!value) return std::nullopt;
        auto taken = (value->*read)();
        if (!taken) {
            failKey(key, expected);
            return std::nullopt;
        }
        return T(*taken);
    }
    std::optional<std::string> asText(std::string_view key, const JSONValue *value)
    {
        return asKind<std::string>(key, value, "must be a string", &JSONValue::asString);
    }
    std::optional<bool> asFlag(std::string_view key, const JSONValue *value)
    {
        return asKind<bool>(key, value, "must be true or false", &JSONValue::asBool);
    }
    std::optional<long long> asInteger(std::string_view key, const JSONValue *value)
    {
        return asKind<long long>(key, value, "must be a whole number", &JSONValue::asInteger);
    }
    std::optional<double> asNumber(std::string_view key, const JSONValue *value)
    {
        return asKind<double>(key, value, "must be a number", &JSONValue::asNumber);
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

    const JSONValue::Object *objectAt(std::string_view key)
    {
        const JSONValue *value = required(key);
        if (!value) return nullptr;
        if (!value->isObject()) failKey(key, "must be an object");
        return value->asObject();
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

std::string upperUUID(const std::string &text)
{
    if (auto uuid = Uuid::parse(text)) return uuid->toString();
    return text;
}

template<class T>
JSONValue encodeAny(const T &value);

// Writes one JSON object: the writing side of a record's field map. An
// optional member is written only when set.
class Writer {
public:
    JSONValue json = JSONValue::object();

    void field(std::string_view key, const std::string &value) { json[key] = value; }
    void field(std::string_view key, const TodoText &value) { json[key] = value.json(); }
    void field(std::string_view key, bool value) { json[key] = value; }
    void field(std::string_view key, long long value) { json[key] = static_cast<int64_t>(value); }
    void field(std::string_view key, double value) { json[key] = value; }
    void field(std::string_view key, const Date &value) { json[key] = value.sinceReferenceDate; }
    template<class T>
    void field(std::string_view key, const T &value)
    {
        json[key] = encodeAny(value);
    }
    template<class T>
    void field(std::string_view key, const std::optional<T> &value)
    {
        if (value) field(key, *value);
    }
    template<class T>
    void field(std::string_view key, const std::vector<T> &items)
    {
        json[key] = listJSON(items);
    }
    template<class Value>
    void field(std::string_view key, const std::map<std::string, Value> &map)
    {
        JSONValue::Object object;
        for (const auto &[name, value] : map) object[name] = encodeAny(value);
        json[key] = JSONValue(std::move(object));
    }
    void uuid(std::string_view key, const std::string &value) { json[key] = upperUUID(value); }
    void uuid(std::string_view key, const std::optional<std::string> &value)
    {
        if (value) uuid(key, *value);
    }
    template<class E, class ToRaw, class FromRaw>
    void choice(std::string_view key, E value, ToRaw toRaw, FromRaw, const char *)
    {
        json[key] = std::string(toRaw(value));
    }
    template<class T>
    void marker(std::string_view key, const std::optional<T> &value)
    {
        if (value) json[key] = value->toJSON();
    }
    template<class T>
    void fieldSkipping(std::string_view key, const std::optional<std::vector<T>> &value, size_t &)
    {
        field(key, value);
    }

    template<class T>
    static JSONValue listJSON(const std::vector<T> &items)
    {
        JSONValue::Array array;
        array.reserve(items.size());
        for (const T &item : items) array.push_back(encodeAny(item));
        return JSONValue(std::move(array));
    }
};

// Each stored record's keys, once: `fields` names every key with the member
// it holds, in reading order (the first broken rule is the one reported), and
// a Writer or a Reader walks it. `name` is the record as an error names it.
template<class T>
struct Stored;

// `TAMB_STORED_FIELDS(a, b, c)` in a `fields(io, record)` walks the members
// a, b and c of `record`, each under the key of its own name (a stored key
// is its member's name, exactly).
#define TAMB_STORED_FIELDS(...) __VA_OPT__(TAMB_STORED_EXPAND(TAMB_STORED_FIELD(__VA_ARGS__)))
#define TAMB_STORED_FIELD(member, ...)                                                                                    \
    io.field(#member, record.member);                                                                                     \
    __VA_OPT__(TAMB_STORED_FIELD_AGAIN TAMB_STORED_PARENS(__VA_ARGS__))
#define TAMB_STORED_FIELD_AGAIN() TAMB_STORED_FIELD
#define TAMB_STORED_PARENS ()
// Enough rescans for 64 members.
#define TAMB_STORED_EXPAND(...)                                                                                           \
    TAMB_STORED_EXPAND3(TAMB_STORED_EXPAND3(TAMB_STORED_EXPAND3(TAMB_STORED_EXPAND3(__VA_ARGS__))))
#define TAMB_STORED_EXPAND3(...)                                                                                          \
    TAMB_STORED_EXPAND2(TAMB_STORED_EXPAND2(TAMB_STORED_EXPAND2(TAMB_STORED_EXPAND2(__VA_ARGS__))))
#define TAMB_STORED_EXPAND2(...)                                                                                          \
    TAMB_STORED_EXPAND1(TAMB_STORED_EXPAND1(TAMB_STORED_EXPAND1(TAMB_STORED_EXPAND1(__VA_ARGS__))))
#define TAMB_STORED_EXPAND1(...) __VA_ARGS__
// A record whose members are all walked by their own names.
#define TAMB_STORED_RECORD(Type, recordName, ...)                                                                         \
    template<>                                                                                                            \
    struct Stored<Type> {                                                                                                 \
        static constexpr const char *name = recordName;                                                                   \
        static void fields(auto &io, auto &record) { TAMB_STORED_FIELDS(__VA_ARGS__); }                                   \
    }

// What a record needs once it is read; most need nothing.
void afterReading(auto &) {}
// Older hand-backs were stored as their whole wrapper text.
void afterReading(PeerMessage &message)
{
    if (!message.handbackTaskID && message.text.starts_with(PeerMessage::handbackMarker)) {
        message.handbackTaskID = message.from;
        message.text = PeerMessage::handbackReport(message.text);
    }
}

template<class T>
JSONValue encodeStored(const T &value)
{
    Writer write;
    Stored<T>::fields(write, value);
    return std::move(write.json);
}

template<class T>
Result<T> decodeStored(const JSONValue &json)
{
    std::string problem;
    Reader read(json, Stored<T>::name, problem);
    T value;
    Stored<T>::fields(read, value);
    afterReading(value);
    return finish(problem, std::move(value));
}

// --- Leaf records --------------------------------------------------------------

TAMB_STORED_RECORD(PersistedAssistantAttachment, "an attachment", key, mediaType);

template<>
struct Stored<PersistedPendingMessage> {
    static constexpr const char *name = "a queued message";
    static void fields(auto &io, auto &record)
    {
        io.uuid("id", record.id);
        TAMB_STORED_FIELDS(text, attachments, selection);
    }
};

TAMB_STORED_RECORD(PersistedTaskSuggestion, "a task suggestion", id, title, prompt, rationale, folded);
TAMB_STORED_RECORD(PersistedBlockCount, "a block count", signature, count, splitter);
TAMB_STORED_RECORD(PersistedScrollPosition, "a scroll position", messageIndex, blockIndex, member, offset, mode);
TAMB_STORED_RECORD(PersistedTurnInFlight, "the turn in flight", turnID, lastMessageStreaming);

// --- Cards -------------------------------------------------------------------------

TAMB_STORED_RECORD(PersistedAssistantRequest::Permission, "an approval card", id, toolName, question, detail,
                   isPlanApproval, hasAlwaysOption, resumePayload, minimized, planFilePath, revising, feedback,
                   scrollY);
TAMB_STORED_RECORD(PersistedAssistantRequest::Question::Option, "a question option", label, detail);
TAMB_STORED_RECORD(PersistedAssistantRequest::Question::Item, "a question", text, header, multiSelect, options);
TAMB_STORED_RECORD(PersistedAssistantRequest::Question, "the question card", id, questions, resumePayload);
TAMB_STORED_RECORD(PersistedAssistantRequest::Progress, "the question progress", requestID, index, picks, other,
                   minimized);
TAMB_STORED_RECORD(PersistedAssistantRequest, "the open cards", permissions, question, progress);

// --- Records other parts of the assistant own -----------------------------------------------

constexpr std::pair<TodoItem::Status, std::string_view> todoStatuses[] = {
    {TodoItem::Status::Pending, "pending"},
    {TodoItem::Status::InProgress, "inProgress"},
    {TodoItem::Status::Completed, "completed"},
};

std::string_view todoStatusRaw(TodoItem::Status status)
{
    for (const auto &[known, raw] : todoStatuses)
        if (known == status) return raw;
    return todoStatuses[0].second;
}

std::optional<TodoItem::Status> todoStatusFromRaw(std::string_view raw)
{
    for (const auto &[status, known] : todoStatuses)
        if (known == raw) return status;
    return std::nullopt;
}

template<>
struct Stored<TodoItem> {
    static constexpr const char *name = "a plan step";
    static void fields(auto &io, auto &record)
    {
        io.field("text", record.text);
        io.choice("status", record.status, todoStatusRaw, todoStatusFromRaw, "is not a known status");
    }
};

TAMB_STORED_RECORD(PeerMessage, "a peer message", from, fromName, mode, text, msgID, receivedAt, handbackTaskID);
TAMB_STORED_RECORD(AssistantScheduledWakeup, "a wake-up", earliest, until, reason, firesAt, cronJobID);
TAMB_STORED_RECORD(AssistantCronJob, "a cron job", id, cron, prompt, recurring, createdAt, lastFiredAt);
TAMB_STORED_RECORD(AssistantBackgroundProgress, "a task's progress", subagentType, detail, lastToolName, tokens,
                   toolUses, durationMs);

template<>
struct Stored<AssistantBackgroundTask> {
    static constexpr const char *name = "a background task";
    static void fields(auto &io, auto &record)
    {
        io.field("id", record.id);
        io.choice("kind", record.kind, [](AssistantBackgroundTask::Kind kind) { return rawValue(kind); },
                  backgroundTaskKindFromRaw, "is not a known task kind");
        TAMB_STORED_FIELDS(type, description, progress, startedAt, firesAt, schedule);
    }
};

// --- Messages ------------------------------------------------------------------------

template<>
struct Stored<PersistedAssistantMessage> {
    static constexpr const char *name = "a message";
    static void fields(auto &io, auto &record)
    {
        io.choice("role", record.role, [](Role role) { return rawValue(role); }, roleFromRaw,
                  "is not \"user\" or \"assistant\"");
        TAMB_STORED_FIELDS(content, stats, suggestionVerdict, summary, compact, modelChange, sessionReset,
                           backgroundTask, peerMessage, wakeup);
        io.marker("truncatedReply", record.truncatedReply);
        TAMB_STORED_FIELDS(droppedOutput, plan, failed, failure);
    }
};

// --- The chat -------------------------------------------------------------------------------------

template<>
struct Stored<PersistedAssistantSession> {
    static constexpr const char *name = "the chat";
    static void fields(auto &io, auto &record)
    {
        TAMB_STORED_FIELDS(conversationID, started, model, messages, draft, attachments, queued);
        io.uuid("editingQueuedID", record.editingQueuedID);
        TAMB_STORED_FIELDS(transcriptMode, updated, selectedModel, permissionMode, effort, fastMode, title, suggestion,
                           suggestionVerdict, sessionStoreDir, accountID, pickedAccountID, runnerCommand, providerKind,
                           backendSessionID, forkParentID, forkParentBackendID, forkCutUUID, stableEntryUUID,
                           pendingRequest, taskSuggestions, shownTaskSuggestion, backgroundTasks, userActedTasks);
        // A schedule the agent or an older build wrote badly goes alone; the
        // chat and its other schedules are read.
        size_t unreadSchedules = 0;
        io.fieldSkipping("schedules", record.schedules, unreadSchedules);
        if (unreadSchedules)
            assistantLog("chat " + record.conversationID + ": set aside " + std::to_string(unreadSchedules) +
                         " schedule(s) that could not be read");
        TAMB_STORED_FIELDS(scheduledWakeup, inFlightTurn, blockCounts, unreadAnchorIndex, needsAction, scroll, readFailure,
                           authFailure, authFailureAccountID);
    }
};

// A stored value by its type: a text, a schedule, a record with its own
// JSON form, or a record of this file.
template<class T>
JSONValue encodeAny(const T &value)
{
    if constexpr (std::is_same_v<T, std::string>) return JSONValue(value);
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return Writer::listJSON(value);
    else if constexpr (std::is_same_v<T, AssistantSchedule>) return scheduleToJSON(value);
    else if constexpr (requires { value.toJSON(); }) return value.toJSON();
    else return encodeStored(value);
}

template<class T>
Result<T> decodeAny(const JSONValue &json)
{
    if constexpr (std::is_same_v<T, std::string>) return textFromJSON(json);
    else if constexpr (std::is_same_v<T, AssistantSchedule>) return scheduleFromJSON(json);
    else if constexpr (requires { T::fromJSON(json); }) return T::fromJSON(json);
    else return decodeStored<T>(json);
}

#undef TAMB_STORED_RECORD
#undef TAMB_STORED_EXPAND1
#undef TAMB_STORED_EXPAND2
#undef TAMB_STORED_EXPAND3
#undef TAMB_STORED_EXPAND
#undef TAMB_STORED_PARENS
#undef TAMB_STORED_FIELD_AGAIN
#undef TAMB_STORED_FIELD
#undef TAMB_STORED_FIELDS

} // namespace

JSONValue scheduleToJSON(const AssistantSchedule &schedule)
{
    JSONValue json = JSONValue::object();
    if (const auto *wakeup = std::get_if<AssistantScheduledWakeup>(&schedule)) json["wakeup"] = encodeStored(*wakeup);
    else json["cron"] = encodeStored(std::get<AssistantCronJob>(schedule));
    return json;
}

Result<AssistantSchedule> scheduleFromJSON(const JSONValue &json)
{
    std::string problem;
    Reader read(json, "a schedule", problem);
    if (read.present("wakeup")) {
        auto wakeup = read.optRecord<AssistantScheduledWakeup>("wakeup", decodeStored<AssistantScheduledWakeup>);
        if (!wakeup) return Error(problem);
        return AssistantSchedule(*wakeup);
    }
    auto job = read.record<AssistantCronJob>("cron", decodeStored<AssistantCronJob>);
    if (!job) return Error(problem);
    return AssistantSchedule(*job);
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


JSONValue PersistedAssistantRequest::toJSON() const { return encodeStored(*this); }

Result<PersistedAssistantRequest> PersistedAssistantRequest::fromJSON(const JSONValue &json)
{
    return decodeStored<PersistedAssistantRequest>(json);
}

JSONValue PersistedAssistantSession::toJSON() const
{
    JSONValue json = encodeStored(*this);
    if (const int replaced = replaceNonFiniteNumbers(json))
        assistantLog("chat " + conversationID + ": stored " + std::to_string(replaced) +
                     " non-finite number(s) as 0");
    return json;
}

std::string PersistedAssistantSession::encode() const { return toJSON().serialize(); }

Result<PersistedAssistantSession> PersistedAssistantSession::fromJSON(const JSONValue &json)
{
    return decodeStored<PersistedAssistantSession>(json);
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
