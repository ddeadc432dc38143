#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/model/TranscriptNotices.h"
#include "assistant/model/TurnStatus.h"
#include "assistant/ui/transcript/DisplayItem.h"
#include "assistant/ui/transcript/GroupSlot.h"
#include "assistant/ui/side/PeerMessage.h"
#include "assistant/ui/transcript/TranscriptSeam.h"
#include "assistant/ui/markdown/MarkdownChunk.h"

namespace tamb {

// One block of a message's transcript rows. Immutable value; main thread.
// Parsed prose is shared between copies, so a block list copies cheaply.
struct MessageBlock {
    // The order of the cases matters: row keys switch on it.
    enum class Kind {
        Seam, BackgroundTask, PeerMessage, Wakeup, Failure, ProseRun, Code, StreamingTail, StreamingCode, Item, ReasoningBody,
        DiffBody, ReadBody, Group, UserBubble, SummaryLine, FindingsBody
    };

    struct Seam {
        TranscriptSeam seam;
    };
    struct BackgroundTask {
        BackgroundTaskNotice notice;
    };
    struct Peer {
        tamb::PeerMessage message;
    };
    struct Wakeup {
        WakeupNotice notice;
    };
    struct Failure {
        TurnFailure failure;
    };
    // A run of markdown chunks drawn as one text, with the seed of its
    // cache keys. A long reply is set as several runs: `continuesLine`,
    // the run is the rest of a line the run above was cut in;
    // `continuesParagraph`, it goes on with the next line of the paragraph
    // the run above ends in. Either way no paragraph's room stands between
    // the two. `followsParagraph`: it starts with a paragraph after the one
    // the run above ends in, as far below it as inside one run.
    struct ProseRun {
        std::shared_ptr<const std::vector<MarkdownChunk>> chunks;
        std::string cacheKeySeed;
        bool continuesLine = false;
        bool continuesParagraph = false;
        bool followsParagraph = false;
        bool continuesAbove() const { return continuesLine || continuesParagraph; }
        // The run's room above is set by its text, not by the rows' rhythm.
        bool setsItsOwnGap() const { return continuesAbove() || followsParagraph; }
    };
    // A finished fenced code block and the list items it sits in.
    struct Code {
        std::optional<std::string> language;
        std::string text;
        std::vector<ListItemColumn> columns{};
    };
    // The unfinished last part of growing prose.
    struct StreamingTail {
        std::string text;
    };
    // A code fence that has not closed yet.
    struct StreamingCode {
        std::string text;
        std::vector<ListItemColumn> columns{};
    };
    // A display item's header row.
    struct Item {
        DisplayItem item;
    };
    struct ReasoningBody {
        std::string text;
    };
    struct DiffBody {
        SharedEditDiff diff; // its item's own
        std::optional<std::string> url;
    };
    struct ReadBody {
        std::string url;
        std::string content;
    };
    // A collapsed group of tool items; `ordinal` numbers the groups of one message.
    struct Group {
        std::vector<DisplayItem> members;
        int ordinal = 0;
    };
    struct UserBubble {};
    struct SummaryLine {};
    // The numbered rows of an open findings card.
    struct FindingsBody {
        std::vector<Finding> findings;
    };

    std::variant<Seam, BackgroundTask, Peer, Wakeup, Failure, ProseRun, Code, StreamingTail, StreamingCode, Item, ReasoningBody, DiffBody,
                 ReadBody, Group, UserBubble, SummaryLine, FindingsBody>
        value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template<class T> const T *as() const { return std::get_if<T>(&value); }

    // The block's stable key; several blocks of a message may share one.
    std::string rowKey() const;
};

// A block placed in the transcript: the space above it, the cards it
// carries, and whether it continues the prose run above.
struct MessageBlockItem {
    MessageBlock block;
    double gapBefore = 0;
    std::vector<std::string> cards{};
    bool continuesRunAbove = false;
};

// Where a row sits in a grouped box.
enum class GroupBoxPosition { Only, First, Middle, Last };
std::string_view rawValue(GroupBoxPosition position);

} // namespace tamb
