#pragma once

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>

#include <utility>

namespace tamb {

// Gives `field` the keyboard on the next turn of the event loop (once the
// view holding it has shown), then on the turn after that, once the
// field's own focus-in handling has placed the caret, lets `placeCaret`
// place it (select all, or put the caret at the end). Nothing happens once
// the field has gone. Main thread only.
template <typename PlaceCaret>
void focusFieldOnNextTurn(QLineEdit *field, PlaceCaret placeCaret)
{
    QPointer<QLineEdit> guarded(field);
    QTimer::singleShot(0, field, [guarded, placeCaret = std::move(placeCaret)] {
        if (!guarded) return;
        guarded->setFocus(Qt::OtherFocusReason);
        QTimer::singleShot(0, guarded, [guarded, placeCaret] {
            if (guarded) placeCaret(*guarded);
        });
    });
}

} // namespace tamb
