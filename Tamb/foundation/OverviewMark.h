#pragma once

namespace tamb {

// A diagnostic's tick on an editor's overview ruler: where it lies, as a
// fraction of the document (0 at the first line, 1 at the end), and whether
// it marks a warning or an error.
struct OverviewMark {
    enum class Severity { warning, error };

    double fraction = 0;
    Severity severity = Severity::warning;
    friend bool operator==(const OverviewMark &, const OverviewMark &) = default;
};

} // namespace tamb
