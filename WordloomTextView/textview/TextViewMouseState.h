#pragma once

#include "WordloomTextView/events/EngineSignal.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <QPointF>

#include <memory>
#include <optional>

namespace wordloom {

// The mouse and drag bookkeeping of one text view (private to its
// implementation files).
struct TextView::MouseState {
    EngineConnection attachmentObserver;

    // The press in progress.
    bool leftButtonDown = false;
    std::optional<QPointF> lastDragViewportPoint;
    Qt::KeyboardModifiers lastDragModifiers;
    RepeatingEngineTimer autoscrollTimer;

    // Click counting on the view's clock.
    double lastPressTime = -1;
    QPointF lastPressPoint;
    int lastClickCount = 0;

    // A press on a selection waits a third of the double-click interval to
    // see whether it starts a text drag; the ordinary mouse-down is
    // delivered when it does not.
    bool pressPending = false;
    bool dragStarted = false;
    MouseInput pendingPress;
    QPointF pendingPressViewportPoint;
    std::shared_ptr<EngineTimer> pressTimer;
};

} // namespace wordloom
