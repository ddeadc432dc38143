#pragma once

#include <functional>

class QWidget;

namespace tamb {

// The one question asked before a chat runs with Bypass Permissions, from
// the composer's mode menu or a plan accepted into that mode. "Allow" is
// the only way to yes: Cancel is the default, so Return and Escape cancel.
// `onAllow` runs only after a click on "Allow"; `onClosed` runs when the
// alert goes, whatever the answer. The alert is window-modal, opens without
// a nested event loop and deletes itself. Main thread.
QWidget *openBypassAlert(QWidget *parent, std::function<void()> onAllow, std::function<void()> onClosed);

} // namespace tamb
