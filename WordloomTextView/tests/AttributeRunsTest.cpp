/*
 * Checks the run-length store of attribute ids against the simplest model there is, a vector with
 * one id per unit. Each random step changes both in the same way, then the runs are expanded and
 * compared with the model unit by unit. The expansion also checks the form of the runs: none is
 * empty and no two neighbours share an id.
 */
#include "WordloomTextView/storage/AttributeRuns.h"
#include "WordloomTextView/testsupport/RandomTesting.h"

#include <gtest/gtest.h>

namespace wordloom::detail {
namespace {

// The runs as one id per unit.
std::vector<AttributeId> expand(const AttributeRuns &runs, std::size_t *runCount = nullptr)
{
    std::vector<AttributeId> ids;
    std::size_t count = 0;
    AttributeId previous = 0;
    // Without this flag a first run of id 0 would be compared with the initial value of `previous`
    // and reported as a repeated neighbour.
    bool first = true;
    runs.enumerate({0, runs.length()}, [&](TextRange range, AttributeId id) {
        EXPECT_GT(range.length, 0);
        if (!first) {
            EXPECT_NE(id, previous) << "neighbouring runs alike";
        }
        first = false;
        previous = id;
        ++count;
        ids.insert(ids.end(), std::size_t(range.length), id);
    });
    if (runCount)
        *runCount = count;
    return ids;
}

// Random edits and attribute changes against one id per unit.
TEST(AttributeRunsTest, RandomChangesMatchAPerUnitModel)
{
    const auto settings = wordloom::testing::randomRunSettings("AttributeRuns", 60, 200);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        wordloom::testing::Random random(seed);
        const auto initial = random.between(0, 30);
        std::vector<AttributeId> model(std::size_t(initial), kPlainAttributes);
        AttributeRuns runs;
        runs.reset(initial);
        for (int step = 0; step < settings.operations; ++step) {
            const auto length = TextOffset(model.size());
            const TextOffset location = random.between(0, length);
            const TextOffset span = random.between(0, std::min<TextOffset>(length - location, 10));
            const auto kind = random.between(0, 2);
            if (kind == 0) {
                const TextOffset inserted = random.between(0, 6);
                // Inserted units take the id of the first replaced unit, else of the unit before
                // them, else of the text's first unit. With ids 1, 2 an insertion at 1 gets 1,
                // while replacing the second unit gives 2. The id is read before the erase, which
                // would remove its source.
                AttributeId id = kPlainAttributes;
                if (span > 0)
                    id = model[std::size_t(location)];
                else if (location > 0)
                    id = model[std::size_t(location - 1)];
                else if (!model.empty())
                    id = model[0];
                model.erase(model.begin() + location, model.begin() + location + span);
                model.insert(model.begin() + location, std::size_t(inserted), id);
                runs.replace({location, span}, inserted);
            } else if (kind == 1) {
                // With only four ids, neighbouring runs often become alike and have to merge.
                const auto id = AttributeId(random.between(0, 3));
                std::fill(model.begin() + location, model.begin() + location + span, id);
                runs.set({location, span}, id);
            } else {
                for (TextOffset i = location; i < location + span; ++i)
                    model[std::size_t(i)] = (model[std::size_t(i)] + 1) % 3;
                // The function maps both 0 and 3 to 1, so runs that differed before can be alike
                // afterwards and must be joined.
                runs.modify({location, span}, [](AttributeId id) { return (id + 1) % 3; });
            }
            ASSERT_EQ(runs.length(), TextOffset(model.size())) << "seed " << seed << " step " << step;
            ASSERT_EQ(expand(runs), model) << "seed " << seed << " step " << step;
        }
    }
}

TEST(AttributeRunsTest, LooksUpTheRunAroundAnOffset)
{
    AttributeRuns runs;
    runs.reset(12);
    runs.set({4, 4}, 2);
    TextRange range;
    EXPECT_EQ(runs.at(5, &range), 2u);
    EXPECT_EQ(range, TextRange(4, 4));
    // Offset 12 is the end of the text, where no run lies: the lookup gives plain attributes and a
    // not-found range.
    EXPECT_EQ(runs.at(12, &range), kPlainAttributes);
    EXPECT_TRUE(range.isNotFound());
    EXPECT_EQ(runs.runCount(), 3u);
}

} // namespace
} // namespace wordloom::detail
