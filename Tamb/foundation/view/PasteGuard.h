#pragma once

class QMimeData;

namespace tamb {

// Qt's own text fields (QPlainTextEdit, QTextEdit) read the first format of
// what is pasted into them without asking whether there is one, so a
// clipboard that holds nothing (nothing copied yet, or the program that
// copied has quit) crashes them. A field built on them passes a paste on
// only when this holds.
bool holdsPastableData(const QMimeData *source);

} // namespace tamb
