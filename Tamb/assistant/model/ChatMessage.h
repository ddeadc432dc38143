#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/model/ContentBlock.h"
#include "assistant/model/TranscriptNotices.h"
#include "assistant/model/TurnStatus.h"
#include "assistant/ui/side/PeerMessage.h"
#include "assistant/ui/transcript/TodoItem.h"
#include "assistant/ui/transcript/TranscriptSeam.h"
#include "foundation/Date.h"
#include "foundation/Observable.h"

namespace tamb {

class Clock;

// One message of a chat's transcript: a user's message, an assistant reply
// that may still be streaming, or a notice row. Main thread only.
//
// Observed properties notify `changed` only when their value really
// changes; counted properties (what persistence stores) add one to
// persistVersion on every assignment, equal or not, so persistence can
// notice changes without encoding.
class ChatMessage {
public:
    enum class Property {
        SuggestionVerdict, Content, IsStreaming, StreamingSince, Finished, Stats, Plan, LiveTokens, Phase,
        StoppedManually, Failed, Failure, Summary, Compact, ModelChange, SessionReset, BackgroundTask,
        PeerMessage, Wakeup, TruncatedReply, DroppedOutput
    };

    struct Init {
        Role role = Role::Assistant;
        std::vector<ContentBlock> content;
        bool isStreaming = false;
        std::optional<TurnStats> stats;
        std::optional<std::string> summary;
        std::optional<CompactSummary> compact;
        std::optional<ModelChangeNotice> modelChange;
        std::optional<SessionResetNotice> sessionReset;
        std::optional<BackgroundTaskNotice> backgroundTask;
        std::optional<tamb::PeerMessage> peerMessage;
        std::optional<WakeupNotice> wakeup;
        std::optional<TruncatedReplyNotice> truncatedReply;
        std::optional<DroppedOutputNotice> droppedOutput;
        std::optional<std::vector<TodoItem>> plan;
        bool failed = false;
        std::optional<TurnFailure> failure;
    };

    explicit ChatMessage(Init init, Clock *clock = nullptr);
    ChatMessage(const ChatMessage &) = delete;
    ChatMessage &operator=(const ChatMessage &) = delete;

    const std::string &id() const { return m_id; }
    Role role() const { return m_role; }
    long long persistVersion() const { return m_persistVersion; }
    Date lastActivityAt() const { return m_lastActivityAt; }
    Date created() const { return m_created; }
    Date phaseSince() const { return m_phaseSince; }
    bool streamedLive() const { return m_streamedLive; }
    void setStreamedLive(bool value) { m_streamedLive = value; }

    const std::optional<std::string> &suggestionVerdict() const { return m_suggestionVerdict; }
    const std::vector<ContentBlock> &content() const { return m_content; }
    // Grows by one whenever the content is replaced or a block is added;
    // the stream deltas only extend the last block, so a reader that saw
    // the content at one revision knows that later content at that
    // revision starts with what it saw.
    long long contentRevision() const { return m_contentRevision; }
    // Grows by one whenever the content is replaced by other blocks: a
    // reader that saw the content under one count knows, while it holds,
    // that later content starts with what it saw, but for its last block
    // when that is a text or a reasoning passage.
    long long contentReplacements() const { return m_contentReplacements; }
    bool isStreaming() const { return m_isStreaming; }
    Date streamingSince() const { return m_streamingSince; }
    const std::optional<Date> &finished() const { return m_finished; }
    const std::optional<TurnStats> &stats() const { return m_stats; }
    const std::optional<std::vector<TodoItem>> &plan() const { return m_plan; }
    const std::optional<long long> &liveTokens() const { return m_liveTokens; }
    const std::optional<TurnPhase> &phase() const { return m_phase; }
    bool stoppedManually() const { return m_stoppedManually; }
    bool failed() const { return m_failed; }
    const std::optional<TurnFailure> &failure() const { return m_failure; }
    const std::optional<std::string> &summary() const { return m_summary; }
    const std::optional<CompactSummary> &compact() const { return m_compact; }
    const std::optional<ModelChangeNotice> &modelChange() const { return m_modelChange; }
    const std::optional<SessionResetNotice> &sessionReset() const { return m_sessionReset; }
    const std::optional<BackgroundTaskNotice> &backgroundTask() const { return m_backgroundTask; }
    const std::optional<tamb::PeerMessage> &peerMessage() const { return m_peerMessage; }
    const std::optional<WakeupNotice> &wakeup() const { return m_wakeup; }
    const std::optional<TruncatedReplyNotice> &truncatedReply() const { return m_truncatedReply; }
    const std::optional<DroppedOutputNotice> &droppedOutput() const { return m_droppedOutput; }

