/*
 * Serves a small D-Bus object from its own thread and keeps a list of what was sent to it. serve()
 * starts run() and blocks until run() has tried to connect, register the object and take the name;
 * the event loop then hands calls to Service, which replies and appends each Notify to the list.
 * received() copies that list under the same mutex, so a test can poll from its own thread.
 */
#pragma once

// A desktop's notification service (org.freedesktop.Notifications) on a
// private session bus, for tests that run the real binary: it says it reads
// body markup, as the common desktops do, and keeps every Notify it gets.
// It answers on a thread of its own, since the tests wait by polling
// without turning an event loop.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tamb::testing {

class StandInNotifications final : public QThread {
public:
    struct Notice {
        std::string application;
        std::string summary;
        std::string body;
        friend bool operator==(const Notice &, const Notice &) = default;
    };

    explicit StandInNotifications(std::string busAddress) : m_address(std::move(busAddress)) {}
    ~StandInNotifications() override
    {
        quit();
        // Joins before the members go, because run() and Service still use them until the loop has
        // ended.
        wait();
    }

    // Starts serving; true once the service's name is taken on the bus.
    bool serve()
    {
        start();
        while (!m_settled.load()) QThread::msleep(10);
        return m_serving.load();
    }

    std::vector<Notice> received() const
    {
        std::lock_guard guard(m_lock);
        return m_received;
    }

protected:
    void run() override
    {
        const QString name = QStringLiteral("stand-in-notifications");
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(m_address), name);
            // Created inside run() so that it belongs to this thread and its calls are handled by
            // the loop below.
            Service service(*this);
            const QString path = QStringLiteral("/org/freedesktop/Notifications");
            // The object goes up before the name, so a client that sees the name finds something
            // to answer it.
            m_serving = bus.isConnected() && bus.registerVirtualObject(path, &service) &&
                        bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
            // Set after m_serving: serve() wakes on this flag and reads the other straight away.
            m_settled = true;
            if (m_serving) exec();
            bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            bus.unregisterObject(path);
        }
        // Runs after the inner scope has released the connection object and the service.
        QDBusConnection::disconnectFromBus(name);
    }

private:
    class Service final : public QDBusVirtualObject {
    public:
        explicit Service(StandInNotifications &owner) : m_owner(owner) {}
        QString introspect(const QString &) const override { return {}; }
        bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
        {
            const QString member = message.member();
            if (member == QStringLiteral("GetCapabilities")) {
                connection.send(message.createReply(QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}));
            } else if (member == QStringLiteral("GetServerInformation")) {
                // A variant list becomes separate reply values, here four strings, while the
                // string list above travels as one array.
                connection.send(message.createReply(QVariantList{QStringLiteral("stand-in"), QStringLiteral("tests"),
                                                                 QStringLiteral("1"), QStringLiteral("1.2")}));
            } else if (member == QStringLiteral("Notify")) {
                const QVariantList arguments = message.arguments();
                uint id = 0;
                {
                    std::lock_guard guard(m_owner.m_lock);
                    // Positions 0, 3 and 4 are the application name, summary and body; a missing
                    // argument is stored as an empty string.
                    m_owner.m_received.push_back({arguments.value(0).toString().toStdString(), arguments.value(3).toString().toStdString(),
                                                  arguments.value(4).toString().toStdString()});
                    // Taken after the append, so the first notice gets 1 and the second 2, never
                    // 0. A Notify that asks to replace an earlier one still adds an entry.
                    id = uint(m_owner.m_received.size());
                }
                connection.send(message.createReply(QVariant(id)));
            } else {
                // Leaves the call unhandled, so Qt answers it with an error.
                return false;
            }
            return true;
        }

    private:
        StandInNotifications &m_owner;
    };

    std::string m_address;
    std::atomic<bool> m_settled{false};
    std::atomic<bool> m_serving{false};
    mutable std::mutex m_lock;
    std::vector<Notice> m_received;
};

} // namespace tamb::testing
