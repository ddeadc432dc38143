#pragma once

#include "language/LSPCompletionItem.h"
#include "language/NginxDocs.h"

#include <optional>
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
