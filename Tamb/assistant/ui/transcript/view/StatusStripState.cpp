/*
 * Keeps the strip's lifted state, reported widths and views key, and has its setters tell the
 * caller whether anything changed.
 */
#include "assistant/ui/transcript/view/StatusStripState.h"

#include <cmath>

namespace tamb {

bool StatusStripState::takeWidth(double width, bool strip)
{
    if (width <= 1) return false;
    double &stored = strip ? m_stripWidth : m_glyphWidth;
    if (std::abs(stored - width) <= 0.5) return false;
    stored = width;
    return true;
}

bool StatusStripState::takeViewsKey(const std::string &key)
{
    if (m_viewsKey && *m_viewsKey == key) return false;
    m_viewsKey = key;
    return true;
}

void StatusStripState::lifted(bool glyphShown, bool statsShown)
{
    m_glyphLifted = glyphShown;
    m_statsLifted = statsShown;
}

bool StatusStripState::lower()
{
    if (!m_glyphLifted) return false;
    m_glyphLifted = false;
    m_statsLifted = false;
    m_held = false;
    // With the key gone, the next `takeViewsKey` returns true even for the same key.
    m_viewsKey.reset();
    return true;
}

} // namespace tamb
