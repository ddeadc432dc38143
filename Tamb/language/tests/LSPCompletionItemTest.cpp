/*
 * Checks how completion answers from a language server, in the LSP shape or the tsserver shape,
 * become LSPCompletionItem values. Each test parses a JSON literal with strictJSON, passes it to a
 * static decoder and compares the fields, so no server process is needed. The list decoders answer
 * with an empty optional when no usable entry remains, while the resolve decoders answer with
 * empty Details. Snippet text, documentation, kinds, edit ranges and offsets have static helpers
 * that are also tested on their own. The tests share no state, so their order does not matter.
 */
#include "language/LSPCompletionItem.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "foundation/JSONValue.h"
#include "foundation/Utf8.h"
#include "foundation/testing/StrictJSON.h"

namespace tamb {

using testing::strictJSON;

namespace completion_item_test {

using Kind = LSPCompletionItem::Kind;

// Reduces a result to its labels in list order, so that one comparison shows which entries
// survived decoding and that their order was kept.
std::vector<std::string> labels(const LSPCompletionResult &result)
{
    std::vector<std::string> list;
    for (const auto &item : result.items) list.push_back(item.label);
    return list;
}

TEST(LSPCompletionResult, ListsAndBareArrays)
{
    // The second entry is an object without a label. It is skipped on its own and leaves "push" in
    // place.
    const JSONValue list = strictJSON(R"({"isIncomplete":true,"items":[{"label":"push"},{"kind":2}]})");
    const auto incomplete = LSPCompletionResult::fromLSP(&list);
    ASSERT_TRUE(incomplete);
    EXPECT_TRUE(incomplete->isIncomplete);
    EXPECT_EQ(labels(*incomplete), std::vector<std::string>{"push"});

    // A bare array has no room for the isIncomplete flag, so it counts as a complete list.
    const JSONValue bare = strictJSON(R"([{"label":"a"},{"label":"b"}])");
    const auto complete = LSPCompletionResult::fromLSP(&bare);
    ASSERT_TRUE(complete);
    EXPECT_FALSE(complete->isIncomplete);
    EXPECT_EQ(labels(*complete), (std::vector<std::string>{"a", "b"}));

    // Each row must decode to no result at all, not to a result with an empty list. An entry that
    // is not an object, such as the 3 after "a", voids the whole list, whereas an object without a
    // usable label only drops itself.
    for (const char *nothing : {R"({"items":[]})", R"([])", R"([{"kind":1},{"label":""}])", R"({"items":[{"label":"a"},3]})",
                                R"({"isIncomplete":true})", R"("text")", "null", "7"})
        EXPECT_FALSE(LSPCompletionResult::fromLSP(std::make_unique<JSONValue>(strictJSON(nothing)).get())) << nothing;
    // A null pointer is accepted and means that there was no answer.
    EXPECT_FALSE(LSPCompletionResult::fromLSP(nullptr));
}

TEST(LSPCompletionResult, OnlyTheFirstSixThousandEntriesCount)
{
    JSONValue::Array entries;
    // The first 6000 labels are distinct and the rest all read "late", so the last kept label
    // tells whether the list was cut at its end: index 5999 gives "item5999".
    for (int index = 0; index < 7000; ++index)
        entries.push_back(index < 6000 ? JSONValue::object({{"label", "item" + std::to_string(index)}})
                                       : JSONValue::object({{"label", "late"}}));
    const JSONValue result = JSONValue::array(entries);
    const auto decoded = LSPCompletionResult::fromLSP(&result);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->items.size(), 6000u);
    EXPECT_EQ(decoded->items.back().label, "item5999");

