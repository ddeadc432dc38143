#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

class QKeyEvent;

namespace tamb::editor {

// The scroll that brings the carets into view, as plain geometry, and the
// classification of the key that moved them. Shortcut modifiers follow the
// platform rule: the command key is Control, the option key is Alt.

struct FollowMargins {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

// How much of a pair of margins fits when the free room is `slack`: all
// of it, a share, or none.
double marginScale(double slack, double margins);

// The shift that brings `caret` inside `visible`, keeping the margins (or
// the share of them that fits) on each side; 0 on an axis already in view.
QPointF followDelta(const QRectF &caret, const QRectF &visible, const FollowMargins &margins);

// The key classes of caret follow. All are false for no event and for any
// event with the command modifier.
bool isForwardLineKey(const QKeyEvent *event); // Right, or a key typing a carriage return
bool isTypingKey(const QKeyEvent *event);      // arrows, tab, return, printable characters
bool isReturnOrDeleteKey(const QKeyEvent *event);
bool isArrowKey(const QKeyEvent *event);
// The command modifier of the platform (Control) and the option one (Alt).
bool hasCommand(const QKeyEvent *event);
bool hasOption(const QKeyEvent *event);

} // namespace tamb::editor
