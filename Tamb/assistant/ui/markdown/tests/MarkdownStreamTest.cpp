/*
 * Checks that Markdown appended in pieces gives the same segments and chunks as the same text read
 * whole. Random documents are built from a pool of awkward lines, cut at random byte positions and
 * fed to a stream, which is compared with the whole-text functions along the way. What the stream
 * has once counted as settled must also read the same when the document is complete. Two further
 * tests fix the counts for one small document and limit how many bytes of table lines are read
 * while a long table arrives.
 */
#include "assistant/ui/markdown/MarkdownStream.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"

#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <random>

using namespace tamb;

namespace {

// Lines that exercise every rule: fences (plain, indented, with and
// without info, unclosable), lists with nesting and tasks, tables, quotes,
// headings, rules, indented code, blank lines, CR LF, multi-byte text.
const std::vector<std::string> kLines = {
    "Some prose with `code` and **bold**.",
    "",
    "",
    "```",
    "```py",
    "````",
    "```a`b",
    "  ```",
    " ```",
    "     ```sh",
    "    ```a`b",
    "  ```a`b",
    "- item",
    "- [ ] task",
    "1. first",
    "2) second",
    "   nested para",
    "   - nested item",
    "  continuation",
    "\tindented with a tab",
    "    indented code",
    "| a | b |",
    "|---|:-:|",
    "| 1 | 2 | 3 |",
    "> quote",
    "> > deeper",
    "# Heading",
    "###### Small",
    "---",
    "* * *",
    "text\r",
    "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\x94 done",
    "![img](a.png) <br>",
    "| x \\| y | z |",
    "|:--|--:|",
    "a | b",
    "| ends in a backslash \\",
};

// The caller's generator also picks the cuts, so one seed reproduces both a document and the way
// it was streamed.
std::string randomText(std::mt19937_64 &random, int lineCount)
{
    std::string text;
    std::uniform_int_distribution<size_t> pick(0, kLines.size() - 1);
    for (int i = 0; i < lineCount; ++i) {
        if (i) text += '\n';
        text += kLines[pick(random)];
    }
    // About a third of the texts get a final newline, so streams end both with a finished and with
    // an unfinished last line.
    if (random() % 3 == 0) text += '\n';
    return text;
}

// A failed ASSERT leaves only this helper, which is why callers in a loop look at HasFatalFailure
// and return themselves. Segments are compared first, since that equality is what makes the index
// k valid on both sides below. Segments other than prose are fully covered by that comparison and
// are skipped in the loop.
void expectMatchesWholeText(const MarkdownStream &stream, const std::string &context)
{
    const std::vector<StreamSegment> expected = AssistantMarkdown::streamSegments(stream.text());
    ASSERT_EQ(stream.segments(), expected) << context;
    for (size_t k = 0; k < expected.size(); ++k) {
        const auto *prose = expected[k].prose();
        if (!prose) continue;
        const auto lines = AssistantMarkdown::lines(prose->text);
        ASSERT_EQ(describe(stream.chunks(k)), describe(AssistantMarkdown::chunks(lines))) << context << " segment " << k;
    }
}

// The count is clamped to the chunks that exist. If a stream later held fewer than it had called
// settled, the shorter description would fail the comparison instead of running past the end.
std::string prefix(const std::vector<MarkdownChunk> &chunks, size_t count)
{
    return describe(std::vector<MarkdownChunk>(chunks.begin(), chunks.begin() + std::ptrdiff_t(std::min(count, chunks.size()))));
}

TEST(MarkdownStream, EqualsTheWholeTextFunctionsAtEveryDelta)
{
    const uint64_t seed = tamb::testing::randomSeed("MarkdownStream.EqualsTheWholeTextFunctionsAtEveryDelta", 4747);
    std::mt19937_64 random(seed);
    const int iterations = tamb::testing::environmentCount("ITERATIONS", 300);
    for (int iteration = 0; iteration < iterations; ++iteration) {
        const std::string text = randomText(random, 1 + int(random() % 24));
        MarkdownStream stream;
        // What each step called settled, checked against the end.
        std::vector<size_t> settledSegments;
        // Each record holds a segment index, the number of chunks settled at that moment and their
        // description. It is stored as text so that later appends cannot alter it.
        std::vector<std::tuple<size_t, size_t, std::string>> settledChunks;
        std::vector<std::string> segmentTexts;
        size_t at = 0;
        while (at < text.size()) {
            // About one delta in four may be up to 40 bytes long and the others up to 6. Cuts fall
            // on bytes, so an emoji of four bytes can be divided between two appends.
            const size_t step = 1 + size_t(random() % (random() % 4 == 0 ? 40 : 6));
            const size_t take = std::min(step, text.size() - at);
            stream.append(std::string_view(text).substr(at, take));
            at += take;
            const std::string context = "iteration " + std::to_string(iteration) + " at " + std::to_string(at) + ":\n"
                + std::string(text.substr(0, at));
            expectMatchesWholeText(stream, context);
            if (::testing::Test::HasFatalFailure()) return;
            // Prose segments are recorded even when not settled themselves, because a segment that
            // is still growing can already have settled chunks at its front.
            for (size_t k = 0; k < stream.segments().size(); ++k)
                if (stream.segments()[k].prose())
                    settledChunks.emplace_back(k, stream.settledChunkCount(k), prefix(stream.chunks(k), stream.settledChunkCount(k)));
            // Only the settled segments at the front are printed. While none has settled, the
            // recorded string is empty.
            std::ostringstream settled;
            for (size_t k = 0; k < stream.settledSegmentCount(); ++k) PrintTo(stream.segments()[k], &settled);
            segmentTexts.push_back(settled.str());
            settledSegments.push_back(stream.settledSegmentCount());
        }
        // The records are checked after the last append, so a chunk called settled early on has to
        // survive the whole rest of the document and not just the next delta.
        for (const auto &[segment, count, described] : settledChunks) {
            ASSERT_LT(segment, stream.segments().size()) << "iteration " << iteration;
            EXPECT_EQ(prefix(stream.chunks(segment), count), described)
                << "iteration " << iteration << ": settled chunks of segment " << segment << " changed\n" << text;
        }
        for (size_t step = 0; step < segmentTexts.size(); ++step) {
            std::ostringstream now;
            for (size_t k = 0; k < settledSegments[step]; ++k) PrintTo(stream.segments()[k], &now);
            EXPECT_EQ(now.str(), segmentTexts[step]) << "iteration " << iteration << ": settled segments changed\n" << text;
        }
    }
}

TEST(MarkdownStream, ChunksAskedForNowAndThenEqualTheWholeText)
{
    // The chunks are made when asked for: asked only every few deltas, or
    // only at the end, they are those of the whole text all the same.
    const uint64_t seed = tamb::testing::randomSeed("MarkdownStream.ChunksAskedForNowAndThenEqualTheWholeText", 4848);
    std::mt19937_64 random(seed);
    const int iterations = tamb::testing::environmentCount("ITERATIONS", 300);
    for (int iteration = 0; iteration < iterations; ++iteration) {
        const std::string text = randomText(random, 1 + int(random() % 24));
        // With a value of 3 the chunks are asked for after appends 3, 6, 9 and so on. Several
        // deltas then pile up unread in between, which the test above never allows.
        const size_t every = 1 + size_t(random() % 8);
        MarkdownStream stream;
        size_t at = 0;
        for (size_t step = 1; at < text.size(); ++step) {
            const size_t take = std::min(1 + size_t(random() % 12), text.size() - at);
            stream.append(std::string_view(text).substr(at, take));
            at += take;
            // The second condition forces a check at the end even when the last step is not a
            // multiple of the interval.
            if (step % every == 0 || at == text.size()) {
                expectMatchesWholeText(stream, "iteration " + std::to_string(iteration) + " at " + std::to_string(at) + ":\n" + text.substr(0, at));
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(MarkdownStream, SettledWorkIsKept)
{
    MarkdownStream stream;
    stream.append("# Title\n\nFirst paragraph.\n\n```c\nint a;\n");
    EXPECT_EQ(stream.settledSegmentCount(), 1u); // the prose before the open fence
    // The heading and the paragraph have both settled, because the fence has ended the prose that
    // contains them.
    EXPECT_EQ(stream.settledChunkCount(0), 2u);
    stream.append("int b;\n```\n\nMore text");
    // This append finishes the code in segment 1 and starts new prose in segment 2. Segment 0 is
    // untouched, so the first change is at 1.
    EXPECT_EQ(stream.firstChangedSegment(), 1u);
    EXPECT_EQ(stream.settledSegmentCount(), 2u);
    ASSERT_EQ(stream.segments().size(), 3u);
    // The code line from the earlier append is joined with the new one, and the newline before the
    // closing fence is not part of the text.
    EXPECT_EQ(stream.segments()[1].code()->text, "int a;\nint b;");
    EXPECT_TRUE(stream.segments()[1].code()->closed);
    // The first words extend the paragraph left open by the previous append, and the blank line
    // then settles it. The last paragraph can still grow, so one of the two chunks counts as
    // settled.
    stream.append(" grows.\n\nAnd a last one");
    EXPECT_EQ(stream.firstChangedSegment(), 2u);
    EXPECT_EQ(stream.settledChunkCount(2), 1u);
    EXPECT_EQ(describe(stream.chunks(2)), "paragraph \"More text grows.\"\nparagraph \"And a last one\"\n");
}

// A table streamed as agents stream it, 20 bytes a delta, its chunks
// asked for after each: the cells of its lines are read about once, so a
// delta costs what it adds, however long the table (rows), its one row
// (columns) or its head grew; and the chunks are those of the whole text.
TEST(MarkdownStream, AStreamedTableIsReadOnceNotAgainAtEveryDelta)
{
    struct Shape {
        const char *name;
        std::string text;
    };
    // Prose on both sides means that the start and the end of the table are streamed as well. The
    // rows end in a newline, so the one added here makes a blank line.
    const auto table = [](const std::string &head, const std::string &rows) { return "The results:\n\n" + head + rows + "\nThat is all.\n"; };
    std::string rows, wideRow = "|", wideHead = "|", wideRule = "|";
    for (int row = 0; row < 3000; ++row) rows += "| r" + std::to_string(row) + " | " + std::to_string(row % 97) + " | ok |\n";
    for (int column = 0; column < 10000; ++column) wideRow += " c |";
    for (int column = 0; column < 5000; ++column) {
        wideHead += " h |";
        wideRule += "---|";
    }
    const std::vector<Shape> shapes{
        {"3,000 rows", table("| case | ms | note |\n|---|--:|---|\n", rows)},
        {"one row of 10,000 cells", table("| name | value |\n|---|---|\n", wideRow + "\n")},
        {"a head of 5,000 cells", table(wideHead + "\n" + wideRule + "\n", "| a | b |\n")},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        MarkdownStream stream;
        // The counter is not reset between shapes, so each one is measured as the difference from
        // its value beforehand.
        const std::size_t before = AssistantMarkdown::tableLineBytesRead();
        for (std::size_t at = 0; at < shape.text.size(); at += 20) {
            stream.append(std::string_view(shape.text).substr(at, 20));
            // Only segments from the first changed one onwards are asked for. The result is
            // dropped because the call itself is what makes the chunks.
            for (std::size_t k = stream.firstChangedSegment(); k < stream.segments().size(); ++k) (void)stream.chunks(k);
        }
        // Taken before the comparison with the whole text, which parses the table again and must
        // stay out of the figure.
        const std::size_t read = AssistantMarkdown::tableLineBytesRead() - before;
        // The limit grows in step with the text. The row of 10,000 cells is about 40 KB and
        // arrives in some 2,000 deltas; reading it again from its start at each delta would come
        // to about 40 MB, against roughly 160 KB allowed.
        EXPECT_LE(read, 4 * shape.text.size()) << read << " bytes of table lines read for a text of " << shape.text.size();
        expectMatchesWholeText(stream, shape.name);
    }
}

} // namespace
