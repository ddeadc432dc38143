#pragma once

#include "assistant/ui/transcript/TranscriptPlace.h"

#include <optional>

class QObject;

namespace tamb {

// The reload a transcript owes while its window is minimised: reloads put
// off meanwhile come to one, taken once the window is back, to the end if
// any of them went there and at the latest pin one was given. The window
// watched for that is the one the view was last shown in. Main thread.
class DeferredReload {
public:
    // A reload put off as it was asked for (a plain reload: neither).
    void putOff(bool force = false, const std::optional<RowPin> &pin = std::nullopt);
    struct Owed {
        bool force = false;
        std::optional<RowPin> pin;
    };
    // The reload owed, once.
    std::optional<Owed> take();

    QObject *watchedWindow() const { return m_watchedWindow; }
    // Watches another window: the one watched before.
    QObject *watch(QObject *window);

private:
    bool m_owed = false;
    bool m_force = false;
    std::optional<RowPin> m_pin;
    QObject *m_watchedWindow = nullptr;
};

} // namespace tamb
