#include "WordloomTextView/textview/TextDocumentSurface.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/textview/TextView.h"

#include <QPaintEvent>
#include <QPainter>

namespace wordloom {

namespace {
// Paints the emphasis marks that lie above the text.
class EmphasisOverlay final : public QWidget {
public:
    EmphasisOverlay(TextView &view, QWidget *parent) : QWidget(parent), m_view(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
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
    m_overlay = new EmphasisOverlay(view, this);
}

void TextDocumentSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
}

void TextDocumentSurface::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.translate(-m_origin);
    m_view.drawDocument(painter, QRectF(event->rect()).translated(m_origin));
}

} // namespace wordloom
