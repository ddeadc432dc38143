#include "terminal/view/TerminalNotifier.h"

#include "foundation/DefaultsStore.h"
#include "foundation/Log.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/WhiteSpace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>

namespace tamb {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

TerminalNotifier &TerminalNotifier::shared()
{
    static TerminalNotifier *instance = new TerminalNotifier(systemBackend());
    return *instance;
}

TerminalNotifier::TerminalNotifier(Backend backend) : m_backend(std::move(backend)) {}

TerminalNotifier::Backend TerminalNotifier::systemBackend()
{
    Backend backend;
    backend.requestAuthorization = [](std::function<void(bool, std::optional<std::string>)> done) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            done(false, bus.lastError().message().toStdString());
            return;
        }
        const QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetServerInformation"));
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done, watcher] {
            watcher->deleteLater();
            if (watcher->isError()) done(false, watcher->error().message().toStdString());
            else done(true, std::nullopt);
        });
    };
    backend.deliver = [](const std::string &title, const std::string &body) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        call << QStringLiteral("Tamb") << uint(0) << QString() << QString::fromStdString(title) << QString::fromStdString(body)
             << QStringList() << hints << int(-1);
        QDBusConnection::sessionBus().asyncCall(call); // the outcome is not observed
    };
    backend.applicationActive = [] {
        return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
               QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    backend.notificationsEnabled = [] { return boolDefault(appDefaults(), "terminalNotifications", true); };
    return backend;
}

void TerminalNotifier::post(const std::string &title, const std::string &body, bool showing, RefusalHandler refusal)
{
    if (m_backend.notificationsEnabled && !m_backend.notificationsEnabled()) return;
    if (showing && m_backend.applicationActive && m_backend.applicationActive()) return;
    const std::string cleanTitle(trimmed(title, WhiteSpace::Ascii)), cleanBody(trimmed(body, WhiteSpace::Ascii));
    if (cleanTitle.empty() && cleanBody.empty()) return;
    switch (m_authorization) {
    case Authorization::notAsked:
        m_pending.push_back({cleanTitle, cleanBody, std::move(refusal)});
        m_authorization = Authorization::requesting;
        if (m_backend.requestAuthorization)
            m_backend.requestAuthorization([this](bool granted, std::optional<std::string> error) { authorizationFinished(granted, error); });
        else
            authorizationFinished(false, std::string("no notification service"));
        break;
    case Authorization::requesting:
        m_pending.push_back({cleanTitle, cleanBody, std::move(refusal)});
        break;
    case Authorization::granted:
        deliver(cleanTitle, cleanBody);
        break;
    case Authorization::refused:
        break;
    }
}

void TerminalNotifier::authorizationFinished(bool granted, const std::optional<std::string> &error)
{
    m_authorization = granted ? Authorization::granted : Authorization::refused;
    std::vector<Request> taken;
    taken.swap(m_pending);
    if (granted) {
        for (const Request &request : taken) deliver(request.title, request.body);
        return;
    }
    Log::terminal().info("notification authorization refused" + (error ? ": " + *error : std::string()));
    if (!taken.empty() && taken.front().refusal) taken.front().refusal(refusalText);
}

void TerminalNotifier::deliver(const std::string &title, const std::string &body)
{
    if (m_backend.deliver) m_backend.deliver(title.empty() ? "Terminal" : title, body);
}

} // namespace tamb
