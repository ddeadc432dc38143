#include "shell/SurfaceAhead.h"

#include "foundation/Dispatch.h"

#include <QtGui/QBackingStore>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tamb::shell {

void prepareSurfaceAhead(QWidget &window, DispatchQueue &queue)
{
    (void)window.winId();
    QBackingStore *store = window.backingStore();
    if (!store) return;
    store->resize(window.size());
    const auto *image = dynamic_cast<const QImage *>(store->paintDevice());
    if (!image || image->isNull()) return;
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(image->constBits());
    const uintptr_t start = first & ~(page - 1);
    const size_t length = size_t(image->sizeInBytes()) + (first - start);
    // Writable mappings for the pages, their contents untouched. A kernel
    // without the request (before Linux 5.14) refuses it and the first paint
    // takes the pages as before; a range unmapped meanwhile is refused too.
    queue.async([start, length] { (void)::madvise(reinterpret_cast<void *>(start), length, MADV_POPULATE_WRITE); });
}

} // namespace tamb::shell
