/*
 * Checks a line storage that finds lines by text offset, by index and by vertical position while
 * keeping a red-black tree of lengths and heights. The first tests use small hand-built storages
 * and pin the edge cases: empty storage, offsets at the very end, empty last lines, positions
 * outside the content. The two random tests apply the same operation to the storage and to a plain
 * vector, then compare them. Model and storage must change together in each step, because the next
 * step picks its offset from the model's total length. The last test counts tree nodes to show
 * that look-ups in a large uniform build add few of them.
 */
#include "WordloomTextView/tree/TextLineStorage.h"
#include "WordloomTextView/testsupport/LineStorageInvariants.h"
#include "WordloomTextView/testsupport/RandomTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wordloom {
namespace {

using Storage = TextLineStorage<int>;
using testing::lineStorageInvariantsHold;

Storage buildStorage(const std::vector<TextOffset> &lengths, const std::vector<double> &heights = {})
{
    // The data of each line is its position in `lengths`, so idsInOrder shows where built lines
    // ended up after later inserts. `heights` may be shorter than `lengths`: items beyond its end
    // carry no height of their own, and 14 is passed to build beside them.
    std::vector<Storage::BuildItem> items;
    for (std::size_t i = 0; i < lengths.size(); ++i)
        items.push_back({int(i), lengths[i], i < heights.size() ? std::optional(heights[i]) : std::nullopt});
    Storage storage;
    storage.build(std::move(items), 14);
    return storage;
}

std::vector<int> idsInOrder(const Storage &storage)
{
    std::vector<int> ids;
    // Reads through getLineAtIndex rather than lines(), because lines() does not visit an empty
    // last line.
    for (TextOffset i = 0; i < storage.count(); ++i)
        ids.push_back(storage.getLineAtIndex(i)->data);
    return ids;
}

TEST(TextLineStorageTest, EmptyStorageFindsNothing)
{
    Storage storage;
    EXPECT_TRUE(storage.isEmpty());
    EXPECT_FALSE(storage.getLine(0));
    EXPECT_FALSE(storage.getLineAtIndex(0));
    EXPECT_FALSE(storage.getLineAtPosition(0));
    EXPECT_FALSE(storage.first());
    EXPECT_FALSE(storage.last());
    EXPECT_FALSE(storage.lines().next());
    EXPECT_FALSE(storage.linesInRange({0, 0}).next());
    EXPECT_FALSE(storage.linesStartingAt(0, 10).next());
    // On an empty storage an update has no line to change, so the length must stay 0 instead of
    // becoming 3. The delete after it must be harmless too.
    storage.update(0, 3, 1);
    EXPECT_EQ(storage.length(), 0);
    storage.deleteLine(0);
    EXPECT_TRUE(storage.isEmpty());
}

TEST(TextLineStorageTest, BulkBuildIsAValidRedBlackTreeForEveryCount)
{
    // A run of consecutive counts covers bottom levels that are full, nearly empty and everything
    // between, which is where a bulk build has to choose its colours. ASSERT stops at the first
    // count that fails and names it.
    for (int count = 0; count <= 600; ++count) {
        std::vector<TextOffset> lengths(std::size_t(count), 3);
        const Storage storage = buildStorage(lengths);
        ASSERT_TRUE(lineStorageInvariantsHold(storage)) << "count " << count;
        ASSERT_EQ(storage.count(), count);
        ASSERT_EQ(storage.length(), 3 * count);
    }
    // Sizes around full trees: 1023 is 2^10 - 1 and fills ten levels, 1024 starts an eleventh with
    // one node, and 65537 is 2^16 + 1.
    for (int count : {1023, 1024, 1025, 4095, 65537}) {
        std::vector<TextOffset> lengths(std::size_t(count), 1);
        ASSERT_TRUE(lineStorageInvariantsHold(buildStorage(lengths))) << "count " << count;
    }
}

TEST(TextLineStorageTest, OneLineTreeTakesAnInsert)
{
    // The first Return in an empty file: the one-line storage gets a line.
    Storage storage = buildStorage({0});
    // The colour matters before the insert: a red root would put a red child under a red parent as
    // soon as a second line arrives.
    EXPECT_EQ(storage.root()->color, Storage::Color::black);
    storage.update(0, 1, 0);
    storage.insert(7, 1, 0, 14);
    EXPECT_TRUE(lineStorageInvariantsHold(storage));
    EXPECT_EQ(idsInOrder(storage), (std::vector<int>{0, 7}));
    storage.insert(8, 0, 2, 14);
    EXPECT_TRUE(lineStorageInvariantsHold(storage));
    EXPECT_EQ(idsInOrder(storage), (std::vector<int>{8, 0, 7}));
}

TEST(TextLineStorageTest, ThreeItemsMakeABlackRootWithRedLeaves)
{
    // Two black children would satisfy the red-black rules as well, so the invariant check alone
    // would not pin these colours.
    const Storage storage = buildStorage({1, 1, 1});
    EXPECT_EQ(storage.root()->color, Storage::Color::black);
    EXPECT_EQ(storage.root()->left->color, Storage::Color::red);
    EXPECT_EQ(storage.root()->right->color, Storage::Color::red);
}

TEST(TextLineStorageTest, FindsLinesByOffsetIndexAndY)
{
    // The lines cover offsets 0-4, 5-7 and 8-11, and their tops are at 0, 14 and 28 with the
    // bottom at 48.
    Storage storage = buildStorage({5, 3, 4}, {14, 14, 20});
    EXPECT_EQ(storage.getLine(5)->range, TextRange(5, 3));
    EXPECT_EQ(storage.getLine(5)->index, 1);
    // 12 is the length of the text. The last line is not empty, so it ends before 12 and no line
    // is found there.
    EXPECT_FALSE(storage.getLine(12));
    EXPECT_FALSE(storage.getLine(-1));
    EXPECT_EQ(storage.getLineAtPosition(14)->index, 1);
    // Positions are more lenient than offsets: the bottom edge, anything below it and NaN give the
    // last line, and only a position above the top gives nothing.
    EXPECT_EQ(storage.getLineAtPosition(48)->index, 2);
    EXPECT_EQ(storage.getLineAtPosition(1000)->index, 2);
    EXPECT_EQ(storage.getLineAtPosition(std::nan(""))->index, 2);
    EXPECT_FALSE(storage.getLineAtPosition(-1));
    EXPECT_EQ(storage.getLineAtPosition(28)->yPos, 28);

    storage.update(12, 1, 0);
    EXPECT_EQ(storage.getLineAtIndex(2)->range, TextRange(8, 5));
    EXPECT_EQ(storage.length(), 13);
}

TEST(TextLineStorageTest, InsertPlacesTheLineBeforeTheLineStartingThere)
{
    Storage storage = buildStorage({2, 2});
    storage.insert(10, 2, 1, 1);
    EXPECT_EQ(idsInOrder(storage), (std::vector<int>{0, 10, 1}));
    storage.insert(11, storage.length(), 1, 1);
    EXPECT_EQ(idsInOrder(storage), (std::vector<int>{0, 10, 1, 11}));

    Storage withEmptyLast = buildStorage({2, 0});
    // The empty last line starts at 2, which is also the end of the text. The rule for a line
    // starting at the offset wins over appending, so 12 goes before it.
    withEmptyLast.insert(12, 2, 1, 1);
    EXPECT_EQ(idsInOrder(withEmptyLast), (std::vector<int>{0, 12, 1}));
}

TEST(TextLineStorageTest, DeleteWithOneLineEmptiesWhateverTheOffset)
{
    Storage storage = buildStorage({4});
    // 99 lies far beyond the four characters. With a single line left, the offset is not looked at
    // and the storage becomes empty, its height included.
    storage.deleteLine(99);
    EXPECT_TRUE(storage.isEmpty());
    EXPECT_EQ(storage.height(), 0);
}

TEST(TextLineStorageTest, IteratorsFollowTheirLimits)
{
    // The second line is empty and starts at the end of the text. lines() stops before it, while a
    // look-up by index and an empty range at offset 2 both reach it.
    const Storage twoLines = buildStorage({2, 0});
    std::vector<TextOffset> visited;
    for (const auto &line : twoLines.lines())
        visited.push_back(line.index);
    EXPECT_EQ(visited, (std::vector<TextOffset>{0}));
    EXPECT_EQ(twoLines.getLineAtIndex(1)->range, TextRange(2, 0));

    const Storage storage = buildStorage({5, 3, 4}, {10, 10, 10});
    auto collect = [](auto iterator) {
        std::vector<TextOffset> indexes;
        for (const auto &line : iterator)
            indexes.push_back(line.index);
        return indexes;
    };
    EXPECT_EQ(collect(storage.linesInRange({6, 0})), (std::vector<TextOffset>{1}));
    EXPECT_EQ(collect(storage.linesInRange({4, 5})), (std::vector<TextOffset>{0, 1, 2}));
    // 12 is the end of the text and no empty line starts there, so nothing is visited.
    EXPECT_EQ(collect(storage.linesInRange({12, 0})), (std::vector<TextOffset>{}));
    EXPECT_EQ(collect(twoLines.linesInRange({2, 0})), (std::vector<TextOffset>{1}));
    EXPECT_EQ(collect(storage.linesStartingAt(15, 15)), (std::vector<TextOffset>{1}));
    EXPECT_EQ(collect(storage.linesStartingAt(5, 20)), (std::vector<TextOffset>{0, 1}));
    // Both positions are below the bottom at 30, and the walk falls back to the last line as
    // getLineAtPosition does.
    EXPECT_EQ(collect(storage.linesStartingAt(50, 60)), (std::vector<TextOffset>{2}));
}

// A line of the vector models the random tests check the storage against.
struct ModelLine {
    int id;
    TextOffset length;
    // The tests use whole numbers, or 17.25 changed by whole numbers. Such values add up exactly
    // in a double, which is why sums of heights can be compared with ASSERT_EQ.
    double height;
};

// Where the model's line `index` starts (its length at the end).
TextOffset modelStartOf(const std::vector<ModelLine> &model, std::size_t index)
{
    // Adds the lengths afresh on each call. That is slow but has no stored sums that could go
    // wrong in the same way as the storage's.
    TextOffset start = 0;
    for (std::size_t i = 0; i < index; ++i)
        start += model[i].length;
    return start;
}

// Puts `line` into the model before the first line starting at `offset`
// or after it; returns where it went.
std::size_t insertIntoModel(std::vector<ModelLine> &model, TextOffset offset, const ModelLine &line)
{
    // An offset inside a line puts the new line after that line, not before it: with lengths 5 and
    // 3, offset 3 passes the line at 0 and stops at the one starting at 5, so the result is 1.
    // Offsets past the end append.
    std::size_t index = 0;
    while (index < model.size() && modelStartOf(model, index) < offset)
        ++index;
    model.insert(model.begin() + std::ptrdiff_t(index), line);
    return index;
}

// The model's line holding `offset`, if one does.
std::optional<std::size_t> modelLineHolding(const std::vector<ModelLine> &model, TextOffset offset)
{
    TextOffset start = 0;
    for (std::size_t i = 0; i < model.size(); ++i) {
        // The range is half open, so an empty line holds no offset and the total length is held by
        // no line. Callers that want the last line there must ask for it separately.
        if (offset >= start && offset < start + model[i].length)
            return i;
        start += model[i].length;
    }
    return std::nullopt;
}

// Random inserts, deletes and updates checked against a vector after every
// step, with the red-black and sum invariants.
TEST(TextLineStorageTest, RandomOperationsMatchAVectorModel)
{
    const auto settings = testing::randomRunSettings("TextLineStorage", 60, 300);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        // Each iteration has a generator of its own, so the seed in a failure message is enough to
        // repeat that iteration's choices.
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        testing::Random random(seed);
        std::vector<ModelLine> model;
        Storage storage;
        int nextId = 0;
        // Start from a bulk build of a random size, sometimes empty or one line.
        const auto initial = random.between(0, random.chance(0.3) ? 2 : 40);
        std::vector<Storage::BuildItem> items;
        for (int i = 0; i < initial; ++i) {
            // No line here is empty. Each offset below the total therefore belongs to exactly one
            // line, and the probes in the middle of a line stay inside it.
            ModelLine line{nextId++, random.between(1, 9), double(random.between(1, 30))};
            model.push_back(line);
            items.push_back({line.id, line.length, line.height});
        }
        storage.build(std::move(items), 14);

        auto indexContaining = [&](TextOffset offset) { return modelLineHolding(model, offset); };
        TextOffset totalLength = 0;
        for (const ModelLine &line : model)
            totalLength += line.length;

        for (int step = 0; step < settings.operations; ++step) {
            const auto kind = random.between(0, 9);
            // The range reaches one past the end on purpose: the total length and the offset after
            // it take the paths on which no line holds the offset.
            const TextOffset offset = random.between(0, totalLength + 1);
            if (kind < 4) {
                ModelLine line{nextId++, random.between(1, 9), double(random.between(1, 30))};
                insertIntoModel(model, offset, line);
                storage.insert(line.id, offset, line.length, line.height);
                totalLength += line.length;
            } else if (kind < 7) {
                // Mirrors the storage's own rule that deleting with one line left ignores the
                // offset. With more lines, an offset that no line holds must delete nothing.
                if (model.size() < 2) {
                    model.clear();
                    totalLength = 0;
                } else if (const auto index = indexContaining(offset)) {
                    totalLength -= model[*index].length;
                    model.erase(model.begin() + std::ptrdiff_t(*index));
                }
                storage.deleteLine(offset);
            } else {
                // An update at exactly the total length goes to the last line, as in the storage.
                // One past it finds no line, and the update passed on below must then change
                // nothing.
                std::optional<std::size_t> index = offset == totalLength && !model.empty() ? std::optional(model.size() - 1)
                                                                                           : indexContaining(offset);
                // The lower bound leaves the line at least one character long: for a length of 4
                // the smallest delta is -3. The height below is bounded in the same way.
                const TextOffset delta = index ? random.between(1 - model[*index].length, 6) : 3;
                const double deltaHeight = double(random.between(index ? 1 - std::int64_t(model[*index].height) : -1, 5));
                if (index) {
                    model[*index].length += delta;
                    model[*index].height += deltaHeight;
                    totalLength += delta;
                }
                storage.update(offset, delta, deltaHeight);
            }

            ASSERT_TRUE(lineStorageInvariantsHold(storage)) << "seed " << seed << " step " << step;
            ASSERT_EQ(storage.count(), TextOffset(model.size())) << "seed " << seed << " step " << step;
            ASSERT_EQ(storage.length(), totalLength) << "seed " << seed;
            TextOffset start = 0;
            double y = 0;
            for (std::size_t i = 0; i < model.size(); ++i) {
                const auto line = storage.getLineAtIndex(TextOffset(i));
                ASSERT_TRUE(line) << "seed " << seed;
                ASSERT_EQ(line->data, model[i].id) << "seed " << seed << " step " << step << " index " << i;
                ASSERT_EQ(line->range, TextRange(start, model[i].length)) << "seed " << seed;
                ASSERT_EQ(line->yPos, y) << "seed " << seed;
                // Probes the middle of each line by offset and by position. A length of 1 halves
                // to 0 and stays at the start, and a height of 1 gives a point half a unit into
                // the line.
                ASSERT_EQ(storage.getLine(start + model[i].length / 2)->data, model[i].id) << "seed " << seed;
                ASSERT_EQ(storage.getLineAtPosition(y + model[i].height / 2)->data, model[i].id) << "seed " << seed;
                start += model[i].length;
                y += model[i].height;
            }
        }
    }
}

