#pragma once

#include "language/LSPCompletionItem.h"
#include "language/NginxDocs.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

// The completion of nginx configuration files: directive names at the
// start of a statement, variable names after a "$", from the text's own
// definitions and the built-in documentation.
struct NginxCompletion {
    NginxCompletion() = delete;

    // Where the replaced text starts, and the items; none when nothing
    // applies at the caret or nothing is offered.
    static std::optional<std::pair<std::ptrdiff_t, std::vector<LSPCompletionItem>>>
    completions(std::ptrdiff_t caret, std::u16string_view text, const NginxDocs &docs = NginxDocs::shared());
    // A text read as far as the completion needs it: its start up to
    // headEnd, and the whole only for a variable's name (the text's own
    // definitions anywhere in it). A key typed into a large file copies the
    // statements before the caret, not the file.
    struct Text {
        std::u16string_view head;
        std::ptrdiff_t length = 0; // the whole text's
        std::function<std::u16string()> whole;
    };
    static std::optional<std::pair<std::ptrdiff_t, std::vector<LSPCompletionItem>>>
    completions(std::ptrdiff_t caret, const Text &text, const NginxDocs &docs = NginxDocs::shared());
    // Where the start of a text `length` units long that completion at
    // `caret` reads ends: after the line holding the first unit after the
    // caret that is no blank, and no sooner than the main block's scan.
    static std::ptrdiff_t headEnd(std::ptrdiff_t caret, std::ptrdiff_t length, const std::function<char16_t(std::ptrdiff_t)> &unitAt);
    static constexpr std::ptrdiff_t kMainBlockScan = 65536;

    // Whether a line within the text's first 65536 units opens an http,
    // events, stream or mail block at its start.
    static bool hasMainBlock(std::u16string_view text);
    static LSPCompletionItem directiveItem(const NginxDocs::Directive &directive);
    static LSPCompletionItem variableItem(const NginxDocs::Variable &variable);
    // The variables the text defines, once each, leaving out the one whose
    // name is being typed at the caret.
    static std::vector<LSPCompletionItem> definedVariableItems(std::ptrdiff_t caret, std::u16string_view text);
};

} // namespace tamb
