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
    m_view->paint(painter, QRectF(m_indent, m_gap, width - m_indent, height() - m_gap), QRectF(event->rect()));
}

void TranscriptCell::setGroupBox(std::optional<GroupBoxPosition> position, double topGap)
{
    m_groupBox = position;
    if (!position) {
        delete m_groupChrome;
        m_groupChrome = nullptr;
        return;
    }
    if (!m_groupChrome) {
        m_groupChrome = new GroupBoxChromeView(this);
        m_groupChrome->setGeometry(rect());
        m_groupChrome->raise();
        m_groupChrome->show();
    }
    // The box lines up with the one the canvas draws round the group's
    // header rows, across the same column.
    m_groupChrome->set(*position, TranscriptCanvasView::groupOutlineLeading(), TranscriptCanvasView::groupOutlineTrailing(), topGap);
}

void TranscriptCell::alphaChanged()
{
    if (m_groupChrome) m_groupChrome->update();
}

void TranscriptCell::resizeEvent(QResizeEvent *event)
{
    TranscriptRowCellBase::resizeEvent(event);
    if (m_groupChrome) m_groupChrome->setGeometry(rect());
    if (isVisible() && m_view) m_heights.observe(wantedHeight());
}

void TranscriptCell::showEvent(QShowEvent *event)
{
    TranscriptRowCellBase::showEvent(event);
    if (m_view) m_heights.observe(wantedHeight());
}

GroupBoxChromeView::GroupBoxChromeView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupBoxChrome"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

bool GroupBoxChromeView::set(GroupBoxPosition position, double leading, double trailing, double topGap)
{
    if (position == m_position && leading == m_leading && trailing == m_trailing && topGap == m_topGap) return false;
    m_position = position;
    m_leading = leading;
    m_trailing = trailing;
    m_topGap = topGap;
    update();
    return true;
}

void GroupBoxChromeView::paintEvent(QPaintEvent *)
{
    const auto *cell = dynamic_cast<const TranscriptRowCellBase *>(parentWidget());
    const auto *canvas = cell ? dynamic_cast<const TranscriptCanvasView *>(cell->parentWidget()) : nullptr;
    if (!canvas || cell->alpha() <= 0) return;
    const QRectF box(m_leading, m_topGap, std::max(width() - m_leading - m_trailing, 0.0), height() - m_topGap);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(cell->alpha());
    canvas->paintGroupBox(painter, m_position, box);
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
