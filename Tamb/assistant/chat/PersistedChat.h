#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assistant/chat/ChatRecords.h"
#include "assistant/model/AssistantTranscripts.h"
#include "assistant/model/ContentBlock.h"
#include "assistant/model/TranscriptNotices.h"
#include "assistant/model/TurnStatus.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/side/PeerMessage.h"
#include "assistant/ui/transcript/TodoItem.h"
#include "foundation/Date.h"
#include "foundation/JSONValue.h"
#include "foundation/Result.h"

namespace tamb {

// The stored form of a chat: one JSON object per file, written by the
// transcript store and read back when a chat is reopened. These files live
// on users' disks, so the keys and value forms below are a contract:
//
//   - keys are the field names, exactly;
//   - an optional field is written only when it holds a value (never as
//     null); on reading a missing key and a null both mean "not set";
//   - a required key that is missing, a value of the wrong JSON type, a
//     malformed nested record or an unknown checked enumeration string fails
//     the whole file; unknown keys are skipped;
//   - dates are seconds since 2001-01-01 00:00:00 UTC; UUIDs are written in
//     upper case and read in either case;
//   - a non-finite number is written as 0 (and logged) rather than making
//     the record unwritable, so one bad scroll offset or tool input never
//     stops every later save of the chat.

struct PersistedAssistantAttachment {
    std::string key; // "<64 lower-case hex digits of SHA-256>.png" in the image store
    std::string mediaType;
    friend bool operator==(const PersistedAssistantAttachment &, const PersistedAssistantAttachment &) = default;
};

struct PersistedPendingMessage {
    std::string id; // UUID, upper case
    std::string text;
    std::optional<std::vector<PersistedAssistantAttachment>> attachments;
    std::optional<std::string> selection;
    friend bool operator==(const PersistedPendingMessage &, const PersistedPendingMessage &) = default;
};

struct PersistedTaskSuggestion {
    std::string id;
    std::string title;
    std::string prompt;
    std::optional<std::string> rationale;
    std::optional<bool> folded;
    friend bool operator==(const PersistedTaskSuggestion &, const PersistedTaskSuggestion &) = default;
};

struct PersistedBlockCount {
    static constexpr long long currentSplitter = 8;
    std::string signature;
    long long count = 0;
    std::optional<long long> splitter;
    friend bool operator==(const PersistedBlockCount &, const PersistedBlockCount &) = default;
};

struct PersistedScrollPosition {
    long long messageIndex = 0;
    long long blockIndex = 0;
    std::optional<long long> member;
    double offset = 0;
    std::optional<std::string> mode; // a TranscriptMode raw value, unchecked on reading
    friend bool operator==(const PersistedScrollPosition &, const PersistedScrollPosition &) = default;
};

// The open cards of a chat and the user's progress on them.
struct PersistedAssistantRequest {
    struct Permission {
        std::string id;
        std::string toolName;
        std::optional<std::string> question;
        std::optional<std::string> detail;
        bool isPlanApproval = false;
        bool hasAlwaysOption = false;
        std::optional<std::string> resumePayload;
        std::optional<bool> minimized;
        std::optional<std::string> planFilePath;
        std::optional<bool> revising;
        std::optional<std::string> feedback;
        std::optional<double> scrollY;
        friend bool operator==(const Permission &, const Permission &) = default;
    };
    struct Question {
        struct Option {
            std::string label;
            std::optional<std::string> detail;
            friend bool operator==(const Option &, const Option &) = default;
        };
        struct Item {
            std::string text;
            std::string header;
            bool multiSelect = false;
            std::vector<Option> options;
            friend bool operator==(const Item &, const Item &) = default;
        };
        std::string id;
        std::vector<Item> questions;
        std::optional<std::string> resumePayload;
        friend bool operator==(const Question &, const Question &) = default;
    };
    struct Progress {
        std::string requestID;
        long long index = 0;
        std::map<std::string, std::vector<std::string>> picks; // each list is a set: order carries no meaning
        std::map<std::string, std::string> other;
        bool minimized = false;
        friend bool operator==(const Progress &, const Progress &) = default;
    };

    std::optional<std::vector<Permission>> permissions;
    std::optional<Question> question;
    std::optional<Progress> progress;

