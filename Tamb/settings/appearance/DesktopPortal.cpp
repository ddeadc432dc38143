/*
 * Reads the desktop's colour scheme and accent over D-Bus without blocking and hands each reading
 * to a handler. start() subscribes before it sends its calls; the replies to read() and the later
 * SettingChanged signals meet in take(), which picks the handler by key. The state they share is
 * m_owner, the portal's unique bus name: replies and NameOwnerChanged set it, and settingChanged()
 * drops signals while it is empty or differs from the sender.
 */
#include "settings/appearance/DesktopPortal.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <cmath>

namespace tamb {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceSpace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString accentKey = QStringLiteral("accent-color");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
const QString busInterface = QStringLiteral("org.freedesktop.DBus");

// The portal wraps a value in one or two variants.
QVariant unwrapped(QVariant value)
{
    // A doubly wrapped uint 1 takes two turns and comes out as uint 1; a plain value takes none.
    // The bound of three ends the loop on deeper nesting, and the rest is then returned still
    // wrapped.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

DesktopPortal::DesktopPortal(QDBusConnection bus, std::chrono::milliseconds timeout, Handlers handlers, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_timeout(timeout), m_handlers(std::move(handlers))
{
}

DesktopPortal::~DesktopPortal() = default;

std::optional<bool> DesktopPortal::colorSchemeFrom(const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    bool ok = false;
    // Text such as "dark" fails the conversion and reads as no preference, the same result as 0 or
    // 7 by the last return.
    const uint scheme = plain.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

std::optional<RGBColor> DesktopPortal::accentFrom(const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    // QtDBus hands over a structure it has no registered type for as a QDBusArgument still to be
    // read, so a plain number or string is turned away before the cast.
    if (plain.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(plain);
    if (argument.currentType() != QDBusArgument::StructureType) return std::nullopt;
    // A component left unassigned keeps -1, which the range check refuses.
    double red = -1, green = -1, blue = -1;
    argument.beginStructure();
    argument >> red >> green >> blue;
    argument.endStructure();
    // NaN compares false with both bounds, so isfinite has to catch it. The bounds themselves
    // pass: 0 and 1 are valid components.
    for (double component : {red, green, blue})
        if (!std::isfinite(component) || component < 0 || component > 1) return std::nullopt;
    return RGBColor{red, green, blue, 1};
}

void DesktopPortal::start()
{
    if (!m_bus.isConnected()) return;
    // Naming the portal's service here would have QtDBus ask the bus for
    // its owner and wait for the answer; with no service nothing waits,
    // and the sender is checked against the owner learned below.
    m_bus.connect(QString(), path, settingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant, QDBusMessage)));
    // The {service} match limits delivery to changes of the portal's own name. Subscribing before
    // askOwner() leaves no gap in which a portal could appear unnoticed.
    m_bus.connect(busService, busPath, busInterface, QStringLiteral("NameOwnerChanged"), {service}, QString(), this,
                  SLOT(ownerChanged(QString, QString, QString)));
    askOwner();
    read(colorSchemeKey);
    read(accentKey);
}

void DesktopPortal::askOwner()
{
    QDBusMessage message = QDBusMessage::createMethodCall(busService, busPath, busInterface, QStringLiteral("GetNameOwner"));
    message << service;
    // The watcher is a child of this object, so a call still pending at destruction goes with it
    // and its lambda cannot run on a dead reader. Once finished it is released by deleteLater,
    // since it is still emitting its signal then.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, int(m_timeout.count())), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return; // no portal (yet)
        m_owner = reply.arguments().constFirst().toString();
    });
}

void DesktopPortal::ownerChanged(const QString &name, const QString &, const QString &newOwner)
{
    if (name != service) return;
    // An empty newOwner means the name was given up; signals are then ignored until an owner is
    // known again.
    m_owner = newOwner;
    // A portal that came (back) is asked again.
    if (!newOwner.isEmpty()) {
        read(colorSchemeKey);
        read(accentKey);
    }
}

void DesktopPortal::read(const QString &key)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, settingsInterface, QStringLiteral("Read"));
    message << appearanceSpace << key;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, int(m_timeout.count())), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // A time-out also arrives as an error message and ends here without calling a handler. An
        // answer that cannot be read does reach the handler, as nullopt.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return; // no answer: the palette holds
        // The reply's sender fills the owner only while it is unknown, so an owner already
        // announced is not replaced.
        if (m_owner.isEmpty()) m_owner = reply.service();
        take(key, reply.arguments().constFirst());
    });
}

void DesktopPortal::take(const QString &key, const QVariant &value)
{
    // A handler left empty is skipped, and a key that is neither of the two does nothing.
    if (key == colorSchemeKey && m_handlers.colorScheme) m_handlers.colorScheme(colorSchemeFrom(value));
    if (key == accentKey && m_handlers.accent) m_handlers.accent(accentFrom(value));
}

void DesktopPortal::settingChanged(const QString &space, const QString &key, const QDBusVariant &value, const QDBusMessage &message)
{
    // Only the portal speaks for the desktop.
    if (m_owner.isEmpty() || message.service() != m_owner) return;
    if (space != appearanceSpace) return;
    // This takes off the signal's own variant; unwrapped() removes what may be left inside.
    take(key, value.variant());
}

} // namespace tamb
