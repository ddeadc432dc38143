/*
 * Feeds literal JSON replies to the static decoders of LSPState and compares the resulting
 * locations, hover texts, diagnostics and end positions with tables. Two wire formats are covered:
 * the language server protocol, whose lines and characters count from zero, and tsserver's own,
 * whose lines and offsets count from one; both must come out counted from one. Replies pass
 * through strictJSON before they reach a decoder, and input that cannot be used is expected as an
 * empty list or nullopt. The tests share just the two label constants and expectDiagnostic, so
 * their order does not matter.
 */
#include "language/LSPState.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <utility>

#include "foundation/testing/TestEnvironment.h"
#include "foundation/testing/StrictJSON.h"

namespace tamb {

using testing::strictJSON;

namespace {

using Location = LSPState::Location;
using Severity = Diagnostic::Severity;
using Tag = Diagnostic::Tag;

// The first text becomes the source of a decoded diagnostic and the second goes before numeric
// codes: with these labels code 2304 gives the rule id TS2304.
const LSPState::DiagnosticLabels kTypeScript{"ts", "TS"};
// Without a prefix a numeric code is dropped, so the same 2304 leaves ruleId unset.
const LSPState::DiagnosticLabels kYAML{"yaml", std::nullopt};

// Covers which URIs count as files and that the path comes back with its directory links resolved,
// even though neither a.ts nor b.ts exists on disk.
TEST(LSPFileURL, OnlyFileURIsGiveResolvedPaths)
{
    const std::string folder = testing::makeTemporaryFolder("uri");
    // The temporary folder may itself lie behind a symbolic link. Since fileURL resolves links,
    // the expected paths have to be built on the canonical form, or they would differ from the
    // result on such a machine.
    const std::string real = std::filesystem::canonical(folder).string();
    std::filesystem::create_directory(real + "/real dir");
    // The link leads to the folder with a space in its name, so the rows for link/b.ts and
    // real%20dir/b.ts must both end at the same path.
    std::filesystem::create_directory_symlink(real + "/real dir", real + "/link");
    // The scheme matches in either case, the authority may be absent or localhost, and a fragment
    // such as #L3 is cut off. Percent escapes are decoded, and one that is not two hex digits
    // (%zz, or %2 at the end) rejects the whole URI, as does %00, which would put a null character
    // into the path.
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"file://" + real + "/a.ts", real + "/a.ts"},
        {"FILE://" + real + "/a.ts", real + "/a.ts"},
        {"file://" + real + "/real%20dir/b.ts", real + "/real dir/b.ts"},
        {"file://" + real + "/link/b.ts", real + "/real dir/b.ts"},
        {"file://localhost" + real + "/a.ts", real + "/a.ts"},
        {"file:" + real + "/a.ts", real + "/a.ts"},
        {"file://" + real + "/a.ts#L3", real + "/a.ts"},
        {"https://example.com/a.ts", std::nullopt},
        {"untitled:Untitled-1", std::nullopt},
        {"jdt://contents/x.class", std::nullopt},
        {"file://" + real + "/bad%zz", std::nullopt},
        {"file://" + real + "/cut%2", std::nullopt},
        {"file://" + real + "/nul%00", std::nullopt},
        {"no scheme", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[uri, expected] : rows) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(LSPState::fileURL(uri), expected);
    }
}

