/*
 * Checks how code actions are decoded from three sources: the list a language server answers with,
 * the data attached to a diagnostic, and the fixes of tsserver. All of them end as LSPCodeAction
 * values whose edits name a file path and hold zero-based positions. Much of the file is about
 * input that must be skipped without losing the good entries beside it. The calls here pass no
 * command filter, so only actions with edits survive.
 */
#include "language/LSPCodeAction.h"
#include "language/LSPState.h"

#include <gtest/gtest.h>
#include <utility>

#include "foundation/JSONValue.h"
#include "foundation/testing/StrictJSON.h"

namespace tamb {

using testing::strictJSON;

namespace code_action_test {

using TextEdit = LSPCodeAction::TextEdit;
using FileEdit = LSPCodeAction::FileEdit;

// Reduces a list to its titles, so that one comparison checks which actions were kept and in what
// order.
std::vector<std::string> titles(const std::vector<LSPCodeAction> &actions)
{
    std::vector<std::string> list;
    for (const auto &action : actions) list.push_back(action.title);
    return list;
}

// An action whose one edit replaces line 0, characters 0-1 of `uri`.
std::string action(const std::string &title, bool preferred, const std::string &uri = "file:///p/a.ts")
{
    // Title and URI are pasted in without escaping, so callers must pass text that needs none
    // inside a JSON string.
    return R"({"title":")" + title + R"(","kind":"quickfix","isPreferred":)" + (preferred ? "true" : "false") +
           R"(,"edit":{"changes":{")" + uri + R"(":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"x"}]}}})";
}

TEST(LSPCodeAction, PreferredActionsComeFirst)
{
    const JSONValue result = strictJSON("[" + action("A", false) + "," + action("B", true) + "," + action("C", false) + "]");
    const auto actions = LSPCodeAction::listFromLSP(&result);
    // Only the preferred action moves; A and C keep the order the server gave them.
    EXPECT_EQ(titles(actions), (std::vector<std::string>{"B", "A", "C"}));
    ASSERT_EQ(actions[1].edits.size(), 1u);
    EXPECT_EQ(actions[1].kind, "quickfix");
    // The file URI arrives as a plain path, and the four numbers are start line, start character,
    // end line and end character.
    EXPECT_EQ(actions[1].edits[0], (FileEdit{"/p/a.ts", {TextEdit{0, 0, 0, 1, "x"}}}));

    // An answer that is no array, or an array without objects, gives an empty list. The unique_ptr
    // is a temporary that lives until the full expression ends, so the raw pointer stays valid
    // during the call.
    for (const char *nothing : {"null", "{}", R"([1])", R"("x")"})
        EXPECT_TRUE(LSPCodeAction::listFromLSP(std::make_unique<JSONValue>(strictJSON(nothing)).get()).empty()) << nothing;
    EXPECT_TRUE(LSPCodeAction::listFromLSP(nullptr).empty());
}

TEST(LSPCodeAction, SkippedEntries)
{
    const std::pair<const char *, std::string> rows[] = {
        {"a bare command", R"({"title":"Organize","command":"organize","arguments":[]})"},
        {"a command without an edit", R"({"title":"Run","command":{"title":"Run","command":"run"}})"},
        {"no title", R"({"edit":{"changes":{"file:///p/a.ts":[]}}})"},
        {"only an empty edit list", R"({"title":"T","edit":{"changes":{"file:///p/a.ts":[]}}})"},
        {"a created file", R"({"title":"T","edit":{"documentChanges":[{"kind":"create","uri":"file:///p/new.ts"}]}})"},
        {"an empty document change", R"({"title":"T","edit":{"documentChanges":[{}]}})"},
        {"another scheme", R"({"title":"T","edit":{"documentChanges":[{"textDocument":{"uri":"untitled:1","version":1},
            "edits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"x"}]}]}})"},
        {"an edit without newText", R"({"title":"T","edit":{"changes":{"file:///p/a.ts":[{"range":{"start":{"line":0,"character":0},
            "end":{"line":0,"character":0}}}]}}})"},
        {"a non-file change", action("T", false, "https://example.com/a.ts")},
    };
    for (const auto &[name, entry] : rows) {
        // Each bad entry stands before a good one. The result must be exactly the good one, which
        // shows that the entry is skipped and that decoding goes on after it.
        const JSONValue result = strictJSON("[" + entry + "," + action("kept", false) + "]");
        EXPECT_EQ(titles(LSPCodeAction::listFromLSP(&result)), std::vector<std::string>{"kept"}) << name;
    }
}

