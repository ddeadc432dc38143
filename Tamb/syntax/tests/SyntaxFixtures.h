#pragma once

// What the syntax tests share: the sample files under testdata/fixtures,
// and plain edits of a UTF-8 text told to its tree.

#include "foundation/testing/TestEnvironment.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tamb::syntaxtest {

inline std::string fixtureText(const std::string &name)
{
    std::ifstream in(tamb::testing::sourceDir() + "/Tamb/syntax/tests/testdata/fixtures/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Row and byte column of `offset`.
inline TSPoint pointAt(const std::string &text, size_t offset)
{
    TSPoint point{0, 0};
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++point.row;
            point.column = 0;
        } else {
            ++point.column;
        }
    }
    return point;
}

// Replaces [start, start + removed) of text with inserted, and tells the
// tree.
inline void editText(std::string &text, TSTree *tree, size_t start, size_t removed, const std::string &inserted)
{
    TSInputEdit edit{};
    edit.start_byte = static_cast<uint32_t>(start);
    edit.old_end_byte = static_cast<uint32_t>(start + removed);
    edit.new_end_byte = static_cast<uint32_t>(start + inserted.size());
    edit.start_point = pointAt(text, start);
    edit.old_end_point = pointAt(text, start + removed);
    text.replace(start, removed, inserted);
    edit.new_end_point = pointAt(text, start + inserted.size());
    ts_tree_edit(tree, &edit);
}

// The offset of every line's first character (a final line break starts
// no line).
inline std::vector<size_t> lineStarts(const std::string &text)
{
    std::vector<size_t> starts{0};
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\n') starts.push_back(i + 1);
    }
    return starts;
}

} // namespace tamb::syntaxtest
