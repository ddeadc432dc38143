/*
 * Runs the parse benchmark over small temporary files and checks both its log and its calls to the
 * editor. A factory hands the benchmark recording editors that append to one shared list, so the
 * order of calls survives the editors themselves. The log is read back, split into lines and
 * stripped of its timings, which differ from run to run, before it is compared.
 */
#include <gtest/gtest.h>

#include "foundation/AtomicFile.h"
#include "foundation/PerfLog.h"
#include "foundation/PerfParseBenchmark.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

// Records what the benchmark asks of each editor, in order.
struct RecordingEditor final : PerfParseEditor {
    // The list is held by reference and must outlive the editors; in the initializer the inner
    // name is the parameter, not the member.
    explicit RecordingEditor(std::vector<std::string> &calls) : calls(calls) {}
    void updateFrame() override { calls.push_back("frame"); }
    // The size counts UTF-16 units, not the bytes of the file.
    void setText(std::u16string_view text) override { calls.push_back("text " + std::to_string(text.size())); }
    void makeHighlighter(const std::string &path) override { calls.push_back("highlight " + path); }
    std::vector<std::string> &calls;
};

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        // A last line without a newline still counts, while a final newline adds no empty line:
        // "a\n\nb\n" gives "a", "" and "b".
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// The timing lines end in a number of milliseconds: keep their label.
std::string label(const std::string &line)
{
    const auto ms = line.rfind(" ms");
    if (ms == std::string::npos || ms + 3 != line.size()) return line;
    // Searching back from just before " ms" finds the space ahead of the number, so "  setText 1.5
    // ms" becomes "  setText". Lines not ending in " ms" were returned whole above.
    const auto space = line.rfind(' ', ms - 1);
    return line.substr(0, space);
}

// The flag absent or last gives no files (the launch's parse says so).
TEST(PerfParseBenchmark, NoFilesStartsNormally)
{
    const std::string folder = testing::makeTemporaryFolder("perfparse");
    PerfLog log(true, folder + "/log", false);
    int made = 0;
    // The null editor is never used: the count must stay at zero because no files were asked for.
    auto factory = [&]() -> std::unique_ptr<PerfParseEditor> { ++made; return nullptr; };
    EXPECT_FALSE(runPerfParseBenchmark(std::nullopt, log, factory));
    EXPECT_EQ(made, 0);
    EXPECT_EQ(readFile(folder + "/log").value(), "");
}

TEST(PerfParseBenchmark, TwoFilesEachTwiceThenTheClosingLine)
{
    const std::string folder = testing::makeTemporaryFolder("perfparse");
    ASSERT_TRUE(writeFileAtomically(folder + "/a.c", "int a;\n"));
    ASSERT_TRUE(writeFileAtomically(folder + "/b.ts", "let \xc3\xa9 = '\xf0\x9f\x98\x80';"));
    // These two bytes are not valid UTF-8, so the file exists but is reported just like the
    // missing one.
    ASSERT_TRUE(writeFileAtomically(folder + "/bad.txt", "\xff\xfe"));
    std::vector<std::string> calls;
    auto factory = [&] { return std::make_unique<RecordingEditor>(calls); };
    PerfLog log(true, folder + "/log", false);
    // The doubled comma leaves an empty part, which must not show up as a file in the log.
    const std::string list = folder + "/a.c,," + folder + "/b.ts," + folder + "/bad.txt," + folder + "/gone";
    EXPECT_TRUE(runPerfParseBenchmark(PerfLog::benchmarkFiles(list), log, factory));

    std::vector<std::string> labels;
    for (const auto &line : lines(readFile(folder + "/log").value())) labels.push_back(label(line));
    const std::vector<std::string> expected = {
        "[warmup]  setText", "[warmup]  parse + highlight",
        "[warmup]  setText", "[warmup]  parse + highlight",
        "!! could not read " + folder + "/bad.txt",
        "!! could not read " + folder + "/gone",
        "================ measured ================",
        "--- a.c chars=7", "  setText", "  parse + highlight",
        "--- b.ts chars=13", "  setText", "  parse + highlight",
        "!! could not read " + folder + "/bad.txt",
        "!! could not read " + folder + "/gone",
        "=== perf-parse complete ===",
    };
    EXPECT_EQ(labels, expected);
    const std::vector<std::string> perFile = {"frame", "text 7", "frame", "highlight " + folder + "/a.c"};
    // Two readable files, two passes and four calls each make 16. The measured pass begins at
    // index 8, and the assertion keeps the ranges below inside the list.
    ASSERT_EQ(calls.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), perFile);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 8, calls.begin() + 12), perFile);
}

TEST(PerfParseBenchmark, PassesRunWithTheLogOff)
{
    const std::string folder = testing::makeTemporaryFolder("perfparse");
    ASSERT_TRUE(writeFileAtomically(folder + "/a.c", "int a;\n"));
    std::vector<std::string> calls;
    PerfLog log(false, folder + "/log", false);
    EXPECT_TRUE(runPerfParseBenchmark(PerfLog::benchmarkFiles(folder + "/a.c"), log,
                                      [&] { return std::make_unique<RecordingEditor>(calls); }));
    // With no log to read, the calls are the evidence: four in each of two passes.
    EXPECT_EQ(calls.size(), 8u);
}

} // namespace
} // namespace tamb
