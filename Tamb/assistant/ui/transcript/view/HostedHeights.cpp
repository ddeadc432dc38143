/*
 * Settles which reported height a row keeps. shapeChanged() records the shape it is given, so its
 * answer must be passed on to keptHeight(); asking again returns false.
 */
#include "assistant/ui/transcript/view/HostedHeights.h"

#include <algorithm>

namespace tamb {

bool HostedHeights::takeLayout(const std::string &layout)
{
    if (layout == m_layout) return false;
    m_layout = layout;
    m_shapes.clear();
    m_reportedIn.clear();
    ++m_generation;
    return true;
}

bool HostedHeights::shapeChanged(const std::string &key, const std::string &shape)
{
    const auto known = m_shapes.find(key);
    // A key seen for the first time counts as unchanged.
    const bool changed = known != m_shapes.end() && known->second != shape;
    m_shapes[key] = shape;
    return changed;
}

double HostedHeights::keptHeight(const std::string &key, double reported, const std::optional<double> &stored, bool shapeChanged)
{
    if (!shapeChanged) {
        const auto before = m_reportedIn.find(key);
        // With 120 stored, a second report of 80 in the same fold generation keeps 120; after
        // folded(), 80 is accepted.
        if (before != m_reportedIn.end() && before->second == m_foldGeneration && stored) reported = std::max(reported, *stored);
    }
    m_reportedIn[key] = m_foldGeneration;
    return reported;
}

} // namespace tamb
