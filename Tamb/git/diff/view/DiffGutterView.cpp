#include "git/diff/view/DiffGutterView.h"

#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffInk.h"

#include <QtGui/QPainter>
#include <QtGui/QTextBlock>

#include <algorithm>

namespace tamb {

namespace {

using Kind = DiffDocument::Row::Kind;

constexpr int kPadding = 8;
constexpr int kColumnGap = 6;

// A line number's tint: the text colour blended half-way towards the row's
// change colour.
QColor blend(const QColor &text, const QColor &tint)
{
    return QColor::fromRgbF((text.redF() + tint.redF()) / 2, (text.greenF() + tint.greenF()) / 2,
                            (text.blueF() + tint.blueF()) / 2, 1);
}

} // namespace

DiffGutterView::DiffGutterView(DiffBodyView *body) : QWidget(body), m_body(body)
{
    body->setGutter(this);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

int DiffGutterView::digits() const
{
    int largest = 1;
    for (const auto &row : m_body->rows()) largest = std::max({largest, row.oldLine.value_or(0), row.newLine.value_or(0)});
    int count = 1;
    while (largest >= 10) {
        largest /= 10;
        ++count;
    }
    return std::max(count, 3);
}

int DiffGutterView::neededWidth() const
{
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('9'));
    return kPadding * 2 + kColumnGap + 2 * digits() * digit;
}

void DiffGutterView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const bool dark = m_body->dark();
    const QColor text = dark ? QColor(171, 178, 191, 140) : QColor(76, 79, 105, 140);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('9'));
    const int column = digits() * digit;
    const auto &rows = m_body->rows();
    QTextBlock block = m_body->firstShownBlock();
    while (block.isValid()) {
        const QRectF rect = m_body->blockRect(block);
        if (rect.top() > event->rect().bottom()) break;
        const size_t index = size_t(block.blockNumber());
        if (index < rows.size() && rect.bottom() >= event->rect().top()) {
            const auto &row = rows[index];
            const bool refused = m_body->refusedRow() == index;
            QColor wash;
            if (refused) wash = row.kind == Kind::Addition ? DiffInk::addedFlash(dark)
                                : row.kind == Kind::Removal ? DiffInk::removedFlash(dark)
                                                            : DiffInk::contextFlash(dark);
            else if (row.kind == Kind::Addition) wash = DiffInk::addedWash(dark);
            else if (row.kind == Kind::Removal) wash = DiffInk::removedWash(dark);
            else if (row.kind == Kind::Hunk) wash = DiffInk::hunkWash(dark);
            if (wash.isValid()) painter.fillRect(QRectF(0, rect.top(), width(), rect.height()), wash);
            QColor ink = text;
            if (row.kind == Kind::Addition) ink = blend(text, DiffInk::added(dark));
            if (row.kind == Kind::Removal) ink = blend(text, DiffInk::removed(dark));
            painter.setPen(ink);
            const QRectF oldCell(kPadding, rect.top(), column, rect.height());
            const QRectF newCell(kPadding + column + kColumnGap, rect.top(), column, rect.height());
            if (row.oldLine && row.kind != Kind::Hunk)
                painter.drawText(oldCell, Qt::AlignRight | Qt::AlignVCenter, QString::number(*row.oldLine));
            if (row.newLine && row.kind != Kind::Hunk)
                painter.drawText(newCell, Qt::AlignRight | Qt::AlignVCenter, QString::number(*row.newLine));
        }
        block = block.next();
    }
}

void DiffGutterView::mousePressEvent(QMouseEvent *event)
{
    if (m_body->onActivate) m_body->onActivate();
    QWidget::mousePressEvent(event);
}

} // namespace tamb
