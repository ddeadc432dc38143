#pragma once

#include "foundation/RGBColor.h"

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVariant>

#include <chrono>
#include <functional>
#include <optional>

namespace tamb {

// The desktop portal's appearance settings ("org.freedesktop.appearance":
// "color-scheme" and "accent-color"), asked asynchronously, each answer
// awaited at most `timeout`, and followed as the portal announces changes.
// Nothing waits for it: no answer leaves the palette's reading. Main
// thread only.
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

private Q_SLOTS:
    void settingChanged(const QString &space, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &key);
    void take(const QString &key, const QVariant &value);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
    Handlers m_handlers;
};

} // namespace tamb
