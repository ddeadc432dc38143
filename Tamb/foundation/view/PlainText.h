#pragma once

#include <QtCore/QString>

class QLabel;
class QMessageBox;

namespace tamb {

// Texts that come from outside (file names, git's output, tools' messages,
// agents' replies, commit subjects, ref, author and remote names, pages
// from the network) shown exactly as typed where Qt would read them
// otherwise: never as markup, an entity or a link, and with their
// bidirectional controls visible, as they would reorder what follows.

// The text with its bidirectional embedding, override and isolate
// controls, and the invisible characters that hide in a name, as visible
// escapes (visibleBidiControls), for views that draw the text themselves.
QString visibleBidiControls(const QString &text);

// A label showing the text: Qt reads a label's text that looks like markup
// as markup ("<b>x</b>" is a bold x, "<a href=…>" a link it may open), so
// the label is made plain text, opens no link, and takes the text.
void setPlainText(QLabel *label, const QString &text);

// An alert's text and informative text, both shown as in a plain label.
// (QMessageBox's own text format does not reach its informative label,
// which also opens links.)
void setPlainAlertText(QMessageBox *box, const QString &text, const QString &informativeText = QString());

// A tool tip Qt shows as the text itself: Qt takes a tip that looks like
// markup for markup ("<img src=x>" would be an image), so such a text goes
// escaped into markup of its own, its line breaks and spaces kept; any
// other is shown as it stands.
QString plainToolTip(const QString &text);

// A menu or button title: Qt takes an "&" for a mnemonic and drops it, so
// each is doubled; a tab would start a menu item's shortcut column, so it
// is a space.
QString literalTitle(const QString &text);

} // namespace tamb
