#pragma once

#include "WordloomTextView/base/DocumentWindow.h"

#include <QWidget>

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
class TextDocumentSurface final : public QWidget, public DocumentWindow {
public:
    TextDocumentSurface(TextView &view, QWidget *parent);

    QWidget *emphasisOverlay() const { return m_overlay; }
    QPointF documentOrigin() const override { return m_origin; }
    void setDocumentOrigin(QPointF origin) { m_origin = origin; }
    // Paints the viewport's background itself when that is opaque, so
    // that it is opaque too; returns whether it is.
    bool syncOpaque();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TextView &m_view;
    QWidget *m_overlay = nullptr;
    QPointF m_origin;
};

} // namespace wordloom
