#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamb {

// Who gives a chat's composer the keyboard: the composer view that mounted
// last installs its hook under its own name, and a request made while no
// composer is mounted waits for the next one. A view that goes releases the
// hook only when it is still its own, so a newer composer keeps it; when it
// is, the newest composer still mounted (the same chat shown in another
// pane too) gets the hook back, so the chat's composer still on screen
// takes the keyboard rather than the request waiting for none.
struct ComposerFocus {
    // The mounted composer's hook and its name; the hook takes the keyboard,
    // moving the caret to the end when the composer did not hold it.
    std::optional<std::string> owner;
    std::function<void(bool caretToEnd)> handler;
    // A request came while no composer was mounted.
    bool pending = false;
    bool hasFocus = false;
    // The next composer that mounts does not take the focus.
    bool suppressMount = false;
    // Set by a tab switch that measures how long the composer takes to get
    // the focus; request() stamps the moment (system uptime, seconds).
    struct FocusTiming {
        std::optional<double> focusedAt;
    };
    std::optional<FocusTiming> tabSwitchTiming;

    // Gives the mounted composer the keyboard, or keeps the request for the
    // next one that mounts.
    void request();
    // The composer named `name` mounts with `hook`; the one it replaces is
    // kept to get the hook back.
    void mount(std::string name, std::function<void(bool caretToEnd)> hook);
    // The composer named `name` goes: its hook is dropped when it is still
    // the installed one.
    void release(const std::string &name);

private:
    // The composers mounted before the installed one, oldest first.
    std::vector<std::pair<std::string, std::function<void(bool caretToEnd)>>> m_earlier;
};

} // namespace tamb
