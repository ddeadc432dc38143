#pragma once

// The Quick Open view of a real window, for the window tests that open it.

#include "workspace-tools/quick-open/view/QuickOpenView.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

namespace tamb::shell {

// The window's Quick Open view, shown or not; none while the window has
// made none.
inline QuickOpenView *quickOpenOf(const QWidget *window)
{
    return window ? dynamic_cast<QuickOpenView *>(window->findChild<QWidget *>(QStringLiteral("quickOpen"))) : nullptr;
}

} // namespace tamb::shell
