#pragma once

#include <string>
#include <vector>

#include "language/Diagnostic.h"

namespace tamb {

// The problems of one document as last computed, with the text they were
// computed for: a reader compares that text with the document's current
// one to tell whether the problems are still about what the user sees.
struct DocumentDiagnostics {
    std::vector<Diagnostic> results;
    std::string text;
};

} // namespace tamb
