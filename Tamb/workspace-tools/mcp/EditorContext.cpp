/*
 * Turns an editor context into JSON, reads it back, and words it as prompt text. Writing goes from
 * the context down through spans to positions, and reading mirrors it with helpers that return
 * nothing on a missing part. One bad part therefore makes fromJSON reject the whole value. A
 * member added to the context has to be handled in both toJSON and fromJSON to survive the round
 * trip.
 */
#include "workspace-tools/mcp/EditorContext.h"

#include "foundation/JSONValue.h"

namespace tamb {

// One shared value for the whole program, so callers may keep the reference.
const EditorContext &EditorContext::empty()
{
    static const EditorContext value;
    return value;
}

JSONValue toJSON(const EditorPosition &position)
{
    JSONValue out = JSONValue::object();
    out["line"] = JSONValue(position.line);
    out["column"] = JSONValue(position.column);
    return out;
}

JSONValue toJSON(const EditorSelectionSpan &span)
{
    JSONValue out = JSONValue::object();
    out["start"] = toJSON(span.start);
    out["end"] = toJSON(span.end);
    out["length"] = JSONValue(span.length);
    return out;
}

namespace {
std::optional<EditorPosition> editorPositionFromJSON(const JSONValue &value)
{
    const auto line = value.integer("line");
    const auto column = value.integer("column");
    if (!line || !column) return std::nullopt;
    return EditorPosition{*line, *column};
}

// All three members are required, and a half-readable span is dropped whole, so no caller sees a
// start without its end.
std::optional<EditorSelectionSpan> editorSelectionSpanFromJSON(const JSONValue &value)
{
    const JSONValue *start = value.find("start");
    const JSONValue *end = value.find("end");
    const auto length = value.integer("length");
    if (!start || !end || !length) return std::nullopt;
    const auto startPosition = editorPositionFromJSON(*start);
    const auto endPosition = editorPositionFromJSON(*end);
    if (!startPosition || !endPosition) return std::nullopt;
    return EditorSelectionSpan{*startPosition, *endPosition, *length};
}
} // namespace

JSONValue EditorContext::toJSON(const EditorContext &context)
{
    JSONValue out = JSONValue::object();
    if (context.activeFile) out["activeFile"] = JSONValue(*context.activeFile);
    // The tamb:: is needed: inside this member function the plain name finds
    // EditorContext::toJSON, which hides the overloads for positions and spans.
    if (context.cursor) out["cursor"] = tamb::toJSON(*context.cursor);
    out["hasSelection"] = JSONValue(context.hasSelection);
    out["isUntitled"] = JSONValue(context.isUntitled);
    out["lineCount"] = JSONValue(context.lineCount);
    out["modified"] = JSONValue(context.modified);
    out["selectedText"] = JSONValue(context.selectedText);
    JSONValue spans = JSONValue::array();
    for (const auto &span : context.selections) spans.push(tamb::toJSON(span));
    out["selections"] = std::move(spans);
    if (context.workspaceRoot) out["workspaceRoot"] = JSONValue(*context.workspaceRoot);
    return out;
}

// Whatever is thrown while building or printing ends as "{}", so the caller always has valid JSON.
// fromJSON does not accept that text as a context, since the required members are absent.
std::string EditorContext::jsonData(const EditorContext &context)
{
    try {
        return toJSON(context).serializePretty();
    } catch (...) {
        return "{}";
    }
}

std::optional<EditorContext> EditorContext::fromJSON(const JSONValue &value)
{
    if (!value.isObject()) return std::nullopt;
    EditorContext context;
    // The optional members may be absent, but one that is present with the wrong type rejects the
    // whole value instead of being ignored.
    if (const JSONValue *root = value.find("workspaceRoot")) {
        if (!root->isString()) return std::nullopt;
        context.workspaceRoot = root->asString();
    }
    if (const JSONValue *file = value.find("activeFile")) {
        if (!file->isString()) return std::nullopt;
        context.activeFile = file->asString();
    }
    if (const JSONValue *cursor = value.find("cursor")) {
        context.cursor = editorPositionFromJSON(*cursor);
        if (!context.cursor) return std::nullopt;
    }
    const auto isUntitled = value.boolean("isUntitled");
    const auto modified = value.boolean("modified");
    const auto lineCount = value.integer("lineCount");
    const auto hasSelection = value.boolean("hasSelection");
    const auto selectedText = value.string("selectedText");
    const JSONValue *selections = value.find("selections");
    // Checked together before the first dereference. The array check is also what allows asArray()
    // to be dereferenced below.
    if (!isUntitled || !modified || !lineCount || !hasSelection || !selectedText || !selections || !selections->isArray())
        return std::nullopt;
    context.isUntitled = *isUntitled;
    context.modified = *modified;
    context.lineCount = *lineCount;
    context.hasSelection = *hasSelection;
    context.selectedText = *selectedText;
    // Spans are taken as they stand and are not compared with hasSelection or selectedText.
    for (const auto &item : *selections->asArray()) {
        auto span = editorSelectionSpanFromJSON(item);
        if (!span) return std::nullopt;
        context.selections.push_back(*span);
    }
    return context;
}

std::string EditorContext::promptText(const EditorContext &context)
{
    std::string label;
    if (context.activeFile) label = *context.activeFile;
    else if (context.isUntitled) label = "(untitled buffer)";
    else return {};

    std::string text = "Active editor file: " + label;
    if (context.cursor)
        text += " \u2014 line " + std::to_string(context.cursor->line) + ", column " + std::to_string(context.cursor->column);
    if (context.modified) text += " (unsaved changes)";

    if (context.hasSelection && !context.selectedText.empty()) {
        for (const auto &span : context.selections) {
            if (span.length <= 0) continue;
            text += "\nCurrent selection (lines " + std::to_string(span.start.line) + "\u2013" + std::to_string(span.end.line) + "):";
            text += "\n" + context.selectedText;
            break;
        }
    }
    return text;
}

} // namespace tamb
