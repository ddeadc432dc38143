/*
 * Follows a streamed answer through its stages: the text is cut into prose and fenced code, chunks
 * are grouped into runs and blocks, and soft breaks are joined. An indented fence needs the block
 * parser to tell which list item it belongs to, and those parses go through a small cache shared
 * by all threads. The tests therefore also cover passing the cache's limit, reading it from
 * several threads and the cost of many fence-like lines.
 */
#include "assistant/ui/markdown/StreamSegments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tamb;
using namespace tamb::AssistantMarkdown;

namespace {

StreamSegment prose(std::string text) { return {StreamSegment::Prose{std::move(text)}}; }
// The columns name the list items around the fence, outermost first; they stay empty for a fence
// outside any list.
StreamSegment code(std::optional<std::string> language, std::string text, bool closed, std::vector<ListItemColumn> columns = {})
{
    return {StreamSegment::Code{std::move(language), std::move(text), closed, std::move(columns)}};
}

std::string groups(const std::vector<MarkdownChunk> &chunks)
{
    std::string out;
    for (const ProseGroup &group : proseGroups(chunks)) out += describe(group) + "\n";
    return out;
}

TEST(StreamSegments, CutProseAndFences)
{
    EXPECT_EQ(streamSegments("just text\n\nmore"), std::vector<StreamSegment>{prose("just text\n\nmore")});
    // Even an empty text gives one segment, an empty prose one, so the list of segments is not
    // empty.
    EXPECT_EQ(streamSegments(""), std::vector<StreamSegment>{prose("")});
    EXPECT_EQ(streamSegments("Look:\n```py\na = 1\nb = 2"),
              (std::vector<StreamSegment>{prose("Look:"), code("py", "a = 1\nb = 2", false)}));
    EXPECT_EQ(streamSegments("Look:\n```py\na = 1\nb = 2\n```\nDone."),
              (std::vector<StreamSegment>{prose("Look:"), code("py", "a = 1\nb = 2", true), prose("Done.")}));
    // Two fences in a row get no empty prose segment between them.
    EXPECT_EQ(streamSegments("```\na\n```\n```\nb\n```"),
              (std::vector<StreamSegment>{code(std::nullopt, "a", true), code(std::nullopt, "b", true)}));
    EXPECT_EQ(streamSegments("text\n```js"), (std::vector<StreamSegment>{prose("text"), code("js", "", false)}));
    // While the fence is open, a final break belongs to the code, as more may follow it.
    EXPECT_EQ(streamSegments("```\nline\n"), (std::vector<StreamSegment>{code(std::nullopt, "line\n", false)}));
    // A backtick after the opening three keeps the line from being a fence, so all of it stays
    // prose.
    EXPECT_EQ(streamSegments("```a`\nx"), std::vector<StreamSegment>{prose("```a`\nx")});
}

TEST(StreamSegments, IndentedFencesFollowTheBlockParser)
{
    // The item's text starts at column 2, so two spaces come off every code line: "    x" keeps
    // the other two and becomes "  x".
    EXPECT_EQ(streamSegments("- item\n  ```sh\n  ls -l\n    x\n  ```\nafter"),
              (std::vector<StreamSegment>{prose("- item"), code("sh", "ls -l\n  x", true, {{0, "•"}}), prose("after")}));
    // Less than the item's content column: a continuation of the item.
    EXPECT_EQ(streamSegments("- item\n ```\n x\n ```"), std::vector<StreamSegment>{prose("- item\n ```\n x\n ```")});
    EXPECT_EQ(streamSegments("para\n  ```\n  x\n  ```"),
              (std::vector<StreamSegment>{prose("para"), code(std::nullopt, "x", true)}));
    // The fence lies in the bullet, which itself lies in the numbered item, so both columns are
    // recorded.
    EXPECT_EQ(streamSegments("1. a\n\n   para\n   - b\n     ```\n     x"),
              (std::vector<StreamSegment>{prose("1. a\n\n   para\n   - b"), code(std::nullopt, "x", false, {{0, "1."}, {0, "•"}})}));
}

TEST(StreamSegments, ClosingAFenceChangesOnlyTheLastSegment)
{
    const std::string open = "intro\n```c\nint x;\n";
    const auto before = streamSegments(open);
    const auto after = streamSegments(open + "```\n");
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(before[0], after[0]);
    // Closing the fence takes the last break out of the code: "int x;\n" becomes "int x;". The
    // prose before it is untouched.
    EXPECT_EQ(after[1], code("c", "int x;", true));
}

TEST(StreamSegments, TheSeventeenthContextEmptiesTheCache)
{
    // Distinct contexts fill the cache; a context seen before comes back
    // equal either way, so what the limit changes is only the cost.
    for (int round = 0; round < 2; ++round) {
        // The second round asks for the same 17 texts again, when some may be kept and others
        // gone.
        for (int i = 0; i < 17; ++i) {
            const std::string text = "- item " + std::to_string(i) + "\n  ```\n  ```";
            const auto chunks = cachedChunks(text);
            ASSERT_EQ(chunks.size(), 2u) << text;
            EXPECT_EQ(describe(chunks.back()), "in(0 •) code - \"\"");
        }
    }
}

TEST(ProseGroups, RunsBlocksAndLoneChunks)
{
    const std::vector<MarkdownChunk> simple = {MarkdownChunk::Heading{1, "h"}, MarkdownChunk::Paragraph{"p"},
                                               MarkdownChunk::Code{"c", "x"}, MarkdownChunk::Paragraph{"q"}};
    // A heading and a paragraph side by side share one run, and code breaks the run and stands as
    // a block.
    EXPECT_EQ(groups(simple), "run {heading 1 \"h\"} {paragraph \"p\"}\nblock {code \"c\" \"x\"}\nrun {paragraph \"q\"}\n");
    const std::vector<MarkdownChunk> image = {MarkdownChunk::Paragraph{"a"}, MarkdownChunk::Paragraph{"![i](x.png)"},
                                              MarkdownChunk::Paragraph{"b"}};
    // A paragraph that is only an image gets a run to itself, which also parts the text before it
    // from the text after.
    EXPECT_EQ(groups(image), "run {paragraph \"a\"}\nrun {paragraph \"![i](x.png)\"}\nrun {paragraph \"b\"}\n");
    const MarkdownChunk table = MarkdownChunk::Table{{"a", "b"}, {}, {TableAlignment::Leading, TableAlignment::Leading}};
    const std::vector<MarkdownChunk> nested = {MarkdownChunk::Paragraph{"a"}, MarkdownChunk::listItemBlock({0, "•"}, table),
                                               MarkdownChunk::listItemBlock({1, "2."}, MarkdownChunk::Code{std::nullopt, "x"})};
    // A table inside a list item still forms a run of its own. Code in an item becomes a block,
    // with the item's column listed after it.
    EXPECT_EQ(groups(nested), "run {paragraph \"a\"}\nrun {in(0 •) table [\"a\" \"b\"] align LL}\nblock {code - \"x\"} (1 2.)\n");
}

TEST(SoftBreaks, JoinWithSpacesOrHardBreaks)
{
    EXPECT_EQ(joinSoftBreaks("a\nb\nc"), "a b c");
    // Three spaces before a break make it a hard one, as a backslash does, and the spaces or the
    // backslash are dropped. Other breaks become one space, and the next line's indent goes.
    EXPECT_EQ(joinSoftBreaks("a   \nb\nc"), "a\nb c");
    EXPECT_EQ(joinSoftBreaks("a\\\nb"), "a\nb");
    EXPECT_EQ(joinSoftBreaks("a\n   b"), "a b");
    EXPECT_EQ(joinSoftBreaks("\nb"), "b");
    EXPECT_EQ(joinSoftBreaks("single"), "single");
    const std::vector<MarkdownChunk> chunks = {MarkdownChunk::Paragraph{"a\nb"}, MarkdownChunk::Quote{"c\nd"},
                                               MarkdownChunk::listItemBlock({0, "•"}, MarkdownChunk::Paragraph{"e\nf"}),
                                               MarkdownChunk::Code{std::nullopt, "g\nh"}};
    // Joining reaches into quotes and list items but leaves code alone, where a line break is part
    // of the content.
    EXPECT_EQ(describe(joiningSoftBreaks(chunks)),
              "paragraph \"a b\"\nquote \"c d\"\nin(0 •) paragraph \"e f\"\ncode - \"g\\nh\"\n");
}

TEST(StreamSegmentsLimits, EndlessIndentedFenceLinesStayFast)
{
    std::string text = "- item\n";
    // One space is less than the item's content column of 2, so every line looks like a fence yet
    // continues the item. Reading all earlier lines again for each would add up to some 200
    // million line reads, far more than a single pass.
    for (int i = 0; i < 20000; ++i) text += " ```x\n";
    const auto start = std::chrono::steady_clock::now();
    const auto segments = streamSegments(text);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_EQ(segments.size(), 1u);
}

} // namespace

namespace {

TEST(StreamSegmentsThreads, CachedChunksFromEightThreads)
{
    // Contexts of indented fences, more of them than the cache holds, read
    // from eight threads at once: every answer must be the parse itself.
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) texts.push_back("- item " + std::to_string(i) + "\n  ```\n  x" + std::to_string(i) + "\n  ```");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value, because the loop goes on changing t while the
        // threads run. The rest is by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // 7 shares no factor with 40, so a thread meets all 40 texts in 40 rounds, five
                // times over in 200. The offset t × 13 starts each thread at a different text, so
                // they ask for different contexts at the same moment.
                const std::string &text = texts[std::size_t((round * 7 + t * 13) % int(texts.size()))];
                const auto split = AssistantMarkdown::lines(text);
                if (describe(AssistantMarkdown::cachedChunks(text)) != describe(AssistantMarkdown::chunks(split))) ++wrong;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
