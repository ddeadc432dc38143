#pragma once

// What a label shows of its text, for the tests that feed it text from
// outside: Qt draws a label's text as markup when its format says so, or,
// left to Qt, when the text looks like markup. Header only, for the tests
// that link Qt's widgets module.

#include <QtGui/QImage>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>

namespace tamb::testing {

// The text `label` draws: its text when drawn as plain text, else the
// text of its markup ("<b>x</b>" shows "x", "&amp;" shows "&").
inline QString shownText(const QLabel &label)
{
    const QString text = label.text();
    const bool markup = label.textFormat() == Qt::RichText || label.textFormat() == Qt::MarkdownText ||
                        (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!markup) return text;
    QTextDocument document;
    if (label.textFormat() == Qt::MarkdownText) document.setMarkdown(text);
    else document.setHtml(text);
    return document.toPlainText();
}

// The text a tool tip of `tip` shows: Qt shows a tip that looks like
// markup as markup, any other as it stands.
inline QString shownToolTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// Whether `label` paints exactly what a plain-text label of its size, font,
// colours, alignment and selectability paints for `typed`: the pixels on screen are the
// typed text, not markup made of it.
inline bool drawsAsTyped(QLabel &label, const QString &typed)
{
    QLabel reference;
    reference.setAttribute(Qt::WA_DontShowOnScreen);
    reference.setTextFormat(Qt::PlainText);
    reference.setFont(label.font());
    reference.setPalette(label.palette());
    reference.setAlignment(label.alignment());
    reference.setWordWrap(label.wordWrap());
    reference.setMargin(label.margin());
    reference.setIndent(label.indent());
    reference.setContentsMargins(label.contentsMargins());
    reference.setAutoFillBackground(label.autoFillBackground());
    // A selectable label lays out even plain text as a document.
    reference.setTextInteractionFlags(label.textInteractionFlags());
    reference.setText(typed);
    reference.resize(label.size());
    const QImage shown = label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage expected = reference.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return shown == expected;
}

} // namespace tamb::testing
