#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {
class AppModel;
class AssistantState;
} // namespace tamb

namespace tamb::shell {

// Whether a chat waits for the user: a permission or a question pending,
// or unread output of a finished turn with no background task left.
bool chatNeedsUser(const AssistantState &chat);
// How many chats of these windows wait for the user.
size_t chatsNeedingUser(const std::vector<std::shared_ptr<AppModel>> &models);

// The launcher badge: the number of chats across all windows that wait for
// the user, or none. On Linux it is the launcher-entry signal
// (com.canonical.Unity.LauncherEntry on the session bus, which docks and
// panels such as Dash to Dock, Plank and KDE's task manager show), written
// only when the label changes. Main thread only.
class DockBadge {
public:
    // Writes a label (none: no badge). Unset: the session-bus signal.
    using Writer = std::function<void(const std::optional<std::string> &label)>;

    static DockBadge &shared();
    explicit DockBadge(Writer writer = {});

    // The windows whose chats count; unset: none.
    std::function<std::vector<std::shared_ptr<AppModel>>()> models;

    void update();
    const std::optional<std::string> &lastLabel() const { return m_lastLabel; }

private:
    Writer m_writer;
    std::optional<std::string> m_lastLabel;
};

// Sends the launcher-entry update for the desktop file `desktopID`; false
// when there is no session bus.
bool sendLauncherEntryUpdate(const std::string &desktopID, const std::optional<std::string> &label);

} // namespace tamb::shell