    // Entries past the cap are not looked at, even when they alone decode.
    entries.assign(6000, JSONValue::object({{"kind", 1}}));
    // This entry is number 6001. The cap counts entries, not decoded items: if only decoded ones
    // counted, the 6000 entries without labels would use up nothing and "late" would be found.
    entries.push_back(JSONValue::object({{"label", "late"}}));
    const JSONValue lateOnly = JSONValue::array(entries);
    EXPECT_FALSE(LSPCompletionResult::fromLSP(&lateOnly));
}

TEST(LSPCompletionItem, LSPItemFields)
{
    // As typescript-language-server sends a member after ".".
    const JSONValue entry = strictJSON(R"j({"label":"toFixed","kind":2,"sortText":"11","insertText":"toFixed",
        "textEdit":{"newText":"toFixed($1)","range":{"start":{"line":3,"character":4},"end":{"line":3,"character":6}}},
        "insertTextFormat":2,"detail":"","documentation":{"kind":"markdown","value":"Returns a *string*."},
        "data":{"file":"/p/a.ts","line":4,"offset":5}})j");
    const auto item = LSPCompletionItem::fromLSP(entry);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, "toFixed");
    EXPECT_EQ(item->kind, Kind::Method);
    // The textEdit's newText wins over the plain insertText "toFixed". Format 2 marks it as a
    // snippet, so the tab stop in "toFixed($1)" is removed.
    EXPECT_EQ(item->insertText, "toFixed()");
    // LSP positions already count from zero, so they are taken over unchanged. Compare the
    // tsserver spans below, which are shifted by one.
    EXPECT_EQ(item->editRange, (LSPCompletionItem::EditRange{{3, 4}, {3, 6}}));
    // The server sent an empty detail, which is treated like a missing one.
    EXPECT_FALSE(item->detail);
    EXPECT_EQ(item->documentation, "Returns a *string*.");
    // The entry has no filterText, so the label stands in for it.
    EXPECT_EQ(item->filterText, "toFixed");
    EXPECT_EQ(item->sortText, "11");
    ASSERT_TRUE(item->rawLSP);
    EXPECT_EQ(strictJSON(*item->rawLSP), entry); // every member travels back for resolve
    EXPECT_FALSE(item->tsEntryName);
    // Here rawLSP alone makes the item resolvable. An item from tsserver has no rawLSP and relies
    // on tsEntryName instead.
    EXPECT_TRUE(item->canResolve());
    // The id belongs to the decoded item and not to its content: decoding the same entry twice
    // gives two ids.
    EXPECT_NE(item->id, LSPCompletionItem::fromLSP(entry)->id);

    // An InsertReplaceEdit replaces; empty texts from the server stay empty.
    const auto replacing = LSPCompletionItem::fromLSP(strictJSON(R"({"label":"abc","filterText":"","sortText":"",
        "textEdit":{"newText":"abc","insert":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},
                    "replace":{"start":{"line":0,"character":0},"end":{"line":0,"character":3}}}})"));
    ASSERT_TRUE(replacing);
    // The insert range ends at character 1 and the replace range at 3, so the end shows which of
    // the two was chosen.
    EXPECT_EQ(replacing->editRange, (LSPCompletionItem::EditRange{{0, 0}, {0, 3}}));
    EXPECT_EQ(replacing->filterText, "");
    EXPECT_EQ(replacing->sortText, "");

    // The textEdit is unusable twice over: newText is a number and the range's start has no
    // character. The text then comes from insertText and no edit range is set. Format 1 means
    // plain text, so the snippet syntax stays as it is.
    const auto plain = LSPCompletionItem::fromLSP(strictJSON(R"({"label":"log","insertText":"log(${1:msg})$0","insertTextFormat":1,
        "textEdit":{"newText":5,"range":{"start":{"line":0},"end":{"line":0,"character":1}}}})"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->insertText, "log(${1:msg})$0");
    EXPECT_FALSE(plain->editRange);
    // The same insertText with format 2 is expanded: the placeholder keeps its default "msg" and
    // $0 disappears.
    const auto snippet = LSPCompletionItem::fromLSP(strictJSON(R"({"label":"log","insertText":"log(${1:msg})$0","insertTextFormat":2})"));
    EXPECT_EQ(snippet->insertText, "log(msg)");
}

