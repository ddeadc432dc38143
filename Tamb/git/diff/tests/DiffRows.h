#pragma once

#include <optional>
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

// A row of `kind` with its line numbers and text.
inline DiffDocument::Row row(DiffDocument::Row::Kind kind, std::optional<int> oldLine, std::optional<int> newLine, std::string text)
{
    DiffDocument::Row made;
    made.kind = kind;
    made.oldLine = oldLine;
    made.newLine = newLine;
    made.text = std::move(text);
    return made;
}

} // namespace tamb::diff_testing