// A uniform bulk build keeps lines in shared run nodes until they are looked
// at. Single look-ups, inserts, deletes and updates cut runs one line at a
// time; each is checked against a vector, with the sums and the red-black
// rules after every step, and the whole order at the end.
TEST(TextLineStorageTest, RunsOfAUniformBuildMatchAVectorModel)
{
    const auto settings = testing::randomRunSettings("TextLineStorageRuns", 80, 200);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        testing::Random random(seed);
        const double lineHeight = random.chance(0.5) ? 14 : 17.25;
        // Runs this short put many run boundaries into at most 70 lines, so random steps often hit
        // the first, last or middle line of a run.
        const auto runLines = std::size_t(random.between(2, 6));
        std::vector<ModelLine> model;
        std::vector<TextOffset> lengths;
        const auto initial = random.between(0, random.chance(0.2) ? 3 : 70);
        for (int i = 0; i < initial; ++i) {
            // Only a last line may be empty, as after a final line break.
            const TextOffset length = i + 1 == initial && random.chance(0.3) ? 0 : random.between(1, 9);
            // buildUniform takes no data, so its lines are expected to hold 0. Ids given later
            // start at 1, which keeps built lines distinct from inserted or rewritten ones.
            model.push_back({0, length, lineHeight});
            lengths.push_back(length);
        }
        Storage storage;
        storage.buildUniform(lengths, lineHeight, runLines);
        int nextId = 1;

        auto startOf = [&](std::size_t index) { return modelStartOf(model, index); };
        auto totals = [&] {
            // Summed from the model each time, so no separate running total has to be kept in step
            // with the branches below.
            std::pair<TextOffset, double> sums{0, 0};
            for (const ModelLine &line : model) {
                sums.first += line.length;
                sums.second += line.height;
            }
            return sums;
        };
        // The line a storage finds for `offset`: the one holding it, or an
        // empty last line starting at the very end.
        auto lineAt = [&](TextOffset offset) -> std::optional<std::size_t> {
            if (const auto held = modelLineHolding(model, offset))
                return held;
            // With lengths 5 and 0, offset 5 is held by no line but gives the empty line at index
            // 1, while offset 6 gives nothing.
            if (!model.empty() && model.back().length == 0 && offset == modelStartOf(model, model.size()))
                return model.size() - 1;
            return std::nullopt;
        };
        ASSERT_TRUE(lineStorageInvariantsHold(storage)) << "seed " << seed;

        for (int step = 0; step < settings.operations; ++step) {
            const auto [totalLength, totalHeight] = totals();
            const auto kind = random.between(0, 9);
            const TextOffset offset = random.between(0, totalLength + 1);
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            if (kind < 2) {
                const auto expected = lineAt(offset);
                const auto found = storage.getLine(offset);
                ASSERT_EQ(bool(found), bool(expected)) << where << " offset " << offset;
                if (expected) {
                    ASSERT_EQ(found->index, TextOffset(*expected)) << where;
                    ASSERT_EQ(found->range, TextRange(startOf(*expected), model[*expected].length)) << where;
                    ASSERT_EQ(found->data, model[*expected].id) << where;
                    ASSERT_EQ(found->height, model[*expected].height) << where;
                }
            } else if (kind < 3) {
                // Goes one below and up to one beyond the valid indexes, so that look-ups outside
                // the storage are tried as well.
                const TextOffset index = random.between(-1, TextOffset(model.size()) + 1);
                const auto found = storage.getLineAtIndex(index);
                const bool exists = index >= 0 && index < TextOffset(model.size());
                ASSERT_EQ(bool(found), exists) << where;
                if (exists) {
                    ASSERT_EQ(found->range, TextRange(startOf(std::size_t(index)), model[std::size_t(index)].length)) << where;
                    ASSERT_EQ(found->data, model[std::size_t(index)].id) << where;
                }
            } else if (kind < 4) {
                if (model.empty())
                    continue;
                const double y = totalHeight * double(random.between(0, 1000)) / 1000.0;
                std::size_t expected = model.size() - 1;
                double top = 0;
                for (std::size_t i = 0; i < model.size(); ++i) {
                    if (y >= top && y < top + model[i].height) {
                        expected = i;
                        break;
                    }
                    top += model[i].height;
                }
                const auto found = storage.getLineAtPosition(y);
                ASSERT_TRUE(found) << where;
                ASSERT_EQ(found->index, TextOffset(expected)) << where << " y " << y;
            } else if (kind < 6) {
                // Not past the end: an empty line must stay last, or two
                // lines would start at one offset.
                const TextOffset at = std::min(offset, totalLength);
                ModelLine line{nextId++, random.between(1, 9), double(random.between(1, 30))};
                // If the last line is empty and `at` is the total length, the model stops at that
                // line and puts the new one before it, so the empty line stays last.
                const std::size_t index = insertIntoModel(model, at, line);
                storage.insert(line.id, at, line.length, line.height);
                const auto inserted = storage.getLineAtIndex(TextOffset(index));
                ASSERT_TRUE(inserted) << where;
                ASSERT_EQ(inserted->data, line.id) << where;
                ASSERT_EQ(inserted->range, TextRange(startOf(index), line.length)) << where;
            } else if (kind < 7) {
                // Uses lineAt rather than modelLineHolding, so an empty last line can be deleted
                // through the offset at which it starts.
                if (model.size() < 2)
                    model.clear();
                else if (const auto index = lineAt(offset))
                    model.erase(model.begin() + std::ptrdiff_t(*index));
                storage.deleteLine(offset);
            } else if (kind < 9) {
                const std::optional<std::size_t> index =
                    offset == totalLength && !model.empty() ? std::optional(model.size() - 1) : lineAt(offset);
                // For an empty last line the smallest delta is 1, so an update makes it a normal
                // line. No update leaves a line with length 0, and no second empty line can
                // appear.
                const TextOffset delta = index ? random.between(1 - model[*index].length, 6) : 3;
                // The cast drops the fraction: a height of 17.25 gives a lower bound of -16 and
                // leaves at least 1.25.
                const double deltaHeight = double(random.between(index ? 1 - std::int64_t(model[*index].height) : -1, 5));
                if (index) {
                    model[*index].length += delta;
                    model[*index].height += deltaHeight;
                }
                storage.update(offset, delta, deltaHeight);
                if (index) {
                    const auto updated = storage.getLineAtIndex(TextOffset(*index));
                    ASSERT_EQ(updated->range, TextRange(startOf(*index), model[*index].length)) << where << " offset " << offset;
                    ASSERT_EQ(updated->height, model[*index].height) << where;
                }
            } else {
                // The index may equal the line count, for which a null pointer is expected.
                const TextOffset index = random.between(0, TextOffset(model.size()));
                int *data = storage.mutableDataAtIndex(index);
                ASSERT_EQ(bool(data), index < TextOffset(model.size())) << where;
                // Writes the same new id to the storage and the model. If the write reached other
                // lines of a run, the later comparisons of ids would show it.
                if (data) {
                    ASSERT_EQ(*data, model[std::size_t(index)].id) << where;
                    *data = model[std::size_t(index)].id = nextId++;
                }
            }
            ASSERT_TRUE(lineStorageInvariantsHold(storage)) << where;
            const auto [length, height] = totals();
            ASSERT_EQ(storage.count(), TextOffset(model.size())) << where;
            ASSERT_EQ(storage.length(), length) << where;
            ASSERT_EQ(storage.height(), height) << where;
        }
        // This walk looks at each line and so cuts up the runs that are left. Done after each
        // step, it would leave later steps no runs to work on.
        TextOffset start = 0;
        double y = 0;
        for (std::size_t i = 0; i < model.size(); ++i) {
            const auto line = storage.getLineAtIndex(TextOffset(i));
            ASSERT_TRUE(line) << "seed " << seed;
            ASSERT_EQ(line->data, model[i].id) << "seed " << seed << " index " << i;
            ASSERT_EQ(line->range, TextRange(start, model[i].length)) << "seed " << seed << " index " << i;
            ASSERT_EQ(line->yPos, y) << "seed " << seed << " index " << i;
            start += model[i].length;
            y += model[i].height;
        }
    }
}