TEST(LSPCodeAction, WorkspaceEdits)
{
    // Documents of `changes` in the order of their URIs.
    const auto sorted = LSPCodeAction::fromLSP(strictJSON(R"({"title":"T","edit":{"changes":{
        "file:///p/b.ts":[{"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}},"newText":"b"}],
        "file:///p/a.ts":[{"range":{"start":{"line":4,"character":0},"end":{"line":5,"character":0}},"newText":""},
                          {"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"first"}]}}})"));
    // The asserts on each optional end the test before an empty one is dereferenced.
    ASSERT_TRUE(sorted);
    // A missing kind stays empty and is not filled with a default, and a missing isPreferred
    // counts as false.
    EXPECT_FALSE(sorted->kind);
    EXPECT_FALSE(sorted->isPreferred);
    ASSERT_EQ(sorted->edits.size(), 2u);
    // The JSON names b.ts first, so a.ts in front shows that the documents were sorted.
    EXPECT_EQ(sorted->edits[0].url, "/p/a.ts");
    EXPECT_EQ(sorted->edits[0].edits, (std::vector<TextEdit>{{4, 0, 5, 0, ""}, {0, 0, 0, 0, "first"}})); // the server's order
    EXPECT_EQ(sorted->edits[1], (FileEdit{"/p/b.ts", {TextEdit{1, 2, 1, 3, "b"}}}));

    // As vscode-json-language-server and yaml-language-server send versioned edits.
    const auto versioned = LSPCodeAction::fromLSP(strictJSON(R"({"title":"Fix","edit":{"documentChanges":[
        {"textDocument":{"uri":"file:///p/c%20d.yaml","version":3},
         "edits":[{"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":4}},"newText":"key:"}]}]}})"));
    ASSERT_TRUE(versioned);
    // The escape in the URI is decoded: "c%20d.yaml" becomes "c d.yaml".
    EXPECT_EQ(versioned->edits, (std::vector<FileEdit>{{"/p/c d.yaml", {TextEdit{2, 0, 2, 4, "key:"}}}}));

    // Both forms for the same document: the edits are applied once.
    const auto both = LSPCodeAction::fromLSP(strictJSON(R"({"title":"Both","edit":{
        "changes":{"file:///p/a.ts":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"x"}]},
        "documentChanges":[{"textDocument":{"uri":"file:///p/a.ts","version":1},
            "edits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"x"}]}]}})"));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->edits, (std::vector<FileEdit>{{"/p/a.ts", {TextEdit{0, 0, 0, 1, "x"}}}}));

    // The result tells two cases apart: an empty list means there is nothing to change, no value
    // means the edit could not be read.
    EXPECT_EQ(LSPCodeAction::fileEditsFromWorkspaceEdit(strictJSON("{}")), std::vector<FileEdit>{});
    // An entry that is no object is passed over, which leaves an empty list.
    EXPECT_EQ(LSPCodeAction::fileEditsFromWorkspaceEdit(strictJSON(R"({"changes":{"file:///p/a.ts":[1]}})")), std::vector<FileEdit>{});
    // An object that lacks a usable range or newText makes the whole edit fail, so a fix is not
    // applied in part.
    EXPECT_FALSE(LSPCodeAction::fileEditsFromWorkspaceEdit(strictJSON(R"({"changes":{"file:///p/a.ts":[{"range":{}}]}})")));
}

TEST(LSPCodeAction, DiagnosticDataCarriesActions)
{
    // As ruby-lsp attaches rubocop's corrections to its diagnostics.
    const JSONValue diagnostic = strictJSON(R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":5}},
        "severity":2,"message":"Style/StringLiterals: Prefer single quotes","code":"Style/StringLiterals",
        "data":{"correctable":true,"code_actions":[)" + action("Autocorrect", false) + R"(,{"title":"Disable","command":"x"}]}})");
    // The second argument supplies the labels for the diagnostic; the actions come from
    // data.code_actions.
    const auto decoded = LSPState::lspDiagnostic(diagnostic, LSPState::DiagnosticLabels{"rubocop", std::nullopt});
    ASSERT_TRUE(decoded);
    // "Disable" is a bare command without an edit and is dropped by the same rule as in a server's
    // list.
    EXPECT_EQ(titles(decoded->codeActions), std::vector<std::string>{"Autocorrect"});
    const JSONValue mixed = strictJSON(R"({"range":{"start":{"line":0,"character":0}},"message":"m","data":{"code_actions":[1]}})");
    // Unusable entries in code_actions cost only the actions: the diagnostic is still decoded,
    // here even from a range without an end.
    EXPECT_TRUE(LSPState::lspDiagnostic(mixed, LSPState::DiagnosticLabels{"x", std::nullopt})->codeActions.empty());
}

TEST(LSPCodeAction, TSServerFixes)
{
    // As tsserver answers getCodeFixes for error 2304.
    const JSONValue body = strictJSON(R"([
        {"fixName":"import","description":"Add import from \"./util\"","changes":[{"fileName":"/p/src/a.ts","textChanges":[
            {"start":{"line":1,"offset":1},"end":{"line":1,"offset":1},"newText":"import { helper } from \"./util\";\n"}]}]},
        {"fixName":"spelling","description":"Change spelling to 'help'","changes":[]},
        {"fixName":"empty","description":"Nothing","changes":[{"fileName":"/p/a.ts","textChanges":[]}]},
        {"fixName":"bad","description":"Bad","changes":[{"fileName":"/p/a.ts","textChanges":[{"start":{"line":1},"end":{"line":1,"offset":2},"newText":""}]}]},
        {"fixName":"two","description":"Two files","changes":[
            {"fileName":"/p/b.ts","textChanges":[{"start":{"line":3,"offset":5},"end":{"line":3,"offset":9},"newText":"y"}]},
            {"fileName":"/p/c.ts","textChanges":[{"start":{"line":2,"offset":1},"end":{"line":2,"offset":1},"newText":"z"}]}]}])");
    const auto fixes = LSPCodeAction::listFromTSServer(&body);
    // Three of the five fixes go: one without changes, one whose only file has no text changes,
    // and one with a start that lacks its offset.
    EXPECT_EQ(titles(fixes), (std::vector<std::string>{"Add import from \"./util\"", "Two files"}));
    for (const auto &fix : fixes) {
        // tsserver sends neither a kind nor a preference in these fixes, so both are set while
        // decoding.
        EXPECT_EQ(fix.kind, "quickfix");
        EXPECT_FALSE(fix.isPreferred);
    }
    EXPECT_EQ(fixes[0].edits, (std::vector<FileEdit>{{"/p/src/a.ts", {TextEdit{0, 0, 0, 0, "import { helper } from \"./util\";\n"}}}}));
    EXPECT_EQ(fixes[1].edits, (std::vector<FileEdit>{{"/p/b.ts", {TextEdit{2, 4, 2, 8, "y"}}}, {"/p/c.ts", {TextEdit{1, 0, 1, 0, "z"}}}}));
    EXPECT_TRUE(LSPCodeAction::listFromTSServer(std::make_unique<JSONValue>(strictJSON(R"({"a":1})")).get()).empty());
    // A change without a file name makes the whole fix fail, since there is nothing to apply it
    // to.
    EXPECT_FALSE(LSPCodeAction::fromTSServer(strictJSON(R"({"description":"x","changes":[{}]})")));
}

} // namespace code_action_test

} // namespace tamb
