#include "foundation/ShellQuoting.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

struct WordRow {
    const char *name;
    const char *text;
    const char *word;
};

class ShellWordTest : public ::testing::TestWithParam<WordRow> {};

TEST_P(ShellWordTest, IsOneWordToTheShell)
{
    EXPECT_EQ(shellWord(GetParam().text), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShellWordTest,
    ::testing::Values(WordRow{"PlainPathStaysAsItIs", "/run/user/1000/org.tamb.Tamb/claude-shell/tamb-integration.bash",
                              "/run/user/1000/org.tamb.Tamb/claude-shell/tamb-integration.bash"},
                      WordRow{"SpaceIsQuoted", "/home/a b/x.bash", "'/home/a b/x.bash'"},
                      WordRow{"ApostropheIsClosedEscapedAndReopened", "/home/it's/x.bash", "'/home/it'\\''s/x.bash'"},
                      WordRow{"DollarIsQuoted", "/a/$HOME/x", "'/a/$HOME/x'"},
                      WordRow{"EmptyIsAnEmptyWord", "", "''"}),
    [](const ::testing::TestParamInfo<WordRow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamb
