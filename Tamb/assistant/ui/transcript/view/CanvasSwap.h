#pragma once

#include <optional>

class QWidget;

namespace tamb {

// The canvas swap of a transcript: a reload whose new live cells are not
// ready yet is put in behind what the reader saw, the frame before it
// held over the viewport (at the first placement, the canvas unseen)
// until a turn later the same reload runs again and shows them. Cell syncs
// stand aside while a reload applies; cells put in place wait for the
// queued commit to show them, unless the reader scrolls first. Main thread.
class CanvasSwap {
public:
    bool pending() const { return m_pending; }
    bool reloading() const { return m_reloading; }
    bool committing() const { return m_committing; }
    bool cellsAwaitCommit() const { return m_cellsAwaitCommit; }
    QWidget *heldFrame() const { return m_heldFrame; }

    // A reload begins to apply: whether it shows whatever cells wait at
    // once (an earlier reload waits for its cells, or this is the commit).
    bool reloadStarts();
    void reloadEnds() { m_reloading = false; }
    // The first placement's cells are not ready: the canvas stays unseen.
    void holdUnseen() { m_pending = true; }
    // After a reload: whether its cells wait for a commit a turn later.
    bool cellsWaitForCommit(bool showAtOnce);
    // The reader's own scroll shows the cells now.
    void cellsSeen() { m_cellsAwaitCommit = false; }

    // The frame the reader saw, held over the viewport (once).
    void holdFrame(QWidget *frame);

    // The commit: it starts, runs its reload, and ends showing what it
    // brought even where the reload could not run.
    void commitStarts();
    void commitRuns() { m_committing = true; }
    void commitEnds();
    // The swap ends: none when none was pending; else the held frame to
    // take away (none at the first placement: the canvas shows again).
    std::optional<QWidget *> end();

private:
    bool m_pending = false;
    bool m_reloading = false;
    // The commit's reload runs now: it neither postpones nor holds again.
    bool m_committing = false;
    bool m_cellsAwaitCommit = false;
    QWidget *m_heldFrame = nullptr;
};

} // namespace tamb