TEST(LSPCompletionItem, Kinds)
{
    // The kinds are written as JSON source, so that a row can also hold a string, a null or a
    // fraction. A number outside 1 to 25 falls back to Text, as does the quoted "7", while 2.0 is
    // a whole number and counts as 2.
    const struct {
        const char *kind;
        Kind expected;
    } rows[] = {{"1", Kind::Text},  {"0", Kind::Text},    {"26", Kind::Text},         {"-3", Kind::Text},
                {"\"7\"", Kind::Text}, {"7", Kind::Class}, {"25", Kind::TypeParameter}, {"2.0", Kind::Method},
                {"null", Kind::Text}};
    for (const auto &row : rows) {
        const auto item = LSPCompletionItem::fromLSP(strictJSON(std::string(R"({"label":"x","kind":)") + row.kind + "}"));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->kind, row.expected) << row.kind;
    }
    // Going from number to kind to name and back must end at the same kind. Two kinds sharing one
    // name would fail here.
    for (int number = 1; number <= 25; ++number) {
        const Kind kind = LSPCompletionItem::kindFromLSP(number);
        EXPECT_EQ(LSPCompletionItem::kindFromName(LSPCompletionItem::kindName(kind)), kind);
    }
    EXPECT_EQ(LSPCompletionItem::kindName(Kind::EnumMember), "enumMember");
    // Names are matched with their exact case, so a capital first letter finds nothing.
    EXPECT_FALSE(LSPCompletionItem::kindFromName("Class"));

    // tsserver names its kinds with words instead of numbers. Case matters here too: "JSX
    // attribute" is a Field but "jsx attribute" is unknown. Unknown and missing names become Text
    // instead of failing the entry.
    const struct {
        std::optional<std::string> name;
        Kind expected;
    } ts[] = {{"local var", Kind::Variable},  {"string", Kind::Constant},     {"primitive type", Kind::Unit},
              {"JSX attribute", Kind::Field}, {"jsx attribute", Kind::Text},  {"label", Kind::Text},
              {"warning", Kind::Text},        {std::nullopt, Kind::Text},     {"getter", Kind::Property},
              {"construct", Kind::Method},    {"type parameter", Kind::TypeParameter}, {"directory", Kind::Folder},
              {"external module name", Kind::Module}, {"enum member", Kind::EnumMember}, {"local class", Kind::Class}};
    for (const auto &row : ts) EXPECT_EQ(LSPCompletionItem::kindFromTSServer(row.name), row.expected) << row.name.value_or("-");
}

TEST(LSPCompletionItem, Snippets)
{
    // Tab stops, choices and ${name} vanish, and a placeholder leaves its default, also when
    // nested: ${1:${2:x}} gives x. All the digits after a dollar belong to the stop, so $12ab
    // leaves ab. What does not form a complete construct stays as written, such as an unclosed ${b
    // or a dollar at the end, and so does a bare $TM_FILENAME. A backslash is removed before a
    // dollar but kept before an ordinary letter.
    const std::pair<const char *, const char *> rows[] = {
        {"\\$b", "$b"},           {"${1}", ""},          {"${1|a,b|}", ""},           {"${1:a:b}", "a:b"},
        {"${1:${2:x}}", "x"},     {"a${b", "a${b"},      {"$TM_FILENAME", "$TM_FILENAME"}, {"x$", "x$"},
        {"$12ab", "ab"},          {"log(${1:msg})$0", "log(msg)"}, {"no dollar \\n", "no dollar \\n"},
        {"${name}", ""},          {"${", "${"},          {"a\\b$1", "a\\b"},          {"$\xD9\xA3x", "x"}, // ARABIC-INDIC DIGIT THREE
        {"for (${1:i} of ${2:list}) {\n\t$0\n}", "for (i of list) {\n\t\n}"}, {"${1:caf\xC3\xA9}", "caf\xC3\xA9"},
    };
    for (const auto &[snippet, plain] : rows) EXPECT_EQ(LSPCompletionItem::plainTextFromSnippet(snippet), plain) << snippet;
}

TEST(LSPCompletionItem, Documentation)
{
    // The temporary unique_ptr lives until the end of the full expression, so the raw pointer is
    // valid for the whole call. Documentation may be a bare string, as here, or an object whose
    // value is used with its markup untouched.
    EXPECT_EQ(LSPCompletionItem::documentationText(std::make_unique<JSONValue>(strictJSON(R"("plain")")).get()), "plain");
    EXPECT_EQ(LSPCompletionItem::documentationText(std::make_unique<JSONValue>(strictJSON(R"({"kind":"markdown","value":"**b**"})")).get()),
              "**b**");
    // Empty text gives no documentation, just like a missing value or a wrong type, so a caller
    // need not test for an empty string as well.
    for (const char *nothing : {R"("")", R"({"kind":"markdown","value":""})", R"({"kind":"plaintext"})", "[]", "3"})
        EXPECT_FALSE(LSPCompletionItem::documentationText(std::make_unique<JSONValue>(strictJSON(nothing)).get())) << nothing;
    EXPECT_FALSE(LSPCompletionItem::documentationText(nullptr));
}

