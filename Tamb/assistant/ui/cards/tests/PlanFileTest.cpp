// The plan text an approval carries: only a regular file, in the agent's
// plans folder or the workspace, of at most 1,000,000 bytes, reached
// without a link, and only when it differs from the plan shown.

#include "assistant/ui/cards/PlanFile.h"

#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

namespace fs = std::filesystem;

// Builds a temporary tree with two allowed folders and one outside them, then passes each table
// row to editedPlanText. A row checks whether text comes back at all and that the call returns
// within a second. The two calls after the table check the returned text itself and an empty list
// of allowed folders.
TEST(PlanFileTest, OnlyASafeChangedPlanFileIsCarried)
{
    const std::string root = testing::makeTemporaryFolder("plan-file");
    const std::string plans = root + "/plans";
    const std::string workspace = root + "/project";
    const std::string outside = root + "/elsewhere";
    for (const std::string &folder : {plans, workspace, outside}) fs::create_directories(folder);
    const std::vector<std::string> allowed{plans, workspace};
    // The stream is a temporary, closed when the statement ends, so the file is complete before
    // anything reads it.
    const auto write = [](const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; };
    write(plans + "/plan.md", "# Plan\n1. edit\n");
    write(workspace + "/PLAN.md", "# Edited plan\n");
    write(plans + "/big.md", std::string(1'000'001, 'x'));
    write(plans + "/exact.md", std::string(1'000'000, 'y'));
    write(outside + "/secret", "id_rsa\n");
    // The length is given because the string would otherwise stop at the zero byte; 0xff can't
    // occur in UTF-8.
    write(plans + "/binary.md", std::string("\xff\xfe\x00", 3));
    fs::create_symlink(outside + "/secret", plans + "/link.md");
    fs::create_directories(plans + "/sub");
    fs::create_directory_symlink(outside, plans + "/out");
    // Opening a FIFO to read normally waits for a writer, and none comes here, hence the time
    // limit below. If it were not made, its row would pass as a missing file.
    ASSERT_EQ(::mkfifo((plans + "/fifo.md").c_str(), 0600), 0);

    struct Row {
        const char *name;
        std::optional<std::string> path;
        std::optional<std::string> shown;
        bool carried;
    };
    // Where no text is shown, a refusal can't mean "unchanged", so it must come from the path or
    // the file. The dot-dot row begins with the plans folder's own path, so comparing prefixes
    // alone would let it in.
    const Row rows[] = {
        {"no plan file", std::nullopt, std::nullopt, false},
        {"unchanged", plans + "/plan.md", "# Plan\n1. edit\n", false},
        {"edited", plans + "/plan.md", "# Plan\n", true},
        {"in the workspace", workspace + "/PLAN.md", "# Plan\n", true},
        {"1,000,001 bytes", plans + "/big.md", std::nullopt, false},
        {"exactly 1,000,000 bytes", plans + "/exact.md", std::nullopt, true},
        {"a link out", plans + "/link.md", std::nullopt, false},
        {"through a linked folder", plans + "/out/secret", std::nullopt, false},
        {"outside both folders", outside + "/secret", std::nullopt, false},
        {"a FIFO", plans + "/fifo.md", std::nullopt, false},
        {"a folder", plans + "/sub", std::nullopt, false},
        {"missing", plans + "/none.md", std::nullopt, false},
        {"not UTF-8", plans + "/binary.md", std::nullopt, false},
        {"dot-dot out of the folder", plans + "/../elsewhere/secret", std::nullopt, false},
    };
    for (const Row &row : rows) {
        const auto started = std::chrono::steady_clock::now();
        const std::optional<std::string> text = editedPlanText(row.path, row.shown, allowed);
        EXPECT_EQ(text.has_value(), row.carried) << row.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << row.name << " must not block";
    }
    EXPECT_EQ(editedPlanText(plans + "/plan.md", "# Plan\n", allowed), "# Plan\n1. edit\n");
    EXPECT_FALSE(editedPlanText(plans + "/plan.md", std::nullopt, {})) << "no folder, nothing carried";
}

} // namespace
} // namespace tamb
