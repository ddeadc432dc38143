// Replies recorded from the real npm language servers (testdata/replies,
// with the recording folder renamed /recorded), through the decoders.

#include "language/CompletionRanking.h"
#include "language/HoverDoc.h"
#include "language/LSPCodeAction.h"
#include "language/LSPCompletionItem.h"
#include "language/LSPState.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/testing/TestEnvironment.h"

namespace tamb {

namespace recorded_replies_test {

// Decodes saved server replies and compares the results with exact values, which needs no server
// or node. `recorded` loads one server's JSON object; the tests pick replies from it by name, such
// as "hover", and pass them to the fromLSP decoders, LSPState's static functions and the
// completion ranking. A file that is missing or not strict JSON fails the test and yields a
// default JSONValue. Several lookups are dereferenced directly, so a recording has to hold the
// members its test names.
JSONValue recorded(const std::string &server)
{
    std::ifstream in(testing::sourceDir() + "/Tamb/language/tests/testdata/replies/" + server + ".json");
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = JSONValue::parseStrict(text.str());
    EXPECT_TRUE(parsed) << server;
    return parsed ? *parsed : JSONValue();
}

// Keeps the items' order, so a comparison with a full list also checks the order in which the
// server sent them.
std::vector<std::string> labels(const std::vector<LSPCompletionItem> &items)
{
    std::vector<std::string> list;
    for (const auto &item : items) list.push_back(item.label);
    return list;
}

TEST(RecordedReplies, TypeScriptLanguageServer)
{
    const JSONValue replies = recorded("typescript-language-server");
    LSPState::Handle handle(LSPServerKind::typescript(), "/recorded/ts-project");
    // Fills the handle from the reply to initialize; the trigger characters and the resolve flag
    // checked next are read from it.
    LSPState::applyServerCapabilities(handle, *replies.find("initialize"));
    EXPECT_EQ(handle.completionTriggers, (std::vector<std::string>{".", "\"", "'", "/", "@", "<"}));
    EXPECT_TRUE(handle.completionResolves);

    // The type error, as the tab shows it.
    const JSONValue &published = *replies.find("publishDiagnostics");
    const auto error = LSPState::lspDiagnostic(published.find("diagnostics")->asArray()->at(0), LSPServerKind::typescript());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->source, "ts");
    EXPECT_EQ(error->ruleId, "TS2304");
    EXPECT_EQ(error->severity, Diagnostic::Severity::Error);
    // LSP counts lines and characters from zero, the tab from one. The end is exclusive:
    // `formatValue` has 11 characters, so it runs from column 1 to 12.
    EXPECT_EQ(std::tuple(error->line, error->column, error->endLine, error->endColumn), std::tuple(4, 1, 4, 12));
    EXPECT_EQ(error->message, "Cannot find name 'formatValue'.");

    // Completion after "total." on a string.
    const auto completion = LSPCompletionResult::fromLSP(replies.find("completionAfterDot"));
    ASSERT_TRUE(completion);
    EXPECT_FALSE(completion->isIncomplete);
    const auto names = labels(completion->items);
    EXPECT_NE(std::find(names.begin(), names.end(), "length"), names.end());
    const LSPCompletionItem &charAt = completion->items.front();
    EXPECT_EQ(charAt.label, "charAt");
    EXPECT_EQ(charAt.kind, LSPCompletionItem::Kind::Method);
    // The filter text carries the full stop while the inserted text does not, so the two have to
    // be kept as separate fields.
    EXPECT_EQ(charAt.filterText, ".charAt");
    EXPECT_EQ(charAt.insertText, "charAt");
    // Edit ranges stay zero-based, unlike the diagnostic above: characters 18 to 24 are the six
    // that follow `total.` on the third line.
    EXPECT_EQ(charAt.editRange, (LSPCompletionItem::EditRange{{2, 18}, {2, 24}})); // the replace range
    EXPECT_TRUE(charAt.canResolve());
    // Typing "len" after the full stop puts length first, highlighted on its label.
    const auto ranked = CompletionRanking::rank(completion->items, "len", CompletionRanking::popupCap);
    ASSERT_FALSE(ranked.empty());
    EXPECT_EQ(ranked[0].item.label, "length");
    // The indices count from the start of the label: 0, 1 and 2 are the letters `len` of `length`.
    EXPECT_EQ(ranked[0].matchedIndices, (std::vector<int>{0, 1, 2}));

    EXPECT_EQ(LSPState::lspHoverText(replies.find("hover")), "```typescript\nconst total: string\n```");
    const auto hoverBlocks = HoverDoc::blocks(*LSPState::lspHoverText(replies.find("hover")));
    // The fenced code is the whole hover, so it makes a single block.
    EXPECT_EQ(hoverBlocks.size(), 1u);
    EXPECT_EQ(LSPState::lspLocations(replies.find("definition")),
              (std::vector<LSPState::Location>{{"/recorded/ts-project/src/main.ts", 2, 7, 5}}));

