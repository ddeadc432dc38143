/*
 * Paints a row's block view in a transparent widget over the canvas and passes on the height that
 * view wants. A new root, a resize, a show and a paint lead to the height reporter, which speaks
 * up only when the number differs from the last one, so repeated calls cost little. A row in a
 * group also gets a child widget that outlines it; the child reads its opacity from the cell and
 * lets the canvas do the drawing.
 */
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

void TranscriptRowCellBase::setAlpha(double alpha)
{
    // Clamping comes before the comparison, so 1.7 on an opaque cell becomes 1.0 and ends here
    // without a repaint.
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
    // Compared before the move below, which empties the argument.
    const bool same = view == m_view && gap == m_gap && indent == m_indent;
    m_view = std::move(view);
    m_gap = gap;
    m_indent = indent;
    if (same) return;
    update();
    // A hidden cell stays quiet here; showEvent reports for it later.
    if (isVisible() && m_view) m_heights.observe(wantedHeight());
}

double TranscriptCell::laidWidth() const { return m_contentWidth > 0 ? m_contentWidth : double(width()); }

double TranscriptCell::wantedHeight() const
{
    if (!m_view) return 0;
    // With a gap of 8, an indent of 14 and a width of 600, the view is measured at 586 and 8 is
    // added to its height. The floor of 0 covers a cell narrower than its indent.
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
        // Nulled because resizeEvent and alphaChanged take a set pointer for a live outline.
        m_groupChrome = nullptr;
        return;
    }
    if (!m_groupChrome) {
        m_groupChrome = new GroupBoxChromeView(this);
        m_groupChrome->setGeometry(rect());
        m_groupChrome->raise();
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_groupChrome->show();
    }
    // The box lines up with the one the canvas draws round the group's
    // header rows, across the same column.
    m_groupChrome->set(*position, TranscriptCanvasView::groupOutlineLeading(), TranscriptCanvasView::groupOutlineTrailing(), topGap);
}

void TranscriptCell::alphaChanged()
{
    // The outline reads the cell's alpha while painting and stores none itself, so it has to be
    // repainted along with the cell.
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
    // The outline depends on this exact nesting: its parent must be a cell and that cell's parent
    // the canvas. In another parent it draws nothing.
    const auto *cell = dynamic_cast<const TranscriptRowCellBase *>(parentWidget());
    const auto *canvas = cell ? dynamic_cast<const TranscriptCanvasView *>(cell->parentWidget()) : nullptr;
    if (!canvas || cell->alpha() <= 0) return;
    // In a cell 600 by 40 with leading 10, trailing 10 and a top gap of 4, the box starts at (10,
    // 4) and measures 580 by 36.
    const QRectF box(m_leading, m_topGap, std::max(width() - m_leading - m_trailing, 0.0), height() - m_topGap);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(cell->alpha());
    canvas->paintGroupBox(painter, m_position, box);
}

} // namespace tamb
