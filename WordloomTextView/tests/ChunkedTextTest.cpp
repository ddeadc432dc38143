#include "WordloomTextView/storage/ChunkedText.h"
#include "WordloomTextView/testsupport/LineStorageInvariants.h"
#include "WordloomTextView/testsupport/RandomTesting.h"

#include <gtest/gtest.h>

namespace wordloom::detail {
namespace {

std::u16string contents(const ChunkedText &text)
{
    std::u16string result(std::size_t(text.size()), u'\0');
    text.copy({0, text.size()}, result.data());
    return result;
}

// Random replacements against a plain string, with chunks of a few units so
// that splits, merges and multi-chunk removals happen all the time.
TEST(ChunkedTextTest, RandomReplacementsMatchAString)
{
    const auto settings = wordloom::testing::randomRunSettings("ChunkedText", 50, 200);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        wordloom::testing::Random random(seed);
        std::u16string model = wordloom::testing::randomText(random, 40);
        ChunkedText text(model, ChunkSizes{4, 8, 2});
        for (int step = 0; step < settings.operations; ++step) {
            const auto length = TextOffset(model.size());
            const TextOffset location = random.between(0, length);
            const TextOffset removed = random.between(0, std::min<TextOffset>(length - location, 12));
            const std::u16string inserted = wordloom::testing::randomText(random, random.chance(0.1) ? 30 : 5);
            model.replace(std::size_t(location), std::size_t(removed), inserted);
            text.replace({location, removed}, inserted);
            ASSERT_EQ(contents(text), model) << "seed " << seed << " step " << step;
            if (!model.empty()) {
                const TextOffset probe = random.between(0, TextOffset(model.size()) - 1);
                ASSERT_EQ(text.at(probe), model[std::size_t(probe)]) << "seed " << seed;
                const std::u16string_view chunk = text.chunk(probe);
                ASSERT_FALSE(chunk.empty());
                ASSERT_EQ(chunk, std::u16string_view(model).substr(std::size_t(probe), chunk.size())) << "seed " << seed;
            }
        }
    }
}

TEST(ChunkedTextTest, LargeTextsAreCutIntoChunks)
{
    const std::u16string big(100000, u'x');
    ChunkedText text(big);
    EXPECT_EQ(text.chunkCount(), 25u);
    text.replace({50000, 0}, std::u16string(20000, u'y'));
    EXPECT_EQ(text.size(), 120000);
    EXPECT_EQ(text.at(50000), u'y');
    EXPECT_EQ(text.at(70000), u'x');
}

} // namespace
} // namespace wordloom::detail
