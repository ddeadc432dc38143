#include "assistant/config/SkillCatalog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

std::string writeFile(const std::string &folder, const std::string &name, const std::string &text)
{
    const std::string path = folder + "/" + name;
    std::ofstream(path) << text;
    return path;
}

TEST(SkillCatalogTest, FrontMatterReadsThePairsBetweenTheMarkers)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("skills");
    using Pairs = std::map<std::string, std::string>;
    struct Row {
        const char *text;
        Pairs expected;
    };
    const std::vector<Row> rows = {
        {"---\nname: simplify\ndescription: \"Tidy: the code\"\n---\nname: body\n", {{"name", "simplify"}, {"description", "Tidy: the code"}}},
        {"  ---  \r\nname : a\r\nnot a pair\n: no key\n---", {{"name", "a"}}},
        {"# Title\n---\nname: late\n---\n", {}},
        {"", {}},
        {"---\nname: 'open'\n", {{"name", "open"}}},
    };
    int i = 0;
    for (const Row &row : rows)
        EXPECT_EQ(SkillCatalog::frontMatter(writeFile(folder, "f" + std::to_string(i++), row.text)), row.expected) << row.text;

    EXPECT_TRUE(SkillCatalog::frontMatter(folder + "/missing.md").empty());
    EXPECT_TRUE(SkillCatalog::frontMatter(folder).empty());
    // Only the first 8192 bytes are read: a pair beyond them is not seen.
    const std::string padded = "---\nname: near\n" + std::string(8200, '#') + "\nfar: away\n---\n";
    EXPECT_EQ(SkillCatalog::frontMatter(writeFile(folder, "long", padded)), (Pairs{{"name", "near"}}));
    // A FIFO is not waited on.
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(SkillCatalog::frontMatter(fifo).empty());
}

} // namespace
} // namespace tamb
