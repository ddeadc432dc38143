#pragma once

#include "editor/commands/IndentUnit.h"
#include "foundation/TextRange.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tamb::editor {

// One replacement of a planned edit: `string` replaces `range`. Edits of a
// plan apply one after the other, each against the text the earlier ones
// left, as the text view's multi-edit does.
struct TextEdit {
    TextRange range;
    std::u16string string;
    friend bool operator==(const TextEdit &, const TextEdit &) = default;
};

// A planned insertion at an offset of the old text. A sticky insertion
// carries a position equal to `at` along with it.
struct TextInsertion {
    std::ptrdiff_t at = 0;
    std::u16string text;
    bool sticky = false;
    friend bool operator==(const TextInsertion &, const TextInsertion &) = default;
};

// `text` with `edits` applied in order; an edit whose range falls outside
// the text as it then stands is passed over, as the text view does.
std::u16string applyTextEdits(std::u16string text, const std::vector<TextEdit> &edits);

// Whether a unit ends a line (LF or CR).
constexpr bool isLineBreak(char16_t unit) { return unit == u'\n' || unit == u'\r'; }

// The selection clamped to the text: its start into 0 ... length, its
// length to what is left after the start.
TextRange clampToText(TextRange range, std::ptrdiff_t textLength);

// The smallest start to the largest end of the selections.
TextRange unionOfSelections(const std::vector<TextRange> &selections);

// Position maps that carry carets across many small insertions or
// removals made in one edit.
std::ptrdiff_t mapThroughInsertions(std::ptrdiff_t offset, const std::vector<TextInsertion> &insertions);
std::ptrdiff_t mapThroughRemovals(std::ptrdiff_t offset, const std::vector<TextRange> &removals);
template<class Map>
std::vector<TextRange> mapSelections(const std::vector<TextRange> &selections, Map map)
{
    std::vector<TextRange> mapped;
    mapped.reserve(selections.size());
    for (const auto &selection : selections) {
        const auto start = map(selection.location);
        const auto end = map(selection.end());
        mapped.push_back({start, end > start ? end - start : 0});
    }
    return mapped;
}

} // namespace tamb::editor
