/*
 * Checks that a text is quoted so that a shell reads it back as one unchanged word. Each table row
 * runs as a test of its own, named after the row.
 */
#include "foundation/ShellQuoting.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

struct ShellWordRow {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    const char *text;
    const char *word;
};

class ShellWordTest : public ::testing::TestWithParam<ShellWordRow> {};

TEST_P(ShellWordTest, IsOneWordToTheShell)
{
    EXPECT_EQ(shellWord(GetParam().text), GetParam().word);
}

// Nothing can be escaped inside single quotes, so an apostrophe closes them, follows as \' and
// reopens them. An empty text needs '' or the word would vanish.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShellWordTest,
    ::testing::Values(ShellWordRow{"PlainPathStaysAsItIs", "/run/user/1000/org.tamb.Tamb/claude-shell/tamb-integration.bash",
                              "/run/user/1000/org.tamb.Tamb/claude-shell/tamb-integration.bash"},
                      ShellWordRow{"SpaceIsQuoted", "/home/a b/x.bash", "'/home/a b/x.bash'"},
                      ShellWordRow{"ApostropheIsClosedEscapedAndReopened", "/home/it's/x.bash", "'/home/it'\\''s/x.bash'"},
                      ShellWordRow{"DollarIsQuoted", "/a/$HOME/x", "'/a/$HOME/x'"},
                      ShellWordRow{"EmptyIsAnEmptyWord", "", "''"}),
    [](const ::testing::TestParamInfo<ShellWordRow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamb
