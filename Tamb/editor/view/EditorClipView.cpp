/*
 * Follows both scroll bars of the text view and remembers the last accepted position. While drag
 * autoscroll is suppressed, a change is undone by setting the bar back to that position.
 */
#include "editor/view/EditorClipView.h"

#include "editor/view/EditorTextView.h"

#include <QScrollBar>

namespace tamb {

EditorClipView::EditorClipView(EditorTextView *view) : QObject(view), m_view(view)
{
    m_origin = QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { scrolled(Qt::Horizontal, value); });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { scrolled(Qt::Vertical, value); });
}

void EditorClipView::scrolled(Qt::Orientation orientation, int value)
{
    if (!m_view || m_restoring) return;
    QScrollBar *bar = orientation == Qt::Horizontal ? m_view->horizontalScrollBar() : m_view->verticalScrollBar();
    int &accepted = orientation == Qt::Horizontal ? m_origin.rx() : m_origin.ry();
    if (!m_view->suppressDragAutoscroll) {
        accepted = value;
        return;
    }
    // A range that shrank under the old position keeps what it can.
    m_restoring = true;
    bar->setValue(accepted);
    m_restoring = false;
    // With 500 accepted and a maximum now at 300, the bar stops at 300, and that becomes the
    // accepted value.
    accepted = bar->value();
}

} // namespace tamb
