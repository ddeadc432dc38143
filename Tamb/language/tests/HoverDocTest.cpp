/*
 * Checks how hover documentation text is split into prose, code and definitions blocks, how prose
 * is cleaned, how member comments and nested braces in type text are rewritten, how definition
 * links are limited and ordered, and how lines are wrapped. Many cases are tables run through one
 * loop that prints the row name on failure. The tests that judge definition links write real
 * source files into a temporary folder and link to them, because the verdict depends on the lines
 * the link points at.
 */
#include "language/HoverDoc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "foundation/testing/TestEnvironment.h"

namespace tamb {

namespace hover_doc_test {

using HoverDoc::Block;

// These helpers fill Block by position: isCode, text, isDefinitions. If the members of Block
// change order, the flags here must follow.
Block prose(const std::string &text) { return {false, text, false}; }
Block code(const std::string &text) { return {true, text, false}; }
Block definitions(const std::string &text) { return {false, text, true}; }

} // namespace hover_doc_test

namespace HoverDoc {
// Must stay in the namespace of Block, because googletest finds PrintTo by argument-dependent
// lookup and would otherwise print a failed block as raw bytes. The code flag is tested before the
// definitions flag.
void PrintTo(const Block &block, std::ostream *out)
{
    *out << (block.isCode ? "code" : block.isDefinitions ? "definitions" : "prose") << "{" << block.text << "}";
}
} // namespace HoverDoc

namespace hover_doc_test {

// Four blanks of indentation make code only where the text before allows it: after a full stop, a
// colon or a blank line. After a letter the same indentation is taken as running prose and kept
// untouched.
TEST(HoverDocBlocks, Splitting)
{
    const struct {
        const char *name;
        std::string text;
        // An empty list is a real expectation: blank text and text holding only comments must give
        // no block at all, not one empty block.
        std::vector<Block> blocks;
    } rows[] = {
        {"empty", "", {}},
        {"blank lines and comments", "\n  \n<!-- a\ncomment -->\n\t\n", {}},
        {"definitions between paragraphs", "First.\n  **Definitions**: [a](file:///a.rb#L1) | b  \nLast",
         {prose("First."), definitions("**Definitions**: [a](file:///a.rb#L1) | b"), prose("Last")}},
        {"indented after a full stop", "Example.\n    x = 1\n    y = 2", {prose("Example."), code("x = 1\ny = 2")}},
        {"indented after a letter stays prose", "Example\n    x = 1", {prose("Example\n    x = 1")}},
        {"indented after a blank line", "Text\n\n    x", {prose("Text"), code("x")}},
        {"relative indentation kept", "Intro:\n    base\n        deeper", {prose("Intro:"), code("base\n    deeper")}},
        {"first line loses its extra indentation", "Intro:\n        deeper\n    base", {prose("Intro:"), code("deeper\nbase")}},
        {"tabs count four blanks", "Go:\n\tbase\n\t\tdeeper", {prose("Go:"), code("base\n    deeper")}},
        {"inner blank lines kept, trailing ones prose", "Go:\n    a\n\n    b\n\n\nAfter",
         {prose("Go:"), code("a\n\nb"), prose("After")}},
        {"comment removed first", "A<!-- hidden -->B", {prose("AB")}},
    };
    // Code indentation is measured from the first code line. Tabs at depths one and two count as 4
    // and 8 blanks; taking off the first line's 4 leaves "base" and "    deeper". If the first
    // line is the deeper one, with 8 blanks before a line with 4, both end at column zero.
    for (const auto &row : rows) EXPECT_EQ(HoverDoc::blocks(row.text), row.blocks) << row.name;
}

// The rows come in pairs: a form that is rewritten and a near miss that must stay. Two hashes
// become bold while seven stay, and +name+ becomes code while a+b+c does not.
TEST(HoverDocBlocks, ProseCleaning)
{
    const struct {
        const char *name;
        std::string text;
        std::string cleaned;
    } rows[] = {
        {"heading", "## Word ##", "**Word**"},
        {"seven hashes stay", "####### Seven", "####### Seven"},
        {"hash and word stay", "#word", "#word"},
        {"hashes alone dropped", "###\nText", "Text"},
        {"bullet", "- item", "\u2022 item"},
        {"indented bullet", "Text\n  * item", "Text\n  \u2022 item"},
        {"bold is no bullet", "**bold** text", "**bold** text"},
        {"nodoc dropped", ":nodoc:\nText", "Text"},
        {"call-seq dropped", ":call-seq: foo(bar)\nText", "Text"},
        {"unknown directive kept", ":other: x", ":other: x"},
        {"directive with text kept", ":nodoc:x", ":nodoc:x"},
        {"repeated paragraph dropped", "Same words.\nTwo lines.\n\nSame words.\nTwo lines.\n\nEnd", "Same words.\nTwo lines.\n\nEnd"},
        {"differing line breaks kept", "Same Words.\n\nSame\nWords.", "Same Words.\n\nSame\nWords."},
        {"lower-case continuation joined", "Returns the\nvalue of x", "Returns the value of x"},
        {"not after a colon", "Options:\nname", "Options:\nname"},
        {"not after a backslash", "Line\\\nnext", "Line\\\nnext"},
        {"not after two blanks", "Line  \nnext", "Line  \nnext"},
        {"not after a bold heading", "## Title\nnext", "**Title**\nnext"},
        {"indented bullet continuation", "- first\n  more", "\u2022 first more"},
        {"plus code", "Use +name+ here, not a+b+c", "Use `name` here, not a+b+c"},
        {"dunder", "Call __init__ or `__all__`", "Call `__init__` or `__all__`"},
        {"tags on one line", "<code>x</code> <tt>y</tt> <em>e</em> <i>i</i> <b>b</b> <strong>s</strong>",
         "`x` `y` *e* *i* **b** **s**"},
        {"unpaired and split tags stay", "<code>x</b> <em>a\nB</em> <u>u</u>", "<code>x</b> <em>a\nB</em> <u>u</u>"},
        {"tex quotes", "``quoted'' text", "\"quoted\" text"},
        {"blank runs", "A\n\n \n\t\nB", "A\n\nB"},
    };
    // Lines are joined only when the next one starts in lower case, and not after a colon, a
    // backslash, two blanks or a bold heading. That is why the row with differing line breaks uses
    // a capital W: its two paragraphs stay unjoined, differ in their text and so both survive,
    // whereas exact repeats are dropped.
    for (const auto &row : rows) EXPECT_EQ(HoverDoc::detail::cleanProse(row.text), row.cleaned) << row.name;
    // Hashes without any words give no heading, so no empty bold marks can come from them.
    EXPECT_EQ(HoverDoc::detail::headingLine("# "), std::nullopt);
    EXPECT_EQ(HoverDoc::detail::headingLine("# ##"), std::nullopt);
}

TEST(HoverDocCode, MemberDocs)
{
    // "second line" starts at column zero, which marks it as the rest of the comment on member a,
    // not as a member of its own.
    const std::string type = "{\n"
                             "    a: string; // first line\n"
                             "second line\n"
                             "    b?: number; // only line\n"
                             "}";
    const auto docs = HoverDoc::memberDocs(type);
    ASSERT_TRUE(docs);
    // The first half of the result is the type with its comments cut out; the second half holds
    // the comments by member name, with continuation lines joined by a line break.
    EXPECT_EQ(docs->first, "{\n    a: string;\n    b?: number;\n}");
    EXPECT_EQ(docs->second, (std::vector<HoverDoc::MemberDoc>{{"a", "first line\nsecond line"}, {"b", "only line"}}));
    // The other way to repair the same text: the continuation stays in place but gets its own "//"
    // at the member's indentation, so the type reads as valid code again.
    EXPECT_EQ(HoverDoc::commentOutMemberDocs(type),
              "{\n    a: string; // first line\n    // second line\n    b?: number; // only line\n}");

    // When each comment ends on its own line there is nothing to repair, so memberDocs declines
    // and commentOutMemberDocs returns the text as it came.
    const std::string oneLineEach = "{\n    a: string; // one\n    b: number; // two\n}";
    EXPECT_FALSE(HoverDoc::memberDocs(oneLineEach));
    EXPECT_EQ(HoverDoc::commentOutMemberDocs(oneLineEach), oneLineEach);

    // A continuation that is really code: removing it unbalances the brackets.
    EXPECT_FALSE(HoverDoc::memberDocs("{\n    a: T; // call it\nbar {\n  }\n}"));
    // An indented member line ends the comment; an empty continuation becomes "//".
    EXPECT_EQ(HoverDoc::commentOutMemberDocs("{\n  a: T; // x\n\nmore\n  b: U;\n}"), "{\n  a: T; // x\n  //\n  // more\n  b: U;\n}");
    // A URL in a type is no comment, nor is "//" at the line's start.
    EXPECT_EQ(HoverDoc::detail::trailingCommentStart("  url: \"http://x\""), std::nullopt);
    EXPECT_EQ(HoverDoc::detail::trailingCommentStart("// a"), std::nullopt);
    // The offset is that of the first slash: "a: b" fills 0 to 3, the tab is 4, so the comment
    // starts at 5. A tab serves as the blank before it.
    EXPECT_EQ(HoverDoc::detail::trailingCommentStart("a: b\t// c"), 5u);
}

TEST(HoverDocCode, CollapseNestedBraces)
{
    const std::string deep = "type A = {\n  b: {\n    c: {\n      d: 1;\n      e: 2;\n    };\n  };\n};";
    // The second argument is the number of brace levels left open. With 2, the levels of A and b
    // stay and the body of c, at level three, shrinks to an ellipsis.
    EXPECT_EQ(HoverDoc::collapseNestedBraces(deep, 2), "type A = {\n  b: {\n    c: {\u2026};\n  };\n};");
    const std::string threeLines = "{\n {\n  {\n  x }\n }\n}";
    // The level-three pair here spans just two lines and is left alone even though it lies beyond
    // the limit.
    EXPECT_EQ(HoverDoc::collapseNestedBraces(threeLines, 2), threeLines);
    const std::string quoted = "{ a: \"{\"; // {\n  b: {\n    c: '{',\n    d: `}`\n  /* } */\n  }\n}";
    // Braces inside quotes, backticks and both kinds of comment must not count. If the one in "{"
    // or after // did, the levels would be off and the wrong pair would be collapsed.
    EXPECT_EQ(HoverDoc::collapseNestedBraces(quoted, 1), "{ a: \"{\"; // {\n  b: {\u2026}\n}");
    // Level 0 leaves the text as it is, as do text without braces and text whose braces do not
    // pair up.
    EXPECT_EQ(HoverDoc::collapseNestedBraces(deep, 0), deep);
    EXPECT_EQ(HoverDoc::collapseNestedBraces("no braces", 1), "no braces");
    EXPECT_EQ(HoverDoc::collapseNestedBraces("}}{", 1), "}}{");
}

TEST(HoverDocDefinitions, Limit)
{
    const std::string five = "**Definitions**: a | b | c | d | e";
    // The number returned is how many items were cut: five items with a limit of three leave 2.
    EXPECT_EQ(HoverDoc::definitionsLine(five, 3), (std::pair<std::string, int>{"**Definitions**: a | b | c", 2}));
    // One item over the limit is not cut, so four items with a limit of three come back whole with
    // 0.
    EXPECT_EQ(HoverDoc::definitionsLine("  **Definitions**: a | b | c | d", 3),
              (std::pair<std::string, int>{"  **Definitions**: a | b | c | d", 0}));
    EXPECT_EQ(HoverDoc::definitionsLine("Other text", 1), (std::pair<std::string, int>{"Other text", 0}));
}

class HoverDocSources : public ::testing::Test {
protected:
    void SetUp() override { folder = testing::makeTemporaryFolder("hover"); }

