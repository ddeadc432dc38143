#pragma once

#include <string>
#include <vector>

#include "git/diff/DiffDocument.h"

namespace tamb::diff_testing {

// The texts of a document's hunk header rows, in order.
inline std::vector<std::string> hunkHeaders(const DiffDocument &document)
{
    std::vector<std::string> texts;
    for (const auto &row : document.rows)
        if (row.kind == DiffDocument::Row::Kind::Hunk) texts.push_back(row.text);
    return texts;
}

} // namespace tamb::diff_testing
