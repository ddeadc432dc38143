#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class JSONValue;

// A code action a language server offers: a titled set of text edits.
// Lines and characters are 0-based, characters in UTF-16 units.
//
// The decoders take replies as the connections deliver them, are pure,
// never fail loudly and may run on any thread: a malformed part drops the
// smallest unit that holds it (an entry of a list, or a whole action).
// Actions that create, rename or delete files are never offered.
struct LSPCodeAction {
    struct TextEdit {
        int64_t startLine = 0;
        int64_t startCharacter = 0;
        int64_t endLine = 0;
        int64_t endCharacter = 0;
        std::string newText;
        friend bool operator==(const TextEdit &, const TextEdit &) = default;

        // A TextEdit with integer positions and a newText string.
        static std::optional<TextEdit> fromLSP(const JSONValue &object);
        // A tsserver text change, 1-based line and offset.
        static std::optional<TextEdit> fromTSServer(const JSONValue &object);
    };
    struct FileEdit {
        std::string url; // a file path
        std::vector<TextEdit> edits; // in the server's order
        friend bool operator==(const FileEdit &, const FileEdit &) = default;

        // Only file URIs (links resolved); every edit must decode. An empty
        // array gives a FileEdit without edits.
        static std::optional<FileEdit> fromLSP(const std::string &uri, const JSONValue &edits);
    };

    std::string title;
    std::optional<std::string> kind;
    bool isPreferred = false;
    std::vector<FileEdit> edits;
    friend bool operator==(const LSPCodeAction &, const LSPCodeAction &) = default;

    // The result of textDocument/codeAction: the preferred actions first,
    // each group in the order received.
    static std::vector<LSPCodeAction> listFromLSP(const JSONValue *result);
    // One CodeAction with a usable edit; nothing for a bare Command.
    static std::optional<LSPCodeAction> fromLSP(const JSONValue &object);
    // The file edits of a WorkspaceEdit; nothing when any part is malformed
    // or is a file operation. Without edits, an empty list.
    static std::optional<std::vector<FileEdit>> fileEditsFromWorkspaceEdit(const JSONValue &edit);
    // The body of tsserver getCodeFixes, in the server's order.
    static std::vector<LSPCodeAction> listFromTSServer(const JSONValue *body);
    static std::optional<LSPCodeAction> fromTSServer(const JSONValue &object);
};

} // namespace tamb
