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

} // namespace tamb::shell
