// Line and block comment toggling with the comment syntaxes of the real
// language registry, including a file that embeds another language.

#include "EditorCommandsTestSupport.h"

#include "editor/commands/CommentSyntax.h"
#include "editor/commands/LineCommands.h"

#include "WordloomLanguages/CodeLanguage.h"
#include "foundation/testing/TestNames.h"

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <functional>
#include <map>
#include <set>

namespace tamb::editor {
namespace {

using notation::formatMarked;
using notation::parseMarked;
using wordloom::CodeLanguage;
using wordloom::TreeSitterLanguage;

// The syntax is looked up once from the file name and copied into the returned function, which
// ignores the offset: a file in these tests has one language from start to end. For a file without
// comments, such as "a.txt", the captured value is empty.
CommentSyntaxAt fileSyntaxAt(const char *fileName)
{
    const auto syntax = CommentSyntax::forFile(std::filesystem::path("/work") / fileName);
    return [syntax](std::ptrdiff_t) { return syntax; };
}

enum class Toggle { Line, Block };

// Both texts are in the marked notation, so one string comparison covers the edited text and the
// resulting carets and selections. A null `after` expects no plan at all, which differs from a
// plan with no edits, as the plain text row has.
struct ToggleRow {
    const char *name;
    const char *file;
    Toggle toggle;
    const char *before;
    const char *after; // nullptr: nothing to do
    const char16_t *actionName;
};

// The lines are judged together: in the first row "c" has no token, so "# a" is commented again
// and becomes "# # a". A blank line among others gets its token at column 0, while an indented
// line gets it after the indent. A block toggle over whole lines keeps the last line break outside
// the pair, so "[int a;\nint b;\n]int c;" closes right after "int b;" and "int c;" keeps its own
// line.
const ToggleRow kToggleRows[] = {
    {"python mixed comments all", "a.py", Toggle::Line, "[# a\n# b\nc]", "# [# a\n# # b\n# c]", u"Comment"},
    {"python blank line gets token", "a.py", Toggle::Line, "  [a\n\n  b]", "  # [a\n# \n  # b]", u"Comment"},
    {"python blank line uncommented", "a.py", Toggle::Line, "  # [a\n# \n  # b]", "  [a\n\n  b]", u"Uncomment"},
    {"caret in indentation stays", "a.py", Toggle::Line, "|  a", "|  # a", u"Comment"},
    {"caret at content moves", "a.py", Toggle::Line, "  |a", "  # |a", u"Comment"},
    {"caret inside token lands at start", "a.py", Toggle::Line, "  #| a", "  |a", u"Uncomment"},
    {"token without space", "a.py", Toggle::Line, "#a|", "a|", u"Uncomment"},
    {"c line token", "a.c", Toggle::Line, "int x;|", "// int x;|", u"Comment"},
    {"only blank lines comment", "a.py", Toggle::Line, "[\n]", "# [\n]", u"Comment"},
    {"css wraps content", "a.css", Toggle::Line, "  [a: b;]  ", "  /* [a: b;] */  ", u"Comment"},
    {"css caret at end stays before close", "a.css", Toggle::Line, "a: b;|", "/* a: b;| */", u"Comment"},
    {"css uncomment", "a.css", Toggle::Line, "/* a: b;| */", "a: b;|", u"Uncomment"},
    {"html blank line", "a.html", Toggle::Line, "[<p>\n\n</p>]", "<!-- [<p> -->\n<!-- -->\n<!-- </p>] -->", u"Comment"},
    {"erb directive token", "a.erb", Toggle::Line, "[<% x %>\nplain]", "[<%# x %>\nplain]", u"Comment"},
    {"erb uncomment", "a.erb", Toggle::Line, "<%# x %>|", "<% x %>|", u"Uncomment"},
    {"plain text has no comments", "a.txt", Toggle::Line, "{|}", "{|}", u"Comment"},
    {"block caret inserts pair", "a.c", Toggle::Block, "a|b", "a/* | */b", u"Comment"},
    {"block caret removes pair", "a.c", Toggle::Block, "a/* | */b", "a|b", u"Uncomment"},
    {"block wraps selection", "a.c", Toggle::Block, "x = [1 + 2];", "x = /* [1 + 2] */;", u"Comment"},
    {"block inner selected", "a.c", Toggle::Block, "x = /* [1 + 2] */;", "x = [1 + 2];", u"Uncomment"},
    {"block whole selected", "a.c", Toggle::Block, "x = [/* 1 + 2 */];", "x = [1 + 2];", u"Uncomment"},
    {"block whole with blanks selected", "a.c", Toggle::Block, "x =[ /* 1 */ ];", "x = [1] ;", u"Uncomment"},
    {"block of one space", "a.c", Toggle::Block, "a[/* */]b", "a|b", u"Uncomment"},
    {"block across lines", "a.c", Toggle::Block, "/*\n[x]\n*/", "[\nx\n]", u"Uncomment"},
    {"block two selections shift", "a.c", Toggle::Block, "[a] [b]", "/* [a] */ /* [b] */", u"Comment"},
    {"block in python does nothing", "a.py", Toggle::Block, "a|b", nullptr, u""},
    {"block html", "a.html", Toggle::Block, "[<p>]", "<!-- [<p>] -->", u"Comment"},
    {"block whole lines to the next line start", "a.c", Toggle::Block, "[int a;\nint b;\n]int c;", "/* [int a;\nint b;] */\nint c;", u"Comment"},
    {"block whole lines to the last line end", "a.c", Toggle::Block, "[int a;\nint b;]\nint c;", "/* [int a;\nint b;] */\nint c;", u"Comment"},
    {"block whole crlf lines", "a.c", Toggle::Block, "[int a;\r\nint b;\r\n]int c;", "/* [int a;\r\nint b;] */\r\nint c;", u"Comment"},
    {"block whole cr lines", "a.c", Toggle::Block, "[int a;\rint b;\r]int c;", "/* [int a;\rint b;] */\rint c;", u"Comment"},
    {"block whole lines ending in a blank line", "a.c", Toggle::Block, "[int a;\n\n]int c;", "/* [int a;\n] */\nint c;", u"Comment"},
    {"block last line of the file", "a.c", Toggle::Block, "int a;\n[int b;\n]", "int a;\n/* [int b;] */\n", u"Comment"},
    {"block one blank line", "a.c", Toggle::Block, "a\n[\n]b", "a\n/* | */\nb", u"Comment"},
    {"block whole commented lines selected", "a.c", Toggle::Block, "[/* int a; */\n]int c;", "[int a;]\nint c;", u"Uncomment"},
    {"line whole lines to the next line start", "a.py", Toggle::Line, "[a\nb\n]c", "# [a\n# b\n]c", u"Comment"},
    {"line whole crlf lines", "a.py", Toggle::Line, "[a\r\nb\r\n]c", "# [a\r\n# b\r\n]c", u"Comment"},
    {"line whole css lines", "a.css", Toggle::Line, "[a: b;\n]c: d;", "/* [a: b; */\n]c: d;", u"Comment"},
    {"markdown wraps the line", "a.md", Toggle::Line, "  # Title|", "  <!-- # Title| -->", u"Comment"},
    {"markdown lines wrapped one by one", "a.md", Toggle::Line, "[a\nb]", "<!-- [a -->\n<!-- b] -->", u"Comment"},
    {"markdown uncomment", "a.md", Toggle::Line, "<!-- a| -->", "a|", u"Uncomment"},
    {"markdown block wraps selection", "a.md", Toggle::Block, "x [y] z", "x <!-- [y] --> z", u"Comment"},
    // Pairs that only work at a line start never wrap part of a line.
    {"ruby block does nothing", "a.rb", Toggle::Block, "x = [1]", nullptr, u""},
    {"perl block does nothing", "a.pl", Toggle::Block, "my $x = [1];", nullptr, u""},
    {"bash block does nothing", "a.sh", Toggle::Block, "echo [hi]", nullptr, u""},
    {"ruby line token", "a.rb", Toggle::Line, "x = 1|", "# x = 1|", u"Comment"},
    {"bash line token", "a.sh", Toggle::Line, "echo hi|", "# echo hi|", u"Comment"},
};

class CommentToggleTable : public ::testing::TestWithParam<ToggleRow> {};

TEST_P(CommentToggleTable, TogglesComments)
{
    // The marks are parsed off first, the chosen command then plans edits against the bare text,
    // and the edited text is finally put back into the notation with its new selections.
    const ToggleRow &row = GetParam();
    const auto before = parseMarked(row.before);
    const auto syntaxAt = fileSyntaxAt(row.file);
    const auto plan = row.toggle == Toggle::Line ? LineCommands::toggleComment(before.text, before.selections, syntaxAt)
                                                 : LineCommands::toggleBlockComment(before.text, before.selections, syntaxAt);
    // This has to return early, since the comparison further down would otherwise read a null
    // string.
    if (!row.after) {
        EXPECT_FALSE(plan);
        return;
    }
    ASSERT_TRUE(plan);
    // The edits carry offsets into the text before the toggle, so they are applied to that text in
    // one go. The plan's selections already refer to the result.
    const auto text = applyTextEdits(before.text, plan->edits);
    // A toggle in which no line takes part changes nothing and keeps the carets.
    const auto selections = plan->edits.empty() ? before.selections : plan->selections;
    EXPECT_EQ(formatMarked(text, selections), row.after);
    // The action name is checked even where the plan has no edits: the plain text row still
    // expects "Comment".
    EXPECT_EQ(plan->actionName, row.actionName);
}

INSTANTIATE_TEST_SUITE_P(Rows, CommentToggleTable, ::testing::ValuesIn(kToggleRows), tamb::testing::ByRowName());

// A web page whose script is JavaScript: each line takes its own language's
// markers, and the block toggle applies only where a pair exists.
TEST(CommentToggle, EmbeddedLanguagesTakeTheirOwnMarkers)
{
    const auto marked = parseMarked("[<p>hi</p>\n<script>\nlet x = 1;\n</script>]");
    // The script range starts at "let" and stops exactly where "</script>" begins. The end is
    // exclusive, so the closing tag's line is still looked up as HTML and gets "<!-- -->" rather
    // than "//".
    const auto scriptStart = static_cast<std::ptrdiff_t>(marked.text.find(u"let"));
    const auto scriptEnd = static_cast<std::ptrdiff_t>(marked.text.find(u"</script>"));
    // An injected range is a location and a length plus a pointer to a registry language. The
    // lookup function below captures this list by reference, so the list has to outlive each
    // toggle that uses it.
    const std::vector<CommentSyntax::InjectedRange> injected{
        {{scriptStart, scriptEnd - scriptStart}, &CodeLanguage::of(TreeSitterLanguage::javascript)},
        // A longer range of the same place whose language has no syntax loses.
        {{0, static_cast<std::ptrdiff_t>(marked.text.size())}, &CodeLanguage::plainText()},
    };
    const CommentSyntaxAt syntaxAt = [&](std::ptrdiff_t offset) {
        return CommentSyntax::atLocation(offset, CodeLanguage::of(TreeSitterLanguage::html), injected);
    };
    const auto plan = LineCommands::toggleComment(marked.text, marked.selections, syntaxAt);
    ASSERT_TRUE(plan);
    // Four lines give two syntaxes: the paragraph and both script tags are wrapped in HTML's pair,
    // and the "let" line gets JavaScript's line token.
    EXPECT_EQ(notation::utf8(applyTextEdits(marked.text, plan->edits)),
              "<!-- <p>hi</p> -->\n<!-- <script> -->\n// let x = 1;\n<!-- </script> -->");

    // Python has no block pair; the C range inside it has.
    const auto mixed = parseMarked("a|b\nc|d");
    // Without its marks the text is "ab\ncd" with carets at 1 and 4. The range begins at 4, so the
    // first caret is in Python and the second in C.
    const std::vector<CommentSyntax::InjectedRange> cRange{{{4, 2}, &CodeLanguage::of(TreeSitterLanguage::c)}};
    const CommentSyntaxAt mixedAt = [&](std::ptrdiff_t offset) {
        return CommentSyntax::atLocation(offset, CodeLanguage::of(TreeSitterLanguage::python), cRange);
    };
    // The two commands answer differently for this mix. The query says no although one caret has a
    // pair, while the toggle still makes a plan for the caret that has one.
    EXPECT_FALSE(LineCommands::canToggleBlockComment(mixed.selections, mixedAt));
    const auto block = LineCommands::toggleBlockComment(mixed.text, mixed.selections, mixedAt);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->actionName, u"Comment");
    // The Python caret stays where it was, and the C caret ends up between the inserted markers.
    EXPECT_EQ(formatMarked(applyTextEdits(mixed.text, block->edits), block->selections), "a|b\nc/* | */d");
}

// A documentation comment has no markers of its own: a place inside one,
// in a script inside a web page, takes the script's line token.
TEST(CommentToggle, DocumentationCommentTakesTheScriptsSyntax)
{
    // The rest of the test rests on this: with no syntax for jsdoc, the lookup must fall through
    // to a range around it.
    EXPECT_FALSE(CommentSyntax::forLanguage(CodeLanguage::of(TreeSitterLanguage::jsdoc)));
    const std::u16string text = u"<script>\n/** doc */\nlet x;\n</script>";
    const auto script = static_cast<std::ptrdiff_t>(text.find(u"/**"));
    const auto scriptEnd = static_cast<std::ptrdiff_t>(text.find(u"</script>"));
    const std::vector<CommentSyntax::InjectedRange> injected{
        {{script, scriptEnd - script}, &CodeLanguage::of(TreeSitterLanguage::javascript)},
        {{script, 10}, &CodeLanguage::of(TreeSitterLanguage::jsdoc)},
    };
    // Four units into the comment is the "d" of "doc", a place that lies in both ranges and in the
    // HTML page. The innermost language has no syntax, so the script's is used and not the page's.
    const auto syntax = CommentSyntax::atLocation(script + 4, CodeLanguage::of(TreeSitterLanguage::html), injected);
    ASSERT_TRUE(syntax);
    EXPECT_EQ(syntax->line, u"//");
    const CommentSyntaxAt syntaxAt = [&](std::ptrdiff_t offset) {
        return CommentSyntax::atLocation(offset, CodeLanguage::of(TreeSitterLanguage::html), injected);
    };
    const auto plan = LineCommands::toggleComment(text, {{script + 4, 0}}, syntaxAt);
    ASSERT_TRUE(plan);
    EXPECT_EQ(notation::utf8(applyTextEdits(text, plan->edits)), "<script>\n// /** doc */\nlet x;\n</script>");
}

TEST(CommentSyntax, TableEntriesOfTheExceptions)
{
    // A null pointer means that the language has no such marker. Markdown and the embedded
    // template have a pair but no line token; Ruby, Perl and Bash have a line token but no pair.
    const struct {
        TreeSitterLanguage language;
        const char16_t *line;
        const char16_t *open;
        const char16_t *close;
    } rows[] = {
        {TreeSitterLanguage::markdown, nullptr, u"<!--", u"-->"},
        {TreeSitterLanguage::embeddedTemplate, nullptr, u"<%#", u"%>"},
        {TreeSitterLanguage::ruby, u"#", nullptr, nullptr},
        {TreeSitterLanguage::perl, u"#", nullptr, nullptr},
        {TreeSitterLanguage::bash, u"#", nullptr, nullptr},
        {TreeSitterLanguage::lua, u"--", u"--[[", u"]]--"},
        {TreeSitterLanguage::julia, u"#", u"#=", u"=#"},
    };
    for (const auto &row : rows) {
        const auto syntax = CommentSyntax::forLanguage(CodeLanguage::of(row.language));
        ASSERT_TRUE(syntax) << wordloom::rawValue(row.language);
        // A missing marker is turned into "?" on both sides, so that absent compares equal to
        // absent and unequal to a real marker. None of the markers in the table is "?".
        EXPECT_EQ(syntax->line.value_or(u"?"), row.line ? row.line : u"?") << wordloom::rawValue(row.language);
        EXPECT_EQ(syntax->block ? syntax->block->open : u"?", row.open ? row.open : u"?");
        EXPECT_EQ(syntax->block ? syntax->block->close : u"?", row.close ? row.close : u"?");
    }
    const auto erb = CommentSyntax::forLanguage(CodeLanguage::of(TreeSitterLanguage::embeddedTemplate));
    // The directive lets a template tag be commented from within: "<% x %>" becomes "<%# x %>" by
    // adding "#" after the opener, with no second pair around it. This is what the erb rows of the
    // toggle table rely on.
    EXPECT_EQ(erb->directive, (CommentSyntax::Directive{u"<%", u"%>", u"#"}));
}

// Every shipped language's block pair, and with it whether the block
// toggle applies: the pair wraps part of a line, so the pairs that only
// work at the start of a line (Bash's :' ', Perl's =pod, Ruby's =begin)
// count as none. A language added to the registry without a row here fails.
TEST(CommentSyntax, EveryLanguagesBlockPairDecidesTheBlockToggle)
{
    using L = TreeSitterLanguage;
    // The key is the language and the value its opener and closer. A language found here is held
    // to both strings exactly.
    const std::map<L, std::pair<std::u16string, std::u16string>> pairs = {
        {L::c, {u"/*", u"*/"}},          {L::cpp, {u"/*", u"*/"}},         {L::cSharp, {u"/*", u"*/"}},
        {L::dart, {u"/*", u"*/"}},       {L::glimmerJavascript, {u"/*", u"*/"}}, {L::glimmerTypescript, {u"/*", u"*/"}},
        {L::go, {u"/*", u"*/"}},         {L::goMod, {u"/*", u"*/"}},       {L::java, {u"/*", u"*/"}},
        {L::javascript, {u"/*", u"*/"}}, {L::json, {u"/*", u"*/"}},        {L::jsx, {u"/*", u"*/"}},
        {L::kotlin, {u"/*", u"*/"}},     {L::objc, {u"/*", u"*/"}},        {L::php, {u"/*", u"*/"}},
        {L::rust, {u"/*", u"*/"}},       {L::scala, {u"/*", u"*/"}},       {L::scss, {u"/*", u"*/"}},
        {L::swift, {u"/*", u"*/"}},      {L::tsx, {u"/*", u"*/"}},         {L::typescript, {u"/*", u"*/"}},
        {L::verilog, {u"/*", u"*/"}},    {L::sql, {u"/*", u"*/"}},         {L::css, {u"/*", u"*/"}},
        {L::julia, {u"#=", u"=#"}},      {L::agda, {u"{-", u"-}"}},        {L::haskell, {u"{-", u"-}"}},
        {L::lua, {u"--[[", u"]]--"}},    {L::glimmer, {u"{{!", u"}}"}},    {L::html, {u"<!--", u"-->"}},
        {L::markdown, {u"<!--", u"-->"}}, {L::ocaml, {u"(*", u"*)"}},      {L::embeddedTemplate, {u"<%#", u"%>"}},
    };
    // Languages without a pair are listed by name so that a missing row can be told from a missing
    // pair. Some of them, such as Python, still have a line token; jsdoc has no syntax whatever.
    const std::set<L> none = {L::zig,  L::dockerfile, L::elixir, L::gitignore, L::ini,    L::make,
                              L::nginx, L::python,    L::toml,   L::yaml,      L::bash,   L::perl,
                              L::ruby, L::jsdoc,      L::markdownInline, L::ocamlInterface, L::regex};
    // The loop runs over the registry and not over the two tables, which is how a language with no
    // row comes to light.
    for (const CodeLanguage &language : CodeLanguage::knownLanguages()) {
        const std::string name(wordloom::rawValue(language.id));
        const auto expected = pairs.find(language.id);
        ASSERT_TRUE(expected != pairs.end() || none.contains(language.id)) << name << " has no row";
        // The syntax may be empty here, so the checks below test it before they look at its block
        // pair.
        const std::optional<CommentSyntax> syntax = CommentSyntax::forLanguage(language);
        const CommentSyntaxAt syntaxAt = [&](std::ptrdiff_t) { return syntax; };
        if (expected == pairs.end()) {
            // This holds in both cases that count as no pair: no syntax at all, and a syntax with
            // a line token alone.
            EXPECT_FALSE(syntax && syntax->block) << name;
            // One caret at offset 0 is enough for the query, since the lookup function gives the
            // same syntax at each offset.
            EXPECT_FALSE(LineCommands::canToggleBlockComment({{0, 0}}, syntaxAt)) << name;
            continue;
        }
        ASSERT_TRUE(syntax && syntax->block) << name;
        EXPECT_EQ(syntax->block->open, expected->second.first) << name;
        EXPECT_EQ(syntax->block->close, expected->second.second) << name;
        EXPECT_TRUE(LineCommands::canToggleBlockComment({{0, 0}}, syntaxAt)) << name;
        // Even with a pair available, an empty list of selections leaves nothing to toggle.
        EXPECT_FALSE(LineCommands::canToggleBlockComment({}, syntaxAt)) << name << " without a selection";
    }
    // A file is known by its name alone while no editor shows it.
    for (const char *file : {"a.c", "a.cpp", "a.css", "a.js", "a.ts", "a.go", "a.rs", "a.java", "a.swift", "a.html"})
        EXPECT_TRUE(LineCommands::canToggleBlockComment({{0, 0}}, fileSyntaxAt(file))) << file;
}

// The embedded ranges of a real HTML parse: the raw text of script elements
// is JavaScript, of style elements CSS.
std::vector<CommentSyntax::InjectedRange> htmlEmbeddedRanges(std::u16string_view text)
{
    std::vector<CommentSyntax::InjectedRange> ranges;
    const TSLanguage *grammar = CodeLanguage::grammarFor(TreeSitterLanguage::html);
    // Without a grammar the list stays empty, which the calling test reports through its own
    // assertion before it goes on.
    if (!grammar) return ranges;
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, grammar);
    // The parser takes bytes, so the length is twice the number of UTF-16 units. The encoding must
    // be named as well, or the text would be read as UTF-8.
    TSTree *tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                   static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
    // The lambda calls itself, so it needs a named std::function that it can capture by reference;
    // an auto variable could not be used in its own initializer.
    std::function<void(TSNode)> walk = [&](TSNode node) {
        const std::string type = ts_node_type(node);
        if (type == "raw_text") {
            // The node type is the same for scripts and styles, so the language has to come from
            // the element around it. Raw text under another parent gets a null language and adds
            // no range.
            const std::string parent = ts_node_type(ts_node_parent(node));
            const auto *language = parent == "script_element" ? &CodeLanguage::of(TreeSitterLanguage::javascript)
                                   : parent == "style_element" ? &CodeLanguage::of(TreeSitterLanguage::css)
                                                               : nullptr;
            // Node positions are in bytes of the UTF-16 text. Halving them gives the units that
            // editor offsets count in: byte 20 is offset 10.
            const auto start = static_cast<std::ptrdiff_t>(ts_node_start_byte(node) / 2);
            const auto end = static_cast<std::ptrdiff_t>(ts_node_end_byte(node) / 2);
            if (language) ranges.push_back({{start, end - start}, language});
        }
        // Children are visited from first to last, so the ranges come out in text order.
        for (uint32_t i = 0; i < ts_node_child_count(node); ++i) walk(ts_node_child(node, i));
    };
    // The nodes are views into the tree, so the walk has to finish before the tree is deleted. The
    // collected ranges hold plain offsets and registry pointers and stay valid afterwards.
    walk(ts_tree_root_node(tree));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return ranges;
}

