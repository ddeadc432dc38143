/*
 * Turns the platform's repeat rate, in keys a second, into the rapid-move window, assuming thirty
 * without a QGuiApplication or a positive rate.
 */
#include "WordloomTextView/layout/GlideTuning.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace wordloom {

double GlideTuning::rapidMoveWindow()
{
    double interval = 1.0 / 30.0;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const int rate = QGuiApplication::styleHints()->keyboardAutoRepeatRate();
        if (rate > 0)
            interval = 1.0 / rate;
    }
    return rapidMoveWindow(interval);
}

} // namespace wordloom