    JSONValue toJSON() const;
    static Result<PersistedAssistantRequest> fromJSON(const JSONValue &json);
    friend bool operator==(const PersistedAssistantRequest &, const PersistedAssistantRequest &) = default;
};

struct PersistedAssistantMessage {
    Role role = Role::User;
    std::vector<ContentBlock> content;
    std::optional<TurnStats> stats;
    std::optional<std::string> suggestionVerdict;
    std::optional<std::string> summary;
    std::optional<CompactSummary> compact;
    std::optional<ModelChangeNotice> modelChange;
    std::optional<SessionResetNotice> sessionReset;
    std::optional<BackgroundTaskNotice> backgroundTask;
    std::optional<PeerMessage> peerMessage;
    std::optional<WakeupNotice> wakeup;
    std::optional<TruncatedReplyNotice> truncatedReply;
    std::optional<DroppedOutputNotice> droppedOutput;
    std::optional<std::vector<TodoItem>> plan;
    std::optional<bool> failed;
    std::optional<TurnFailure> failure;
    friend bool operator==(const PersistedAssistantMessage &, const PersistedAssistantMessage &) = default;
};

struct PersistedAssistantSession {
    std::string conversationID;
    bool started = false;
    std::optional<std::string> model;
    std::vector<PersistedAssistantMessage> messages;
    std::optional<std::string> draft;
    std::optional<std::vector<PersistedAssistantAttachment>> attachments;
    std::optional<std::vector<PersistedPendingMessage>> queued;
    std::optional<std::string> editingQueuedID; // UUID, upper case
    std::optional<std::string> transcriptMode;  // read from older files, never written by this version
    std::optional<Date> updated;
    std::optional<std::string> selectedModel;
    std::optional<std::string> permissionMode;
    std::optional<std::string> effort;
    std::optional<bool> fastMode;
    std::optional<std::string> title;
    std::optional<std::string> suggestion;
    std::optional<std::string> suggestionVerdict;
    // The notice that the transcript this chat stood for could not be read,
    // while the chat shows it.
    std::optional<std::string> readFailure;
    std::optional<std::string> sessionStoreDir;
    std::optional<std::string> accountID;
    std::optional<std::string> pickedAccountID;
    std::optional<std::string> runnerCommand;
    std::optional<std::string> providerKind;
    std::optional<std::string> backendSessionID;
    std::optional<std::string> forkParentID;
    std::optional<std::string> forkParentBackendID;
    std::optional<std::string> forkCutUUID;
    std::optional<std::string> stableEntryUUID;
    std::optional<PersistedAssistantRequest> pendingRequest;
    std::optional<std::vector<PersistedTaskSuggestion>> taskSuggestions;
    std::optional<std::string> shownTaskSuggestion;
    std::optional<std::vector<AssistantBackgroundTask>> backgroundTasks;
    std::optional<std::vector<std::string>> userActedTasks; // a set: order carries no meaning
    std::optional<std::vector<AssistantSchedule>> schedules;
    std::optional<AssistantScheduledWakeup> scheduledWakeup; // read from older files only
    std::optional<PersistedTurnInFlight> inFlightTurn;
    std::optional<std::vector<PersistedBlockCount>> blockCounts;
    std::optional<long long> unreadAnchorIndex;
    std::optional<bool> needsAction;
    std::optional<PersistedScrollPosition> scroll;
    // The sign-in failure the chat showed, and whose account it was: shown
    // again while that account is still signed out.
    std::optional<std::string> authFailure;
    std::optional<std::string> authFailureAccountID;

    // The whole file's content as a JSON object. Non-finite numbers are
    // replaced by 0 and the replacement is logged.
    JSONValue toJSON() const;
    // The file's compact text.
    std::string encode() const;
    static Result<PersistedAssistantSession> fromJSON(const JSONValue &json);
    // Parses and decodes a whole file.
    static Result<PersistedAssistantSession> decode(std::string_view text);

    // The record of a copy that continues from this chat: a new id, not
    // started, pointing at this chat's backend session when it had one;
    // composer, cards, background work and place dropped; " (fork)" titled.
    PersistedAssistantSession forked(Date now) const;

    // The first non-blank user text, trimmed, cut to 500 characters
    // (grapheme clusters); empty when there is none.
    std::string opening() const;
    // The title when set and not empty; else the opening's first line cut
    // to 200 characters; else "New chat".
    std::string displayTitle() const;

    friend bool operator==(const PersistedAssistantSession &, const PersistedAssistantSession &) = default;
};

// A chat record as the transcript store keeps it.
class StoredChat final : public StoredTranscript {
public:
    explicit StoredChat(PersistedAssistantSession session) : m_session(std::move(session)) {}
    const PersistedAssistantSession &session() const { return m_session; }
    const std::string &conversationID() const override { return m_session.conversationID; }
    Result<std::string> encode() const override { return m_session.encode(); }
    std::string opening() const override { return m_session.opening(); }

private:
    PersistedAssistantSession m_session;
};

// Reads a chat file for the transcript store.
Result<std::shared_ptr<const StoredTranscript>> decodeStoredChat(std::string_view text);
// The application's transcript store, reading chat files.
AssistantTranscripts &chatTranscripts();
// The chat saved under `conversationID` (a save still on its way first);
// nothing when there is none or it cannot be read.
std::optional<PersistedAssistantSession> loadStoredChat(AssistantTranscripts &store, const std::string &conversationID);

// The stored forms of the records other parts of the assistant own, as the
// chat file embeds them.
JSONValue scheduleToJSON(const AssistantSchedule &schedule);
Result<AssistantSchedule> scheduleFromJSON(const JSONValue &json);

// Replaces every NaN and infinity inside `value` by 0; returns how many.
int replaceNonFiniteNumbers(JSONValue &value);

} // namespace tamb
