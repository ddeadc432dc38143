#include "editor/coordinator/CaretFollow.h"

#include <QKeyEvent>

namespace tamb::editor {

double marginScale(double slack, double margins)
{
    if (slack >= margins)
        return 1;
    if (slack >= 0)
        return slack / margins;
    return margins > 0 ? 0 : 1;
}

QPointF followDelta(const QRectF &caret, const QRectF &visible, const FollowMargins &m)
{
    const double sx = marginScale(visible.width() - caret.width(), m.left + m.right);
    double dx = 0;
    if (caret.left() < visible.left() + m.left * sx)
        dx = caret.left() - (visible.left() + m.left * sx);
    else if (caret.right() > visible.right() - m.right * sx)
        dx = caret.right() - (visible.right() - m.right * sx);
    const double sy = marginScale(visible.height() - caret.height(), m.top + m.bottom);
    double dy = 0;
    if (caret.top() < visible.top() + m.top * sy)
        dy = caret.top() - (visible.top() + m.top * sy);
    else if (caret.bottom() > visible.bottom() - m.bottom * sy)
        dy = caret.bottom() - (visible.bottom() - m.bottom * sy);
    return QPointF(dx, dy);
}

bool hasCommand(const QKeyEvent *event) { return event && (event->modifiers() & Qt::ControlModifier); }
bool hasOption(const QKeyEvent *event) { return event && (event->modifiers() & Qt::AltModifier); }

namespace {

bool isKeyDown(const QKeyEvent *event) { return event && event->type() == QEvent::KeyPress && !hasCommand(event); }

char32_t firstCharacter(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return 0;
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
