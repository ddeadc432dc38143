#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

// Desktop notifications asked for by programs in a terminal (OSC 777
// notify, OSC 9), through org.freedesktop.Notifications on the session bus.
// The first request checks that the notification service answers; requests
// that come meanwhile wait for that answer. Without a service, the user is
// told once per run. One process-wide state; main thread only.
class TerminalNotifier {
public:
    enum class Authorization { notAsked, requesting, granted, refused };
    using RefusalHandler = std::function<void(const std::string &)>;

    // The system side, replaceable for tests.
    struct Backend {
        // Calls back (on the main thread) with whether notifications can be shown.
        std::function<void(std::function<void(bool granted, std::optional<std::string> error)>)> requestAuthorization;
        std::function<void(const std::string &title, const std::string &body)> deliver;
        std::function<bool()> applicationActive;
        std::function<bool()> notificationsEnabled; // the "terminalNotifications" setting
    };

    static constexpr const char *refusalText =
        "Notification not shown: Tamb isn\u2019t allowed to send notifications. System Settings \u25B8 Notifications \u25B8 Tamb.";

    static TerminalNotifier &shared();
    explicit TerminalNotifier(Backend backend);

    void post(const std::string &title, const std::string &body, bool showing, RefusalHandler refusal);
    void authorizationFinished(bool granted, const std::optional<std::string> &error);
    Authorization authorization() const { return m_authorization; }

    static Backend systemBackend();

private:
    struct Request {
        std::string title;
        std::string body;
        RefusalHandler refusal;
    };
    void deliver(const std::string &title, const std::string &body);

    Backend m_backend;
    Authorization m_authorization = Authorization::notAsked;
    std::vector<Request> m_pending;
};

} // namespace tamb
