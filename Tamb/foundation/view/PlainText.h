#pragma once

#include <QtCore/QString>

namespace tamb {

// Texts that come from outside (commit subjects, ref, author and remote
// names) shown exactly as typed where Qt would read them otherwise.

// A tool tip Qt shows as the text itself: Qt takes a tip that looks like
// markup for markup ("<img src=x>" would be an image), so the text goes
// escaped into markup of its own, its line breaks and spaces kept.
QString plainToolTip(const QString &text);

// A menu or button title: Qt takes an "&" for a mnemonic and drops it, so
// each is doubled.
QString literalTitle(const QString &text);

} // namespace tamb
