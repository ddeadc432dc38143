#pragma once

#include <string_view>
#include <variant>

#include "assistant/model/TranscriptNotices.h"

namespace tamb {

// The notice a message draws as a seam between parts of a conversation: a
// compaction, a model change, a session reset, a reply cut short or output
// of the agent's that was dropped.
struct TranscriptSeam {
    enum class Kind { Compact, ModelChange, SessionReset, TruncatedReply, DroppedOutput };
    struct SessionReset {
        friend bool operator==(const SessionReset &, const SessionReset &) = default;
    };
    struct TruncatedReply {
        friend bool operator==(const TruncatedReply &, const TruncatedReply &) = default;
    };
    std::variant<CompactSummary, ModelChangeNotice, SessionReset, TruncatedReply, DroppedOutputNotice> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // "compact", "modelChange", "sessionReset", "truncatedReply" or "droppedOutput".
    std::string_view name() const
    {
        static constexpr std::string_view names[] = {"compact", "modelChange", "sessionReset", "truncatedReply", "droppedOutput"};
        return names[value.index()];
    }
    friend bool operator==(const TranscriptSeam &, const TranscriptSeam &) = default;
};

} // namespace tamb