TEST(LSPLocations, DefinitionRepliesOfEveryShape)
{
    struct Row {
        const char *name;
        const char *reply;
        std::vector<Location> expected;
    };
    // The length is known just for an end on the start's line and not before it; otherwise it is 0
    // and the location is still kept. Missing line or character members read as zero and so give
    // 1:1, but a range without a start drops the location. A uri that is not text does not fall
    // back to targetUri. In the first link the selection range 2:4 to 2:7 wins over targetRange
    // and gives 3, 5 and length 3.
    const Row rows[] = {
        {"OneLocation", R"({"uri":"file:///tmp/x/a.ts","range":{"start":{"line":4,"character":10},"end":{"line":4,"character":15}}})",
         {{"/tmp/x/a.ts", 5, 11, 5}}},
        {"LocationLinksUseTheSelectionRange",
         R"([{"targetUri":"file:///tmp/x/a.ts","targetRange":{"start":{"line":0,"character":0}},"targetSelectionRange":{"start":{"line":2,"character":4},"end":{"line":2,"character":7}}},
             {"targetUri":"file:///tmp/x/b.ts","targetSelectionRange":{"start":{"line":9,"character":0}}}])",
         {{"/tmp/x/a.ts", 3, 5, 3}, {"/tmp/x/b.ts", 10, 1, 0}}},
        {"EndOnNextLine", R"({"uri":"file:///tmp/x/a.ts","range":{"start":{"line":4,"character":10},"end":{"line":5,"character":15}}})",
         {{"/tmp/x/a.ts", 5, 11, 0}}},
        {"EndBeforeStart", R"({"uri":"file:///tmp/x/a.ts","range":{"start":{"line":4,"character":10},"end":{"line":4,"character":2}}})",
         {{"/tmp/x/a.ts", 5, 11, 0}}},
        {"MissingStartMembersAreZero", R"({"uri":"file:///tmp/x/a.ts","range":{"start":{}}})", {{"/tmp/x/a.ts", 1, 1, 0}}},
        {"NonFileURI", R"({"uri":"jdt://x/y","range":{"start":{"line":1,"character":1}}})", {}},
        {"NoStart", R"({"uri":"file:///tmp/x/a.ts","range":{}})", {}},
        {"UriNotText", R"({"uri":3,"targetUri":"file:///tmp/x/a.ts","range":{"start":{}}})", {}},
        {"ArraySkipsBadElements",
         R"([{"uri":"https://x"},{"uri":"file:///tmp/x/c.ts","range":{"start":{"line":1,"character":2}}}])",
         {{"/tmp/x/c.ts", 2, 3, 0}}},
        {"Null", "null", {}},
        {"Text", "\"file:///tmp/x/a.ts\"", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The decoder takes a pointer, so the parsed value needs a name that lives through the
        // call. The row named Null therefore passes a pointer to a JSON null, which is not the
        // same case as the null pointer after the loop.
        const JSONValue reply = strictJSON(row.reply);
        EXPECT_EQ(LSPState::lspLocations(&reply), row.expected);
    }
    // A reply without any result is passed as a null pointer and must decode like an empty answer.
    EXPECT_TRUE(LSPState::lspLocations(nullptr).empty());
}

TEST(LSPLocations, TsserverSpans)
{
    struct Row {
        const char *name;
        const char *body;
        std::vector<Location> expected;
    };
    // The rules are stricter here than for protocol locations. A start without its offset is
    // dropped instead of being filled in, a single object outside an array gives nothing, and one
    // element that is not an object empties the whole result, including the good span before it.
    const Row rows[] = {
        {"SameLine", R"([{"file":"/p/a.ts","start":{"line":5,"offset":11},"end":{"line":5,"offset":16}}])", {{"/p/a.ts", 5, 11, 5}}},
        {"SpansLines", R"([{"file":"/p/a.ts","start":{"line":5,"offset":11},"end":{"line":6,"offset":2}}])", {{"/p/a.ts", 5, 11, 0}}},
        {"EndWithoutOffset", R"([{"file":"/p/a.ts","start":{"line":5,"offset":11},"end":{"line":5}}])", {{"/p/a.ts", 5, 11, 0}}},
        {"NoEnd", R"([{"file":"/p/a.ts","start":{"line":1,"offset":1}}])", {{"/p/a.ts", 1, 1, 0}}},
        {"MissingOffset", R"([{"file":"/p/a.ts","start":{"line":1}}])", {}},
        {"NotAnArray", R"({"file":"/p/a.ts","start":{"line":1,"offset":1}})", {}},
        {"ArrayWithANonObject", R"([{"file":"/p/a.ts","start":{"line":1,"offset":1}}, 3])", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const JSONValue body = strictJSON(row.body);
        EXPECT_EQ(LSPState::tsLocations(&body), row.expected);
    }
}

// Hover contents come as a markup object, a plain string, an object with a language, or an array
// of the latter two. All are brought to one Markdown text, and nullopt means there is nothing to
// show.
TEST(LSPHoverText, ContentsOfEveryShape)
{
    struct Row {
        const char *name;
        const char *reply;
        std::optional<std::string> expected;
    };
    // An object with a kind gives its value as it is, whether Markdown or plain text, while one
    // with a language is fenced under that language. Inside an array an object is fenced even when
    // it names no language. Array pieces are joined by a blank line, and line breaks around the
    // result are trimmed. A code block holding nothing but the type any tells the reader nothing,
    // so it counts as no hover.
    const Row rows[] = {
        {"MarkupContentTrimmed", R"({"contents":{"kind":"markdown","value":"\n**x** is a thing\n\n"}})", "**x** is a thing"},
        {"PlaintextTreatedAlike", R"({"contents":{"kind":"plaintext","value":"plain"}})", "plain"},
        {"MarkedStringObject", R"({"contents":{"language":"ruby","value":"def x; end"}})", "```ruby\ndef x; end\n```"},
        {"PlainText", R"({"contents":"just text"})", "just text"},
        {"ArrayWithEmptyText", R"({"contents":["first","",{"language":"ts","value":"let a: number"}]})",
         "first\n\n```ts\nlet a: number\n```"},
        {"ArrayObjectWithoutLanguageIsFenced", R"({"contents":[{"value":"v"}]})", "```\nv\n```"},
        {"BareAny", R"({"contents":{"language":"typescript","value":"any"}})", std::nullopt},
        {"BareAnyInArray", R"({"contents":[{"language":"typescript","value":"any"}]})", std::nullopt},
        {"OnlyBlank", R"({"contents":"  \n "})", std::nullopt},
        {"ObjectWithoutValue", R"({"contents":{"kind":"markdown"}})", std::nullopt},
        {"NoContents", R"({"range":{}})", std::nullopt},
        {"Null", "null", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const JSONValue reply = strictJSON(row.reply);
        EXPECT_EQ(LSPState::lspHoverText(&reply), row.expected);
    }
}

// Builds the hover from tsserver's displayString, fenced as TypeScript, followed by a blank line
// and the documentation. Either part may stand alone.
TEST(LSPHoverText, TsserverQuickInfo)
{
    struct Row {
        const char *name;
        const char *body;
        std::optional<std::string> expected;
    };
    // Documentation sent as a list of parts is joined without a separator, so the texts a and b
    // become ab. A displayString of any is kept when documentation accompanies it or when the kind
    // is let, because then it says something about a real symbol.
    const Row rows[] = {
        {"DisplayAndDocumentation", R"({"kind":"const","displayString":"const a: 1","documentation":"The one."})",
         "```typescript\nconst a: 1\n```\n\nThe one."},
        {"DocumentationParts", R"({"kind":"function","displayString":"function f","documentation":[{"text":"a"},{"kind":"x","text":"b"}]})",
         "```typescript\nfunction f\n```\n\nab"},
        {"BareAny", R"({"kind":"","displayString":"any"})", std::nullopt},
        {"BareAnyWithDocumentation", R"({"displayString":"any","documentation":"docs"})", "```typescript\nany\n```\n\ndocs"},
        {"AnyOfAKind", R"({"kind":"let","displayString":"any"})", "```typescript\nany\n```"},
        {"OnlyDocumentation", R"({"displayString":"","documentation":"d"})", "d"},
        {"Nothing", R"({"kind":"let"})", std::nullopt},
        {"NotAnObject", "[]", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const JSONValue body = strictJSON(row.body);
        EXPECT_EQ(LSPState::tsQuickInfoText(&body), row.expected);
    }
}

// What a decoded diagnostic should hold, in positions counted from one. The tables wrap it in an
// optional, where nullopt means that the decoder must drop the object.
struct DiagnosticExpectation {
    Severity severity;
    int64_t line, column;
    // The two are separate optionals because an end may name a line but no column: a protocol end
    // of {"line":3} gives endLine 4 and leaves endColumn unset.
    std::optional<int64_t> endLine, endColumn;
    std::optional<std::string> ruleId;
    std::set<Tag> tags;
};

// Shared by the protocol and the tsserver table. A failed ASSERT leaves just this function, so the
// caller's loop still goes on to its next row.
void expectDiagnostic(const std::optional<Diagnostic> &actual, const std::optional<DiagnosticExpectation> &expected,
                      const std::string &source)
{
    ASSERT_EQ(actual.has_value(), expected.has_value());
    // Presence is equal by now, so an empty actual value means that the drop was expected, and
    // past this line both optionals can be read.
    if (!actual) return;
    EXPECT_EQ(actual->severity, expected->severity);
    EXPECT_EQ(actual->line, expected->line);
    EXPECT_EQ(actual->column, expected->column);
    EXPECT_EQ(actual->endLine, expected->endLine);
    EXPECT_EQ(actual->endColumn, expected->endColumn);
    EXPECT_EQ(actual->ruleId, expected->ruleId);
    EXPECT_EQ(actual->tags, expected->tags);
    EXPECT_EQ(actual->source, source);
    // A reply carries no ready fix, so a freshly decoded diagnostic must not claim one.
    EXPECT_FALSE(actual->fix);
}

// Checks how severity, tags, code and range of a protocol diagnostic act together, since a tag can
// change the severity or save a hint from being dropped.
TEST(LSPDiagnostics, SeverityTagsPositionsAndCodes)
{
    struct Row {
        const char *name;
        const char *object;
        // The labels are set per row because the object with code 2304 is decoded twice: once with
        // the prefix, giving TS2304, and once without, giving no rule id.
        LSPState::DiagnosticLabels kind;
        std::optional<DiagnosticExpectation> expected;
    };
    // Zero-based 4:10 to 4:15, which the expectations below show as 5, 11, 5, 16.
    const char *range = R"("range":{"start":{"line":4,"character":10},"end":{"line":4,"character":15}})";
    // The extra members are appended straight after the message, so a text that is not empty has
    // to begin with a comma.
    auto object = [&](const std::string &members) { return "{" + std::string(range) + R"(,"message":"m")" + members + "}"; };
    // The rows keep bare character pointers into these strings, so the array must be declared
    // before them and live as long as they do. The rows also pick entries by index: inserting one
    // in the middle shifts every later case.
    const std::string rows0[] = {
        object(""), object(R"(,"severity":1)"), object(R"(,"severity":2)"), object(R"(,"severity":3)"),
        object(R"(,"severity":4,"tags":[1])"), object(R"(,"severity":4)"), object(R"(,"severity":1,"tags":[1])"),
        object(R"(,"severity":9)"), object(R"(,"severity":"2")"), object(R"(,"code":2304)"), object(R"(,"code":"no-unused-vars")"),
        object(R"(,"tags":[2,7])"), object(R"(,"severity":4,"tags":["1"])"),
    };
    // Severity 1 is an error, 2 and 3 are warnings, and 4, a hint, survives just with a recognised
    // tag, as a warning. The unnecessary tag also lowers an error to a warning, while the
    // deprecated one leaves the severity alone. An unknown number such as 9 drops the diagnostic,
    // but a severity of the wrong type is treated as missing and gives an error. In the tags [2,7]
    // the unknown 7 is ignored; a tag sent as text does not count, so that hint is dropped.
    const Row rows[] = {
        {"MissingSeverityIsError", rows0[0].c_str(), kYAML, DiagnosticExpectation{Severity::Error, 5, 11, 5, 16, {}, {}}},
        {"Error", rows0[1].c_str(), kYAML, DiagnosticExpectation{Severity::Error, 5, 11, 5, 16, {}, {}}},
        {"Warning", rows0[2].c_str(), kYAML, DiagnosticExpectation{Severity::Warning, 5, 11, 5, 16, {}, {}}},
        {"InformationIsWarning", rows0[3].c_str(), kYAML, DiagnosticExpectation{Severity::Warning, 5, 11, 5, 16, {}, {}}},
        {"HintWithTags", rows0[4].c_str(), kYAML, DiagnosticExpectation{Severity::Warning, 5, 11, 5, 16, {}, {Tag::Unnecessary}}},
        {"HintWithoutTagsDropped", rows0[5].c_str(), kYAML, std::nullopt},
        {"UnnecessaryErrorIsWarning", rows0[6].c_str(), kYAML,
         DiagnosticExpectation{Severity::Warning, 5, 11, 5, 16, {}, {Tag::Unnecessary}}},
        {"UnknownSeverityDropped", rows0[7].c_str(), kYAML, std::nullopt},
        {"SeverityOfAnotherTypeIsError", rows0[8].c_str(), kYAML, DiagnosticExpectation{Severity::Error, 5, 11, 5, 16, {}, {}}},
        {"NumericCodeWithPrefix", rows0[9].c_str(), kTypeScript, DiagnosticExpectation{Severity::Error, 5, 11, 5, 16, "TS2304", {}}},
        {"NumericCodeWithoutPrefixDropped", rows0[9].c_str(), kYAML, DiagnosticExpectation{Severity::Error, 5, 11, 5, 16, {}, {}}},
        {"TextCode", rows0[10].c_str(), kTypeScript,
         DiagnosticExpectation{Severity::Error, 5, 11, 5, 16, "no-unused-vars", {}}},
        {"Deprecated", rows0[11].c_str(), kYAML, DiagnosticExpectation{Severity::Error, 5, 11, 5, 16, {}, {Tag::Deprecated}}},
        {"TagsNotIntegersAreNone", rows0[12].c_str(), kYAML, std::nullopt},
        {"NoEnd", R"({"range":{"start":{"line":0,"character":0}},"message":"m"})", kYAML,
         DiagnosticExpectation{Severity::Error, 1, 1, {}, {}, {}, {}}},
        {"EndWithoutCharacter", R"({"range":{"start":{},"end":{"line":3}},"message":"m"})", kYAML,
         DiagnosticExpectation{Severity::Error, 1, 1, 4, {}, {}, {}}},
        {"NoMessage", R"({"range":{"start":{}}})", kYAML, std::nullopt},
        {"NoStart", R"({"range":{},"message":"m"})", kYAML, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        expectDiagnostic(LSPState::lspDiagnostic(strictJSON(row.object), row.kind), row.expected, row.kind.sourceLabel);
    }
}

TEST(LSPDiagnostics, MessageHrefAndRelatedInformation)
{
    // Of the three related entries one can be used: the second does not point to a file and the
    // third has no range. Losing them must not cost the diagnostic itself.
    const auto diagnostic = LSPState::lspDiagnostic(strictJSON(R"({
        "range":{"start":{"line":0,"character":0}},"message":"Cannot find name 'x'.","source":"typescript",
        "codeDescription":{"href":"https://example.com/TS2304"},
        "relatedInformation":[
            {"message":"declared here","location":{"uri":"file:///tmp/r/a.ts","range":{"start":{"line":2,"character":3}}}},
            {"message":"elsewhere","location":{"uri":"https://x/y","range":{"start":{}}}},
            {"message":"no range","location":{"uri":"file:///tmp/r/b.ts"}}]})"),
                                                    kTypeScript);
    // The checks below read through the optional, so the test has to stop here if it is empty.
    ASSERT_TRUE(diagnostic);
    EXPECT_EQ(diagnostic->message, "Cannot find name 'x'.");
    EXPECT_EQ(diagnostic->source, "ts"); // the kind's label, never the server's "source"
    EXPECT_EQ(diagnostic->codeHref, "https://example.com/TS2304");
    // The position moves from zero-based 2:3 to 3:4, as it does for the diagnostic's own range.
    EXPECT_EQ(diagnostic->related, (std::vector<Diagnostic::RelatedInfo>{{"/tmp/r/a.ts", 3, 4, "declared here"}}));
    EXPECT_TRUE(diagnostic->codeActions.empty());
    const auto again = LSPState::lspDiagnostic(strictJSON(R"({"range":{"start":{}},"message":"m"})"), kTypeScript);
    // The id is made anew at each decoding, so two diagnostics can be told apart by it.
    EXPECT_NE(diagnostic->id, again->id);
}

// The tsserver counterpart of the severity table: categories are words, the message is called
// text, and positions already count from one.
TEST(LSPDiagnostics, TsserverCategoriesTagsAndPositions)
{
    struct Row {
        const char *name;
        const char *object;
        LSPState::DiagnosticLabels kind;
        std::optional<DiagnosticExpectation> expected;
    };
    // An empty start gives 1:1, unlike in tsLocations, where a missing offset drops the span; no
    // start at all drops the diagnostic. A missing category means error, warning and message both
    // become warnings, and a suggestion is dropped. The reportsUnnecessary and reportsDeprecated
    // keys count by their presence, so even a value of false sets the tag, and the first of them
    // lowers an error to a warning.
    const Row rows[] = {
        {"Error", R"({"start":{"line":3,"offset":7},"end":{"line":3,"offset":9},"text":"t","category":"error","code":2322})", kTypeScript,
         DiagnosticExpectation{Severity::Error, 3, 7, 3, 9, "TS2322", {}}},
        {"MissingCategoryIsError", R"({"start":{"line":3,"offset":7},"text":"t"})", kTypeScript,
         DiagnosticExpectation{Severity::Error, 3, 7, {}, {}, {}, {}}},
        {"Warning", R"({"start":{},"text":"t","category":"warning"})", kTypeScript, DiagnosticExpectation{Severity::Warning, 1, 1, {}, {}, {}, {}}},
        {"Message", R"({"start":{},"text":"t","category":"message"})", kTypeScript, DiagnosticExpectation{Severity::Warning, 1, 1, {}, {}, {}, {}}},
        {"SuggestionDropped", R"({"start":{},"text":"t","category":"suggestion"})", kTypeScript, std::nullopt},
        {"UnnecessaryKeyAloneCounts", R"({"start":{},"text":"t","category":"error","reportsUnnecessary":false})", kTypeScript,
         DiagnosticExpectation{Severity::Warning, 1, 1, {}, {}, {}, {Tag::Unnecessary}}},
        {"Deprecated", R"({"start":{},"text":"t","reportsDeprecated":{}})", kTypeScript,
         DiagnosticExpectation{Severity::Error, 1, 1, {}, {}, {}, {Tag::Deprecated}}},
        {"CodeWithoutPrefixDropped", R"({"start":{},"text":"t","code":2322})", kYAML, DiagnosticExpectation{Severity::Error, 1, 1, {}, {}, {}, {}}},
        {"EndWithoutOffset", R"({"start":{},"end":{"line":2},"text":"t"})", kTypeScript, DiagnosticExpectation{Severity::Error, 1, 1, 2, {}, {}, {}}},
        {"NoText", R"({"start":{}})", kTypeScript, std::nullopt},
        {"NoStart", R"({"text":"t"})", kTypeScript, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        expectDiagnostic(LSPState::tsDiagnostic(strictJSON(row.object), row.kind), row.expected, row.kind.sourceLabel);
    }
    // Related entries follow the same default for an empty start, giving 1:1 for the second one,
    // and the entry without a span is left out.
    const auto related = LSPState::tsDiagnostic(strictJSON(R"({"start":{},"text":"t","relatedInformation":[
        {"message":"here","span":{"file":"/tmp/q/a.ts","start":{"line":4,"offset":2}}},
        {"message":"defaults","span":{"file":"/tmp/q/b.ts","start":{}}},
        {"message":"no span"}]})"),
                                                kTypeScript);
    ASSERT_TRUE(related);
    EXPECT_EQ(related->related, (std::vector<Diagnostic::RelatedInfo>{{"/tmp/q/a.ts", 4, 2, "here"}, {"/tmp/q/b.ts", 1, 1, "defaults"}}));
}

// Goes the opposite way to decoding: from the stored rule id back to the number or text that a
// server expects as the code.
TEST(LSPDiagnostics, CodeValueGivesBackWhatTheServerSent)
{
    using Value = std::optional<std::variant<int64_t, std::string>>;
    struct Row {
        std::optional<std::string> ruleId;
        std::optional<std::string> prefix;
        Value expected;
    };
    // TS2304 loses its prefix and becomes the number 2304, and bare digits become a number with or
    // without a prefix. If what follows the prefix is not a number, as in TSx or TS alone, the
    // whole id stays text. No rule id gives no code.
    const Row rows[] = {
        {"TS2304", "TS", int64_t(2304)},
        {"2304", std::nullopt, int64_t(2304)},
        {"2304", "TS", int64_t(2304)},
        {"no-unused-vars", std::nullopt, std::string("no-unused-vars")},
        {"TS", "TS", std::string("TS")},
        {"TSx", "TS", std::string("TSx")},
        {"", std::nullopt, std::string("")},
        {std::nullopt, "TS", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.ruleId.value_or("<none>"));
        EXPECT_EQ(LSPState::diagnosticCodeValue(row.ruleId, row.prefix), row.expected);
    }
}

// Finds the position just after the last character of a text, counted from one as tsserver does.
TEST(LSPTsEndPosition, EveryLineFeedCountsCRLFToo)
{
    // The line is one more than the number of line feeds, and the column one more than the UTF-16
    // units after the last of them. The text with three line feeds thus ends at 4:1. A carriage
    // return before a line feed adds no second line, and one without a line feed is an ordinary
    // unit: x and \r end at column 3.
    const std::pair<std::string, std::pair<int64_t, int64_t>> rows[] = {
        {"", {1, 1}},
        {"abc", {1, 4}},
        {"a\n", {2, 1}},
        {"a\nbc", {2, 3}},
        {"a\r\nbc", {2, 3}},
        {"a\r\n", {2, 1}},
        {"a\r\nb\nc\r\n", {4, 1}},
        {"x\r", {1, 3}},
        {"\n\n", {3, 1}},
        {"é😀", {1, 4}}, // UTF-16 units: 1 + 2
    };
    for (const auto &[text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LSPState::tsEndPosition(text), expected);
    }
}

} // namespace

} // namespace tamb
