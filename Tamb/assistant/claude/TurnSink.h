#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "assistant/model/AssistantEventStream.h"
#include "assistant/model/AssistantProvider.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/transcript/TurnBuilder.h"
#include "foundation/JSONValue.h"

namespace tamb {

// The receiving end of one open turn on a `claude` session. Every field but
// the finish flag is guarded by the owning session's lock; finish() has its
// own lock, so that racing ends (result, watchdog, exit, close) end the
// turn's stream exactly once.
class TurnSink {
public:
    TurnSink(AssistantTurnKind kind, std::optional<std::string> messageID, std::shared_ptr<AssistantEventStream> stream)
        : kind(kind)
        , messageID(std::move(messageID))
        , m_stream(std::move(stream))
    {
    }

    const AssistantTurnKind kind;
    const std::optional<std::string> messageID;
    TurnBuilder builder;
    std::optional<JSONValue> lastResult;
    AssistantForegroundWork foreground;
    bool interrupted = false;
    bool acknowledgedInterrupt = false;
    long long awaitingTools = 0;
    // The reasons of dropped lines already reported to this turn: a flood
    // of broken lines is one event for each reason.
    std::set<DroppedOutputNotice::Reason> droppedReported;

    void yield(AssistantEvent event) { m_stream->yield(std::move(event)); }
    TurnBuilder::Yield yielder()
    {
        return [stream = m_stream](AssistantEvent event) { stream->yield(std::move(event)); };
    }
    // Ends the stream once: normally, or with the failure.
    void finish(std::optional<AssistantError> failure = std::nullopt)
    {
        {
            std::lock_guard lock(m_finishLock);
            if (m_finished) return;
            m_finished = true;
        }
        if (failure) m_stream->fail(std::move(*failure));
        else m_stream->finish();
    }
    bool isFinished() const
    {
        std::lock_guard lock(m_finishLock);
        return m_finished;
    }
    const std::shared_ptr<AssistantEventStream> &stream() const { return m_stream; }

private:
    std::shared_ptr<AssistantEventStream> m_stream;
    mutable std::mutex m_finishLock;
    bool m_finished = false;
};

} // namespace tamb
