// A language server's (or tsserver's) message, decoded by every reader the
// editor has for what it can carry: diagnostics, completions and their
// details, hovers, locations, code actions and workspace edits, the
// capabilities and configuration requests.

#include "FuzzSupport.h"

#include "foundation/JSONValue.h"
#include "language/LSPCodeAction.h"
#include "language/LSPCompletionItem.h"
#include "language/LSPConnection.h"
#include "language/LSPState.h"

using namespace tamb;

namespace {

// Hands one value to the readers of both protocols whatever its shape, so each also meets input
// meant for another. The answers are thrown away: no property is checked here, and a finding is a
// reader that crashes or trips a sanitizer.
void decodeEveryWay(const JSONValue &value)
{
    const LSPState::DiagnosticLabels labels{"fuzz", std::string("TS")};
    (void)LSPState::lspLocations(&value);
    (void)LSPState::tsLocations(&value);
    (void)LSPState::lspHoverText(&value);
    (void)LSPState::tsQuickInfoText(&value);
    (void)LSPCompletionResult::fromLSP(&value);
    (void)LSPCompletionResult::fromTSServer(&value);
    (void)LSPCompletionItem::resolvedFromLSP(&value);
    (void)LSPCompletionItem::resolvedFromTSServer(&value);
    (void)LSPCompletionItem::documentationText(&value);
    (void)LSPCodeAction::listFromLSP(&value, [](std::string_view command) { return command.size() % 2 == 0; });
    (void)LSPCodeAction::listFromTSServer(&value);
    (void)LSPCodeAction::fileEditsFromWorkspaceEdit(value);
    (void)LSPState::executeCommandsOffered(value);
    (void)LSPConnection::configurationValue(value, JSONValue::Object{{"a", JSONValue::object({{"b", 1}})}});
    // Three shapes end here: {"diagnostics": [a, b]} reads a and b, a bare [a, b] does the same,
    // and anything else is read whole as one diagnostic. With {"diagnostics": 5} that is the outer
    // object, not the 5.
    const JSONValue *items = value.find("diagnostics");
    if (!items) items = &value;
    if (const JSONValue::Array *array = items->asArray()) {
        for (const JSONValue &item : *array) {
            (void)LSPState::lspDiagnostic(item, labels);
            (void)LSPState::tsDiagnostic(item, labels);
        }
    } else {
        (void)LSPState::lspDiagnostic(value, labels);
        (void)LSPState::tsDiagnostic(value, labels);
    }
    if (const auto uri = value.string("uri")) (void)LSPState::fileURL(*uri);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Text that is not strict JSON ends the run early, as the readers take only parsed values.
    auto parsed = JSONValue::parseStrict(fuzzing::text(data, size));
    if (!parsed) return 0;
    decodeEveryWay(*parsed);
    // A payload sits one level down: LSP uses result or params, tsserver body. {"result": [x]} is
    // thus decoded twice, as the envelope and as [x].
    for (const char *member : {"result", "params", "body"})
        if (const JSONValue *inner = parsed->find(member)) decodeEveryWay(*inner);
    return 0;
}
