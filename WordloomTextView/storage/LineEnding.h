#pragma once

#include "WordloomTextView/base/TextRange.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace wordloom {

class TextStorage;

// The three line-break sequences, in this order.
enum class LineEnding { lineFeed, carriageReturn, carriageReturnLineFeed };

inline constexpr std::array<LineEnding, 3> kAllLineEndings = {LineEnding::lineFeed, LineEnding::carriageReturn,
                                                              LineEnding::carriageReturnLineFeed};

constexpr std::u16string_view rawValue(LineEnding ending)
{
    switch (ending) {
    case LineEnding::lineFeed:
        return u"\n";
    case LineEnding::carriageReturn:
        return u"\r";
    case LineEnding::carriageReturnLineFeed:
        return u"\r\n";
    }
    return u"\n";
}

constexpr TextOffset lineEndingLength(LineEnding ending)
{
    return TextOffset(rawValue(ending).size());
}

// The case whose raw value equals `text` exactly.
constexpr std::optional<LineEnding> lineEndingFromRawValue(std::u16string_view text)
{
    for (LineEnding ending : kAllLineEndings) {
        if (rawValue(ending) == text)
            return ending;
    }
    return std::nullopt;
}

// The ending that a line's text ends with (a final CR LF counts as one);
// nothing for an empty text or any other last character.
constexpr std::optional<LineEnding> lineEndingOfLine(std::u16string_view line)
{
    if (line.empty())
        return std::nullopt;
    if (line.size() >= 2 && line.substr(line.size() - 2) == u"\r\n")
        return LineEnding::carriageReturnLineFeed;
    if (line.back() == u'\n')
        return LineEnding::lineFeed;
    if (line.back() == u'\r')
        return LineEnding::carriageReturn;
    return std::nullopt;
}

// The ending of the line whose last units are `beforeLast` and `last`
// (0 when absent), the form the layout uses on its storage.
constexpr std::optional<LineEnding> lineEndingOfLastUnits(char16_t beforeLast, char16_t last)
{
    if (last == u'\n')
        return beforeLast == u'\r' ? LineEnding::carriageReturnLineFeed : LineEnding::lineFeed;
    if (last == u'\r')
        return LineEnding::carriageReturn;
    return std::nullopt;
}

// The document's prevailing line ending: the lines are read in order until
// one kind has been counted 15 times or the text ends; equal top counts give
// lineFeed. `LineStorage` is any TextLineStorage.
template <typename LineStorage, typename Storage>
LineEnding detectLineEnding(const LineStorage &lineStorage, const Storage &textStorage)
{
    std::array<int, 3> counts{0, 0, 0};
    auto line = lineStorage.getLine(0);
    while (line) {
        const TextRange range = line->range;
        if (range.length > 0) {
            const char16_t last = textStorage.characterAt(range.end() - 1);
            const char16_t beforeLast = range.length >= 2 ? textStorage.characterAt(range.end() - 2) : u'\0';
            if (const auto ending = lineEndingOfLastUnits(beforeLast, last)) {
                if (++counts[std::size_t(*ending)] >= 15)
                    break;
            }
        }
        if (range.end() >= lineStorage.length())
            break;
        line = lineStorage.getLineAtIndex(line->index + 1);
    }
    std::array<std::size_t, 3> order{0, 1, 2};
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
    if (counts[order[0]] == counts[order[1]])
        return LineEnding::lineFeed;
    return LineEnding(order[0]);
}

} // namespace wordloom
