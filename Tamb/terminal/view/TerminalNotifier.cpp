/*
 * Takes notification requests from terminals, drops those that are switched off, already in view
 * or blank, and limits the rest per terminal before they reach the desktop service over D-Bus. A
 * request goes through post, which either admits it at once or holds it for flushBurst, and then
 * through admit, which delivers, queues or discards it by the authorization state. The first
 * admitted request triggers the check of the service, and its answer in authorizationFinished
 * settles the state and empties the queue.
 */
#include "terminal/view/TerminalNotifier.h"

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/VisibleEscapes.h"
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
    // Allocated once and never deleted, so no destructor runs at exit, when the clock or Qt's
    // objects could already be gone.
    static TerminalNotifier *instance = new TerminalNotifier(systemBackend());
    return *instance;
}

TerminalNotifier::TerminalNotifier(Backend backend, Clock *clock)
    : m_backend(std::move(backend)), m_clock(clock ? *clock : Clock::system())
{
}

TerminalNotifier::~TerminalNotifier()
{
    // A scheduled flush captures this object, so each is cancelled here; the weak m_alive check in
    // the callback covers one that still gets to run.
    for (auto &[terminal, burst] : m_bursts)
        if (burst.flush) burst.flush->cancel();
}

std::string TerminalNotifier::bodyForMarkup(const std::string &body)
{
    // The control characters are made visible first and the entities written second, so the
    // escapes are part of the text that gets encoded. A body of "a<b" comes out as "a&lt;b".
    return QString::fromStdString(visibleBidiControls(body)).toHtmlEscaped().toStdString();
}

std::string TerminalNotifier::coalescedLine(int count)
{
    return std::to_string(count) + " notifications from this terminal; this is the last";
}

TerminalNotifier::Backend TerminalNotifier::systemBackend()
{
    Backend backend;
    // Whether the service reads markup in bodies: only then are "<" and
    // "&" its syntax, to be written as entities.
    auto bodyMarkup = std::make_shared<bool>(false);
    // Both closures share bodyMarkup: this one fills it from the service's answer and deliver
    // reads it. That holds because admit delivers nothing before the answer has come.
    backend.requestAuthorization = [bodyMarkup](std::function<void(bool, std::optional<std::string>)> done) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a bus the callback runs before this function returns, so the caller must have
        // its state in place before asking.
        if (!bus.isConnected()) {
            done(false, bus.lastError().message().toStdString());
            return;
        }
        const QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities"));
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done, watcher, bodyMarkup] {
            // The watcher has no parent and is emitting its own signal here, so it is freed later
            // from the event loop, not deleted on the spot.
            watcher->deleteLater();
            const QDBusPendingReply<QStringList> reply = *watcher;
            if (reply.isError()) {
                done(false, reply.error().message().toStdString());
                return;
            }
            *bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
            done(true, std::nullopt);
        });
    };
    backend.deliver = [bodyMarkup](const std::string &title, const std::string &body) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        // The summary is plain text for every service; the body is markup
        // where the service says it reads markup.
        const std::string shownBody = *bodyMarkup ? bodyForMarkup(body) : visibleBidiControls(body);
        // The order and exact types of these arguments form the D-Bus signature, hence the
        // explicit uint and int. The 0 replaces no earlier notification, and -1 leaves the display
        // time to the service.
        call << QStringLiteral("Tamb") << uint(0) << QString() << QString::fromStdString(visibleBidiControls(title))
             << QString::fromStdString(shownBody) << QStringList() << hints << int(-1);
        QDBusConnection::sessionBus().asyncCall(call); // the outcome is not observed
    };
    backend.applicationActive = [] {
        // With no GUI application object the answer is false, so a request is then not suppressed
        // as already seen.
        return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
               QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    backend.notificationsEnabled = [] { return boolDefault(appDefaults(), "terminalNotifications", true); };
    return backend;
}

