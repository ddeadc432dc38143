#pragma once

#include "foundation/RGBColor.h"

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

#include <chrono>
#include <functional>
#include <optional>

namespace tamb {

// The desktop portal's appearance settings ("org.freedesktop.appearance":
// "color-scheme" and "accent-color"), asked asynchronously, each answer
// awaited at most `timeout`, and followed as the portal announces changes
// (a new scheme, a new accent). Nothing waits for it: the subscription names
// no service, so the bus is never asked who owns the portal's name while
// the caller waits; the owner is learned from the answers and from the
// bus's own announcements, and only its announcements count. No answer
// leaves the palette's reading. Main thread only.
class DesktopPortal final : public QObject {
    Q_OBJECT

public:
    struct Handlers {
        // Dark (true), light (false) or no preference (none).
        std::function<void(std::optional<bool> dark)> colorScheme;
        std::function<void(std::optional<RGBColor> accent)> accent;
    };

    DesktopPortal(QDBusConnection bus, std::chrono::milliseconds timeout, Handlers handlers, QObject *parent = nullptr);
    ~DesktopPortal() override;

    // Sends both questions and subscribes to changes.
    void start();

    // The readings of one value: 1 dark, 2 light, anything else none; an
    // accent is three doubles within 0…1.
    static std::optional<bool> colorSchemeFrom(const QVariant &value);
    static std::optional<RGBColor> accentFrom(const QVariant &value);

    // The portal's unique bus name once known (empty before).
    const QString &owner() const { return m_owner; }

private Q_SLOTS:
    void settingChanged(const QString &space, const QString &key, const QDBusVariant &value, const QDBusMessage &message);
    void ownerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    void read(const QString &key);
    void take(const QString &key, const QVariant &value);

    void askOwner();

    QDBusConnection m_bus;
    QString m_owner;
    std::chrono::milliseconds m_timeout;
    Handlers m_handlers;
};

} // namespace tamb
