/*
 * Works out how far to scroll so a caret rectangle stands clear of the view's edges, and sorts key
 * events into the classes that caret follow asks about. The geometry treats each axis alone and
 * shrinks the margins when the room is short. The functions keep no state, so they can be called
 * in any order.
 */
#include "editor/coordinator/CaretFollow.h"

#include <QKeyEvent>

namespace tamb::editor {

double marginScale(double slack, double margins)
{
    // Zero margins with room to spare end here, so the division below has a positive divisor.
    if (slack >= margins)
        return 1;
    if (slack >= 0)
        return slack / margins;
    return margins > 0 ? 0 : 1;
}

namespace {

// A rect's extent along one axis.
struct Span {
    double low, high, length;
};

// How far to move along one axis for `caret` to stand inside `visible`
// less its margins (scaled down where the room is short): none when it does.
double spanDelta(const Span &caret, const Span &visible, double marginLow, double marginHigh)
{
    const double scale = marginScale(visible.length - caret.length, marginLow + marginHigh);
    if (caret.low < visible.low + marginLow * scale)
        return caret.low - (visible.low + marginLow * scale);
    if (caret.high > visible.high - marginHigh * scale)
        return caret.high - (visible.high - marginHigh * scale);
    return 0;
}

} // namespace

QPointF followDelta(const QRectF &caret, const QRectF &visible, const FollowMargins &m)
{
    const double dx = spanDelta({caret.left(), caret.right(), caret.width()}, {visible.left(), visible.right(), visible.width()}, m.left,
                                m.right);
    const double dy = spanDelta({caret.top(), caret.bottom(), caret.height()}, {visible.top(), visible.bottom(), visible.height()},
                                m.top, m.bottom);
    return QPointF(dx, dy);
}

bool hasCommand(const QKeyEvent *event) { return event && (event->modifiers() & Qt::ControlModifier); }
bool hasOption(const QKeyEvent *event) { return event && (event->modifiers() & Qt::AltModifier); }

namespace {

bool isKeyDown(const QKeyEvent *event) { return event && event->type() == QEvent::KeyPress && !hasCommand(event); }

// The event must not be null; callers test isKeyDown first. No text gives 0, which matches none of
// the characters they compare with.
char32_t firstCharacter(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return 0;
    // A surrogate pair counts as one code point; a lone high surrogate comes back as its own unit.
    return text.at(0).isHighSurrogate() && text.size() > 1 ? QChar::surrogateToUcs4(text.at(0), text.at(1)) : text.at(0).unicode();
}

} // namespace

bool isArrowKey(const QKeyEvent *event)
{
    if (!event)
        return false;
    const int key = event->key();
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

bool isForwardLineKey(const QKeyEvent *event)
{
    if (!isKeyDown(event))
        return false;
    return event->key() == Qt::Key_Right || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
           || firstCharacter(event) == U'\r';
}

bool isTypingKey(const QKeyEvent *event)
{
    if (!isKeyDown(event))
        return false;
    if (isArrowKey(event) || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return true;
    const char32_t first = firstCharacter(event);
    return first == U'\t' || first == U'\r' || (first >= 0x20 && first <= 0xF6FF);
}

bool isReturnOrDeleteKey(const QKeyEvent *event)
{
    if (!isKeyDown(event))
        return false;
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Backspace;
}

} // namespace tamb::editor
