#pragma once

#include <QtCore/QObject>
#include <QtWidgets/QApplication>

#include "shell/AppDelegate.h"
#include "shell/Application.h"

namespace tamb::shell {

// The application object's key handling (menus brought up to date before a
// shortcut runs, held keys, global shortcuts), for a test whose application
// is a plain QApplication: on the application while it lives.
struct ApplicationKeysFilter : QObject {
    ApplicationKeys keys;

    explicit ApplicationKeysFilter(AppDelegate &delegate)
    {
        delegate.installKeys(keys);
        qApp->installEventFilter(this);
    }
    ~ApplicationKeysFilter() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *receiver, QEvent *event) override { return keys.handle(receiver, event); }
};

// The application's key handling and its key monitors (tabs by number, the
// font size, quick open), as the application gives them every window, for
// the life of one test.
struct ApplicationKeysAndMonitors {
    ApplicationKeysFilter keys;
    AppDelegate &delegate;
    explicit ApplicationKeysAndMonitors(AppDelegate &delegate) : keys(delegate), delegate(delegate) { qApp->installEventFilter(&delegate); }
    ~ApplicationKeysAndMonitors() { qApp->removeEventFilter(&delegate); }
};

} // namespace tamb::shell
