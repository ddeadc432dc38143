#pragma once

#include "foundation/TextRange.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

// Recognising nginx configuration files, by their place or their content.
struct NginxConfig {
    NginxConfig() = delete;

    // Names compared in lower case: the extension "nginx"; a ".conf" file
    // whose own name, directory or the directory's parent names nginx; a
    // file without extension in "sites-available" or "sites-enabled" under
    // a directory naming nginx.
    static bool isConfigFile(const std::filesystem::path &url);
    // Whether a line of the text opens an nginx block (server, http,
    // location ...): the content test for ".conf" files.
    static bool matchesContent(std::u16string_view text);

    // --- The lexer (offsets in UTF-16 units of the whole text) ---

    // Texts longer than this are not lexed.
    static constexpr std::ptrdiff_t maxScanLength = 512000;

    // One step of a configuration text: a word or quoted string, a "#"
    // comment, or one of ";", "{", "}".
    struct Lexeme {
        enum class Kind { token, comment, punctuation };
        Kind kind = Kind::token;
        TextRange range;   // punctuation: length 1
        TextRange content; // a quoted token's inside; else the range
        bool quoted = false;
    };
    struct Step {
        Lexeme lexeme;
        // A token's index in its statement; for a comment the tokens read
        // so far; for punctuation the tokens of the statement it ends.
        int index = 0;
        // The open blocks, innermost last, before this step took effect.
        std::vector<std::string> blocks;
    };
    // The blanks between tokens.
    static bool isLexerSpace(char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r'; }

    class Lexer {
    public:
        explicit Lexer(std::u16string_view text) : m_text(text) {}
        // None at the end of the text, and again after that. Without
        // `withBlocks` the step's blocks are left empty: a scan that asks
        // for them at one step only does not copy them at every other.
        std::optional<Step> next(bool withBlocks = true);
        // Where the next step's lexeme starts (the text's length at its end).
        std::ptrdiff_t nextStart() const;
        // The tokens read so far in the current statement, and the open
        // blocks, innermost last.
        int index() const { return m_index; }
        const std::vector<std::string> &blocks() const { return m_blocks; }

    private:
        std::u16string_view m_text;
        std::ptrdiff_t m_position = 0;
        int m_index = 0;
        std::vector<std::string> m_blocks;
        std::optional<TextRange> m_first;
    };
    // Whether a token with this statement index under these blocks names a
    // directive (not inside a block of data rows such as "types" or "map").
    static bool isDirectivePosition(int index, const std::vector<std::string> &blocks);

    // --- Variables the text defines ---

    struct Definition {
        std::string name;      // with its "$"
        TextRange range;       // the defining token, or a named group's name
        std::string statement; // the defining statement, white space collapsed
        friend bool operator==(const Definition &, const Definition &) = default;
    };
    struct Symbol {
        bool isVariable = false;
        std::string name; // a directive's name, or "$" and the bare variable name
        TextRange range;
        std::vector<std::string> blocks;
        friend bool operator==(const Symbol &, const Symbol &) = default;
    };
    // In text order; within a statement the named captures first.
    static std::vector<Definition> definitions(std::u16string_view text);
    static std::optional<Symbol> variableAt(std::ptrdiff_t offset, std::u16string_view text);
    // The variable reference under the offset and the range of its first
    // definition; none on a definition itself or for an undefined name.
    static std::optional<std::pair<TextRange, TextRange>> definition(std::ptrdiff_t offset, std::u16string_view text,
                                                                     const std::vector<Definition> *known = nullptr);
    // 1-based; only line feeds count.
    static int lineNumber(std::ptrdiff_t offset, std::u16string_view text);

    // --- Completion ---

    // What may be completed at a caret: a directive name at the start of a
    // statement, or a variable name after a "$".
    struct CompletionContext {
        enum class Kind { directive, variable };
        Kind kind = Kind::directive;
        std::ptrdiff_t start = 0; // where the replaced text starts
        std::vector<std::string> blocks;
        friend bool operator==(const CompletionContext &, const CompletionContext &) = default;
    };
    // None for a caret outside the text (its end is inside), a text over
    // maxScanLength, and anywhere nothing can be completed. `text` may be
    // only the start of a text `wholeLength` units long, when it holds the
    // line after the caret's token (see NginxCompletion::headEnd).
    static std::optional<CompletionContext> completionContext(std::ptrdiff_t caret, std::u16string_view text,
                                                              std::ptrdiff_t wholeLength = -1);
};

} // namespace tamb
