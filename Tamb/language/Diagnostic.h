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
