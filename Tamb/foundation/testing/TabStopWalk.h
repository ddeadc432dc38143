#pragma once

// A walk of a window's Tab stops by real key presses, telling the stops that
// look the same holding the keyboard as once Tab moved on (the user cannot
// see where a typed key goes) and those out of sight. Header only, for the
// tests that link Qt's widgets and test modules.

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace tamb::testing {

// A widget by its class and object name, for a failure's message.
inline std::string stopName(const QWidget *widget)
{
    if (!widget) return "nothing";
    return std::string(widget->metaObject()->className()) + " \"" + widget->objectName().toStdString() + "\"";
}

// `window`'s picture of `widget`'s area once it stops changing (a fade or a
// slide that taking the keyboard started has ended): the same over two
// frames' waits.
inline QImage settledPicture(QWidget *window, QWidget *widget)
{
    const auto picture = [&] { return window->grab(QRect(widget->mapTo(window, QPoint()), widget->size())).toImage(); };
    QImage last = picture();
    for (int frame = 0; frame < 100; ++frame) {
        QTest::qWait(40);
        QImage now = picture();
        if (now == last) return now;
        last = std::move(now);
    }
    return last;
}

// Some of the widget inside every widget around it up to its window (a
// scrolled form's viewport cuts off what it scrolled away).
inline bool inSight(const QWidget *widget)
{
    QRect shown = widget->rect();
    for (const QWidget *inner = widget; inner->parentWidget() && !inner->isWindow(); inner = inner->parentWidget()) {
        shown = shown.translated(inner->pos()).intersected(inner->parentWidget()->rect());
        if (shown.isEmpty()) return false;
    }
    return true;
}

// Carets that blink would make a stop's two pictures differ by chance: they
// stay lit while this lives.
struct SteadyCarets {
    const int flashTime = QApplication::cursorFlashTime();
    SteadyCarets() { QApplication::setCursorFlashTime(0); }
    ~SteadyCarets() { QApplication::setCursorFlashTime(flashTime); }
    SteadyCarets(const SteadyCarets &) = delete;
    SteadyCarets &operator=(const SteadyCarets &) = delete;
};

struct TabStopWalk {
    std::vector<std::string> walked;   // the stops, in the order Tab reached them
    std::vector<std::string> unmarked; // drawn the same holding the keyboard and not
    std::vector<std::string> unseen;   // holding the keyboard out of sight
    QPointer<QWidget> textual;         // the stop that took Tab as text, ending the walk
};

// Tab from the widget with the keyboard, pressed on `window`'s keyboard
// window, until the keyboard comes back to a stop it held or a text view
// takes Tab as text; a stop that keeps the keyboard for an inner stop of
// its own (a list's heading button) goes on. Each stop's picture while it
// holds the keyboard is compared with the one once Tab moved on; the text
// view that ends the walk is not (see `textual`).
inline TabStopWalk walkTabStops(QWidget *window, int limit = 40)
{
    TabStopWalk walk;
    std::vector<QPointer<QWidget>> stops;
    for (int step = 0; step < limit; ++step) {
        QPointer<QWidget> holder = QApplication::focusWidget();
        if (!holder) {
            walk.walked.push_back("nothing");
            break;
        }
        if (!inSight(holder)) walk.unseen.push_back(stopName(holder));
        const QImage held = settledPicture(window, holder);
        if (std::find(stops.begin(), stops.end(), holder) == stops.end()) {
            stops.push_back(holder);
            walk.walked.push_back(stopName(holder));
        }
        QTest::keyClick(QGuiApplication::focusWindow() ? static_cast<QWindow *>(QGuiApplication::focusWindow()) : window->windowHandle(), Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        if (next == holder) {
            if (qobject_cast<QPlainTextEdit *>(holder) || qobject_cast<QTextEdit *>(holder) ||
                std::string(holder->metaObject()->className()).find("TextView") != std::string::npos) {
                walk.textual = holder;
                break;
            }
            continue;
        }
        if (holder && holder->isVisible() && settledPicture(window, holder) == held) walk.unmarked.push_back(stopName(holder));
        if (std::find(stops.begin(), stops.end(), next) != stops.end()) {
            // Back at a stop it held: that one in sight again too.
            if (next && !inSight(next)) walk.unseen.push_back(stopName(next) + " after a round");
            break;
        }
    }
    return walk;
}

} // namespace tamb::testing
