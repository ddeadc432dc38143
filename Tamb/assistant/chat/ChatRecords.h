#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agents/AgentCLI.h"
#include "agents/AgentRunner.h"
#include "assistant/config/CLIVersion.h"
#include "assistant/model/TranscriptMode.h"
#include "foundation/Date.h"

namespace tamb {

// The small value records a chat keeps beside its messages.

// An image attached in the composer or to a queued message. Identified by
// `id`; `thumbnail` is the encoded preview the composer strip shows
// (PNG bytes; copies share nothing mutable).
struct AssistantAttachment {
    std::string id;
    std::string data; // the encoded image bytes
    std::string mediaType;
    std::string thumbnail;
};

// One message waiting in the send queue. Identified by `id`.
struct PendingMessage {
    std::string id;
    std::string text;
    std::vector<AssistantAttachment> images;
    std::optional<std::string> selection;
};

// A place in the transcript.
struct SavedScroll {
    bool atBottom = true;
    std::optional<std::string> rowKey;
    double rowOffset = 0;
    std::optional<TranscriptMode> mode;

    // rowKey (or "bottom"), "|", the offset rounded half away from zero,
    // "|", the mode's raw value (or nothing). `atBottom` does not count. A
    // non-finite or out-of-range offset is written as 0.
    std::string signature() const;
};

// The queued row the user is dragging and where it would land.
struct QueuedDrag {
    struct Before {
        std::string id;
        friend bool operator==(const Before &, const Before &) = default;
    };
    struct Here {
        friend bool operator==(const Here &, const Here &) = default;
    };
    struct End {
        friend bool operator==(const End &, const End &) = default;
    };
    using Landing = std::variant<Before, Here, End>;

    std::string id;
    Landing landing = Here{};
    friend bool operator==(const QueuedDrag &, const QueuedDrag &) = default;
};

// A rectangle in the composer's coordinates (points).
struct ChatRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ChatRect &, const ChatRect &) = default;
};

// A range of a text in UTF-16 code units, as the composer's text view has it.
struct ChatRange {
    long long location = 0;
    long long length = 0;
    friend bool operator==(const ChatRange &, const ChatRange &) = default;
};

struct QueuedSlot {
    std::string id;
    double height = 0;
    friend bool operator==(const QueuedSlot &, const QueuedSlot &) = default;
};

// The prompt behind the outdated-agent card.
struct OutdatedCLIPrompt {
    AgentCLI cli;
    AgentRunner runner;
    CLIVersion required;
    std::optional<CLIVersion> installed;
    std::string detail;
    std::optional<std::string> updateFailure;
    friend bool operator==(const OutdatedCLIPrompt &, const OutdatedCLIPrompt &) = default;
};

// The turn that was running when the chat was saved.
struct PersistedTurnInFlight {
    std::optional<std::string> turnID;
    bool lastMessageStreaming = false;
    // When the reply began streaming and its token count so far, so a turn
    // taken back after a quit goes on with its clock and count (files from
    // before these were kept read without them).
    std::optional<Date> startedAt;
    std::optional<long long> liveTokens;
    friend bool operator==(const PersistedTurnInFlight &, const PersistedTurnInFlight &) = default;
};

// The key of one transcript row: "b", the message id, "#", the block index,
// and "." with the member index when the block has several rows.
struct TranscriptRowKey {
    std::string messageID;
    long long blockIndex = 0;
    std::optional<long long> member;
    friend bool operator==(const TranscriptRowKey &, const TranscriptRowKey &) = default;
};
std::string transcriptRowKey(const std::string &messageID, long long blockIndex, std::optional<long long> member);
std::optional<TranscriptRowKey> parseTranscriptRowKey(std::string_view key);

} // namespace tamb
