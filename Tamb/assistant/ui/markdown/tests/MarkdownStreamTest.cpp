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

std::string randomText(std::mt19937_64 &random, int lineCount)
{
    std::string text;
    std::uniform_int_distribution<size_t> pick(0, kLines.size() - 1);
    for (int i = 0; i < lineCount; ++i) {
        if (i) text += '\n';
        text += kLines[pick(random)];
    }
    if (random() % 3 == 0) text += '\n';
    return text;
}

void expectMatchesWholeText(const MarkdownStream &stream, const std::string &context)
{
    const std::vector<StreamSegment> expected = AssistantMarkdown::streamSegments(stream.text());
    ASSERT_EQ(stream.segments(), expected) << context;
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
        std::vector<std::string> segmentTexts;
        size_t at = 0;
        while (at < text.size()) {
            const size_t step = 1 + size_t(random() % (random() % 4 == 0 ? 40 : 6));
            const size_t take = std::min(step, text.size() - at);
            stream.append(std::string_view(text).substr(at, take));
            at += take;
            const std::string context = "iteration " + std::to_string(iteration) + " at " + std::to_string(at) + ":\n"
                + std::string(text.substr(0, at));
            expectMatchesWholeText(stream, context);
            if (::testing::Test::HasFatalFailure()) return;
            std::ostringstream settled;
            for (size_t k = 0; k < stream.settledSegmentCount(); ++k) PrintTo(stream.segments()[k], &settled);
            segmentTexts.push_back(settled.str());
            settledSegments.push_back(stream.settledSegmentCount());
        }
        for (size_t step = 0; step < segmentTexts.size(); ++step) {
            std::ostringstream now;
            for (size_t k = 0; k < settledSegments[step]; ++k) PrintTo(stream.segments()[k], &now);
            EXPECT_EQ(now.str(), segmentTexts[step]) << "iteration " << iteration << ": settled segments changed\n" << text;
        }
    }
}

TEST(MarkdownStream, SettledWorkIsKept)
{
    MarkdownStream stream;
    stream.append("# Title\n\nFirst paragraph.\n\n```c\nint a;\n");
    EXPECT_EQ(stream.settledSegmentCount(), 1u); // the prose before the open fence
    stream.append("int b;\n```\n\nMore text");
    EXPECT_EQ(stream.firstChangedSegment(), 1u);
    EXPECT_EQ(stream.settledSegmentCount(), 2u);
    ASSERT_EQ(stream.segments().size(), 3u);
    EXPECT_EQ(stream.segments()[1].code()->text, "int a;\nint b;");
    EXPECT_TRUE(stream.segments()[1].code()->closed);
    stream.append(" grows.\n\nAnd a last one");
    EXPECT_EQ(stream.firstChangedSegment(), 2u);
    EXPECT_EQ(stream.segments()[2].prose()->text, "\nMore text grows.\n\nAnd a last one");
}

} // namespace
