#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <string>

#include "shell/UpdateCoordinator.h"

class QNetworkAccessManager;
class QTimer;

namespace tamb::shell {

// The software updater on Linux: it reads the release feed (an RSS
// appcast over https, signed with the key built into Tamb) on an interval
// and when asked, and tells the user of a newer release with a link to its
// page. It downloads and runs nothing;
// installing stays with the user's package manager. Main thread only.
class AppcastUpdater final : public QObject {
public:
    static constexpr int releaseIntervalSeconds = 24 * 3600;
    static constexpr int preReleaseIntervalSeconds = 3600;

    AppcastUpdater(std::string feedURL, std::string currentVersion, UpdateCoordinator &coordinator, QObject *parent = nullptr);
    ~AppcastUpdater() override;

    // Whether the user is in the application now; unset: Qt's state.
    std::function<bool()> applicationIsActive;
    // Shows a newer release; unset: a message box with the release page.
    std::function<void(const UpdateItem &)> present;
    // Tells the user the outcome of a check they asked for (up to date,
    // failed); unset: a message box.
    std::function<void(const std::string &)> presentMessage;

    // Starts the scheduled checks (the first one interval seconds from now).
    void start(int intervalSeconds);
    bool canCheckForUpdates() const { return !m_checking; }
    // A check the user asked for: its outcome is always shown.
    void checkForUpdates();
    // A scheduled check: a newer release is shown at once only while the
    // user is elsewhere; otherwise it waits in the coordinator.
    void scheduledCheck();

private:
    void fetch(bool userInitiated);
    void showUpdate(const UpdateItem &update);

    std::string m_feedURL;
    std::string m_currentVersion;
    UpdateCoordinator &m_coordinator;
    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_timer = nullptr;
    bool m_checking = false;
};

} // namespace tamb::shell
