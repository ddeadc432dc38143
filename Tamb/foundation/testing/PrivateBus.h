#pragma once

// A D-Bus session daemon of a test's own, so that the services a test
// stands up are the only ones on its bus. Header only, for the tests that
// link Qt's D-Bus module.

#include "foundation/testing/EventLoop.h"

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>

#include <gtest/gtest.h>

#include <chrono>

namespace tamb::testing {

struct PrivateBus {
    QProcess daemon;
    QString address;

    PrivateBus()
    {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        EXPECT_TRUE(daemon.waitForStarted(5000));
        EXPECT_TRUE(runUntil([&] { return daemon.canReadLine(); }, std::chrono::seconds(10)));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    // The connections made on the bus go before the daemon does.
    ~PrivateBus()
    {
        for (const QString &name : m_names) QDBusConnection::disconnectFromBus(name);
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // A connection to the bus under `name`.
    QDBusConnection connect(const QString &name)
    {
        if (!m_names.contains(name)) m_names.append(name);
        return QDBusConnection::connectToBus(address, name);
    }

private:
    QStringList m_names;
};

} // namespace tamb::testing
