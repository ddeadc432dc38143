#include "WordloomTextView/view/TextContentView.h"

#include "WordloomTextView/base/DocumentWindow.h"
#include "WordloomTextView/render/LineFragmentView.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <execinfo.h>

namespace wordloom {

std::function<void(const QRectF &, const std::vector<void *> &)> TextContentDirtyProbe::onDirty;

namespace {
void reportToProbe(const QRectF &rect)
{
    if (!TextContentDirtyProbe::onDirty)
        return;
    void *frames[64];
    const int count = backtrace(frames, 64);
    TextContentDirtyProbe::onDirty(rect, std::vector<void *>(frames, frames + count));
}
} // namespace

TextContentView::TextContentView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Sized with the document surface, which keeps what is drawn as it grows.
    setAttribute(Qt::WA_StaticContents);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    m_flattened = width() <= maxFlattenedWidth;
}

TextContentView::TextContentView(const QRect &frame, QWidget *parent) : TextContentView(parent)
{
    setGeometry(frame);
    m_flattened = frame.width() <= maxFlattenedWidth;
}

TextContentView::~TextContentView()
{
    // Views that outlive the content view must not reach back into it.
    const std::vector<LineFragmentView *> views = fragmentViews();
    for (LineFragmentView *view : views)
        view->removeFromSuperview();
}

void TextContentView::setNeedsDisplayInRect(const QRectF &rect)
{
    reportToProbe(rect);
    if (rect.isEmpty())
        return;
    const QRect dirty = rect.translated(-documentOriginOf(parentWidget())).toAlignedRect().adjusted(-1, -1, 1, 1);
    // This view draws no background: what it shows is drawn over its
    // opaque parent. Marking the parent, which draws this view over it in
    // the same pass, keeps Qt from painting the parent once on its own and
    // again beneath this view when both were marked in one turn.
    if (QWidget *under = parentWidget(); under && under->testAttribute(Qt::WA_OpaquePaintEvent))
        under->update(dirty.translated(pos()));
    else
        update(dirty);
}

void TextContentView::setNeedsDisplay(bool needsDisplay)
{
    if (!needsDisplay)
        return;
    reportToProbe(QRectF(rect()));
    if (QWidget *under = parentWidget(); under && under->testAttribute(Qt::WA_OpaquePaintEvent))
        under->update(geometry());
    else
        update();
}

void TextContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

void TextContentView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Frames are in document coordinates; the view shows the part of the
    // document its surface is a window onto.
    const QPointF origin = documentOriginOf(parentWidget());
    painter.translate(-origin);
    const QRectF exposed = QRectF(event->rect()).translated(origin);
    for (LineFragmentView *view : fragmentViews()) {
        if (view->isHidden())
            continue;
        const QRectF frame = view->frame();
        if (frame.isEmpty() || !frame.intersects(exposed))
            continue;
        painter.save();
        painter.translate(frame.topLeft());
        // Clipped to the exposed part, not the whole frame: a fragment of a
        // long line is far wider than the screen, and its renderer draws
        // (and shapes) only what lies inside the clip.
        const QRectF dirty = exposed.translated(-frame.topLeft()).intersected(QRectF(QPointF(0, 0), frame.size()));
        painter.setClipRect(dirty, Qt::IntersectClip);
        view->draw(painter, dirty);
        view->clearNeedsDisplay();
        painter.restore();
    }
}

} // namespace wordloom
