#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/TextRange.h"

namespace tamb {

// A selection the user asks the assistant about: from an editor (path,
// language, lines) or from a chat's transcript (text only).
struct SelectionAskContext {
    std::optional<std::string> path;
    std::string language;
    std::optional<std::pair<int, int>> lines; // closed range
    std::string text;

    bool isBlank() const;
    // The text as a block quote: "> " before each line, ">" for a blank
    // one, leading and trailing blank lines dropped.
    std::string quotedText() const;
    // "path", "path:N" or "path:A-B"; none without a path.
    std::optional<std::string> location() const;
    // What an ask inserts into a chat's draft: with a location, the location
    // in backticks and the text in a fence longer than any backtick run in
    // it; without one, the quoted text. Ends with an empty line; "" when
    // there is nothing to quote.
    std::string promptBlock() const;

    // The selected text readied for a prompt: nothing when empty or white
    // space alone (judged per character, line breaks included); cut to
    // 16,000 characters when its UTF-8 form exceeds 16,000 bytes; WORD
    // JOINERs (U+2060) removed. Cuts fall between characters, never inside one.
    static std::optional<std::string> cleanSelection(std::string_view text);
    // Longer than 4,000 characters: the first 4,000 and a truncation mark.
    static std::string capText(std::string_view text);
    // The selection of a text view (its whole text and its selected range,
    // in UTF-16 units), readied by cleanSelection: nothing for an empty
    // range or one that runs past the text's end; a longer one is taken to
    // its first 16,000 units, never splitting a surrogate pair.
    static std::optional<std::string> textViewSelection(std::u16string_view text, TextRange selected);

    friend bool operator==(const SelectionAskContext &, const SelectionAskContext &) = default;
};

// How large a selection a prompt carries.
inline constexpr size_t selectionPromptByteLimit = 16000;
// How much of a text view's selection is read, in UTF-16 units.
inline constexpr size_t selectionPromptUnitLimit = 16000;
inline constexpr size_t promptClipCharacters = 4000;
inline constexpr std::string_view promptClipMark = "\n\xE2\x80\xA6(truncated)";

} // namespace tamb
