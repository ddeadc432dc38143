#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class Clock;
class WorkItem;

// Desktop notifications asked for by programs in a terminal (OSC 777
// notify, OSC 9), through org.freedesktop.Notifications on the session bus.
// The first request checks that the notification service answers; requests
// that come meanwhile wait for that answer. Without a service, the user is
// told once per run. One process-wide state; main thread only.
//
// What a program prints is not the application speaking: a body reaches
// the service as text (markup escaped where the service reads markup), and
// each terminal gets one notification per `burstInterval`; what it asks
// for meanwhile comes as one more at the interval's end, with its last
// request's words and, when it stands for more than one, how many.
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
    static constexpr std::chrono::seconds burstInterval{5};

    static TerminalNotifier &shared();
    explicit TerminalNotifier(Backend backend, Clock *clock = nullptr);
    ~TerminalNotifier();

    // `terminal` names the terminal that asked (its session's id): the
    // limit is each terminal's own.
    void post(const std::string &title, const std::string &body, bool showing, RefusalHandler refusal, const std::string &terminal);
    void authorizationFinished(bool granted, const std::optional<std::string> &error);
    Authorization authorization() const { return m_authorization; }

    // The body as a service that reads body markup shows it as written:
    // "&", "<", ">" (and quotes) as entities, bidirectional controls as
    // visible escapes.
    static std::string bodyForMarkup(const std::string &body);
    // The line a notification that stands for `count` held requests ends with.
    static std::string coalescedLine(int count);

    static Backend systemBackend();

private:
    struct Request {
        std::string title;
        std::string body;
        RefusalHandler refusal;
    };
    // One terminal's current interval: when it ends, and what came since
    // the notification that opened it.
    struct Burst {
        std::chrono::steady_clock::time_point ends;
        int held = 0;
        Request latest;
        std::shared_ptr<WorkItem> flush;
    };
    void admit(Request request);
    void flushBurst(const std::string &terminal);
    void deliver(const std::string &title, const std::string &body);

    Backend m_backend;
    Clock &m_clock;
    Authorization m_authorization = Authorization::notAsked;
    std::vector<Request> m_pending;
    std::map<std::string, Burst> m_bursts;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
