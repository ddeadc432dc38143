#pragma once

// The markdown tests' table row: a named input text and the text the step
// under test should make of it, each row a test of its own, named for it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tamb::markdown_testing {

struct TextCase {
    const char *name;
    std::string text;
    std::string expected;
};

inline void PrintTo(const TextCase &row, std::ostream *out) { *out << row.name; }

// Each row's test takes the row's name.
struct CaseName {
    template<class Info>
    std::string operator()(const Info &info) const
    {
        return info.param.name;
    }
};

} // namespace tamb::markdown_testing
