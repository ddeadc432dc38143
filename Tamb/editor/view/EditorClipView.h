#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

namespace tamb {

class EditorTextView;

// The part of the editor's scroll area that decides where its visible
// rectangle may go: while a pane drag hovers over the editor (the text
// view's `suppressDragAutoscroll`), every move of the scroll position is
// refused and the text stays where the drag found it, whatever asked for
// the move. Attached to the text view and owned by it. Main thread only.
//
// The scroll position never goes left of the document's edge here, so
// nothing needs painting there.
class EditorClipView : public QObject {
public:
    explicit EditorClipView(EditorTextView *view);

    // The scroll position last accepted.
    QPoint acceptedOrigin() const { return m_origin; }

private:
    void scrolled(Qt::Orientation orientation, int value);

    QPointer<EditorTextView> m_view;
    QPoint m_origin;
    bool m_restoring = false;
};

} // namespace tamb
