#include "language/LSPCodeAction.h"

#include <algorithm>

#include "foundation/JSONValue.h"
#include "language/LSPState.h"

namespace tamb {

namespace {
namespace code_action_detail {

std::optional<int64_t> actionInteger(const JSONValue *value)
{
    if (!value || !value->isNumber()) return std::nullopt;
    return value->asInteger();
}

const JSONValue *actionObject(const JSONValue *value)
{
    return value && value->isObject() ? value : nullptr;
}

// An array whose every element is an object; anything else counts as absent.
const JSONValue::Array *actionObjectArray(const JSONValue *value)
{
    if (!value || !value->isArray()) return nullptr;
    for (const JSONValue &element : *value->asArray())
        if (!element.isObject()) return nullptr;
    return value->asArray();
}

std::optional<std::pair<int64_t, int64_t>> linePair(const JSONValue *value, std::string_view first, std::string_view second)
{
    const JSONValue *object = actionObject(value);
    if (!object) return std::nullopt;
    const auto a = actionInteger(object->find(first));
    const auto b = actionInteger(object->find(second));
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

} // namespace code_action_detail
} // namespace

using namespace code_action_detail;

std::optional<LSPCodeAction::TextEdit> LSPCodeAction::TextEdit::fromLSP(const JSONValue &object)
{
    const JSONValue *range = actionObject(object.find("range"));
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

std::optional<LSPCodeAction::FileEdit> LSPCodeAction::FileEdit::fromLSP(const std::string &uri, const JSONValue &edits)
{
    const auto path = LSPState::fileURL(uri);
    const JSONValue::Array *list = actionObjectArray(&edits);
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

std::optional<std::vector<LSPCodeAction::FileEdit>> LSPCodeAction::fileEditsFromWorkspaceEdit(const JSONValue &edit)
{
    std::vector<FileEdit> fileEdits;
    const JSONValue::Array *documentChanges = actionObjectArray(edit.find("documentChanges"));
    if (documentChanges) {
        for (const JSONValue &entry : *documentChanges) {
            // A file operation (create, rename, delete) is never half applied.
            if (entry.asObject()->empty() || entry.find("kind")) return std::nullopt;
            const JSONValue *document = actionObject(entry.find("textDocument"));
            const auto uri = document ? document->string("uri") : std::nullopt;
            const JSONValue *edits = entry.find("edits");
            if (!uri || !actionObjectArray(edits)) return std::nullopt;
            auto fileEdit = FileEdit::fromLSP(*uri, *edits);
            if (!fileEdit) return std::nullopt;
            fileEdits.push_back(std::move(*fileEdit));
        }
    } else if (const JSONValue *changes = actionObject(edit.find("changes"))) {
        // A server that sends both forms means the same edits twice; the
        // versioned form alone is applied, as the protocol prefers.
        bool wellFormed = true;
        for (const auto &[uri, edits] : *changes->asObject()) wellFormed = wellFormed && actionObjectArray(&edits);
        if (wellFormed)
            for (const auto &[uri, edits] : *changes->asObject()) { // keys in scalar-value order
                auto fileEdit = FileEdit::fromLSP(uri, edits);
                if (!fileEdit) return std::nullopt;
                fileEdits.push_back(std::move(*fileEdit));
            }
    }
    std::erase_if(fileEdits, [](const FileEdit &fileEdit) { return fileEdit.edits.empty(); });
    return fileEdits;
}

std::optional<LSPCodeAction> LSPCodeAction::fromLSP(const JSONValue &object)
{
    const auto title = object.string("title");
    if (!title) return std::nullopt;
    if (const JSONValue *command = object.find("command"); command && command->isString()) return std::nullopt;
    const JSONValue *edit = actionObject(object.find("edit"));
    if (!edit) return std::nullopt;
    auto fileEdits = fileEditsFromWorkspaceEdit(*edit);
    if (!fileEdits || fileEdits->empty()) return std::nullopt;
    return LSPCodeAction{*title, object.string("kind"), object.boolean("isPreferred").value_or(false), std::move(*fileEdits)};
}

std::vector<LSPCodeAction> LSPCodeAction::listFromLSP(const JSONValue *result)
{
    std::vector<LSPCodeAction> actions;
    const JSONValue::Array *entries = actionObjectArray(result);
    if (!entries) return actions;
    for (const JSONValue &entry : *entries)
        if (auto action = fromLSP(entry)) actions.push_back(std::move(*action));
    std::stable_partition(actions.begin(), actions.end(), [](const LSPCodeAction &action) { return action.isPreferred; });
    return actions;
}

std::optional<LSPCodeAction> LSPCodeAction::fromTSServer(const JSONValue &object)
{
    const auto description = object.string("description");
    const JSONValue::Array *changes = actionObjectArray(object.find("changes"));
    if (!description || !changes || changes->empty()) return std::nullopt;
    LSPCodeAction action{*description, std::string("quickfix"), false, {}};
    for (const JSONValue &change : *changes) {
        const auto fileName = change.string("fileName");
        const JSONValue::Array *textChanges = actionObjectArray(change.find("textChanges"));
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
    const JSONValue::Array *entries = actionObjectArray(body);
    if (!entries) return actions;
    for (const JSONValue &entry : *entries)
        if (auto action = fromTSServer(entry)) actions.push_back(std::move(*action));
    return actions;
}

} // namespace tamb
