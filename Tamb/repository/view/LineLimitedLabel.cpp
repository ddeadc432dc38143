#include "repository/view/LineLimitedLabel.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QTextLayout>

namespace tamb {

QString lineLimitedText(const QString &text, const QFont &font, double width, int lines)
{
    if (width <= 0 || lines <= 0 || text.isEmpty()) return text;
    // The label breaks its lines at line feeds; a layout does so at line
    // separators, which take the same one place in the text.
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    int count = 0;
    bool more = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (count == lines) {
            more = true;
            break;
        }
        lastStart = line.textStart();
        ++count;
    }
    layout.endLayout();
    if (!more) return text;
    // The last kept line, up to the end of its paragraph, ends in the ellipsis.
    QString last = text.mid(lastStart);
    if (const qsizetype feed = last.indexOf(QLatin1Char('\n')); feed >= 0) last.truncate(feed);
    const QFontMetricsF metrics(font);
    const QString ellipsis(QChar(0x2026));
    return text.left(lastStart) + metrics.elidedText(last.trimmed() + ellipsis, Qt::ElideRight, width);
}

LineLimitedLabel::LineLimitedLabel(int lines, QWidget *parent) : QLabel(parent), m_lines(lines)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void LineLimitedLabel::setFullText(const QString &text)
{
    // The same text fits as it did: a resize or a new font fits it again.
    if (text == m_full && !m_full.isEmpty()) return;
    m_full = text;
    fit();
}

void LineLimitedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fit();
}

void LineLimitedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) fit();
}

void LineLimitedLabel::fit()
{
    const QString shown = lineLimitedText(m_full, font(), contentsRect().width(), m_lines);
    if (shown != text()) setText(shown);
}

} // namespace tamb
