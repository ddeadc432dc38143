#include "WordloomTextView/textview/TextDocumentSurface.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/textview/TextView.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace wordloom {

namespace {
// Paints the emphasis marks that lie above the text.
class EmphasisOverlay final : public QWidget {
public:
    EmphasisOverlay(TextView &view, QWidget *parent) : QWidget(parent), m_view(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Grows with the surface at its bottom and right: what is drawn stays.
        setAttribute(Qt::WA_StaticContents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (EmphasisManager *emphasis = m_view.emphasisManager()) {
            QPainter painter(this);
            const QPointF origin = documentOriginOf(parentWidget());
            painter.translate(-origin);
            emphasis->paintLayers(painter, QRectF(event->rect()).translated(origin), true);
        }
    }

private:
    TextView &m_view;
};
} // namespace

TextDocumentSurface::TextDocumentSurface(TextView &view, QWidget *parent) : QWidget(parent), m_view(view)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    // The document is drawn from its top-left: a surface that grows by a
    // line paints only the new strip, not everything again.
    setAttribute(Qt::WA_StaticContents);
    m_overlay = new EmphasisOverlay(view, this);
}

bool TextDocumentSurface::syncOpaque()
{
    // Drawn over an opaque fill of the viewport's own background, the
    // surface is opaque, and Qt scrolls it by moving its pixels (an
    // overlapping sibling above aside) instead of painting it whole.
    const QWidget *viewport = parentWidget();
    const bool opaque = viewport && viewport->autoFillBackground() && viewport->palette().brush(viewport->backgroundRole()).isOpaque();
    if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque) setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    return opaque;
}

void TextDocumentSurface::placeChild(QWidget &widget, DocumentChild &child)
{
    // Nothing is drawn that the child could spoil.
    if (!isVisible() || widget.parentWidget() != this) {
        child.takePlace();
        return;
    }
    QWidget *top = window();
    if (m_watchedWindow != top) {
        placeWaitingChildren();
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    if (std::find(m_waiting.begin(), m_waiting.end(), &widget) == m_waiting.end())
        m_waiting.emplace_back(&widget);
    // The paint the child goes before: a shown one marks where it stands
    // (drawn there again once it moves); one still to be shown asks for it.
    if (widget.isVisible())
        widget.update();
    else
        QCoreApplication::postEvent(top, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

void TextDocumentSurface::placeWaitingChildren()
{
    // Taking a place may ask for another (a move that places what follows
    // it); those are taken up in the same go.
    while (!m_waiting.empty()) {
        const std::vector<QPointer<QWidget>> waiting = std::exchange(m_waiting, {});
        for (const QPointer<QWidget> &widget : waiting)
            if (auto *child = dynamic_cast<DocumentChild *>(widget.data()))
                child->takePlace();
    }
}

bool TextDocumentSurface::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::UpdateRequest)
        placeWaitingChildren();
    return QWidget::eventFilter(watched, event);
}

void TextDocumentSurface::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    placeWaitingChildren();
}

void TextDocumentSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
}

void TextDocumentSurface::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        const QWidget *viewport = parentWidget();
        painter.fillRect(event->rect(), viewport->palette().brush(viewport->backgroundRole()));
    }
    painter.translate(-m_origin);
    m_view.drawDocument(painter, QRectF(event->rect()).translated(m_origin));
}

} // namespace wordloom
