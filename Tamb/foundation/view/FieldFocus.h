#pragma once

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>

#include <utility>

namespace tamb {

// How many times a field of `window` has asked for the keyboard through
// focusFieldOnNextTurn. What hands the keyboard on by itself a turn later
// (out of a pane that collapsed) stands aside once a field has asked since:
// the field asked for the user.
inline quint64 fieldFocusRequests(const QWidget &window)
{
    return window.property("tambFieldFocusRequests").toULongLong();
}

// Gives `field` the keyboard on the next turn of the event loop (once the
// view holding it has shown) and lets `placeCaret` place the caret (select
// all, or put the caret at the end) in the same turn, so the first key
// that reaches the field finds it placed. On the turn after that, once a
// focus-in that came late has placed the caret its own way, it is placed
// again, unless a key has changed the text meanwhile. Nothing happens
// once the field has gone. Main thread only.
template <typename PlaceCaret>
void focusFieldOnNextTurn(QLineEdit *field, PlaceCaret placeCaret)
{
    QWidget *window = field->window();
    window->setProperty("tambFieldFocusRequests", fieldFocusRequests(*window) + 1);
    QPointer<QLineEdit> guarded(field);
    QTimer::singleShot(0, field, [guarded, placeCaret = std::move(placeCaret)] {
        if (!guarded) return;
        guarded->setFocus(Qt::OtherFocusReason);
        placeCaret(*guarded);
        QTimer::singleShot(0, guarded, [guarded, placeCaret, placed = guarded->text()] {
            if (guarded && guarded->text() == placed) placeCaret(*guarded);
        });
    });
}

} // namespace tamb
