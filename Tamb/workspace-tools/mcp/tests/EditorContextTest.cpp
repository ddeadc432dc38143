/*
 * Pins the two outward forms of the editor's state: the prompt text an agent reads and the JSON it
 * can parse back. The contexts are small variations on one worked example shared with the server
 * tests, each changing the fields that one rule depends on. The JSON test goes through writing,
 * key order and reading back, and ends with a required member taken away.
 */
#include <gtest/gtest.h>

#include "foundation/JSONValue.h"
#include "workspace-tools/mcp/EditorContext.h"
#include "workspace-tools/mcp/tests/WorkedEditorContext.h"

using namespace tamb;

namespace {

EditorSelectionSpan span(int64_t fromLine, int64_t fromColumn, int64_t toLine, int64_t toColumn, int64_t length)
{
    return {{fromLine, fromColumn}, {toLine, toColumn}, length};
}

} // namespace

TEST(EditorContextTest, PromptTextTable)
{
    struct Row {
        const char *name;
        EditorContext context;
        std::string expected;
    };
    EditorContext untitled;
    untitled.isUntitled = true;
    untitled.cursor = EditorPosition{3, 1};
    EditorContext caretsOnly;
    caretsOnly.activeFile = "/w/b.c";
    caretsOnly.cursor = EditorPosition{1, 1};
    // Both spans have length 0, meaning bare carets, so the text must stop after the cursor
    // position.
    caretsOnly.selections = {span(1, 1, 1, 1, 0), span(2, 1, 2, 1, 0)};
    EditorContext flagWithoutText = mcp_testing::workedEditorContext();
    // The other selection fields stay as in the worked example. Without text there is nothing to
    // quote, and the whole selection part is dropped, heading included.
    flagWithoutText.selectedText.clear();
    EditorContext noCursor;
    noCursor.activeFile = "/w/c.c";
    noCursor.modified = true;
    EditorContext two = mcp_testing::workedEditorContext();
    two.modified = false;
    two.selections = {span(12, 5, 12, 5, 0), span(20, 1, 21, 1, 4), span(30, 1, 30, 3, 2)};
    two.selectedText = "abc\nde";
    EditorContext untitledWithFile = mcp_testing::workedEditorContext();
    untitledWithFile.isUntitled = true;
    // The selected text is still filled in, yet the flag alone is enough to keep it out of the
    // prompt.
    untitledWithFile.hasSelection = false;

    const std::vector<Row> rows{
        {"worked example", mcp_testing::workedEditorContext(),
         "Active editor file: /w/src/a.c \u2014 line 12, column 5 (unsaved changes)\nCurrent selection (lines 12\u201314):\nx\ny"},
        {"no pane", EditorContext::empty(), ""},
        {"untitled", untitled, "Active editor file: (untitled buffer) \u2014 line 3, column 1"},
        {"carets only", caretsOnly, "Active editor file: /w/b.c \u2014 line 1, column 1"},
        {"flag without text", flagWithoutText,
         "Active editor file: /w/src/a.c \u2014 line 12, column 5 (unsaved changes)"},
        {"no cursor", noCursor, "Active editor file: /w/c.c (unsaved changes)"},
        {"first non-empty span named", two,
         "Active editor file: /w/src/a.c \u2014 line 12, column 5\nCurrent selection (lines 20\u201321):\nabc\nde"},
        {"file wins over untitled", untitledWithFile,
         "Active editor file: /w/src/a.c \u2014 line 12, column 5 (unsaved changes)"},
    };
    for (const auto &row : rows) EXPECT_EQ(EditorContext::promptText(row.context), row.expected) << row.name;
}

TEST(EditorContextTest, JSONFormIsSortedPrettyAndRoundTrips)
{
    const std::string empty = EditorContext::jsonData(EditorContext::empty());
    const JSONValue parsed = JSONValue::parse(empty);
    ASSERT_TRUE(parsed.isObject());
    std::vector<std::string> keys;
    for (const auto &[key, value] : *parsed.asObject()) keys.push_back(key);
    // Optional members such as `activeFile` and `cursor` are left out when unset, not written as
    // null, so an empty context has just these six keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"hasSelection", "isUntitled", "lineCount", "modified", "selectedText",
                                               "selections"}));
    EXPECT_NE(empty.find("\n  \"hasSelection\": false"), std::string::npos) << empty;

    const EditorContext context = mcp_testing::workedEditorContext();
    const std::string text = EditorContext::jsonData(context);
    EXPECT_NE(text.find("\"/w/src/a.c\""), std::string::npos) << "slashes stay unescaped: " << text;
    // Comparing positions in the text shows the key order as written, which a parsed object could
    // no longer prove.
    EXPECT_LT(text.find("\"activeFile\""), text.find("\"cursor\""));
    EXPECT_LT(text.find("\"selections\""), text.find("\"workspaceRoot\""));
    EXPECT_EQ(text.find("null"), std::string::npos);
    const auto back = EditorContext::fromJSON(JSONValue::parse(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, context);

    JSONValue missing = JSONValue::parse(text);
    // A missing required member makes the whole read fail, rather than being filled with a
    // default.
    missing.asObject()->erase("lineCount");
    EXPECT_FALSE(EditorContext::fromJSON(missing)) << "a required member is missing";
}
