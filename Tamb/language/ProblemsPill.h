#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "language/Diagnostic.h"

namespace tamb {

// What the problems pill in an editor pane's corner shows for the results
// of one document.
struct ProblemsPillCounts {
    int64_t errors = 0;
    int64_t warnings = 0;

    static ProblemsPillCounts of(const std::vector<Diagnostic> &results);
    bool empty() const { return errors == 0 && warnings == 0; }
    // Shown while there are results, or while the problems panel is open
    // (then a clean document shows a check).
    bool isVisible(bool panelOpen) const { return !empty() || panelOpen; }
    // "1 error, 3 warnings"; "No problems found" without results.
    std::string helpText() const;

    friend bool operator==(const ProblemsPillCounts &, const ProblemsPillCounts &) = default;
};

} // namespace tamb
