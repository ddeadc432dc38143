/*
 * Keeps the whole text apart from what QLabel shows: a new text, a resize or a font change runs
 * cut() again from m_whole, so no cut builds on an earlier one.
 */
#include "foundation/view/MiddleCutLabel.h"

#include <QtCore/QEvent>

namespace tamb {

MiddleCutLabel::MiddleCutLabel(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void MiddleCutLabel::setWholeText(const QString &text)
{
    if (text == m_whole && !this->text().isEmpty()) return;
    m_whole = text;
    cut();
    updateGeometry();
}

// A minimum width of 0 lets a layout squeeze the label below its text.
QSize MiddleCutLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QSize MiddleCutLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Measured on m_whole: QLabel's own width hint would follow the cut text.
    return {fontMetrics().horizontalAdvance(m_whole) + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height()};
}

void MiddleCutLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    cut();
}

void MiddleCutLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        cut();
        updateGeometry();
    }
}

void MiddleCutLabel::cut()
{
    const QFontMetrics metrics = fontMetrics();
    const int room = contentsRect().width() - 2 * margin();
    setText(metrics.horizontalAdvance(m_whole) <= room ? m_whole : metrics.elidedText(m_whole, Qt::ElideMiddle, room));
}

} // namespace tamb