TEST(LSPCompletionItem, TSServerEntries)
{
    // As tsserver answers completionInfo after "." on a string.
    const JSONValue body = strictJSON(R"j({"flags":0,"isGlobalCompletion":false,"isMemberCompletion":true,"isNewIdentifierLocation":false,
        "isIncomplete":true,"entries":[
          {"name":"charAt","kind":"method","kindModifiers":"declare","sortText":"11"},
          {"name":"length","kind":"property","sortText":"11","replacementSpan":{"start":{"line":3,"offset":5},"end":{"line":3,"offset":9}}},
          {"name":"","kind":"method"},
          {"name":"snip","insertText":"snip(${1:a})","isSnippet":true,"filterText":"sn"}]})j");
    const auto result = LSPCompletionResult::fromTSServer(&body);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isIncomplete);
    // The third entry has an empty name and is dropped, so "snip" moves up to index 2 in the
    // checks below.
    EXPECT_EQ(labels(*result), (std::vector<std::string>{"charAt", "length", "snip"}));
    const auto &charAt = result->items[0];
    EXPECT_EQ(charAt.kind, Kind::Method);
    EXPECT_EQ(charAt.tsEntryName, "charAt");
    // With only a name in the entry, that name also serves as the insert text and the filter text.
    EXPECT_EQ(charAt.insertText, "charAt");
    EXPECT_EQ(charAt.filterText, "charAt");
    EXPECT_FALSE(charAt.rawLSP);
    EXPECT_FALSE(charAt.editRange);
    EXPECT_TRUE(charAt.canResolve());
    EXPECT_EQ(result->items[1].editRange, (LSPCompletionItem::EditRange{{2, 4}, {2, 8}}));
    // tsserver marks a snippet with isSnippet instead of a format number, and the text then goes
    // through the same expansion.
    EXPECT_EQ(result->items[2].insertText, "snip(a)");
    EXPECT_EQ(result->items[2].filterText, "sn");
    // No sortText was sent, so the name is used.
    EXPECT_EQ(result->items[2].sortText, "snip");

    // The rules match those for LSP lists: one entry that is not an object voids the rest. Unlike
    // there, a bare array is no valid body.
    for (const char *nothing : {R"({"entries":[]})", R"({"entries":[{"name":""}]})", R"({"entries":[{"name":"a"},1]})", "[]",
                                R"({"isIncomplete":true})"})
        EXPECT_FALSE(LSPCompletionResult::fromTSServer(std::make_unique<JSONValue>(strictJSON(nothing)).get())) << nothing;
    const JSONValue incompleteMissing = strictJSON(R"({"entries":[{"name":"a"}]})");
    EXPECT_FALSE(LSPCompletionResult::fromTSServer(&incompleteMissing)->isIncomplete);
}

