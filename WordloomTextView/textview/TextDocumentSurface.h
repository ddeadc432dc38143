#pragma once

#include "WordloomTextView/base/DocumentWindow.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace wordloom {

class TextView;

// The widget that spans a text view's whole document inside its viewport,
// moved as the view scrolls. It paints what lies behind the text (line
// backgrounds, selections, the current-line band, emphasis marks below the
// text) and holds, above that, the content view with the text, an overlay
// with the emphasis marks above the text, and the caret views. It takes no
// mouse events: they reach the text view's viewport. A document too large
// for one widget is shown through a window of it around the visible part:
// the surface's top-left is then the document point `documentOrigin()`.
//
// The carets take their places (move, show, go) just before the window
// paints, after any scroll of the turn has moved the surface: Qt moves the
// surface's drawn pixels only while no child has changed place over them
// since the last paint.
class TextDocumentSurface final : public QWidget, public DocumentWindow {
public:
    TextDocumentSurface(TextView &view, QWidget *parent);

    QWidget *emphasisOverlay() const { return m_overlay; }
    QPointF documentOrigin() const override { return m_origin; }
    void setDocumentOrigin(QPointF origin) { m_origin = origin; }
    // Paints the viewport's background itself when that is opaque, so
    // that it is opaque too; returns whether it is.
    bool syncOpaque();

    void placeChild(QWidget &widget, DocumentChild &child) override;
    // Has every child that waits take its place now.
    void placeWaitingChildren();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TextView &m_view;
    QWidget *m_overlay = nullptr;
    QPointF m_origin;
    std::vector<QPointer<QWidget>> m_waiting;
    // The window whose paints the waiting children go before.
    QPointer<QWidget> m_watchedWindow;
};

} // namespace wordloom
