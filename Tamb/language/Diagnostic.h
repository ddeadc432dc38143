#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Uuid.h"
#include "language/LSPCodeAction.h"
#include "language/StyledText.h"

#include <string_view>

namespace tamb {

// One problem reported against a document, by a linter, a language server
// or tsserver. Lines and columns are 1-based, columns in UTF-16 units, the
// end exclusive. Not comparable as a whole: readers compare lists of ids.
struct Diagnostic {
    enum class Severity { Warning = 1, Error = 2 };
    enum class Tag { Unnecessary, Deprecated };

    struct Fix {
        struct UTF16Range {
            int64_t location = 0;
            int64_t length = 0;
            friend bool operator==(const UTF16Range &, const UTF16Range &) = default;
        };
        struct Position {
            int64_t startLine = 0;
            int64_t startColumn = 0;
            int64_t endLine = 0;
            int64_t endColumn = 0;
            friend bool operator==(const Position &, const Position &) = default;
        };
        std::string text;
        std::variant<UTF16Range, Position> location;
        friend bool operator==(const Fix &, const Fix &) = default;
    };

    struct RelatedInfo {
        std::string path;
        int64_t line = 0;
        int64_t column = 0;
        std::string message;
        friend bool operator==(const RelatedInfo &, const RelatedInfo &) = default;
    };

    Uuid id = Uuid::random();
    Severity severity = Severity::Error;
    int64_t line = 1;
    int64_t column = 1;
    std::optional<int64_t> endLine;
    std::optional<int64_t> endColumn;
    std::optional<std::string> ruleId;
    std::string message;
    std::string source;
    std::optional<Fix> fix;
    std::vector<LSPCodeAction> codeActions;
    std::optional<std::string> codeHref;
    std::vector<RelatedInfo> related;
    std::set<Tag> tags;

    // --- Where it lies in a text ---

    // A stretch of a text in UTF-16 units.
    struct TextSpan {
        int64_t location = 0;
        int64_t length = 0;
        friend bool operator==(const TextSpan &, const TextSpan &) = default;
    };
    // The offset where a 1-based line starts (none past the last line).
    static std::optional<int64_t> lineStartOffset(std::u16string_view text, int64_t line);
    static bool isIdentifierUnit(char16_t unit);
    // The offset of a 1-based line and column: the line's start (the
    // text's end for a line past the last) plus the column less one.
    template <typename Text>
    static int64_t offsetOf(const Text &text, int64_t line, int64_t column)
    {
        const int64_t start = text.lineStart(line).value_or(text.size());
        return start + std::max<int64_t>(column - 1, 0);
    }
    // The characters the problem marks: from its start to its end when the
    // end lies after it, else the identifier that starts there, else one
    // character (the last one for a place at the very end). `Text` gives
    // size(), its units by offset and lineStart(line).
    template <typename Text>
    TextSpan range(const Text &text) const
    {
        const int64_t length = text.size();
        int64_t start = std::min(offsetOf(text, line, column), length);
        if (endLine && endColumn) {
            const int64_t end = std::min(offsetOf(text, *endLine, *endColumn), length);
            if (start < end) return {start, end - start};
        }
        int64_t walk = start;
        while (walk < length && isIdentifierUnit(text[walk])) ++walk;
        if (walk > start) return {start, walk - start};
        const int64_t end = std::min(length, start + 1);
        if (end == start && start > 0) --start;
        return {start, end - start};
    }
    TextSpan range(std::u16string_view text) const;

    // --- The message as text ---

    // A piece of a message: prose, or a name the tool quoted with backticks
    // or single quotes (the quotes dropped).
    struct MessageSpan {
        bool isCode = false;
        std::string text;
        friend bool operator==(const MessageSpan &, const MessageSpan &) = default;
    };
    static std::vector<MessageSpan> messageSpans(std::string_view text);
    // The spans as runs; code in the monospaced face.
    static StyledText styledSpans(std::string_view text);
    // The lines of a text at each line feed, empty ones kept.
    static std::vector<std::string> messageLines(std::string_view text);
    // Whether a line belongs to a compiler's code frame: box drawing, a
    // line of carets and tildes, or a gutter ("> 12 | code", "   | ^").
    static bool isCodeFrameLine(std::string_view line);
    // The prose before the code frame (trimmed), and the frame itself.
    std::string messageHead() const;
    std::optional<std::string> codeFrame() const;
    // The head's spans, then the code frame as one monospaced run.
    StyledText styledMessage() const;
};

} // namespace tamb
