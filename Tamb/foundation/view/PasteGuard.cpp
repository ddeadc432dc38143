/*
 * A null source or one with no formats answers false.
 */
#include "foundation/view/PasteGuard.h"

#include <QMimeData>

namespace tamb {

bool holdsPastableData(const QMimeData *source) { return source && !source->formats().isEmpty(); }

} // namespace tamb
