/*
 * Tallies a document's diagnostics into errors and warnings and words the two counts as help text.
 */
#include "language/ProblemsPill.h"

namespace tamb {

ProblemsPillCounts ProblemsPillCounts::of(const std::vector<Diagnostic> &results)
{
    ProblemsPillCounts counts;
    for (const Diagnostic &diagnostic : results) {
        // Every severity other than Error counts as a warning.
        if (diagnostic.severity == Diagnostic::Severity::Error) ++counts.errors;
        else ++counts.warnings;
    }
    return counts;
}

std::string ProblemsPillCounts::helpText() const
{
    if (empty()) return "No problems found";
    const auto part = [](int64_t count, const char *noun) {
        return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
    };
    std::string text;
    if (errors > 0) text = part(errors, "error");
    // Without errors `text` is still empty, so no comma precedes the warnings.
    if (warnings > 0) text += (text.empty() ? "" : ", ") + part(warnings, "warning");
    return text;
}

} // namespace tamb
