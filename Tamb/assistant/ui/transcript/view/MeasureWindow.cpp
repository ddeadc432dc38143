#include "assistant/ui/transcript/view/MeasureWindow.h"

#include <utility>

namespace tamb {

MeasureWindow::Reload MeasureWindow::reloadAt(double width, TranscriptMode mode, bool hasRows)
{
    if (m_firstWidth == 0 && width > 1 && hasRows) {
        m_firstWidth = width;
        return Reload::First;
    }
    // A request for a window waits while the mode's own change asks for one.
    if ((modeChanged(mode) || std::exchange(m_windowNext, false)) && width > 1 && hasRows) return Reload::Again;
    return Reload::AsItStands;
}

} // namespace tamb
