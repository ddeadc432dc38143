#pragma once

#include "assistant/ui/transcript/TranscriptPlace.h"
#include "assistant/ui/transcript/view/CanvasRow.h"

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tamb {

// What of a long transcript is measured yet: the window of rows measured
// so far (no bounds: every row), the placeholders of the rows outside it
// that wait for their measurement, and the rows the backfill measured
// since the picture last took them in. A placeholder realised leaves the
// set once. Main thread.
class LazyRows {
public:
    using Measured = std::vector<std::pair<size_t, CanvasRow>>;

    const LazyWindow::Bounds &window() const { return m_window; }
    void setWindow(LazyWindow::Bounds window) { m_window = window; }
    // The window takes in the row after it, or the row before it.
    void growTail() { ++m_window.tail; }
    void growHead() { --m_window.boundary; }
    // Whether a row of `rowCount` lies inside the window.
    bool realised(size_t index, size_t rowCount) const;

    const std::set<std::string> &placeholders() const { return m_placeholders; }
    bool waits(const std::string &key) const { return m_placeholders.count(key) > 0; }
    bool anyWaiting() const { return !m_placeholders.empty(); }
    void addPlaceholder(const std::string &key) { m_placeholders.insert(key); }
    void clearPlaceholders() { m_placeholders.clear(); }
    // The row's placeholder goes: whether it was one.
    bool realise(const std::string &key) { return m_placeholders.erase(key) > 0; }
    // Only the placeholders of rows `stays` keeps are left.
    void keepPlaceholders(const std::function<bool(const std::string &)> &stays);

    void measured(size_t index, CanvasRow row) { m_measured.push_back({index, std::move(row)}); }
    bool anyMeasured() const { return !m_measured.empty(); }
    const CanvasRow &lastMeasured() const { return m_measured.back().second; }
    Measured takeMeasured() { return std::exchange(m_measured, {}); }
    void clearMeasured() { m_measured.clear(); }

private:
    LazyWindow::Bounds m_window;
    std::set<std::string> m_placeholders;
    Measured m_measured;
};

} // namespace tamb
