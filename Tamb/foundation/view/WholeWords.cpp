#include "foundation/view/WholeWords.h"

#include <QtCore/QEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace tamb {

QString wholeWordsFitting(const QString &text, const QFontMetricsF &metrics, double width)
{
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString ellipsis = QStringLiteral("\u2026");
    // Each space ends a candidate: the words before it, the space dropped.
    for (qsizetype end = text.lastIndexOf(QLatin1Char(' ')); end > 0; end = text.lastIndexOf(QLatin1Char(' '), end - 1)) {
        const QString words = text.left(end).trimmed();
        if (words.isEmpty()) continue;
        if (metrics.horizontalAdvance(words + ellipsis) <= width) return words + ellipsis;
    }
    return metrics.horizontalAdvance(ellipsis) <= width ? ellipsis : QString();
}

WholeWordsButton::WholeWordsButton(const QString &text, QWidget *parent) : QPushButton(text, parent), m_whole(text)
{
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Maximum);
    setSizePolicy(policy);
}

QSize WholeWordsButton::sizeFor(const QString &text) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = text;
    const QFontMetrics metrics = fontMetrics();
    const QSize content(metrics.horizontalAdvance(text), metrics.height());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
}

QSize WholeWordsButton::sizeHint() const { return sizeFor(m_whole); }

QSize WholeWordsButton::minimumSizeHint() const
{
    // The frame the style puts around the whole title, around the ellipsis:
    // the style's own least width for a titled button would keep it from
    // narrowing that far.
    const QFontMetrics metrics = fontMetrics();
    const QSize whole = sizeHint();
    const int frame = std::max(0, whole.width() - metrics.horizontalAdvance(m_whole));
    return {frame + metrics.horizontalAdvance(QStringLiteral("\u2026")), whole.height()};
}

void WholeWordsButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    fit();
}

void WholeWordsButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        fit();
    }
}

void WholeWordsButton::fit()
{
    // The room the style leaves for the title at this width: at the width
    // it asks for, the whole title's.
    const QFontMetricsF metrics(font());
    const QString shown = wholeWordsFitting(m_whole, metrics, double(width() - sizeHint().width()) + metrics.horizontalAdvance(m_whole));
    if (shown != text()) QPushButton::setText(shown);
    setToolTip(shown == m_whole ? QString() : m_whole);
}

} // namespace tamb