    void setSuggestionVerdict(std::optional<std::string> value);
    void setContent(std::vector<ContentBlock> value);
    void setIsStreaming(bool value);
    // Streams again as the reply of a turn taken back after a restart: its
    // clock runs from when the turn began, its count from what it had.
    void resumeStreaming(Date since, std::optional<long long> tokens);
    void setStats(std::optional<TurnStats> value);
    void setPlan(std::optional<std::vector<TodoItem>> value);
    void setLiveTokens(std::optional<long long> value);
    void setPhase(std::optional<TurnPhase> value);
    void setStoppedManually(bool value);
    void setFailed(bool value);
    void setFailure(std::optional<TurnFailure> value);
    void setSummary(std::optional<std::string> value);
    void setCompact(std::optional<CompactSummary> value);
    void setModelChange(std::optional<ModelChangeNotice> value);
    void setSessionReset(std::optional<SessionResetNotice> value);
    void setBackgroundTask(std::optional<BackgroundTaskNotice> value);
    void setPeerMessage(std::optional<tamb::PeerMessage> value);
    void setWakeup(std::optional<WakeupNotice> value);
    void setTruncatedReply(std::optional<TruncatedReplyNotice> value);
    void setDroppedOutput(std::optional<DroppedOutputNotice> value);

    // Stream deltas: extend the last block of the same kind, or start one.
    void appendText(const std::string &delta);
    void appendThinking(const std::string &delta);
    // A whole block after the others (a tool call, its result): the blocks
    // before it are neither copied nor compared.
    void appendBlock(ContentBlock block);

    std::string text() const;
    // The last text block that is not blank, trimmed (what the reply says
    // last): a view into the message.
    std::string_view lastReplyText() const;
    std::optional<TranscriptSeam> seam() const;
    bool hasPendingToolCall() const;
    bool hasInlineImages() const;
    std::optional<std::string> phaseCaption(Date now) const;
    bool looksStalled(Date now, bool backgroundWorkRunning) const;

    // Emitted once per real change of an observed property.
    Signal<Property> changed;

private:
    Date now() const;
    template<class T>
    void assign(T &field, T value, Property property, bool counted);

    Clock *m_clock;
    std::string m_id;
    Role m_role;
    std::optional<std::string> m_suggestionVerdict;
    std::vector<ContentBlock> m_content;
    long long m_contentRevision = 0;
    long long m_contentReplacements = 0;
    long long m_persistVersion = 0;
    Date m_lastActivityAt;
    bool m_isStreaming = false;
    Date m_created;
    Date m_streamingSince;
    std::optional<Date> m_finished;
    bool m_streamedLive = false;
    std::optional<TurnStats> m_stats;
    std::optional<std::vector<TodoItem>> m_plan;
    std::optional<long long> m_liveTokens;
    std::optional<TurnPhase> m_phase;
    Date m_phaseSince;
    bool m_stoppedManually = false;
    bool m_failed = false;
    std::optional<TurnFailure> m_failure;
    std::optional<std::string> m_summary;
    std::optional<CompactSummary> m_compact;
    std::optional<ModelChangeNotice> m_modelChange;
    std::optional<SessionResetNotice> m_sessionReset;
    std::optional<BackgroundTaskNotice> m_backgroundTask;
    std::optional<tamb::PeerMessage> m_peerMessage;
    std::optional<WakeupNotice> m_wakeup;
    std::optional<TruncatedReplyNotice> m_truncatedReply;
    std::optional<DroppedOutputNotice> m_droppedOutput;
};

} // namespace tamb