    std::string source(const std::string &name, const std::string &text)
    {
        const std::string path = folder + "/" + name;
        // The stream is a temporary, so the text is flushed and the file closed at the end of this
        // statement, before the caller can read the path.
        std::ofstream(path) << text;
        return path;
    }
    std::string item(const std::string &name, const std::string &path, const std::string &fragment)
    {
        return "[" + name + "](file://" + path + "#" + fragment + ")";
    }

    std::string folder;
};

TEST_F(HoverDocSources, NamespaceOnlyDefinitionsGoLast)
{
    // Nine lines, matching L1-9 below. The def belongs to Inner, so Outer itself holds nothing but
    // nested namespaces, a note and a blank line.
    const std::string nesting = source("nesting.rb", "module Outer\n  # note\n  class Inner\n    def hidden; end\n  end\n\n  module Deep\n  end\nend\n");
    const std::string content = source("content.rb", "module Outer\n  def helper\n  end\nend\n");
    const std::string ns = item("Outer", nesting, "L1-9"), real = item("Outer", content, "L1,1-4,3");
    // The count is the number of namespace-only items now at the end of the line, and the text
    // around the definitions line must come through unchanged.
    const auto [text, count] = HoverDoc::orderDefinitions("Intro\n**Definitions**: " + ns + " | " + real + "\nAfter");
    EXPECT_EQ(text, "Intro\n**Definitions**: " + real + " | " + ns + "\nAfter");
    EXPECT_EQ(count, 1);

    // Judged namespace-only: unreadable, too short, malformed ranges, non-file targets.
    const struct {
        const char *name;
        std::string item;
        bool namespaceOnly;
    } rows[] = {
        {"content", real, false},
        {"nesting", ns, true},
        {"second number from L20", item("x", content, "L1-L4"), true},
        {"end before start", item("x", content, "L4-1"), true},
        {"start zero", item("x", content, "L0-4"), true},
        {"file shorter than the range", item("x", content, "L1-40"), true},
        {"missing file", item("x", folder + "/none.rb", "L1-4"), true},
        {"no fragment L", item("x", content, "1-4"), true},
        {"not a file URL", "[x](https://example.com/a.rb#L1-4)", true},
        {"no parenthesised target", "plain", true},
        {"body too short to hold anything", item("x", content, "L2-3"), true},
    };
    // Whatever cannot be checked is judged namespace-only, so a link has to prove that it leads to
    // content. L2-3 is readable but has no line between its first and last.
    for (const auto &row : rows) EXPECT_EQ(HoverDoc::detail::isNamespaceOnlyDefinition(row.item), row.namespaceOnly) << row.name;

    // Nothing to move, one item, and 65 items: unchanged with 0.
    const std::string two = "**Definitions**: " + real + " | " + real;
    EXPECT_EQ(HoverDoc::orderDefinitions(two), (std::pair<std::string, int>{two, 0}));
    EXPECT_EQ(HoverDoc::orderDefinitions("**Definitions**: " + ns), (std::pair<std::string, int>{"**Definitions**: " + ns, 0}));
    std::string many = "**Definitions**: " + ns;
    for (int index = 0; index < 64; ++index) many += " | " + real;
    // One namespace-only item and 64 others make 65. The same mix of two items is reordered above,
    // so the 0 here comes from the length of the list.
    EXPECT_EQ(HoverDoc::orderDefinitions(many).second, 0);
}

TEST_F(HoverDocSources, OnlySmallRegularFilesAreRead)
{
    const std::string small = source("small.rb", "class A\nend\n");
    EXPECT_EQ(HoverDoc::detail::readSmallTextFile(small), "class A\nend\n");
    // One byte more than 1 MiB: 1048576 + 1.
    const std::string large = source("large.rb", std::string(1048577, 'x'));
    EXPECT_FALSE(HoverDoc::detail::readSmallTextFile(large));
    // A lone E9 byte before a line break is not valid UTF-8, and such a file is refused as a
    // whole.
    EXPECT_FALSE(HoverDoc::detail::readSmallTextFile(source("latin1.rb", "caf\xE9\n")));
    EXPECT_FALSE(HoverDoc::detail::readSmallTextFile(folder));
    // A FIFO would block the reader forever.
    const std::string fifo = folder + "/fifo.rb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, so a lost check would show up as a
    // hanging test, not as a failed expectation.
    EXPECT_FALSE(HoverDoc::detail::readSmallTextFile(fifo));
}

TEST(HoverDocWrap, Lines)
{
    // Continuation lines take the indentation of their line plus two blanks, here 4 + 2 = 6.
    EXPECT_EQ(HoverDoc::wrap("    alpha beta gamma delta epsilon zeta", 20),
              "    alpha beta\n      gamma delta\n      epsilon zeta");
    // A word longer than the width is cut: ten letters first, then two blanks and eight letters on
    // each further line, which again makes ten.
    EXPECT_EQ(HoverDoc::wrap("abcdefghijklmnopqrstuvwxyz", 10), "abcdefghij\n  klmnopqr\n  stuvwxyz");
    EXPECT_EQ(HoverDoc::wrap("short\n\nlines", 10), "short\n\nlines");
    // A width of zero switches wrapping off.
    EXPECT_EQ(HoverDoc::wrap("anything at all", 0), "anything at all");
    // Deep indentation leaves no room for a continuation indent.
    EXPECT_EQ(HoverDoc::wrap("        aaa bbb ccc", 12), "        aaa\nbbb ccc");
    // Characters, not bytes: six accented letters fit a width of six.
    EXPECT_EQ(HoverDoc::wrap("\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 6), "\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9");
    // The run of blanks at the break vanishes altogether instead of trailing on one line or
    // leading the next.
    EXPECT_EQ(HoverDoc::wrap("a      b", 4), "a\nb");
}

} // namespace hover_doc_test

} // namespace tamb
