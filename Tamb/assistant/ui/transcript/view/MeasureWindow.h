#pragma once

#include "assistant/model/TranscriptMode.h"

#include <optional>

namespace tamb {

// When a transcript's reload measures only a window of its rows and
// leaves the rest to the backfill: the first reload that has a width and
// rows, a reload in another mode than the last, and the reload after a
// live refresh met rows too slow to measure in a frame. Main thread.
class MeasureWindow {
public:
    enum class Reload {
        // The first measured reload: a window around the saved place.
        First,
        // A window again.
        Again,
        // Every row as the window already stands.
        AsItStands,
    };
    // What a reload at `width` in `mode` measures (with or without rows).
    Reload reloadAt(double width, TranscriptMode mode, bool hasRows);
    // The mode the last reload measured in (none before the first).
    void measuredIn(TranscriptMode mode) { m_mode = mode; }
    bool modeChanged(TranscriptMode mode) const { return m_mode && *m_mode != mode; }
    // The next reload measures a window, as the first one does.
    void windowNext() { m_windowNext = true; }

private:
    // The column width of the first measured reload.
    double m_firstWidth = 0;
    std::optional<TranscriptMode> m_mode;
    bool m_windowNext = false;
};

} // namespace tamb