TEST(LSPCompletionItem, ResolvedDetails)
{
    const JSONValue resolved = strictJSON(R"({"label":"toFixed","detail":"(method) Number.toFixed(fractionDigits?: number): string",
        "documentation":{"kind":"markdown","value":"Returns a string."}})");
    EXPECT_EQ(LSPCompletionItem::resolvedFromLSP(&resolved),
              (LSPCompletionItem::Details{"(method) Number.toFixed(fractionDigits?: number): string", "Returns a string."}));
    // The two fields are independent: an empty detail becomes nullopt while the documentation is
    // still kept.
    const JSONValue emptyDetail = strictJSON(R"({"detail":"","documentation":"doc"})");
    EXPECT_EQ(LSPCompletionItem::resolvedFromLSP(&emptyDetail), (LSPCompletionItem::Details{std::nullopt, "doc"}));
    // Input of the wrong type gives Details with both fields unset, so there is no separate
    // failure to handle.
    const JSONValue notObject = strictJSON("[1]");
    EXPECT_EQ(LSPCompletionItem::resolvedFromLSP(&notObject), LSPCompletionItem::Details{});
    EXPECT_EQ(LSPCompletionItem::resolvedFromLSP(nullptr), LSPCompletionItem::Details{});

    // The part texts are joined without a separator, as the spaces are already inside them, and a
    // part without text adds nothing. Only the first element of the body is read, so "ignored"
    // leaves no trace.
    const JSONValue details = strictJSON(R"([{"name":"charAt","displayParts":[{"text":"(method) ","kind":"text"},{"text":"String"},
        {"text":".charAt(pos: number): string"},{"kind":"no text"}],"documentation":[{"text":"Returns the character "},{"text":"at pos."}]},
        {"name":"ignored","displayParts":[{"text":"x"}]}])");
    EXPECT_EQ(LSPCompletionItem::resolvedFromTSServer(&details),
              (LSPCompletionItem::Details{"(method) String.charAt(pos: number): string", "Returns the character at pos."}));
    // An empty documentation array joins to an empty text, which counts as no documentation.
    const JSONValue noParts = strictJSON(R"([{"name":"a","documentation":[]}])");
    EXPECT_EQ(LSPCompletionItem::resolvedFromTSServer(&noParts), LSPCompletionItem::Details{});
    const JSONValue emptyBody = strictJSON("[]");
    EXPECT_EQ(LSPCompletionItem::resolvedFromTSServer(&emptyBody), LSPCompletionItem::Details{});
}

TEST(LSPCompletionItem, PositionsToOffsets)
{
    const std::u16string text = u"ab\ncd";
    const struct {
        int64_t line, character;
        std::optional<int64_t> offset;
    } rows[] = {{1, 1, 4}, {1, 2, 5}, {1, 3, std::nullopt}, {2, 0, std::nullopt}, {0, 4, 4}, {0, 0, 0}, {-2, 1, 1}, {1, -4, -1}};
    for (const auto &row : rows)
        EXPECT_EQ((LSPCompletionItem::Position{row.line, row.character}.utf16Offset(text)), row.offset)
            << row.line << ":" << row.character;
    // A character outside the Basic Multilingual Plane is two units; CR is an ordinary unit.
    const std::u16string wide = utf16FromUtf8("\xF0\x9F\x98\x80x\r\ny");
    EXPECT_EQ((LSPCompletionItem::Position{0, 2}.utf16Offset(wide)), 2);
    // The emoji takes 2 units and x, CR and LF one each, so the second line starts at 5.
    EXPECT_EQ((LSPCompletionItem::Position{1, 0}.utf16Offset(wide)), 5);
    // Even an empty text has a first line, so its start is a valid position.
    EXPECT_EQ((LSPCompletionItem::Position{0, 0}.utf16Offset(u"")), 0);
}

TEST(LSPCompletionItem, FreshIdentifiersAreRandomVersionFour)
{
    std::set<Uuid> seen;
    for (int index = 0; index < 2000; ++index) {
        const Uuid id = LSPCompletionItem::freshID();
        const std::string text = id.toString();
        // In the 8-4-4-4-12 layout index 14 is the first digit of the third group, which holds the
        // version. Index 19 starts the fourth group, where the variant allows 8, 9, A or B. The
        // check expects capital hex digits.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(LSPCompletionItem, EditRanges)
{
    EXPECT_EQ(LSPCompletionItem::EditRange::fromLSP(
                  std::make_unique<JSONValue>(strictJSON(R"({"start":{"line":1,"character":2},"end":{"line":1,"character":5}})")).get()),
              (LSPCompletionItem::EditRange{{1, 2}, {1, 5}}));
    // A range needs both ends, each with whole numbers. A missing end, a quoted number or a
    // fraction such as 1.5 rejects the whole range instead of giving half of one.
    for (const char *broken : {R"({"start":{"line":1,"character":2}})", R"({"start":{"line":1,"character":"2"},"end":{"line":1,"character":5}})",
                               R"({"start":{"line":1.5,"character":2},"end":{"line":1,"character":5}})", "[]"})
        EXPECT_FALSE(LSPCompletionItem::EditRange::fromLSP(std::make_unique<JSONValue>(strictJSON(broken)).get())) << broken;
}

} // namespace completion_item_test

} // namespace tamb
