/*
 * Holds the state of one chat message and emits `changed` with the property that was altered. Most
 * notices and results go through assign(), while content, streaming state and phase have setters
 * that also keep timestamps. m_persistVersion rises with counted sets and content calls, even when
 * the value is the same; m_contentRevision and m_contentReplacements tell how far the blocks
 * themselves changed. Times come from the message's clock, and phaseCaption() and looksStalled()
 * measure from them to a moment the caller passes in.
 */
#include "assistant/model/ChatMessage.h"

#include "foundation/ChangedField.h"
#include "foundation/Uuid.h"
#include "assistant/ui/transcript/InlineImageMarkup.h"
#include "foundation/Clock.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <set>

namespace tamb {

// One reading of the clock fills all four times, so they start out equal. Content and the
// streaming flag are stored directly, while the rest goes through the setters: their signals reach
// nobody yet, but the 13 counted calls have already raised m_persistVersion.
ChatMessage::ChatMessage(Init init, Clock *clock)
    : m_clock(clock ? clock : &Clock::system()), m_id(Uuid::random().toString()), m_role(init.role)
{
    const Date start = now();
    m_created = m_lastActivityAt = m_streamingSince = m_phaseSince = start;
    m_content = std::move(init.content);
    m_isStreaming = init.isStreaming;
    // Records how the message began; setIsStreaming() does not change it later.
    m_streamedLive = init.isStreaming;
    setStats(std::move(init.stats));
    setSummary(std::move(init.summary));
    setCompact(std::move(init.compact));
    setModelChange(std::move(init.modelChange));
    setSessionReset(std::move(init.sessionReset));
    setBackgroundTask(std::move(init.backgroundTask));
    setPeerMessage(std::move(init.peerMessage));
    setWakeup(std::move(init.wakeup));
    setTruncatedReply(std::move(init.truncatedReply));
    setDroppedOutput(std::move(init.droppedOutput));
    setPlan(std::move(init.plan));
    setFailed(init.failed);
    setFailure(std::move(init.failure));
}

Date ChatMessage::now() const
{
    return Date::fromReference(m_clock->secondsSinceReferenceDate());
}

template<class T>
void ChatMessage::assign(T &field, T value, Property property, bool counted)
{
    // Counted before the comparison, so setFailed(false) on a message that has not failed raises
    // the version by one and emits nothing.
    if (counted) ++m_persistVersion;
    if (field == value) {
        // An equal value is stored all the same, which matters for a type whose == does not
        // compare every member.
        field = std::move(value);
        return;
    }
    field = std::move(value);
    changed.emit(property);
}

void ChatMessage::setSuggestionVerdict(std::optional<std::string> value) { assign(m_suggestionVerdict, std::move(value), Property::SuggestionVerdict, true); }
void ChatMessage::setStats(std::optional<TurnStats> value) { assign(m_stats, std::move(value), Property::Stats, true); }
void ChatMessage::setPlan(std::optional<std::vector<TodoItem>> value) { assign(m_plan, std::move(value), Property::Plan, true); }
void ChatMessage::setLiveTokens(std::optional<long long> value) { assign(m_liveTokens, value, Property::LiveTokens, false); }
void ChatMessage::setStoppedManually(bool value) { assign(m_stoppedManually, value, Property::StoppedManually, false); }
void ChatMessage::setFailed(bool value) { assign(m_failed, value, Property::Failed, true); }
void ChatMessage::setFailure(std::optional<TurnFailure> value) { assign(m_failure, std::move(value), Property::Failure, true); }
void ChatMessage::setSummary(std::optional<std::string> value) { assign(m_summary, std::move(value), Property::Summary, true); }
void ChatMessage::setCompact(std::optional<CompactSummary> value) { assign(m_compact, std::move(value), Property::Compact, true); }
void ChatMessage::setModelChange(std::optional<ModelChangeNotice> value) { assign(m_modelChange, std::move(value), Property::ModelChange, true); }
void ChatMessage::setSessionReset(std::optional<SessionResetNotice> value) { assign(m_sessionReset, std::move(value), Property::SessionReset, true); }
void ChatMessage::setBackgroundTask(std::optional<BackgroundTaskNotice> value) { assign(m_backgroundTask, std::move(value), Property::BackgroundTask, true); }
void ChatMessage::setPeerMessage(std::optional<tamb::PeerMessage> value) { assign(m_peerMessage, std::move(value), Property::PeerMessage, true); }
void ChatMessage::setWakeup(std::optional<WakeupNotice> value) { assign(m_wakeup, std::move(value), Property::Wakeup, true); }
void ChatMessage::setTruncatedReply(std::optional<TruncatedReplyNotice> value) { assign(m_truncatedReply, std::move(value), Property::TruncatedReply, true); }
void ChatMessage::setDroppedOutput(std::optional<DroppedOutputNotice> value) { assign(m_droppedOutput, std::move(value), Property::DroppedOutput, true); }

// Replaces all blocks and works out how much of the old list survives. The activity time and
// m_persistVersion move even when nothing differs.
void ChatMessage::setContent(std::vector<ContentBlock> value)
{
    m_lastActivityAt = now();
    ++m_persistVersion;
    // The same content (a turn's end hands over what streamed in) is kept
    // as it is, under the same revision: what was read of it holds. So
    // does what was read of the blocks before a last text or reasoning
    // passage that changed.
    const auto [oldAt, newAt] = std::mismatch(m_content.begin(), m_content.end(), value.begin(), value.end());
    if (oldAt == m_content.end() && newAt == value.end()) return;
    ++m_contentRevision;
    // True when the old blocks are a prefix of the new ones, or when the first difference is at
    // the last old block and that is text or thinking. Going from [tool use, "He"] to [tool use,
    // "Hello"] raises only the revision; changing the first of two blocks raises
    // m_contentReplacements too. Must be settled before the move below, since oldAt points into
    // m_content.
    const bool headKept = oldAt == m_content.end()
        || (oldAt + 1 == m_content.end() && (oldAt->as<ContentBlock::Text>() || oldAt->as<ContentBlock::Thinking>()));
    if (!headKept) ++m_contentReplacements;
    m_content = std::move(value);
    changed.emit(Property::Content);
}

void ChatMessage::setIsStreaming(bool value)
{
    if (!storeIfChanged(m_isStreaming, value)) return;
    // Sent before the times below are updated, so a listener to this signal still sees the
    // previous m_finished and m_streamingSince. Each of them has its own signal when it changes.
    changed.emit(Property::IsStreaming);
    const Date moment = now();
    if (value) {
        if (m_finished) {
            m_finished.reset();
            changed.emit(Property::Finished);
        }
        if (m_streamingSince != moment) {
            m_streamingSince = moment;
            changed.emit(Property::StreamingSince);
        }
        // A token count left from an earlier run must not show in the new one. Stopping leaves the
        // count, and the phase, as they are.
        setLiveTokens(std::nullopt);
    } else {
        if (m_finished != moment) {
            m_finished = moment;
            changed.emit(Property::Finished);
        }
    }
}

void ChatMessage::resumeStreaming(Date since, std::optional<long long> tokens)
{
    // Comes first because starting sets m_streamingSince to now and clears the token count. With
    // `since` 100 and the clock at 160, the start goes to 160 and then back to 100. A message
    // already streaming skips the reset and, without `tokens`, keeps its count.
    setIsStreaming(true);
    if (m_streamingSince != since) {
        m_streamingSince = since;
        changed.emit(Property::StreamingSince);
    }
    if (tokens) setLiveTokens(tokens);
}

void ChatMessage::setPhase(std::optional<TurnPhase> value)
{
    // Setting the same phase again returns here, so its elapsed time keeps running. For a new
    // phase the time is set before the signal, so that a listener asking for the caption counts
    // from the new start.
    if (!storeIfChanged(m_phase, std::move(value))) return;
    m_phaseSince = now();
    changed.emit(Property::Phase);
}

namespace {

// A streamed delta grows the last block when it is of the delta's kind
// (text or thinking), or starts a block of its own.
template<class Piece>
void appendToLast(std::vector<ContentBlock> &content, const std::string &delta)
{
    // "Hel" and then "lo" make one text block; a thinking delta between them makes three blocks.
    if (Piece *last = content.empty() ? nullptr : content.back().as<Piece>()) {
        last->text += delta;
        return;
    }
    Piece fresh;
    fresh.text = delta;
    content.push_back(ContentBlock{std::move(fresh)});
}

} // namespace

// Leaves m_contentRevision alone, even when the delta opens a new block, so an equal revision does
// not mean equal text.
void ChatMessage::appendText(const std::string &delta)
{
    appendToLast<ContentBlock::Text>(m_content, delta);
    m_lastActivityAt = now();
    ++m_persistVersion;
    changed.emit(Property::Content);
}

void ChatMessage::appendThinking(const std::string &delta)
{
    appendToLast<ContentBlock::Thinking>(m_content, delta);
    m_lastActivityAt = now();
    ++m_persistVersion;
    changed.emit(Property::Content);
}

void ChatMessage::appendBlock(ContentBlock block)
{
    // Raises the revision but not m_contentReplacements, since the blocks before the new one stay
    // as they were.
    ++m_contentRevision;
    m_content.push_back(std::move(block));
    m_lastActivityAt = now();
    ++m_persistVersion;
    changed.emit(Property::Content);
}

// Joins the text blocks without a separator: "Hi" and "there" give "Hithere".
std::string ChatMessage::text() const
{
    std::string joined;
    for (const auto &block : m_content)
        if (auto *text = block.as<ContentBlock::Text>()) joined += text->text;
    return joined;
}

// Searches from the end and skips blocks of white space only: "Done.", a tool use and "\n" give
// "Done.". The view points into m_content and holds only until the content changes.
std::string_view ChatMessage::lastReplyText() const
{
    for (auto it = m_content.rbegin(); it != m_content.rend(); ++it)
        if (const auto *text = it->as<ContentBlock::Text>())
            if (const std::string_view trimmedText = trimmed(text->text, WhiteSpace::Ascii); !trimmedText.empty()) return trimmedText;
    return {};
}

// The order decides when several notices are set: a compact summary wins over a model change, and
// dropped output comes last.
std::optional<TranscriptSeam> ChatMessage::seam() const
{
    if (m_compact) return TranscriptSeam{*m_compact};
    if (m_modelChange) return TranscriptSeam{*m_modelChange};
    if (m_sessionReset) return TranscriptSeam{TranscriptSeam::SessionReset{}};
    if (m_truncatedReply) return TranscriptSeam{TranscriptSeam::TruncatedReply{}};
    if (m_droppedOutput) return TranscriptSeam{*m_droppedOutput};
    return std::nullopt;
}

bool ChatMessage::hasPendingToolCall() const
{
    // Results are collected first, so the order of calls and results does not matter. Only results
    // within this same message count as answers.
    std::set<std::string> answered;
    for (const auto &block : m_content)
        if (auto *result = block.as<ContentBlock::ToolResult>()) answered.insert(result->toolUseID);
    return std::any_of(m_content.begin(), m_content.end(), [&](const ContentBlock &block) {
        auto *use = block.as<ContentBlock::ToolUse>();
        return use && !answered.count(use->id);
    });
}

bool ChatMessage::hasInlineImages() const
{
    // Tests each text block by itself, so markup split across two blocks is not found.
    return std::any_of(m_content.begin(), m_content.end(), [](const ContentBlock &block) {
        auto *text = block.as<ContentBlock::Text>();
        return text && containsInlineImageMarkup(text->text);
    });
}

std::optional<std::string> ChatMessage::phaseCaption(Date moment) const
{
    // The phase can outlast the streaming, so a finished message has no caption even with a phase
    // set.
    if (!m_isStreaming || !m_phase) return std::nullopt;
    return m_phase->timedCaption(moment.secondsSince(m_phaseSince));
}

bool ChatMessage::looksStalled(Date moment, bool backgroundWorkRunning) const
{
    if (!m_isStreaming || !m_phase) return false;
    using K = TurnPhase::Kind;
    const K kind = m_phase->kind;
    if (kind != K::Retrying && kind != K::Starting && kind != K::Reconnecting && kind != K::Waiting) return false;
    // A tool call without a result, or work in the background, accounts for the silence.
    if (hasPendingToolCall() || backgroundWorkRunning) return false;
    // Counts from the later of the two times: a phase begun at 100 with text arriving at 130 looks
    // stalled from 175 on, not from 145. A new token count is no activity here, as setLiveTokens()
    // does not touch m_lastActivityAt.
    const Date since = std::max(m_phaseSince, m_lastActivityAt);
    return moment.secondsSince(since) >= 45;
}

} // namespace tamb
