/*
 * Shows a hash in a read-only, borderless text edit that asks for exactly the room its text needs.
 * New text, hover changes, palette changes and a window losing activation lead to restyle, which
 * rewrites the character formats only when the text, hover state or short length differ from those
 * last applied, or when forced. A double-click within the short part and the loss of focus only
 * move the text cursor, so they leave the styling alone.
 */
#include "repository/view/HashTextView.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>

#include <cmath>

namespace tamb {

namespace {

QFont hashFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11.5 * 0.75);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

HashTextView::HashTextView(QWidget *parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("hashText"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::NoWrap);
    setAcceptRichText(false);
    setFont(hashFont());
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize HashTextView::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Both sides round up so that fractional font metrics aren't cut: an advance of 280.3 asks for
    // 281 + 2 = 283.
    return QSize(int(std::ceil(metrics.horizontalAdvance(toPlainText()))) + 2, int(std::ceil(metrics.ascent() + metrics.descent())));
}

void HashTextView::setHash(const QString &full, int shortLength)
{
    // With a 40-character hash, 50 becomes 40 and -1 becomes 0, so the cursor positions taken from
    // it stay within the text.
    m_shortLength = std::min(int(full.size()), std::max(shortLength, 0));
    if (toPlainText() != full) {
        setPlainText(full);
        // The new text doesn't carry the applied formats, so the remembered inputs are forgotten;
        // the size hint depends on the text too, so the parent layout is told.
        m_styled.reset();
        updateGeometry();
    }
    restyle();
}

void HashTextView::restyle(bool force)
{
    QTextDocument *text = document();
    if (text->characterCount() <= 1) return; // only the closing paragraph mark
    const Styled styled{toPlainText(), m_hovering, m_shortLength};
    if (!force && m_styled == styled) return;
    m_styled = styled;
    ++m_restyles;
    QTextCursor all(text);
    all.select(QTextCursor::Document);
    QTextCharFormat normal;
    QColor colour = palette().color(QPalette::Text);
    colour.setAlphaF(0.7f);
    normal.setForeground(colour);
    normal.setFontUnderline(false);
    normal.setFont(font());
    // The whole text goes back to the plain look first, which also removes the emphasis once the
    // pointer has left.
    all.setCharFormat(normal);
    if (m_hovering && m_shortLength > 0 && styled.text.size() >= m_shortLength) {
        QTextCursor part(text);
        part.setPosition(0);
        part.setPosition(m_shortLength, QTextCursor::KeepAnchor);
        QTextCharFormat strong = normal;
        strong.setForeground(palette().color(QPalette::Text));
        strong.setFontUnderline(true);
        part.setCharFormat(strong);
    }
}

void HashTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int at = cursorForPosition(event->position().toPoint()).position();
    const int length = int(toPlainText().size());
    // With 7 of 40, a cursor position of 0 to 6 selects characters 0 to 7; from 7 on, the usual
    // word selection applies. It also applies when the short form is the whole hash.
    if (event->button() == Qt::LeftButton && m_shortLength > 0 && m_shortLength < length && at < m_shortLength) {
        QTextCursor shortHash(document());
        shortHash.setPosition(0);
        shortHash.setPosition(m_shortLength, QTextCursor::KeepAnchor);
        setTextCursor(shortHash);
        event->accept();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void HashTextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    // A fresh cursor has no selection, so installing it drops the old one.
    QTextCursor none(document());
    none.setPosition(0);
    setTextCursor(none);
}

void HashTextView::enterEvent(QEnterEvent *event)
{
    QTextEdit::enterEvent(event);
    // Only in the active window, as with every hover of ours.
    if (!isActiveWindow()) return;
    m_hovering = true;
    restyle();
}

void HashTextView::leaveEvent(QEvent *event)
{
    QTextEdit::leaveEvent(event);
    m_hovering = false;
    restyle();
}

void HashTextView::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    // The palette isn't among the inputs restyle compares, so without the force the old colours
    // would stay.
    if (event->type() == QEvent::PaletteChange) restyle(true);
    // A window can lose activation with the pointer still inside, where no leave event ends the
    // hover.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && m_hovering) {
        m_hovering = false;
        restyle();
    }
}

} // namespace tamb
