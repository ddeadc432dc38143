/*
 * Checks how launch arguments and environment variables resolve to an optional folder and an
 * optional file, and when restoring is switched off. Each table row carries arguments, an
 * environment map and the expected result. The test wraps the map in a lookup callback and
 * supplies its own directory check, so a row decides what the resolver is told. Two plain tests
 * cover the parsing of one flag and the restore switch.
 */
#include <gtest/gtest.h>

#include <map>

#include "workspace/LaunchInputs.h"

namespace tamb {
namespace {

struct LaunchCase {
    const char *name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    LaunchInputs expected;
};

void PrintTo(const LaunchCase &row, std::ostream *os) { *os << row.name; }

class LaunchInputsTable : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchInputsTable, GivesTheFolderAndFile)
{
    const LaunchCase &row = GetParam();
    // A variable missing from the row gives null, while one set to an empty string gives a pointer
    // to that empty string. emptyVariableCounts depends on this difference.
    auto variable = [&](const char *name) -> const char * {
        auto found = row.environment.find(name);
        return found == row.environment.end() ? nullptr : found->second.c_str();
    };
    // The path's spelling decides its kind, so "/dir/p" given to --open becomes the folder and
    // "/f/x.c" becomes the file.
    auto isDirectory = [](const std::string &path) { return path.starts_with("/dir"); };
    EXPECT_EQ(resolveLaunchInputs(row.arguments, variable, isDirectory), row.expected);
}

// For the folder, TAMB_ROOT beats --root, which beats --folder, which beats an opened folder. In
// laterCopyNotLookedAt the first "--folder" takes the second as its value.
INSTANTIATE_TEST_SUITE_P(
    Rows, LaunchInputsTable,
    ::testing::Values(
        LaunchCase{"nothing", {}, {}, {}},
        LaunchCase{"folderJoined", {"--folder=/dir/a"}, {}, {"/dir/a", std::nullopt}},
        LaunchCase{"folderSeparate", {"--folder", "/dir/a"}, {}, {"/dir/a", std::nullopt}},
        LaunchCase{"joinedWinsWherever", {"--folder", "/dir/b", "--folder=/dir/a"}, {}, {"/dir/a", std::nullopt}},
        LaunchCase{"rootBeforeFolder", {"--folder", "/dir/b", "--root", "/dir/r"}, {}, {"/dir/r", std::nullopt}},
        LaunchCase{"variableBeforeArguments", {"--root=/dir/r"}, {{"TAMB_ROOT", "/dir/env"}}, {"/dir/env", std::nullopt}},
        LaunchCase{"emptyVariableCounts", {"--root=/dir/r"}, {{"TAMB_ROOT", ""}}, {"", std::nullopt}},
        LaunchCase{"openFolder", {"--open", "/dir/p"}, {}, {"/dir/p", std::nullopt}},
        LaunchCase{"openFile", {"--open=/f/x.c"}, {}, {std::nullopt, "/f/x.c"}},
        LaunchCase{"openFileWithRoot", {"--open", "/f/x.c"}, {{"TAMB_ROOT", "/dir/w"}}, {"/dir/w", "/f/x.c"}},
        LaunchCase{"fileArgument", {"--file", "/f/y.c", "--open", "/f/x.c"}, {}, {std::nullopt, "/f/y.c"}},
        LaunchCase{"fileVariable", {"--file=/f/y.c"}, {{"TAMB_FILE", "/f/env.c"}}, {std::nullopt, "/f/env.c"}},
        LaunchCase{"lastFlagWithoutValue", {"--file"}, {}, {}},
        LaunchCase{"laterCopyNotLookedAt", {"--folder", "--folder"}, {}, {"--folder", std::nullopt}},
        LaunchCase{"positionalPathIgnored", {"/dir/positional"}, {}, {}},
        LaunchCase{"folderAndOpenFolder", {"--folder=/dir/a", "--open=/dir/b"}, {}, {"/dir/a", std::nullopt}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LaunchInputs, ArgumentValueForms)
{
    EXPECT_EQ(launchArgumentValue("--root", {"--root="}), "");
    // The character after the name must be "=", so a longer flag with the same beginning does not
    // match.
    EXPECT_EQ(launchArgumentValue("--root", {"--rooted=/x"}), std::nullopt);
    EXPECT_EQ(launchArgumentValue("--root", {"--root", "--root=/x"}), "/x");
}

TEST(LaunchInputs, RestoreDisabledOnlyByTheFlagOrExactlyOne)
{
    EXPECT_TRUE(isRestoreDisabled({"--no-restore"}, nullptr));
    EXPECT_TRUE(isRestoreDisabled({}, "1"));
    for (const char *value : {"true", "yes", "0", ""}) EXPECT_FALSE(isRestoreDisabled({}, value)) << value;
    EXPECT_FALSE(isRestoreDisabled({}, nullptr));
}

} // namespace
} // namespace tamb