TEST(CommentToggle, RealHtmlParseGivesEachLineItsLanguage)
{
    const auto marked = parseMarked("[<div>\n<script>\n  let x = 1;\n</script>\n<style>\n  p { color: red; }\n</style>]");
    const auto injected = htmlEmbeddedRanges(marked.text);
    ASSERT_FALSE(injected.empty()) << "the build compiles every grammar, HTML's among them";
    // One script and one style give one range apiece; the page has no other raw text.
    ASSERT_EQ(injected.size(), 2u);
    const auto &html = CodeLanguage::of(TreeSitterLanguage::html);
    const CommentSyntaxAt syntaxAt = [&](std::ptrdiff_t offset) {
        return CommentSyntax::forEditor(offset, &html, injected, std::filesystem::path("/p/index.html"));
    };
    const auto plan = LineCommands::toggleComment(marked.text, marked.selections, syntaxAt);
    ASSERT_TRUE(plan);
    const auto commented = applyTextEdits(marked.text, plan->edits);
    // The indent stays in front of the marker on the inner lines. JavaScript has a line token, so
    // its line gets "//", while CSS has just a pair and its line is wrapped.
    EXPECT_EQ(notation::utf8(commented), "<!-- <div> -->\n<!-- <script> -->\n  // let x = 1;\n<!-- </script> -->\n"
                                         "<!-- <style> -->\n  /* p { color: red; } */\n<!-- </style> -->");
    EXPECT_EQ(plan->actionName, u"Comment");

    // The script's line alone, toggled twice over fresh parses, comes back.
    std::u16string text = marked.text;
    // The offset is found once and serves both rounds. The first toggle inserts its token at this
    // very place, after the indent, and nothing before it moves, so the offset still lies on the
    // same line in the second round.
    const auto line = static_cast<std::ptrdiff_t>(text.find(u"let"));
    // The expected names give the order: the first round adds the token and the second takes it
    // off.
    for (const char16_t *name : {u"Comment", u"Uncomment"}) {
        // The ranges must be built anew from the current text. After the first round the script is
        // three units longer ("// "), so the old ranges would end too early and the style's would
        // sit in the wrong place.
        const auto ranges = htmlEmbeddedRanges(text);
        const CommentSyntaxAt at = [&](std::ptrdiff_t offset) {
            return CommentSyntax::forEditor(offset, &html, ranges, std::filesystem::path("/p/index.html"));
        };
        const auto toggle = LineCommands::toggleComment(text, {{line, 0}}, at);
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->actionName, name);
        text = applyTextEdits(text, toggle->edits);
    }
    // Equality with the original shows that the space added after the token is removed with it.
    EXPECT_EQ(text, marked.text);
}

