#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "foundation/JSONValue.h"

namespace tamb {

// The messages of one thread of a Codex app-server, as the connection hands
// them over: an unbounded channel, so the connection's reader never waits
// for a turn. The producer yields whole server messages from any thread and
// finishes once; the consumer (a turn's own task) takes them in order and
// may cancel, which runs the termination action (the connection forgets the
// sink). Held by shared_ptr on both sides.
class CodexMessageStream {
public:
    // Producer side. False once finished or cancelled; the message is dropped.
    bool yield(JSONValue message)
    {
        std::lock_guard lock(m_lock);
        if (m_ended)
            return false;
        m_buffer.push_back(std::move(message));
        m_changed.notify_all();
        return true;
    }
    void finish()
    {
        std::function<void()> action;
        {
            std::lock_guard lock(m_lock);
            if (m_ended)
                return;
            m_ended = true;
            action = std::move(m_onTermination);
            m_changed.notify_all();
        }
        if (action)
            action();
    }
    // Runs once when the stream ends, on the thread that ends it.
    void setOnTermination(std::function<void()> action)
    {
        std::unique_lock lock(m_lock);
        if (!m_ended) {
            m_onTermination = std::move(action);
            return;
        }
        lock.unlock();
        if (action)
            action();
    }

    // Consumer side. Blocks until a message comes, the stream has ended and
    // is drained (nothing then) or `timeout` passes (nothing, and
    // timedOut() tells it). Buffered messages outlive the finish.
    std::optional<JSONValue> next(std::optional<std::chrono::milliseconds> timeout = std::nullopt)
    {
        std::unique_lock lock(m_lock);
        const auto ready = [&] { return !m_buffer.empty() || m_ended; };
        m_timedOut = false;
        if (timeout) {
            if (!m_changed.wait_for(lock, *timeout, ready)) {
                m_timedOut = true;
                return std::nullopt;
            }
        } else {
            m_changed.wait(lock, ready);
        }
        if (m_buffer.empty())
            return std::nullopt;
        JSONValue message = std::move(m_buffer.front());
        m_buffer.pop_front();
        return message;
    }
    bool timedOut() const
    {
        std::lock_guard lock(m_lock);
        return m_timedOut;
    }
    bool isFinished() const
    {
        std::lock_guard lock(m_lock);
        return m_ended;
    }
    // The consumer stops listening: nothing more is buffered.
    void cancel()
    {
        finish();
        std::lock_guard lock(m_lock);
        m_buffer.clear();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<JSONValue> m_buffer;
    std::function<void()> m_onTermination;
    bool m_ended = false;
    bool m_timedOut = false;
};

} // namespace tamb
