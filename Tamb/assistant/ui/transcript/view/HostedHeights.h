#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tamb {

// The heights a transcript's live cells report for their rows, under one
// layout (column measure, reading size, mode, appearance): a new layout
// drops what was reported under the old one and starts a new generation,
// so a report from before is ignored. Within one fold generation (each
// fold or opening starts another) a row only grows, so a view settling
// through a smaller height does not shrink it, unless what the row shows
// changed shape. Reports wait here for the next restack. Main thread.
class HostedHeights {
public:
    // Whether `layout` is new (and is taken).
    bool takeLayout(const std::string &layout);
    int64_t generation() const { return m_generation; }
    // Something folded or opened: every row may report a smaller height once.
    void folded() { ++m_foldGeneration; }
    int64_t foldGeneration() const { return m_foldGeneration; }

    // Whether the row's shape is another than the one last seen (taken).
    bool shapeChanged(const std::string &key, const std::string &shape);
    // The height a row keeps for a report of `reported`, with `stored` its
    // height so far: within a fold generation no smaller than that.
    double keptHeight(const std::string &key, double reported, const std::optional<double> &stored, bool shapeChanged);

    void report(size_t index, double height) { m_reported.push_back({index, height}); }
    std::vector<std::pair<size_t, double>> takeReports() { return std::exchange(m_reported, {}); }

private:
    std::string m_layout;
    int64_t m_generation = 0;
    int64_t m_foldGeneration = 0;
    std::unordered_map<std::string, std::string> m_shapes;
    // The fold generation each row last reported in.
    std::unordered_map<std::string, int64_t> m_reportedIn;
    std::vector<std::pair<size_t, double>> m_reported;
};

} // namespace tamb
