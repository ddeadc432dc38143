#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Clock.h"
#include "language/Diagnostic.h"

namespace tamb {

class DispatchQueue;
class WorkItem;

// The reports a language server pushed that have not reached the tabs yet:
// the latest list of each document, the documents in the order they first
// reported since the last take. A server may publish thousands of lists a
// second; each one replaces the document's pending list, so the taker sees
// at most one list a document however fast they come, and what waits never
// grows beyond one list a document.
//
// Reports are put on any thread (the connection's reader). The taker runs
// on `queue`, woken at once when it has been idle for a frame, else a frame
// after its last delivery ended: at most once a frame, also when a
// delivery itself ran longer than a frame. Thread-safe.
class DiagnosticsInbox : public std::enable_shared_from_this<DiagnosticsInbox> {
public:
    struct Report {
        std::string key; // the document key
        std::vector<Diagnostic> diagnostics;
    };

    // `wake` runs on `queue` whenever reports wait; it takes them with take().
    static std::shared_ptr<DiagnosticsInbox> create(Clock &clock, DispatchQueue &queue, Clock::Duration frame,
                                                    std::function<void(DiagnosticsInbox &)> wake);
    DiagnosticsInbox(const DiagnosticsInbox &) = delete;
    DiagnosticsInbox &operator=(const DiagnosticsInbox &) = delete;

    // Keeps the report as its document's latest, dropping any list it
    // replaces, and wakes the taker if it is not woken already.
    void put(Report report);
    // On `queue`: the reports waiting, oldest document first.
    std::vector<Report> take();
    // On `queue`, after a take: reports the taker did not get to (it ran out
    // of its frame) go back in front of the waiting ones, unless a newer
    // list of the same document came meanwhile; the taker is woken a frame
    // later.
    void putBack(std::vector<Report> reports);

private:
    DiagnosticsInbox(Clock &clock, DispatchQueue &queue, Clock::Duration frame, std::function<void(DiagnosticsInbox &)> wake);
    // With the lock held: arranges the next wake-up unless one is due; the
    // caller runs what it returns once the lock is released.
    std::function<void()> wakeLocked();
    // On `queue`, once the taker has returned: the next frame counts from
    // here, and what came meanwhile is woken for then.
    void delivered();

    Clock &m_clock;
    DispatchQueue &m_queue;
    const Clock::Duration m_frame;
    const std::function<void(DiagnosticsInbox &)> m_wake;

    mutable std::mutex m_lock;
    std::vector<Report> m_reports;
    std::unordered_map<std::string, size_t> m_indexByKey;
    // Set from a wake-up until its delivery has ended: reports put
    // meanwhile wait for the frame after it.
    bool m_woken = false;
    bool m_taken = false;
    std::optional<Clock::TimePoint> m_lastTake;
};

} // namespace tamb
