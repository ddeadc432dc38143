#pragma once

#include "workspace/AppModelProperty.h"

#include <memory>

namespace tamb {

// What each manager that tells of its changes asks of its window first: the
// window's lifetime, which the manager's deferred work holds weakly, and the
// notice that a property of the window's model changed. Each manager's
// `Window` face adds what that manager alone asks.
class AppModelManagerWindow {
public:
    virtual ~AppModelManagerWindow() = default;
    virtual std::weak_ptr<void> lifetime() = 0;
    virtual void notify(AppModelProperty property) = 0;
};

} // namespace tamb
