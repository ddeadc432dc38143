#pragma once

// What the syntax tests share: the sample files under testdata/fixtures,
// and plain edits of a UTF-8 text told to its tree.

#include "foundation/testing/TestEnvironment.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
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

// An edit of a text: [start, start + removed) replaced by inserted.
struct RandomEdit {
    size_t start = 0;
    size_t removed = 0;
    std::string inserted;
};

// One random edit of a (non-empty) text, as a user makes them: a line
// dropped, another line copied in, a few lines swapped with the few after
// them (only where `swaps`), a line replaced by another, one character of
// `typed` typed, or one to three characters deleted.
inline RandomEdit randomEdit(const std::string &text, std::mt19937 &random, std::string_view typed, bool swaps)
{
    const std::vector<size_t> starts = lineStarts(text);
    auto lineEnd = [&](size_t line) { return line + 1 < starts.size() ? starts[line + 1] : text.size(); };
    auto lineText = [&](size_t line) { return text.substr(starts[line], lineEnd(line) - starts[line]); };
    const size_t line = random() % starts.size();
    RandomEdit edit{starts[line], 0, {}};
    auto kind = random() % (swaps ? 6 : 5);
    if (!swaps && kind >= 2) ++kind; // past the swap the kinds are the same
    switch (kind) {
    case 0: // drop a line
        edit.removed = lineEnd(line) - edit.start;
        break;
    case 1: // copy a line here
        edit.inserted = lineText(random() % starts.size());
        break;
    case 2: // swap a few lines with the ones after them
        if (line + 1 < starts.size()) {
            const size_t middle = std::min(starts.size() - 1, line + 1 + random() % 3);
            const size_t last = std::min(starts.size() - 1, middle + random() % 3);
            edit.removed = lineEnd(last) - edit.start;
            edit.inserted = text.substr(starts[middle], lineEnd(last) - starts[middle]) + text.substr(edit.start, starts[middle] - edit.start);
        }
        break;
    case 3: // replace a line by another
        edit.removed = lineEnd(line) - edit.start;
        edit.inserted = lineText(random() % starts.size());
        break;
    case 4: // type a character
        edit.start = random() % (text.size() + 1);
        edit.inserted = std::string(1, typed[random() % typed.size()]);
        break;
    default: // delete a few characters
        edit.start = random() % text.size();
        edit.removed = std::min<size_t>(1 + random() % 3, text.size() - edit.start);
        break;
    }
    return edit;
}

} // namespace tamb::syntaxtest
