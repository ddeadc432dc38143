/*
 * Makes diagnostics with known contents, so that a test can work out the sizes and texts it
 * expects from its counts alone.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "language/Diagnostic.h"

namespace tamb {
namespace problems_list_view_test {

// A shellcheck warning at the line and column, with `related` places.
inline Diagnostic problem(int64_t line, int64_t column, int related = 0, Diagnostic::Severity severity = Diagnostic::Severity::Warning)
{
    Diagnostic diagnostic;
    diagnostic.line = line;
    diagnostic.column = column;
    diagnostic.severity = severity;
    diagnostic.message = "problem at " + std::to_string(line);
    diagnostic.source = "shellcheck";
    for (int index = 0; index < related; ++index) diagnostic.related.push_back({"/a/b/c.ts", 7, 2, "see here"});
    return diagnostic;
}

inline std::vector<Diagnostic> problems(int count, int related = 0)
{
    std::vector<Diagnostic> list;
    for (int index = 0; index < count; ++index) list.push_back(problem(index + 1, 1, related));
    return list;
}

} // namespace problems_list_view_test
} // namespace tamb
