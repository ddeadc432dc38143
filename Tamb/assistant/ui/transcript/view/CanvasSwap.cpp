/*
 * Keeps the flags of a canvas swap and the frame held meanwhile; showing and removing widgets is
 * left to the caller.
 */
#include "assistant/ui/transcript/view/CanvasSwap.h"

#include <utility>

namespace tamb {

bool CanvasSwap::reloadStarts()
{
    const bool showAtOnce = m_pending || m_committing;
    m_cellsAwaitCommit = false;
    m_reloading = true;
    return showAtOnce;
}

bool CanvasSwap::cellsWaitForCommit(bool showAtOnce)
{
    if (!m_pending || showAtOnce) return false;
    m_cellsAwaitCommit = true;
    return true;
}

void CanvasSwap::holdFrame(QWidget *frame)
{
    m_heldFrame = frame;
    m_pending = true;
}

void CanvasSwap::commitStarts()
{
    m_pending = false;
    m_cellsAwaitCommit = false;
}

void CanvasSwap::commitEnds()
{
    m_committing = false;
    // Pending is set again so that end() does not return early and hands the held frame back.
    m_pending = true;
}

std::optional<QWidget *> CanvasSwap::end()
{
    m_cellsAwaitCommit = false;
    // No value means no swap; a null frame means a swap that held none.
    if (!m_pending) return std::nullopt;
    m_pending = false;
    return std::exchange(m_heldFrame, nullptr);
}

} // namespace tamb