    // Its quick fixes are commands that carry the edit in their arguments,
    // not code actions with an edit: none is offered.
    const JSONValue *fixes = replies.find("codeAction");
    // The reply must hold at least one fix; otherwise the empty list below would prove nothing
    // about what the decoder drops.
    ASSERT_TRUE(fixes && fixes->isArray() && !fixes->asArray()->empty());
    EXPECT_TRUE(LSPCodeAction::listFromLSP(fixes).empty());
}

TEST(RecordedReplies, YAMLLanguageServer)
{
    const JSONValue replies = recorded("yaml-language-server");
    const auto completion = LSPCompletionResult::fromLSP(replies.find("completion"));
    ASSERT_TRUE(completion);
    // The server's own order is kept, with no sorting by label: "version" stays ahead of
    // "verbose".
    EXPECT_EQ(labels(completion->items), (std::vector<std::string>{"version", "verbose"}));
    const auto &version = completion->items[0];
    EXPECT_EQ(version.kind, LSPCompletionItem::Kind::Property);
    // The label is the key alone, while the inserted text brings a value with it.
    EXPECT_EQ(version.insertText, "version: 0");
    EXPECT_EQ(version.documentation, "The **schema** version.");
    // Zero-based again: the first three characters of the second line are replaced.
    EXPECT_EQ(version.editRange, (LSPCompletionItem::EditRange{{1, 0}, {1, 3}}));
    EXPECT_FALSE(completion->items[1].documentation); // sent as an empty text

    const auto hover = LSPState::lspHoverText(replies.find("hover"));
    EXPECT_EQ(hover, "The name of the service.\n\nSource: [schema.json](file:///recorded/yaml-project/schema.json)");
    // The blank line inside the text does not split it; prose stays together as one block, with
    // its link untouched.
    EXPECT_EQ(HoverDoc::blocks(*hover),
              (std::vector<HoverDoc::Block>{{false, "The name of the service.\n\nSource: [schema.json](file:///recorded/yaml-project/schema.json)", false}}));

    std::vector<std::string> problems;
    for (const JSONValue &item : *replies.find("publishDiagnostics")->find("diagnostics")->asArray()) {
        const auto diagnostic = LSPState::lspDiagnostic(item, LSPServerKind::yaml());
        ASSERT_TRUE(diagnostic);
        EXPECT_EQ(diagnostic->source, "yaml");
        EXPECT_FALSE(diagnostic->ruleId); // a numeric code from a kind without a prefix
        problems.push_back(std::to_string(diagnostic->line) + ":" + std::to_string(diagnostic->column) + " " + diagnostic->message);
    }
    EXPECT_EQ(problems, (std::vector<std::string>{"2:1 Implicit map keys need to be followed by map values",
                                                  "1:7 Incorrect type. Expected \"string\"."}));
}

TEST(RecordedReplies, CSSLanguageServer)
{
    const JSONValue replies = recorded("vscode-css-language-server");
    const auto completion = LSPCompletionResult::fromLSP(replies.find("completion"));
    ASSERT_TRUE(completion);
    // Fixes the size before items[0] is read, and shows that none of the recorded items is dropped
    // in decoding.
    ASSERT_EQ(completion->items.size(), 40u);
    const auto &first = completion->items[0];
    EXPECT_EQ(first.label, "additive-symbols");
    EXPECT_EQ(first.insertText, "additive-symbols: ;");
    EXPECT_EQ(first.sortText, "d_cd");
    // Three characters after an indent of two, on the third line.
    EXPECT_EQ(first.editRange, (LSPCompletionItem::EditRange{{2, 2}, {2, 5}}));
    ASSERT_TRUE(first.documentation);
    // The C++ literal `\\-` is one backslash and a hyphen: the Markdown escape is still there
    // after decoding.
    EXPECT_TRUE(first.documentation->starts_with("@counter\\-style descriptor"));
    // Ranking works on the recorded list alone, so the typed text can differ from what the server
    // was asked with.
    const auto ranked = CompletionRanking::rank(completion->items, "bac", CompletionRanking::popupCap);
    ASSERT_FALSE(ranked.empty());
    EXPECT_EQ(ranked[0].item.label, "background");

    EXPECT_EQ(LSPState::lspHoverText(replies.find("hover")),
              "```html\n<a>\n```\n\n[Selector Specificity](https://developer.mozilla.org/docs/Web/CSS/Specificity): (0, 0, 1)");

    const auto &diagnostics = *replies.find("publishDiagnostics")->find("diagnostics")->asArray();
    // The unknown property is the third entry of the published list; `at` throws if the recording
    // has fewer.
    const auto unknown = LSPState::lspDiagnostic(diagnostics.at(2), LSPServerKind::css());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->severity, Diagnostic::Severity::Warning);
    // A textual code is kept as the rule's name as it stands, unlike the YAML server's numeric
    // ones, which leave ruleId empty.
    EXPECT_EQ(unknown->ruleId, "unknownProperties");
    EXPECT_EQ(unknown->message, "Unknown property: 'colr'");

    // Its fixes are bare commands: none is offered.
    EXPECT_TRUE(LSPCodeAction::listFromLSP(replies.find("codeAction")).empty());
}

} // namespace recorded_replies_test

} // namespace tamb
