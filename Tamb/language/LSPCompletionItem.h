#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Uuid.h"

namespace tamb {

class JSONValue;

// One completion offered by a language server or by tsserver, in one form
// for both. Plain value; the decoders are pure, never fail loudly (a
// malformed entry gives nothing) and may run on any thread.
struct LSPCompletionItem {
    // LSP's CompletionItemKind; the raw value of each case is its name.
    enum class Kind {
        Text = 1, Method, Function, Constructor, Field, Variable, Class, Interface, Module, Property, Unit, Value, Enum,
        Keyword, Snippet, Color, File, Reference, Folder, EnumMember, Constant, Struct, Event, Operator, TypeParameter,
    };

    // 0-based; `character` counts UTF-16 units from the start of the line.
    struct Position {
        int64_t line = 0;
        int64_t character = 0;
        friend bool operator==(const Position &, const Position &) = default;
        // The UTF-16 offset of this position in `text` (UTF-16 units).
        // Only LF ends a line; `character` may run past its line's end.
        // Nothing when the line does not exist or the offset lies past the
        // text's end.
        std::optional<int64_t> utf16Offset(std::u16string_view text) const;
    };

    struct EditRange {
        Position start;
        Position end;
        friend bool operator==(const EditRange &, const EditRange &) = default;
        // A Range object with integer start and end positions; nothing else.
        static std::optional<EditRange> fromLSP(const JSONValue *value);
    };

    // Answers decode at most this many entries, whatever the source sends.
    static constexpr size_t maxItems = 6000;

    Uuid id = freshID();
    std::string label; // never empty
    Kind kind = Kind::Text;
    std::optional<std::string> detail;        // never empty
    std::optional<std::string> documentation; // never empty; verbatim
    std::string insertText;                   // snippets already made plain
    std::string filterText;
    std::string sortText;
    std::optional<EditRange> editRange;
    std::optional<std::string> rawLSP;     // the server's item, compact JSON, for completionItem/resolve
    std::optional<std::string> tsEntryName; // for completionEntryDetails

    bool canResolve() const { return rawLSP.has_value() || tsEntryName.has_value(); }
    // A random (version 4) identifier drawn from a per-thread generator
    // seeded by the kernel: an answer of thousands of items must not cost
    // a system call each.
    static Uuid freshID();

    static std::optional<LSPCompletionItem> fromLSP(const JSONValue &entry);
    static std::optional<LSPCompletionItem> fromTSServer(const JSONValue &entry);

    static Kind kindFromLSP(int64_t number);
    static Kind kindFromTSServer(const std::optional<std::string> &kind);
    static std::string_view kindName(Kind kind);
    // Exactly the 25 case names.
    static std::optional<Kind> kindFromName(std::string_view name);

    // The text a snippet inserts: tab stops, choices and variables in
    // braces vanish, placeholders leave their default text.
    static std::string plainTextFromSnippet(std::string_view text);
    // A non-empty string, or a MarkupContent's non-empty value.
    static std::optional<std::string> documentationText(const JSONValue *value);

    // (detail, documentation) of a completionItem/resolve result, and of a
    // tsserver completionEntryDetails body.
    using Details = std::pair<std::optional<std::string>, std::optional<std::string>>;
    static Details resolvedFromLSP(const JSONValue *result);
    static Details resolvedFromTSServer(const JSONValue *body);
};

// The items of one completion answer, in the source's order.
struct LSPCompletionResult {
    std::vector<LSPCompletionItem> items;
    bool isIncomplete = false;

    // A CompletionList or a bare array of items; nothing when no item decodes.
    static std::optional<LSPCompletionResult> fromLSP(const JSONValue *result);
    // A tsserver completionInfo body; nothing when no entry decodes.
    static std::optional<LSPCompletionResult> fromTSServer(const JSONValue *body);
};

} // namespace tamb
