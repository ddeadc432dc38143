/*
 * Converts a saved chat between its records and JSON text, using one field table per record for
 * both directions. encodeStored and decodeStored walk the table with a writer or a reader, and
 * ChatCodec picks the JSON form of each nested value. Saving walks the tables, replaces non-finite
 * numbers and serializes. Loading parses strictly, walks the same tables and lets afterReading
 * bring a record up to date. loadStoredChat goes through the transcript store, which is given
 * decodeStoredChat as its decoder.
 */
#include "assistant/chat/PersistedChat.h"

#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>

#include "assistant/model/AssistantLog.h"
#include "foundation/Uuid.h"
#include "foundation/records/JSONCoding.h"

namespace tamb {
namespace {

using workspace_detail::RecordReader;
using workspace_detail::RecordWriter;

// How the chat's records nest (see JSONCoding's field tables): a text, a
// schedule, a record with its own JSON form, or a record of this file; a
// date stored as its seconds since 2001 and a plan step's text as a string.
struct ChatCodec {
    // Only declared here; the bodies stand near the end of the namespace, after the functions and
    // tables they use.
    template<class T>
    static Result<T> decode(const JSONValue &json);
    template<class T>
    static JSONValue encode(const T &value);

    static void read(RecordReader<ChatCodec> &io, std::string_view key, Date &value) { value = Date::fromReference(io.number(key)); }
    static void read(RecordReader<ChatCodec> &io, std::string_view key, TodoText &value) { value = io.text(key); }
};

using Reader = RecordReader<ChatCodec>;
using Writer = RecordWriter<ChatCodec>;

Result<std::string> textFromJSON(const JSONValue &json)
{
    // A number or null in a list of texts is refused, not turned into text.
    if (!json.isString()) return Error("a list item must be a string");
    return *json.asString();
}

// Each stored record's keys, once, as a field table; `name` is the record
// as an error names it.
template<class T>
struct Stored;

// A record whose members are all walked by their own names.
#define TAMB_STORED_RECORD(Type, recordName, ...)                                                                         \
    template<>                                                                                                            \
    struct Stored<Type> {                                                                                                 \
        static constexpr const char *name = recordName;                                                                   \
        static void fields(auto &io, auto &record) { TAMB_RECORD_FIELDS(__VA_ARGS__); }                                   \
    }
// For the tables written out by hand below, which mix plain members with keys that need uuid,
// choice, marker or fieldSkipping.
#define TAMB_STORED_FIELDS TAMB_RECORD_FIELDS

// What a record needs once it is read; most need nothing.
void afterReading(auto &) {}
// Older hand-backs were stored as their whole wrapper text.
void afterReading(PeerMessage &message)
{
    // A message that already has its task id is left alone. Otherwise the sender becomes the task
    // id and handbackReport, given the whole text with its marker, supplies the new text. As both
    // members are in the PeerMessage table, the next save stores the newer form.
    if (!message.handbackTaskID && message.text.starts_with(PeerMessage::handbackMarker)) {
        message.handbackTaskID = message.from;
        message.text = PeerMessage::handbackReport(message.text);
    }
}

// `fields` is a template over io and record, so the same table serves a Writer with a const record
// here and a Reader with a mutable one in decodeStored. A key added to a table is therefore both
// written and read.
template<class T>
JSONValue encodeStored(const T &value)
{
    return workspace_detail::writeRecord<ChatCodec>(value, [](Writer &io, const T &record) { Stored<T>::fields(io, record); });
}

template<class T>
Result<T> decodeStored(const JSONValue &json)
{
    Result<T> read = workspace_detail::readRecord<ChatCodec, T>(json, Stored<T>::name,
                                                                [](Reader &io, T &record) { Stored<T>::fields(io, record); });
    // For a PeerMessage the non-template overload wins; other types get the empty one. A failed
    // read is returned as it is, with its error.
    if (read) afterReading(*read);
    return read;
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

// In these one-line tables a member's name is also its key, so renaming a member changes the
// stored format.
TAMB_STORED_RECORD(PersistedTaskSuggestion, "a task suggestion", id, title, prompt, rationale, folded);
TAMB_STORED_RECORD(PersistedBlockCount, "a block count", signature, count, splitter);
TAMB_STORED_RECORD(PersistedScrollPosition, "a scroll position", messageIndex, blockIndex, member, offset, mode);
TAMB_STORED_RECORD(PersistedTurnInFlight, "the turn in flight", turnID, lastMessageStreaming, startedAt, liveTokens);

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
    // Unlike writing, reading has no fallback: an unknown text gives no status, and the choice
    // call in the plan step's table carries the message for that case.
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
        // rawValue serves several enums, so its bare name would not say which one is meant; the
        // lambda settles it by its parameter type.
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
        // conversationID has to be read before the schedules, because the log line about skipped
        // ones names the chat by it.
        TAMB_STORED_FIELDS(conversationID, started, model, messages, draft, attachments, queued);
        // Goes through uuid just as the id of a queued message does, so the two are treated alike
        // and can still be matched after a load.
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

// The first branch that fits wins. A schedule needs its own branch because it is a variant without
// a field table. A type with its own toJSON uses that, and whatever is left must have a Stored
// table, or the code does not compile.
template<class T>
JSONValue ChatCodec::encode(const T &value)
{
    if constexpr (std::is_same_v<T, std::string>) return JSONValue(value);
    else if constexpr (std::is_same_v<T, Date>) return JSONValue(value.sinceReferenceDate);
    else if constexpr (std::is_same_v<T, TodoText>) return value.json();
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return Writer::list(value);
    else if constexpr (std::is_same_v<T, AssistantSchedule>) return scheduleToJSON(value);
    else if constexpr (requires { value.toJSON(); }) return value.toJSON();
    else return encodeStored(value);
}

// Mirrors encode: a type with a static fromJSON reads itself, and the rest fall through to their
// Stored table. The schedule branch has to come before that fallback, as there is no table for the
// variant.
template<class T>
Result<T> ChatCodec::decode(const JSONValue &json)
{
    if constexpr (std::is_same_v<T, std::string>) return textFromJSON(json);
    else if constexpr (std::is_same_v<T, AssistantSchedule>) return scheduleFromJSON(json);
    else if constexpr (requires { T::fromJSON(json); }) return T::fromJSON(json);
    else return decodeStored<T>(json);
}

#undef TAMB_STORED_RECORD
#undef TAMB_STORED_FIELDS

} // namespace

// The single key tells the reader which kind it holds: a wake-up becomes {"wakeup": {...}} and a
// cron job {"cron": {...}}.
JSONValue scheduleToJSON(const AssistantSchedule &schedule)
{
    JSONValue json = JSONValue::object();
    if (const auto *wakeup = std::get_if<AssistantScheduledWakeup>(&schedule)) json["wakeup"] = encodeStored(*wakeup);
    else json["cron"] = encodeStored(std::get<AssistantCronJob>(schedule));
    return json;
}

Result<AssistantSchedule> scheduleFromJSON(const JSONValue &json)
{
    // The reader reports its errors into `decoding`, so this is declared first and outlives it;
    // the reads below give nothing on failure and the reason is taken from here.
    workspace_detail::Decoding decoding;
    Reader read(json, "a schedule", decoding);
    // "wakeup" is looked at first, so an object holding both keys is read as a wake-up and its
    // "cron" is ignored.
    if (read.present("wakeup")) {
        auto wakeup = read.optRecord<AssistantScheduledWakeup>("wakeup", decodeStored<AssistantScheduledWakeup>);
        // The general message is used only when the reader left no error of its own.
        if (!wakeup) return decoding.error.value_or(Error("a schedule could not be read"));
        return AssistantSchedule(*wakeup);
    }
    // Whatever has no "wakeup" comes here, including an object with neither key.
    auto job = read.record<AssistantCronJob>("cron", decodeStored<AssistantCronJob>);
    if (!job) return decoding.error.value_or(Error("a schedule could not be read"));
    return AssistantSchedule(*job);
}

// Changes the tree in place, going down through arrays and objects, and returns how many numbers
// it replaced. For {"a": NaN, "b": [1, infinity]} it leaves {"a": 0, "b": [1, 0]} and returns 2.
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


// Calls encodeStored directly: ChatCodec::encode would choose its toJSON branch for this type and
// come back here without end. Non-finite numbers are not replaced at this point; the session does
// that for its whole tree.
JSONValue PersistedAssistantRequest::toJSON() const { return encodeStored(*this); }

Result<PersistedAssistantRequest> PersistedAssistantRequest::fromJSON(const JSONValue &json)
{
    // Direct for the same reason as toJSON: ChatCodec::decode would call this function again.
    return decodeStored<PersistedAssistantRequest>(json);
}

JSONValue PersistedAssistantSession::toJSON() const
{
    JSONValue json = encodeStored(*this);
    // JSON has no notation for NaN or infinity. Working on the finished tree covers numbers at any
    // depth, so no field table has to check its own. The log line appears only when something was
    // replaced.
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
    // Room for the levels the chat file puts around a tool input, making the limit 512 + 16 = 528.
    // Wrapping the input in more levels than this allows would make a chat with the deepest input
    // unreadable.
    constexpr int recordDepth = 16;
    Result<JSONValue> json = JSONValue::parseStrict(text, streamDepth + recordDepth);
    // Only a parse failure gets this prefix; an error from the field tables is passed on with its
    // own text.
    if (!json) return Error("The chat file is not JSON: " + json.error().message);
    return fromJSON(*json);
}

Result<std::shared_ptr<const StoredTranscript>> decodeStoredChat(std::string_view text)
{
    Result<PersistedAssistantSession> session = PersistedAssistantSession::decode(text);
    if (!session) return session.error();
    // The session is moved out of the result, which spares copying the whole chat. The store sees
    // it only as a const StoredTranscript, and loadStoredChat casts it back to StoredChat.
    return std::shared_ptr<const StoredTranscript>(std::make_shared<StoredChat>(std::move(session).value()));
}

AssistantTranscripts &chatTranscripts() { return AssistantTranscripts::shared(decodeStoredChat); }

std::optional<PersistedAssistantSession> loadStoredChat(AssistantTranscripts &store, const std::string &conversationID)
{
    // The cast gives null both when the store has no transcript for the id and when it holds one
    // of another type; the caller cannot tell these apart.
    const auto transcript = std::dynamic_pointer_cast<const StoredChat>(store.load(conversationID));
    if (!transcript) return std::nullopt;
    // Returned by value, so the caller can change its record without touching the store's const
    // transcript.
    return transcript->session();
}

} // namespace tamb