void TerminalNotifier::post(const std::string &title, const std::string &body, bool showing, RefusalHandler refusal,
                            const std::string &terminal)
{
    // An unset predicate suppresses nothing. Requests dropped here or on the lines below never
    // touch the terminal's interval, nor count in a coalesced line.
    if (m_backend.notificationsEnabled && !m_backend.notificationsEnabled()) return;
    if (showing && m_backend.applicationActive && m_backend.applicationActive()) return;
    const std::string cleanTitle(trimmed(title, WhiteSpace::Ascii)), cleanBody(trimmed(body, WhiteSpace::Ascii));
    if (cleanTitle.empty() && cleanBody.empty()) return;
    Request request{cleanTitle, cleanBody, std::move(refusal)};
    const auto now = m_clock.now();
    auto found = m_bursts.find(terminal);
    // A request that arrives past the end while others are still held (the flush is late) joins
    // them, so it cannot overtake them.
    if (found == m_bursts.end() || (found->second.held == 0 && now >= found->second.ends)) {
        // The first in an interval goes at once and opens the interval.
        // Intervals that ended with nothing held are forgotten (their
        // terminals may be long closed).
        std::erase_if(m_bursts, [now](const auto &entry) { return entry.second.held == 0 && now >= entry.second.ends; });
        // Looked up afresh because the erase above may have removed the entry that found points
        // to.
        m_bursts[terminal] = Burst{now + burstInterval, 0, {}, nullptr};
        admit(std::move(request));
        return;
    }
    Burst &burst = found->second;
    ++burst.held;
    burst.latest = std::move(request);
    // One flush serves the whole interval. If it opened at 0 s and the next request comes at 2 s,
    // the flush is set for 3 s later; another at 4 s only replaces latest and raises held to 2.
    if (!burst.flush) {
        std::weak_ptr<bool> alive = m_alive;
        burst.flush = m_clock.schedule(std::chrono::duration_cast<Clock::Duration>(burst.ends - now), mainQueue(), [this, alive, terminal] {
            if (alive.lock()) flushBurst(terminal);
        });
    }
}

void TerminalNotifier::flushBurst(const std::string &terminal)
{
    auto found = m_bursts.find(terminal);
    if (found == m_bursts.end()) return;
    Burst &burst = found->second;
    burst.flush.reset();
    if (burst.held == 0) {
        m_bursts.erase(found);
        return;
    }
    // One request held is simply late; more come as their last, saying
    // how many it stands for.
    Request request = std::move(burst.latest);
    // With A sent at 0 s, then B at 1 s and C at 3 s, the flush sends C's title and body, followed
    // by a line that counts 2. A is not counted, as it was already shown.
    if (burst.held > 1) {
        const std::string line = coalescedLine(burst.held);
        request.body = request.body.empty() ? line : request.body + "\n" + line;
    }
    // The coalesced one counts as the next interval's first.
    burst = Burst{m_clock.now() + burstInterval, 0, {}, nullptr};
    admit(std::move(request));
}

void TerminalNotifier::admit(Request request)
{
    switch (m_authorization) {
    case Authorization::notAsked:
        m_pending.push_back(std::move(request));
        // Set before the backend is asked, because the answer may come within the call; set
        // afterwards, it would overwrite the settled state and leave later requests queued.
        m_authorization = Authorization::requesting;
        if (m_backend.requestAuthorization)
            m_backend.requestAuthorization([this](bool granted, std::optional<std::string> error) { authorizationFinished(granted, error); });
        else
            authorizationFinished(false, std::string("no notification service"));
        break;
    case Authorization::requesting:
        m_pending.push_back(std::move(request));
        break;
    case Authorization::granted:
        deliver(request.title, request.body);
        break;
    // Dropped silently: the user was told when the refusal came in.
    case Authorization::refused:
        break;
    }
}

void TerminalNotifier::authorizationFinished(bool granted, const std::optional<std::string> &error)
{
    m_authorization = granted ? Authorization::granted : Authorization::refused;
    std::vector<Request> taken;
    // The queue is emptied and the state settled before any handler runs, so a request posted from
    // a handler is not mixed into this batch.
    taken.swap(m_pending);
    if (granted) {
        for (const Request &request : taken) deliver(request.title, request.body);
        return;
    }
    Log::terminal().info("notification authorization refused" + (error ? ": " + *error : std::string()));
    // One handler speaks for the whole queue, so several waiting requests give a single message.
    if (!taken.empty() && taken.front().refusal) taken.front().refusal(refusalText);
}

void TerminalNotifier::deliver(const std::string &title, const std::string &body)
{
    // A request may have a body and no title; post rejects it only when both are empty.
    if (m_backend.deliver) m_backend.deliver(title.empty() ? "Terminal" : title, body);
}

} // namespace tamb
