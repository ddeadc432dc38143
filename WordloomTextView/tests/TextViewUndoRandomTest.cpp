// Random edits against the undo history: whatever the grouping, undoing
// everything walks back through earlier texts to the first, and redoing
// walks forward to the last. SEED, ITERATIONS and OPERATIONS reproduce or
// lengthen a run.

#include "WordloomTextView/tests/TextViewFixture.h"

#include "WordloomTextView/testsupport/RandomTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace wordloom::testing {
namespace {

std::u16string randomText(std::mt19937 &random, int maxLength)
{
    static const std::u16string alphabet = u"ab c\nd_é\U0001F600\t";
    std::uniform_int_distribution<int> length(0, maxLength);
    std::u16string text;
    const int count = length(random);
    for (int i = 0; i < count; ++i) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random);
        // Keep surrogate pairs whole.
        if (QChar::isLowSurrogate(alphabet[at]))
            text += alphabet.substr(at - 1, 2);
        else if (QChar::isHighSurrogate(alphabet[at]))
            text += alphabet.substr(at, 2);
        else
            text += alphabet[at];
    }
    return text;
}

TextRange randomRange(std::mt19937 &random, TextOffset length)
{
    const TextOffset a = std::uniform_int_distribution<TextOffset>(0, length)(random);
    const TextOffset b = std::uniform_int_distribution<TextOffset>(0, length)(random);
    return TextRange::fromBounds(std::min(a, b), std::max(a, b));
}

void randomEdit(TextViewHarness &harness, std::mt19937 &random)
{
    TextView &view = *harness.view;
    const TextOffset length = view.textStorage()->length();
    switch (std::uniform_int_distribution<int>(0, 5)(random)) {
    case 0:
        view.replaceCharacters(randomRange(random, length), randomText(random, 4));
        break;
    case 1: {
        // Typing at several carets.
        std::vector<TextRange> carets;
        const int count = std::uniform_int_distribution<int>(1, 3)(random);
        for (int i = 0; i < count; ++i)
            carets.push_back(TextRange(std::uniform_int_distribution<TextOffset>(0, length)(random), 0));
        view.selectionManager()->setSelectedRanges(carets);
        view.insertText(randomText(random, 2).substr(0, 1) + u"x");
        break;
    }
    case 2: {
        std::vector<TextRange> selections;
        for (int i = 0; i < 2; ++i)
            selections.push_back(randomRange(random, length));
        view.selectionManager()->setSelectedRanges(selections);
        view.deleteBackward();
        break;
    }
    case 3:
        view.selectionManager()->setSelectedRange(TextRange(std::uniform_int_distribution<TextOffset>(0, length)(random), 0));
        view.deleteWordBackward();
        break;
    case 4:
        view.selectionManager()->setSelectedRange(TextRange(std::uniform_int_distribution<TextOffset>(0, length)(random), 0));
        view.transpose();
        break;
    default:
        view.selectionManager()->setSelectedRange(TextRange(std::uniform_int_distribution<TextOffset>(0, length)(random), 0));
        view.insertNewline();
        break;
    }
    // Sometimes a pause long enough to start a new group.
    harness.clock.advance(std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 2.5 : 0.2);
}

TEST(TextViewUndoRandom, UndoAndRedoWalkThroughEarlierTexts)
{
    const auto [seed, iterations, operations] = wordloom::testing::randomRunSettings("TextViewUndoRandom.UndoAndRedoWalkThroughEarlierTexts", 20261217, 20, 40);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    for (int iteration = 0; iteration < iterations; ++iteration) {
        TextViewHarness harness(u"|" + randomText(random, 30));
        std::vector<std::u16string> snapshots{harness.text()};
        for (int operation = 0; operation < operations; ++operation) {
            randomEdit(harness, random);
            if (harness.text() != snapshots.back())
                snapshots.push_back(harness.text());
        }
        WLUndoManager &undo = *harness.view->undoManager();
        std::size_t index = snapshots.size() - 1;
        while (undo.canUndo()) {
            undo.undo();
            // A step may change nothing (exchanging two equal characters).
            // The nearest earlier text: a text can repeat in the history.
            std::size_t previous = index + 1;
            while (previous > 0 && snapshots[previous - 1] != harness.text())
                --previous;
            ASSERT_GT(previous, 0u) << "SEED=" << seed << " iteration " << iteration;
            index = previous - 1;
        }
        EXPECT_EQ(harness.text(), snapshots.front()) << "SEED=" << seed << " iteration " << iteration;
        while (undo.canRedo()) {
            undo.redo();
            const auto found = std::find(snapshots.begin() + std::ptrdiff_t(index), snapshots.end(), harness.text());
            ASSERT_NE(found, snapshots.end()) << "SEED=" << seed << " iteration " << iteration;
            index = std::size_t(found - snapshots.begin());
        }
        EXPECT_EQ(harness.text(), snapshots.back()) << "SEED=" << seed << " iteration " << iteration;
    }
}

std::u16string withoutMarkers(std::u16string text)
{
    std::erase(text, u'Z');
    return text;
}

// Edits mirrored from another view (made while the history is disabled)
// insert markers the recorded edits never type. Undoing everything must
// keep every marker and restore the rest of the text exactly: the history
// never applies a range at the wrong place. When a mirrored edit lands
// inside recorded text, the history is cleared instead.
TEST(TextViewUndoRandom, MirroredEditsKeepTheHistoryInPlace)
{
    const auto [seed, iterations, operations] = wordloom::testing::randomRunSettings("TextViewUndoRandom.MirroredEditsKeepTheHistoryInPlace", 20261218, 20, 40);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    for (int iteration = 0; iteration < iterations; ++iteration) {
        TextViewHarness harness(u"|" + randomText(random, 30));
        WLUndoManager &undo = *harness.view->undoManager();
        std::u16string baseline = harness.text();
        std::size_t markers = 0;
        for (int operation = 0; operation < operations; ++operation) {
            if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
                const bool hadHistory = undo.canUndo();
                const TextOffset at = std::uniform_int_distribution<TextOffset>(0, harness.view->textStorage()->length())(random);
                undo.disable();
                harness.view->replaceCharacters(TextRange(at, 0), u"Z");
                undo.enable();
                ++markers;
                if (hadHistory && !undo.canUndo())
                    baseline = harness.text();
            } else {
                randomEdit(harness, random);
            }
        }
        const auto countMarkers = [](const std::u16string &text) { return std::size_t(std::count(text.begin(), text.end(), u'Z')); };
        const std::size_t markersBefore = countMarkers(harness.text());
        while (undo.canUndo())
            undo.undo();
        EXPECT_EQ(withoutMarkers(harness.text()), withoutMarkers(baseline)) << "SEED=" << seed << " iteration " << iteration;
        EXPECT_GE(countMarkers(harness.text()), markersBefore) << "SEED=" << seed << " iteration " << iteration;
        (void)markers;
    }
}

} // namespace
} // namespace wordloom::testing
