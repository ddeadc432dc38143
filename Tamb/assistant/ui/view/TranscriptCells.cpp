#include "assistant/ui/view/TranscriptCells.h"

#include "assistant/ui/view/BlockView.h"
#include "assistant/ui/view/TranscriptCanvasView.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tamb {

TranscriptRowCellBase::TranscriptRowCellBase(QWidget *parent)
    : QWidget(parent)
{
    // Drawn over the canvas's own background, never filling it.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

TranscriptCell::TranscriptCell(QWidget *parent)
    : TranscriptRowCellBase(parent)
{
    setObjectName(QStringLiteral("transcriptCell"));
    // Presses, drags across rows, menus and tooltips stay the canvas's: a
    // block's controls answer through its hit tests.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TranscriptCell::setContentWidth(double width)
{
    if (width == m_contentWidth) return;
    m_contentWidth = width;
    update();
}

void TranscriptCell::setRoot(std::shared_ptr<AssistantBlockView> view, double gap, double indent)
{
    const bool same = view == m_view && gap == m_gap && indent == m_indent;
    m_view = std::move(view);
    m_gap = gap;
    m_indent = indent;
    if (same) return;
    update();
    if (isVisible() && m_view) m_heights.observe(wantedHeight());
}

double TranscriptCell::laidWidth() const { return m_contentWidth > 0 ? m_contentWidth : double(width()); }

double TranscriptCell::wantedHeight() const
{
    if (!m_view) return 0;
    return m_gap + m_view->height(std::max(laidWidth() - m_indent, 0.0));
}

void TranscriptCell::paintEvent(QPaintEvent *event)
{
    if (!m_view) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = laidWidth();
    // A member of an open group stands in the group's one outlined box.
    if (m_groupBox)
        if (const auto *canvas = dynamic_cast<const TranscriptCanvasView *>(parentWidget()))
            canvas->paintMemberBox(painter, *m_groupBox, m_gap, QSizeF(width, height()));
    m_view->paint(painter, QRectF(m_indent, m_gap, width - m_indent, height() - m_gap), QRectF(event->rect()));
    // What the view draws may have changed its height (a step's title
    // settling, a picture landing): the row hears of it.
    m_heights.observe(wantedHeight());
}

void TranscriptCell::resizeEvent(QResizeEvent *event)
{
    TranscriptRowCellBase::resizeEvent(event);
    if (isVisible() && m_view) m_heights.observe(wantedHeight());
}

void TranscriptCell::showEvent(QShowEvent *event)
{
    TranscriptRowCellBase::showEvent(event);
    if (m_view) m_heights.observe(wantedHeight());
}

} // namespace tamb
