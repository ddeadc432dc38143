#pragma once

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVirtualObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tamb::shell {

// The two actions Tamb offers the desktop's scripting, on the session bus
// as the service "org.tamb.Tamb" (object /org/tamb/Tamb, interface
// org.tamb.Tamb):
//   Open(s target): opens a file or folder the way the menus do (folders as
//     workspaces; files in the window whose workspace holds them, else a new
//     window), then brings Tamb to the front.
//   Clone(s repository, b openAfterCloning) -> s folder: clones through the
//     application's repository cloner; offered only once one is given.
// Failures come back as D-Bus errors whose message is the text the user
// reads ("… doesn't exist.", "… isn't a git remote.", "Couldn't clone …").
// Only callers running as this user are served; every reply is sent when
// its work ends, so the bus is never blocked. Main thread.
class AppIntentsService final : public QDBusVirtualObject {
public:
    static constexpr const char *serviceName = "org.tamb.Tamb";
    static constexpr const char *objectPath = "/org/tamb/Tamb";
    static constexpr const char *interfaceName = "org.tamb.Tamb";
    static constexpr const char *failureError = "org.tamb.Tamb.Error.Failed";

    struct CloneOutcome {
        std::optional<std::string> folder; // the clone's folder on success
        std::string message;               // the failure as the user reads it, else empty
    };
    // Clones a normalised source (the caller passes it through the clone
    // task's check), opens it when asked, and reports once.
    using Cloner = std::function<void(const std::string &source, bool open, std::function<void(CloneOutcome)> done)>;

    // `open` takes an absolute path that exists; `activate` brings the
    // application to the front.
    AppIntentsService(std::function<void(const std::string &)> open, std::function<void()> activate);
    ~AppIntentsService() override;

    // Puts the object on the bus and asks for the service name; false when
    // either fails (another instance owns the name).
    bool registerOn(QDBusConnection bus);
    void setCloner(Cloner cloner) { m_cloner = std::move(cloner); }

    // The failure of an Open target, or none when it can be opened.
    static std::optional<std::string> openFailure(const std::string &target);
    // The absolute path an Open target names (a path or a file URL).
    static std::optional<std::string> openPath(const std::string &target);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    void perform(const QDBusMessage &message, QDBusConnection connection);

    std::function<void(const std::string &)> m_open;
    std::function<void()> m_activate;
    Cloner m_cloner;
    // Answers still on their way find the service gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tamb::shell
