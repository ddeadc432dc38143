/*
 * Decodes code actions from LSP and tsserver replies into one form, and applies their text edits
 * to a document. Positions are held 0-based as in LSP, so the tsserver decoder shifts its own. One
 * text edit that cannot be decoded gives up its whole action, while the list functions skip that
 * action and go on. Commands pass through a predicate from the caller. applyEdits takes the
 * decoded positions and is where they are first checked against the text.
 */
#include "language/LSPCodeAction.h"

#include <algorithm>

#include "foundation/JSONValue.h"
#include "language/LSPState.h"
#include "language/ReplyReading.h"

namespace tamb {

namespace {
namespace code_action_detail {

using reply_reading::integerOf;
using reply_reading::objectArrayOf;
using reply_reading::objectOf;

// Both keys must hold integers; their range is not checked here, and byteOffset later turns down
// negative values.
std::optional<std::pair<int64_t, int64_t>> linePair(const JSONValue *value, std::string_view first, std::string_view second)
{
    const JSONValue *object = objectOf(value);
    if (!object) return std::nullopt;
    const auto a = integerOf(object->find(first));
    const auto b = integerOf(object->find(second));
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

} // namespace code_action_detail
} // namespace

using namespace code_action_detail;

std::optional<LSPCodeAction::TextEdit> LSPCodeAction::TextEdit::fromLSP(const JSONValue &object)
{
    const JSONValue *range = objectOf(object.find("range"));
    if (!range) return std::nullopt;
    const auto start = linePair(range->find("start"), "line", "character");
    const auto end = linePair(range->find("end"), "line", "character");
    const auto newText = object.string("newText");
    if (!start || !end || !newText) return std::nullopt;
    return TextEdit{start->first, start->second, end->first, end->second, *newText};
}

std::optional<LSPCodeAction::TextEdit> LSPCodeAction::TextEdit::fromTSServer(const JSONValue &object)
{
    const auto start = linePair(object.find("start"), "line", "offset");
    const auto end = linePair(object.find("end"), "line", "offset");
    const auto newText = object.string("newText");
    if (!start || !end || !newText) return std::nullopt;
    return TextEdit{start->first - 1, start->second - 1, end->first - 1, end->second - 1, *newText};
}

// One bad edit fails the file, so a file is never changed in part. An empty list of edits is
// accepted and gives a FileEdit without edits.
std::optional<LSPCodeAction::FileEdit> LSPCodeAction::FileEdit::fromLSP(const std::string &uri, const JSONValue &edits)
{
    const auto path = LSPState::fileURL(uri);
    const JSONValue::Array *list = objectArrayOf(&edits);
    if (!path || !list) return std::nullopt;
    FileEdit fileEdit{*path, {}};
    fileEdit.edits.reserve(list->size());
    for (const JSONValue &element : *list) {
        auto edit = TextEdit::fromLSP(element);
        if (!edit) return std::nullopt;
        fileEdit.edits.push_back(std::move(*edit));
    }
    return fileEdit;
}

// No value means the edit cannot be taken as a whole; an empty list means there is nothing to
// change. LSPCodeAction::fromLSP relies on that difference, since an empty list still lets a
// command through.
std::optional<std::vector<LSPCodeAction::FileEdit>> LSPCodeAction::fileEditsFromWorkspaceEdit(const JSONValue &edit)
{
    std::vector<FileEdit> fileEdits;
    const JSONValue::Array *documentChanges = objectArrayOf(edit.find("documentChanges"));
    if (documentChanges) {
        for (const JSONValue &entry : *documentChanges) {
            // A file operation (create, rename, delete) is never half applied.
            if (entry.asObject()->empty() || entry.find("kind")) return std::nullopt;
            const JSONValue *document = objectOf(entry.find("textDocument"));
            const auto uri = document ? document->string("uri") : std::nullopt;
            const JSONValue *edits = entry.find("edits");
            if (!uri || !objectArrayOf(edits)) return std::nullopt;
            auto fileEdit = FileEdit::fromLSP(*uri, *edits);
            if (!fileEdit) return std::nullopt;
            fileEdits.push_back(std::move(*fileEdit));
        }
    } else if (const JSONValue *changes = objectOf(edit.find("changes"))) {
        // A server that sends both forms means the same edits twice; the
        // versioned form alone is applied, as the protocol prefers.
        bool wellFormed = true;
        for (const auto &[uri, edits] : *changes->asObject()) wellFormed = wellFormed && objectArrayOf(&edits);
        if (wellFormed)
            for (const auto &[uri, edits] : *changes->asObject()) { // keys in scalar-value order
                auto fileEdit = FileEdit::fromLSP(uri, edits);
                if (!fileEdit) return std::nullopt;
                fileEdits.push_back(std::move(*fileEdit));
            }
    }
    // Without this a file with no edits would make LSPCodeAction::fromLSP offer an action that
    // does nothing.
    std::erase_if(fileEdits, [](const FileEdit &fileEdit) { return fileEdit.edits.empty(); });
    return fileEdits;
}

namespace {

// The UTF-8 byte offset of a 0-based line and UTF-16 character; nothing for
// a line past the end (the end itself is line count, character 0).
std::optional<size_t> byteOffset(std::string_view text, const std::vector<size_t> &lineStarts, int64_t line,
                                 int64_t character)
{
    if (line < 0 || character < 0) return std::nullopt;
    if (size_t(line) >= lineStarts.size()) {
        if (size_t(line) == lineStarts.size() && character == 0) return text.size();
        return std::nullopt;
    }
    size_t at = lineStarts[size_t(line)];
    int64_t units = 0;
    // The loop stops at a line break, so a character past the end of the line means the end of the
    // line.
    while (at < text.size() && text[at] != '\n' && text[at] != '\r' && units < character) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A four-byte UTF-8 character takes two UTF-16 units. On a line of "é" and an emoji,
        // character 3 is byte 6; character 2 would split the emoji, so the result is byte 2.
        const int64_t width = length == 4 ? 2 : 1;
        // A character that the position splits in half ends before it.
        if (units + width > character) break;
        units += width;
        at = std::min(text.size(), at + length);
    }
    return at;
}

} // namespace

// Offsets all refer to the text as given and are computed before anything is built, so no edit
// shifts another. On "abcd", replacing 1 to 2 with "X" and inserting "Y" at 3 gives "aXcYd".
std::optional<std::string> LSPCodeAction::applyEdits(std::string_view text, const std::vector<TextEdit> &edits)
{
    std::vector<size_t> lineStarts{0};
    for (size_t index = 0; index < text.size(); ++index) {
        // A CR LF pair ends one line, and a lone CR or LF does too; "a\r\nb" gives line starts 0
        // and 3.
        if (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') ++index;
        if (text[index] == '\n' || text[index] == '\r') lineStarts.push_back(index + 1);
    }
    struct Span {
        size_t start, end;
        const std::string *replacement;
    };
    std::vector<Span> spans;
    for (const TextEdit &edit : edits) {
        const auto start = byteOffset(text, lineStarts, edit.startLine, edit.startCharacter);
        const auto end = byteOffset(text, lineStarts, edit.endLine, edit.endCharacter);
        if (!start || !end || *end < *start) return std::nullopt;
        spans.push_back({*start, *end, &edit.newText});
    }
    // Stability keeps insertions at the same position in list order, as LSP asks. An insertion
    // sharing its start with a replacement must be listed before it; after it, it would count as
    // an overlap.
    std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    std::string result;
    result.reserve(text.size());
    size_t copied = 0;
    for (const Span &span : spans) {
        if (span.start < copied) return std::nullopt; // overlaps the one before
        result.append(text.substr(copied, span.start - copied));
        result.append(*span.replacement);
        copied = span.end;
    }
    result.append(text.substr(copied));
    return result;
}

std::optional<LSPCodeAction::Command> LSPCodeAction::Command::fromLSP(const JSONValue &object)
{
    if (!object.isObject()) return std::nullopt;
    const auto name = object.string("command");
    if (!name) return std::nullopt;
    // A missing title becomes empty text. Arguments are held as JSON text, empty when the member
    // is missing, so executeParams can tell that from an empty array.
    Command command{object.string("title").value_or(""), *name, {}};
    if (const JSONValue *arguments = object.find("arguments")) {
        if (!arguments->isArray()) return std::nullopt;
        command.argumentsJSON = arguments->serialize();
    }
    return command;
}

JSONValue LSPCodeAction::Command::executeParams() const
{
    JSONValue::Object params{{"command", JSONValue(command)}};
    // Text that does not parse as an array is left out, and the command goes without arguments.
    if (!argumentsJSON.empty())
        if (auto arguments = JSONValue::parseStrict(argumentsJSON); arguments && arguments->isArray())
            params.emplace("arguments", std::move(*arguments));
    return JSONValue::object(std::move(params));
}

std::optional<LSPCodeAction> LSPCodeAction::fromLSP(const JSONValue &object, const RunsCommand &runsCommand)
{
    const auto title = object.string("title");
    if (!title) return std::nullopt;
    // With no predicate set, no command is kept.
    const auto runs = [&](const std::optional<Command> &command) { return command && runsCommand && runsCommand(command->command); };
    // A bare Command: offered only when the server runs it.
    if (const JSONValue *command = object.find("command"); command && command->isString()) {
        auto bare = Command::fromLSP(object);
        if (!runs(bare)) return std::nullopt;
        return LSPCodeAction{*title, std::nullopt, false, {}, std::move(bare)};
    }
    std::optional<Command> command;
    // A refused or unreadable attached command is dropped alone; the edits can still carry the
    // action.
    if (const JSONValue *attached = objectOf(object.find("command")))
        if (auto decoded = Command::fromLSP(*attached); runs(decoded)) command = std::move(decoded);
    std::vector<FileEdit> fileEdits;
    if (const JSONValue *member = object.find("edit")) {
        // A malformed edit drops the action, command or not.
        const JSONValue *edit = objectOf(member);
        auto decoded = edit ? fileEditsFromWorkspaceEdit(*edit) : std::nullopt;
        if (!decoded) return std::nullopt;
        fileEdits = std::move(*decoded);
    }
    if (fileEdits.empty() && !command) return std::nullopt;
    return LSPCodeAction{*title, object.string("kind"), object.boolean("isPreferred").value_or(false), std::move(fileEdits),
                         std::move(command)};
}

std::vector<LSPCodeAction> LSPCodeAction::listFromLSP(const JSONValue *result, const RunsCommand &runsCommand)
{
    std::vector<LSPCodeAction> actions;
    const JSONValue::Array *entries = objectArrayOf(result);
    if (!entries) return actions;
    for (const JSONValue &entry : *entries)
        if (auto action = fromLSP(entry, runsCommand)) actions.push_back(std::move(*action));
    // Preferred actions move to the front, and both groups keep the server's order.
    std::stable_partition(actions.begin(), actions.end(), [](const LSPCodeAction &action) { return action.isPreferred; });
    return actions;
}

// Applies the same command rule as fromLSP to actions already decoded. The removal has to follow
// the resets, since it looks for actions left with neither edits nor command.
std::vector<LSPCodeAction> LSPCodeAction::keepingCommands(std::vector<LSPCodeAction> actions, const RunsCommand &runsCommand)
{
    for (LSPCodeAction &action : actions)
        if (action.command && !(runsCommand && runsCommand(action.command->command))) action.command.reset();
    std::erase_if(actions, [](const LSPCodeAction &action) { return action.edits.empty() && !action.command; });
    return actions;
}

std::optional<LSPCodeAction> LSPCodeAction::fromTSServer(const JSONValue &object)
{
    const auto description = object.string("description");
    const JSONValue::Array *changes = objectArrayOf(object.find("changes"));
    // Stricter than the LSP path: an action without changes, or a file without text changes, drops
    // the whole action.
    if (!description || !changes || changes->empty()) return std::nullopt;
    // The kind is fixed here, and the action is never preferred and has no command, so
    // listFromTSServer has nothing to reorder.
    LSPCodeAction action{*description, std::string("quickfix"), false, {}, std::nullopt};
    for (const JSONValue &change : *changes) {
        const auto fileName = change.string("fileName");
        const JSONValue::Array *textChanges = objectArrayOf(change.find("textChanges"));
        if (change.asObject()->empty() || !fileName || !textChanges || textChanges->empty()) return std::nullopt;
        // tsserver names files by path; links stay as they are.
        FileEdit fileEdit{*fileName, {}};
        for (const JSONValue &textChange : *textChanges) {
            auto edit = TextEdit::fromTSServer(textChange);
            if (!edit) return std::nullopt;
            fileEdit.edits.push_back(std::move(*edit));
        }
        action.edits.push_back(std::move(fileEdit));
    }
    return action;
}

std::vector<LSPCodeAction> LSPCodeAction::listFromTSServer(const JSONValue *body)
{
    std::vector<LSPCodeAction> actions;
    const JSONValue::Array *entries = objectArrayOf(body);
    if (!entries) return actions;
    for (const JSONValue &entry : *entries)
        if (auto action = fromTSServer(entry)) actions.push_back(std::move(*action));
    return actions;
}

} // namespace tamb
