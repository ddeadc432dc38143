/*
 * Serves two scripted actions on the session bus through a virtual object, so introspection text
 * and dispatch are both written by hand here. handleMessage accepts a call and asks the bus which
 * user the caller runs as; perform runs only after that answer arrives, checks the arguments and
 * sends the reply. Replies are therefore delayed, and the callbacks hold copies of the message and
 * the connection. m_alive tells a late answer whether the service still exists.
 */
#include "shell/AppIntents.h"

#include "foundation/Log.h"
#include "git/GitCloneTask.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace tamb::shell {

namespace {

QDBusMessage failure(const QDBusMessage &message, const std::string &text)
{
    return message.createErrorReply(QString::fromLatin1(AppIntentsService::failureError), QString::fromStdString(text));
}

} // namespace

AppIntentsService::AppIntentsService(std::function<void(const std::string &)> open, std::function<void()> activate)
    : m_open(std::move(open)), m_activate(std::move(activate))
{
}

AppIntentsService::~AppIntentsService() = default;

bool AppIntentsService::registerOn(QDBusConnection bus)
{
    if (!bus.isConnected()) return false;
    // The object goes up before the name is claimed, so a caller that finds the name also finds
    // the object behind it. If the claim fails the object is taken down again, leaving nothing
    // registered.
    if (!bus.registerVirtualObject(QString::fromLatin1(objectPath), this)) return false;
    if (!bus.registerService(QString::fromLatin1(serviceName))) {
        bus.unregisterObject(QString::fromLatin1(objectPath));
        return false;
    }
    return true;
}

std::optional<std::string> AppIntentsService::openPath(const std::string &target)
{
    const QString text = QString::fromStdString(target);
    if (text.startsWith(QLatin1Char('/'))) return target;
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile()) return url.toLocalFile().toStdString();
    return std::nullopt;
}

// Returning nothing means that openPath gave a path and that stat succeeded on it. stat follows
// symbolic links, so a link whose target is gone is reported as not existing.
std::optional<std::string> AppIntentsService::openFailure(const std::string &target)
{
    const std::optional<std::string> path = openPath(target);
    if (!path) return target + " isn't a file on disk.";
    struct stat status {};
    if (::stat(path->c_str(), &status) != 0) return *path + " doesn't exist.";
    return std::nullopt;
}

QString AppIntentsService::introspect(const QString &path) const
{
    if (path != QLatin1String(objectPath)) return {};
    QString text = QStringLiteral("<interface name=\"%1\">"
                                  "<method name=\"Open\"><arg name=\"target\" type=\"s\" direction=\"in\"/></method>")
                       .arg(QLatin1String(interfaceName));
    // Clone is listed under the same condition by which handleMessage accepts it, so the
    // description matches what can be called. Keep the two in step.
    if (m_cloner)
        text += QStringLiteral("<method name=\"Clone\"><arg name=\"repository\" type=\"s\" direction=\"in\"/>"
                               "<arg name=\"openAfterCloning\" type=\"b\" direction=\"in\"/>"
                               "<arg name=\"folder\" type=\"s\" direction=\"out\"/></method>");
    return text + QStringLiteral("</interface>");
}

bool AppIntentsService::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage || message.path() != QLatin1String(objectPath)) return false;
    // D-Bus lets a caller leave the interface out, so an empty one is accepted as ours.
    if (message.interface() != QLatin1String(interfaceName) && !message.interface().isEmpty()) return false;
    const QString member = message.member();
    if (member != QLatin1String("Open") && !(member == QLatin1String("Clone") && m_cloner)) return false;
    // Answered once the caller is known to run as this user and the work ends.
    message.setDelayedReply(true);
    // The answer arrives after this method has returned, when the reference may no longer be
    // valid; the lambda keeps this copy.
    QDBusConnection bus = connection;
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    // On a received message, service() is the sender's bus name. The user id thus comes from the
    // bus itself and not from anything the caller put in its arguments.
    ask << message.service();
    // The watcher belongs to the application object, so it can finish after this service is
    // destroyed. That is why the lambda carries a weak pointer to m_alive.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, QCoreApplication::instance(),
                     [this, message, bus, watcher, alive = std::weak_ptr<int>(m_alive)](QDBusPendingCallWatcher *) {
                         watcher->deleteLater();
                         // This must precede perform, which uses members through the captured
                         // this.
                         if (alive.expired()) return;
                         const QDBusPendingReply<uint> user = *watcher;
                         // A failed lookup is refused just like a foreign user id: without an
                         // answer from the bus, nothing is performed.
                         if (user.isError() || user.value() != uint(::getuid())) {
                             Log::app().error("refused a scripted request from a caller of another user");
                             bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                               QStringLiteral("Only this user's programs may ask Tamb.")));
                             return;
                         }
                         perform(message, bus);
                     });
    return true;
}

// Runs after the caller's user id has matched. Each path sends one reply: an error for bad
// arguments or a bad target, or the result when the work ends. Argument types must match exactly,
// with no conversion, so a Clone call whose second argument is the string "true" is rejected.
void AppIntentsService::perform(const QDBusMessage &message, QDBusConnection bus)
{
    const QList<QVariant> arguments = message.arguments();
    if (message.member() == QLatin1String("Open")) {
        if (arguments.size() != 1 || arguments[0].metaType() != QMetaType::fromType<QString>()) {
            bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Open takes one string: a file or folder.")));
            return;
        }
        const std::string target = arguments[0].toString().toStdString();
        if (const auto failed = openFailure(target)) {
            bus.send(failure(message, *failed));
            return;
        }
        // openPath cannot come back empty here, because openFailure reports a failure whenever it
        // does. The success reply goes out only after both callbacks have returned.
        if (m_open) m_open(*openPath(target));
        if (m_activate) m_activate();
        bus.send(message.createReply());
        return;
    }
    // Only Clone gets this far, since handleMessage lets no other member through.
    if (arguments.size() != 2 || arguments[0].metaType() != QMetaType::fromType<QString>()
        || arguments[1].metaType() != QMetaType::fromType<bool>()) {
        bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Clone takes a string and a boolean.")));
        return;
    }
    const std::string text = arguments[0].toString().toStdString();
    const std::optional<std::string> source = GitCloneTask::cloneURL(text);
    if (!source) {
        bus.send(failure(message, text + " isn't a git remote."));
        return;
    }
    // The callback captures the message and connection by value and not this, so a clone that ends
    // after the service is gone can still be answered. A set folder decides success; the message
    // text is read only without one.
    m_cloner(*source, arguments[1].toBool(), [message, bus](CloneOutcome outcome) mutable {
        if (outcome.folder) bus.send(message.createReply(QString::fromStdString(*outcome.folder)));
        else bus.send(failure(message, outcome.message));
    });
}

} // namespace tamb::shell
