/*
 * Checks which embedded blocks hold a text offset, and when the index behind that answer may be
 * kept. A build takes the found injections plus a callback giving the nested blocks of a combined
 * group's language. The index it returns is then asked for an offset, and the languages come back
 * outer block first. The nested blocks live in the same object as the index, so clearing drops
 * both.
 */
#include "syntax/EmbeddedBlocks.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;

namespace {

TextRange unitsFrom(int64_t location, int64_t length)
{
    return {static_cast<std::ptrdiff_t>(location), static_cast<std::ptrdiff_t>(length)};
}

InjectionBlock blockAt(int64_t location, int64_t length, const char *language, bool combined)
{
    InjectionBlock block;
    block.range = unitsFrom(location, length);
    block.language = language;
    block.combined = combined;
    return block;
}

// One offset and the languages expected there. Ranges exclude their end: the css block at 0 with
// length 100 holds 50 but not 100, and python at 500 with length 20 still holds 519.
struct HoldRow {
    const char *name;
    int64_t offset;
    std::vector<std::string> languages; // of the blocks holding it, in index order
};

class EmbeddedBlocksHolding : public ::testing::TestWithParam<HoldRow> {};

TEST_P(EmbeddedBlocksHolding, AreTheBlocksAroundTheOffset)
{
    EmbeddedBlocks blocks;
    // A long style block holding a short script, a template group of ruby
    // with a nested javascript block, and a block past them.
    const std::vector<InjectionBlock> found{blockAt(0, 100, "css", false), blockAt(10, 5, "javascript", false),
                                            blockAt(200, 10, "ruby", true), blockAt(300, 10, "ruby", true),
                                            blockAt(500, 20, "python", false)};
    // The callback may be asked about ruby alone, the one language here with combined blocks. The
    // nested range 303 to 307 lies in the second ruby block, so offset 305 answers ruby, then
    // javascript, while 205 in the first answers ruby only.
    const CommentInjectionIndex &index = blocks.build(found, [&](const std::string &language) {
        EXPECT_EQ(language, "ruby");
        return blocks.keepNested(language, {{unitsFrom(303, 4), "javascript"}});
    });
    std::vector<std::string> languages;
    for (const EmbeddedBlock &block : EmbeddedBlocks::holding(index, GetParam().offset)) languages.push_back(block.language);
    EXPECT_EQ(languages, GetParam().languages);
}

INSTANTIATE_TEST_SUITE_P(Offsets, EmbeddedBlocksHolding,
                         ::testing::Values(HoldRow{"OuterAlone", 50, {"css"}}, HoldRow{"Nested", 12, {"css", "javascript"}},
                                           HoldRow{"EndIsOutside", 100, {}}, HoldRow{"InAGroup", 205, {"ruby"}},
                                           HoldRow{"NestedInAGroup", 305, {"ruby", "javascript"}}, HoldRow{"Between", 400, {}},
                                           HoldRow{"Last", 519, {"python"}}),
                         [](const ::testing::TestParamInfo<HoldRow> &info) { return std::string(info.param.name); });

TEST(EmbeddedBlocks, AnIndexBuiltWithoutAGroupsNestedBlocksIsBuiltAgain)
{
    EmbeddedBlocks blocks;
    const std::vector<InjectionBlock> found{blockAt(0, 10, "ruby", true)};
    blocks.build(found, [](const std::string &) { return std::vector<EmbeddedBlock>(); });
    EXPECT_EQ(blocks.index(), nullptr) << "the group's nested blocks are not known yet";
    // An empty list still counts as known, so the next build is kept and index() returns it.
    blocks.keepNested("ruby", {});
    const CommentInjectionIndex &index = blocks.build(found, [&](const std::string &language) { return *blocks.nestedIn(language); });
    EXPECT_EQ(blocks.index(), &index);
    blocks.clear();
    EXPECT_EQ(blocks.index(), nullptr);
    EXPECT_EQ(blocks.nestedIn("ruby"), nullptr);
}

} // namespace
