#pragma once

#include "foundation/Observable.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamb {

class DefaultsStore;
class DispatchQueue;

// Calls `onChange` on the main queue after any of `keys` changed in the
// settings store, whichever thread changed it, until the observer is
// destroyed; a call already queued then does nothing. Views that follow the
// syntax theme pass "lightSyntaxTheme", "darkSyntaxTheme" and
// "accentColorToken". Made and destroyed on the main thread.
class SyntaxThemeObserver {
public:
    // `store` defaults to the application's settings and `mainQueue` to the
    // main thread's queue; tests pass their own.
    SyntaxThemeObserver(std::vector<std::string> keys, std::function<void()> onChange, DefaultsStore *store = nullptr,
                        DispatchQueue *mainQueue = nullptr);
    ~SyntaxThemeObserver();
    SyntaxThemeObserver(const SyntaxThemeObserver &) = delete;
    SyntaxThemeObserver &operator=(const SyntaxThemeObserver &) = delete;

    const std::vector<std::string> &keys() const { return m_keys; }

private:
    struct Handler {
        std::function<void()> onChange;
    };
    std::vector<std::string> m_keys;
    std::shared_ptr<Handler> m_handler;
    Connection m_observing;
};

} // namespace tamb
