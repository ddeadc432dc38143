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

// The portal wraps a value in one or two variants.
QVariant unwrapped(QVariant value)
{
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
    const uint scheme = plain.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

std::optional<RGBColor> DesktopPortal::accentFrom(const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    if (plain.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(plain);
    if (argument.currentType() != QDBusArgument::StructureType) return std::nullopt;
    double red = -1, green = -1, blue = -1;
    argument.beginStructure();
    argument >> red >> green >> blue;
    argument.endStructure();
    for (double component : {red, green, blue})
        if (!std::isfinite(component) || component < 0 || component > 1) return std::nullopt;
    return RGBColor{red, green, blue, 1};
}

void DesktopPortal::start()
{
    if (!m_bus.isConnected()) return;
    m_bus.connect(service, path, settingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(colorSchemeKey);
    read(accentKey);
}

void DesktopPortal::read(const QString &key)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, settingsInterface, QStringLiteral("Read"));
    message << appearanceSpace << key;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, int(m_timeout.count())), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return; // no answer: the palette holds
        take(key, reply.arguments().constFirst());
    });
}

void DesktopPortal::take(const QString &key, const QVariant &value)
{
    if (key == colorSchemeKey && m_handlers.colorScheme) m_handlers.colorScheme(colorSchemeFrom(value));
    if (key == accentKey && m_handlers.accent) m_handlers.accent(accentFrom(value));
}

void DesktopPortal::settingChanged(const QString &space, const QString &key, const QDBusVariant &value)
{
    if (space != appearanceSpace) return;
    take(key, value.variant());
}

} // namespace tamb