TEST(CommentSyntax, ComesFromTheLanguageOrTheFile)
{
    // A file can be known by more than its extension: "Makefile" goes by its whole name, and
    // "site.conf" by the nginx folder it is in.
    const struct {
        const char *path;
        const char16_t *line;
        const char16_t *open;
    } rows[] = {
        {"/x/a.py", u"#", nullptr},       {"/x/a.rs", u"//", u"/*"},   {"/x/a.html", nullptr, u"<!--"},
        {"/x/a.css", nullptr, u"/*"},     {"/x/Makefile", u"#", nullptr}, {"/x/a.rb", u"#", nullptr},
        {"/etc/nginx/site.conf", u"#", nullptr},
    };
    for (const auto &row : rows) {
        const auto syntax = CommentSyntax::forFile(std::filesystem::path(row.path));
        ASSERT_TRUE(syntax) << row.path;
        EXPECT_EQ(syntax->line.value_or(u"?"), row.line ? row.line : u"?") << row.path;
        EXPECT_EQ(syntax->block ? syntax->block->open : u"?", row.open ? row.open : u"?") << row.path;
    }
    EXPECT_FALSE(CommentSyntax::forFile(std::nullopt));
    EXPECT_FALSE(CommentSyntax::forFile(std::filesystem::path("/x/a.txt")));
    // When the text is passed along, its "server {" block is enough to recognise nginx in a
    // ".conf" file outside the nginx folders.
    EXPECT_EQ(CommentSyntax::forFile(std::filesystem::path("/srv/app.conf"), u"server {\n}\n"), CommentSyntax::nginx());
    // The highlighter's language (an override, say) wins over the file's.
    const auto &python = CodeLanguage::of(TreeSitterLanguage::python);
    EXPECT_EQ(CommentSyntax::forEditor(0, &python, {}, std::filesystem::path("/x/a.c"))->line, u"#");
    // Without a language from the highlighter, the file's extension decides, here C. With neither
    // a language nor a path, the next check expects no syntax.
    EXPECT_EQ(CommentSyntax::forEditor(0, nullptr, {}, std::filesystem::path("/x/a.c"))->line, u"//");
    EXPECT_FALSE(CommentSyntax::forEditor(0, nullptr, {}, std::nullopt));
    // The commands hand no text: a ".conf" outside nginx places is what the
    // registry detects.
    EXPECT_NE(CommentSyntax::forFile(std::filesystem::path("/srv/app.conf")), CommentSyntax::nginx());
}

} // namespace
} // namespace tamb::editor
