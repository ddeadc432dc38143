#include "assistant/ui/view/TranscriptCells.h"

#include "assistant/ui/view/BlockView.h"
#include "assistant/ui/view/TranscriptCanvasView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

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

void TranscriptRowCellBase::setAlpha(double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == m_alpha) return;
    m_alpha = alpha;
    alphaChanged();
    update();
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
    // What the view draws may have changed its height (a step's title
    // settling, a picture landing): the row hears of it, drawn or not yet.
    m_heights.observe(wantedHeight());
    if (alpha() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(alpha());
    const double width = laidWidth();
    // A member of an open group stands in the group's one outlined box.
    if (m_groupBox)
        if (const auto *canvas = dynamic_cast<const TranscriptCanvasView *>(parentWidget()))
            canvas->paintMemberBox(painter, *m_groupBox, m_gap, QSizeF(width, height()));
    m_view->paint(painter, QRectF(m_indent, m_gap, width - m_indent, height() - m_gap), QRectF(event->rect()));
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

CodeRowCell::CodeRowCell(QWidget *parent)
    : TranscriptRowCellBase(parent)
    , m_bar(new QScrollBar(Qt::Horizontal, this))
{
    setObjectName(QStringLiteral("codeRowCell"));
    m_bar->setObjectName(QStringLiteral("codeRowScroller"));
    m_bar->setCursor(Qt::ArrowCursor);
    m_bar->installEventFilter(this);
    QObject::connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_setting && onScrolled) onScrolled(double(value));
    });
}

void CodeRowCell::setRowKey(std::string key)
{
    if (key != m_rowKey) setOffset(0);
    m_rowKey = std::move(key);
}

void CodeRowCell::setGeometry(double gap, double indent, double overflow)
{
    m_gap = gap;
    m_indent = indent;
    m_overflow = overflow;
    m_setting = true;
    m_bar->setRange(0, int(std::ceil(overflow)));
    m_setting = false;
    placeScroller();
}

void CodeRowCell::setOffset(double offset)
{
    m_setting = true;
    m_bar->setValue(int(std::lround(offset)));
    m_setting = false;
}

double CodeRowCell::offset() const { return double(m_bar->value()); }

bool CodeRowCell::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel over the scroller is the canvas's, whose gate tells a
    // sideways swipe over code from a scroll of the transcript.
    if (watched == m_bar && event->type() == QEvent::Wheel && parentWidget()) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const QPointF at = m_bar->mapTo(parentWidget(), wheel->position());
        QWheelEvent forwarded(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted(), wheel->source());
        QCoreApplication::sendEvent(parentWidget(), &forwarded);
        return true;
    }
    return TranscriptRowCellBase::eventFilter(watched, event);
}

void CodeRowCell::resizeEvent(QResizeEvent *event)
{
    TranscriptRowCellBase::resizeEvent(event);
    placeScroller();
}

void CodeRowCell::placeScroller()
{
    // Along the foot of the code's box, inside its rounded corners; the
    // rest of the cell lets the mouse through to the canvas's text.
    const int barHeight = std::min(m_bar->sizeHint().height(), 10);
    const QRect box(int(std::round(m_indent)), int(std::round(m_gap)), std::max(width() - int(std::round(m_indent)), 1),
                    std::max(height() - int(std::round(m_gap)), 1));
    const QRect bar(box.left() + 6, box.bottom() + 1 - barHeight - 1, std::max(box.width() - 12, 1), barHeight);
    m_bar->setGeometry(bar);
    // A cell not revealed yet offers no scroller to the mouse.
    const bool shown = m_overflow > 0 && alpha() > 0;
    m_bar->setVisible(shown);
    setMask(shown ? QRegion(bar) : QRegion(0, 0, 1, 1));
}

} // namespace tamb