// Runs are cut only where lines are looked at: a large uniform build stays
// a few nodes after a screenful of look-ups, and one line keeps its place.
TEST(TextLineStorageTest, LookingAtAFewLinesLeavesTheRestInRuns)
{
    std::vector<TextOffset> lengths(100000, 40);
    // The empty last line starts at 40 * 99999, the end of the text, where getLine must still find
    // it below.
    lengths.back() = 0;
    Storage storage;
    storage.buildUniform(lengths, 16);
    // Follows the child pointers with a stack of its own and asks the storage for no line, so
    // counting does not cut any run.
    auto nodeCount = [&] {
        std::size_t count = 0;
        std::vector<const Storage::Node *> pending{storage.root()};
        while (!pending.empty()) {
            const Storage::Node *node = pending.back();
            pending.pop_back();
            if (!node)
                continue;
            ++count;
            pending.push_back(node->left);
            pending.push_back(node->right);
        }
        return count;
    };
    const std::size_t built = nodeCount();
    // The division rounds down, and the extra one leaves room for a remainder.
    EXPECT_LE(built, lengths.size() / Storage::defaultRunLines + 1);
    for (TextOffset index = 50000; index < 50060; ++index) {
        const auto line = storage.getLineAtIndex(index);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->range, TextRange(40 * index, 40));
        EXPECT_EQ(line->yPos, 16.0 * double(index));
    }
    // Allows one new node for each of the 60 lines looked up and six more for what is left of the
    // runs around them.
    EXPECT_LE(nodeCount(), built + 60 + 2 * 3);
    EXPECT_TRUE(lineStorageInvariantsHold(storage));
    EXPECT_EQ(storage.getLine(40 * 99999)->index, 99999);
    EXPECT_EQ(storage.getLineAtPosition(16.0 * 77777 + 3)->index, 77777);
    // The empty last line has a height like the others, so all 100000 lines count.
    EXPECT_EQ(storage.height(), 16.0 * 100000);
}

} // namespace
} // namespace wordloom
