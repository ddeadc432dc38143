#pragma once

#include "editor/commands/TextEdit.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wordloom {
class CodeLanguage;
}

namespace tamb::editor {

// How a language's code is commented: a line token, a block pair, or, for
// template languages whose code sits between delimiters, a token right
// after the opening delimiter.
struct CommentSyntax {
    struct Block {
        std::u16string open;
        std::u16string close;
        friend bool operator==(const Block &, const Block &) = default;
    };
    struct Directive {
        std::u16string open;
        std::u16string close;
        std::u16string token;
        friend bool operator==(const Directive &, const Directive &) = default;
    };
    std::string id; // the language's raw id
    std::optional<std::u16string> line;
    std::optional<Block> block;
    std::optional<Directive> directive;
    friend bool operator==(const CommentSyntax &, const CommentSyntax &) = default;

    // The table entry of a language, or none for a language without
    // comments (plain text, JSON).
    static std::optional<CommentSyntax> forLanguage(const wordloom::CodeLanguage &language);
    static const CommentSyntax &nginx();

    // An embedded language's range, as the highlighter reports it.
    struct InjectedRange {
        TextRange range;
        const wordloom::CodeLanguage *language = nullptr;
    };
    // Of the non-empty injected ranges holding the offset, the shortest
    // whose language has a syntax; else the given language's.
    static std::optional<CommentSyntax> atLocation(std::ptrdiff_t offset, const wordloom::CodeLanguage &language,
                                                   const std::vector<InjectedRange> &injected);
    // The editor's syntax at an offset: with a highlighter that knows its
    // root language, that language's (or an embedded one's); else the
    // file's, by its path alone.
    static std::optional<CommentSyntax> forEditor(std::ptrdiff_t offset,
                                                  const wordloom::CodeLanguage *highlighterLanguage,
                                                  const std::vector<InjectedRange> &injected,
                                                  const std::optional<std::filesystem::path> &url);
    // From the file alone: nginx by its path, or (for a ".conf" file with a
    // text) by its content; else the detected language's.
    static std::optional<CommentSyntax> forFile(const std::optional<std::filesystem::path> &url,
                                                std::optional<std::u16string_view> text = std::nullopt);
};

// How one line is commented: a token at `at` (plus a space when `space`),
// or its content wrapped in `open` ... `close`.
struct CommentPrefix {
    std::ptrdiff_t at = 0;
    std::u16string token;
    bool space = false;
    friend bool operator==(const CommentPrefix &, const CommentPrefix &) = default;
};
struct CommentWrap {
    std::u16string open;
    std::u16string close;
    friend bool operator==(const CommentWrap &, const CommentWrap &) = default;
};

// One line as the comment commands see it.
struct CommentedLine {
    using Prefix = CommentPrefix;
    using Wrap = CommentWrap;
    using Form = std::variant<Prefix, Wrap>;

    std::ptrdiff_t contentStart = 0; // first unit that is not a space or tab
    std::ptrdiff_t contentEnd = 0;   // end of the last non-whitespace unit
    Form form;
    friend bool operator==(const CommentedLine &, const CommentedLine &) = default;

    // None without a syntax, or for a template line outside its delimiters.
    static std::optional<CommentedLine> make(std::ptrdiff_t lineStart, std::u16string_view text,
                                             const std::optional<CommentSyntax> &syntax);

    bool hasContent() const { return contentEnd > contentStart; }
    bool isCommented(std::u16string_view text) const;
    // The ranges that uncomment the line (none when it is not commented).
    std::vector<TextRange> removals(std::u16string_view text) const;
    // The insertions that comment the line.
    std::vector<TextInsertion> insertions() const;
};

} // namespace tamb::editor
