#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace tamb::shell {

// Runs the application's own event loop, as the running application does,
// with `start` as its first work; the loop's exit code, or nothing when it
// did not end within `limit`. The limit's timer goes with the call: one
// left pending would end a later test's loop.
inline std::optional<int> runApplicationLoop(const std::function<void()> &start,
                                             std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    timer.start(limit);
    QTimer::singleShot(0, &timer, start);
    const int code = QCoreApplication::exec();
    if (timedOut) return std::nullopt;
    return code;
}

} // namespace tamb::shell
