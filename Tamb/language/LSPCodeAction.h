#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

class JSONValue;

// A code action a language server offers: a titled set of text edits, or
// a command the server runs itself (it then sends the edits back as a
// workspace edit). Lines and characters are 0-based, characters in UTF-16
// units.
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
    // `text` with the edits made, every range taken in the text as it was
    // (the protocol's rule): edits at one place keep their order, a
    // character past a line's end means the end, and a line break counts
    // as LF, CR LF or CR. Nothing when a range ends before it starts, edits
    // overlap, or a line lies past the last one.
    static std::optional<std::string> applyEdits(std::string_view text, const std::vector<TextEdit> &edits);

    struct FileEdit {
        std::string url; // a file path
        std::vector<TextEdit> edits; // in the server's order
        friend bool operator==(const FileEdit &, const FileEdit &) = default;

        // Only file URIs (links resolved); every edit must decode. An empty
        // array gives a FileEdit without edits.
        static std::optional<FileEdit> fromLSP(const std::string &uri, const JSONValue &edits);
    };

    // A command for the server's workspace/executeCommand.
    struct Command {
        std::string title;
        std::string command;
        std::string argumentsJSON; // the arguments array as JSON text; empty without
        friend bool operator==(const Command &, const Command &) = default;

        // A Command object: a string `command`, a string `title` (empty
        // when absent) and optional `arguments`, an array.
        static std::optional<Command> fromLSP(const JSONValue &object);
        // {command, arguments}
        JSONValue executeParams() const;
    };
    // Whether the server runs a command: it named it among its
    // executeCommandProvider commands.
    using RunsCommand = std::function<bool(std::string_view command)>;

    std::string title;
    std::optional<std::string> kind;
    bool isPreferred = false;
    std::vector<FileEdit> edits; // empty only when `command` is set
    std::optional<Command> command; // run after the edits
    friend bool operator==(const LSPCodeAction &, const LSPCodeAction &) = default;

    // The result of textDocument/codeAction: the preferred actions first,
    // each group in the order received. Commands are kept only when
    // `runsCommand` accepts them; without it none is.
    static std::vector<LSPCodeAction> listFromLSP(const JSONValue *result, const RunsCommand &runsCommand = {});
    // One CodeAction with a usable edit, or with a command the server runs
    // (a bare Command too); nothing otherwise.
    static std::optional<LSPCodeAction> fromLSP(const JSONValue &object, const RunsCommand &runsCommand = {});
    // The actions with the commands the server does not run taken off;
    // an action left with nothing to do goes.
    static std::vector<LSPCodeAction> keepingCommands(std::vector<LSPCodeAction> actions, const RunsCommand &runsCommand);
    // The file edits of a WorkspaceEdit; nothing when any part is malformed
    // or is a file operation. Without edits, an empty list.
    static std::optional<std::vector<FileEdit>> fileEditsFromWorkspaceEdit(const JSONValue &edit);
    // The body of tsserver getCodeFixes, in the server's order.
    static std::vector<LSPCodeAction> listFromTSServer(const JSONValue *body);
    static std::optional<LSPCodeAction> fromTSServer(const JSONValue &object);
};

} // namespace tamb
