#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tamb {

class Clock;
class DispatchQueue;
class WorkItem;

// Starts the language servers of a restored workspace's background tabs
// shortly after the restore, before the user first switches to one. The
// workspaces restored within one lead-in join one firing, and only the
// one in the key window is warmed: the others' servers start on first
// open as usual. Process-wide; main thread only.
class LSPPrewarm {
public:
    static constexpr std::chrono::milliseconds leadIn{2000};

    struct Registration {
        // The workspace model, held weakly: a window closed during the
        // lead-in is skipped.
        std::weak_ptr<const void> model;
        // Whether the model's window is the key window (or, with no key
        // window, the main one); none: never the target.
        std::function<bool()> isTargetWindow;
        // Collects the model's document URLs and starts their servers.
        std::function<void()> prewarm;
    };

    static LSPPrewarm &shared();

    // Registers a model whose restore has just settled. The first
    // registration of a round starts the lead-in on `clock`, firing on
    // `queue`.
    void schedule(Registration registration, Clock &clock, DispatchQueue &queue);
    // Runs once per lead-in: warms the key window's model, or the first
    // one registered when none is in the key window.
    void fire();

    bool scheduled() const { return m_scheduled; }
    size_t waitingCount() const { return m_waiting.size(); }

private:
    std::vector<Registration> m_waiting;
    bool m_scheduled = false;
    std::shared_ptr<WorkItem> m_pending;
};

} // namespace tamb
