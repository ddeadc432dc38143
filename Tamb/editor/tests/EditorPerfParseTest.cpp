/*
 * Runs the parse benchmark over two generated files and checks the log it leaves. The timings
 * differ from run to run, so they are cut off and the remaining labels are compared as one ordered
 * list: two warm-up pairs, then a measured pair under a header for each file.
 */
#include <gtest/gtest.h>

#include "editor/host/EditorPerfParse.h"
#include "foundation/AtomicFile.h"
#include "foundation/PerfLog.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::editor {
namespace {

TEST(EditorPerfParse, TimesLoadingAndHighlightingRealFilesTwice)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("editorperfparse");
    std::string source;
    for (int i = 0; i < 2000; ++i) source += "int f" + std::to_string(i) + "(int x) { return x * " + std::to_string(i) + "; }\n";
    ASSERT_TRUE(writeFileAtomically(folder + "/big.c", source));
    // The first line has 9 characters and the second 13, breaks included, which gives the 22 in
    // the expected header.
    ASSERT_TRUE(writeFileAtomically(folder + "/small.py", "def f():\n    return 1\n"));
    PerfLog log(true, folder + "/perf.log", false);
    // The doubled comma leaves an empty name, which must not show up in the log as a third file.
    ASSERT_TRUE(runPerfParseBenchmark(PerfLog::benchmarkFiles(folder + "/big.c,," + folder + "/small.py"), log, makePerfParseEditor));

    const std::string text = readFile(folder + "/perf.log").value();
    std::vector<std::string> labels;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // size - 4 is the last character of the number, so the search finds the space before it: "
        // setText 1.5 ms" becomes "  setText".
        if (line.ends_with(" ms")) line = line.substr(0, line.rfind(' ', line.size() - 4));
        labels.push_back(line);
    }
    const std::vector<std::string> expected = {
        "[warmup]  setText", "[warmup]  parse + highlight", "[warmup]  setText", "[warmup]  parse + highlight",
        "================ measured ================",
        "--- big.c chars=" + std::to_string(source.size()), "  setText", "  parse + highlight",
        "--- small.py chars=22", "  setText", "  parse + highlight",
        "=== perf-parse complete ===",
    };
    EXPECT_EQ(labels, expected);
}

} // namespace
} // namespace tamb::editor
