/*
 * Drives a text storage through edits, transactions, clamped ranges, attribute runs and chunked
 * reads, and compares the outcome with exact strings and ranges. Two of the tests register a
 * recording delegate before editing, because it sees nothing that happened earlier. A lone edit
 * then yields a will call followed by a did call, while edits between beginEditing and endEditing
 * are held back and reported as one such pair at the end.
 */
#include "WordloomTextView/storage/TextStorage.h"

#include <gtest/gtest.h>

#include <vector>

namespace wordloom {
namespace {

struct RecordingDelegate final : TextStorageDelegate {
    struct Call {
        bool will;
        std::uint8_t mask;
        TextRange range;
        TextOffset changeInLength;
        std::vector<TextEdit> edits;
    };
    std::vector<Call> calls;

    void textStorageWillProcessEditing(TextStorage &, const TextStorageEditing &e) override
    {
        // The event holds its edits behind a pointer, so the list is copied here and can be
        // compared after the callback has returned.
        calls.push_back({true, e.mask, e.editedRange, e.changeInLength, *e.edits});
    }
    void textStorageDidProcessEditing(TextStorage &, const TextStorageEditing &e) override
    {
        calls.push_back({false, e.mask, e.editedRange, e.changeInLength, *e.edits});
    }
};

TEST(TextStorageTest, EditsTextAndReportsEachLoneEdit)
{
    TextStorage storage(u"hello world");
    RecordingDelegate delegate;
    storage.setDelegate(&delegate);

    storage.replaceCharacters({5, 6}, u", there");
    EXPECT_EQ(storage.string(), u"hello, there");
    ASSERT_EQ(delegate.calls.size(), 2u);
    EXPECT_TRUE(delegate.calls[0].will);
    EXPECT_FALSE(delegate.calls[1].will);
    EXPECT_EQ(delegate.calls[1].mask, editedCharacters);
    // The range is in the new text: seven units now stand at 5. Six were replaced, so the length
    // changes by 7 - 6 = 1.
    EXPECT_EQ(delegate.calls[1].range, TextRange(5, 7));
    EXPECT_EQ(delegate.calls[1].changeInLength, 1);
    EXPECT_EQ(delegate.calls[1].edits, (std::vector<TextEdit>{{{5, 6}, 7}}));
    EXPECT_EQ(storage.revision(), 1u);
}

TEST(TextStorageTest, TransactionReportsUnionOnce)
{
    TextStorage storage(u"0123456789");
    RecordingDelegate delegate;
    storage.setDelegate(&delegate);
    storage.beginEditing();
    storage.replaceCharacters({8, 1}, u"");   // 012345679
    storage.replaceCharacters({2, 0}, u"ab"); // 01ab2345679
    storage.setForegroundColor({0, 1}, 0xffff0000u);
    EXPECT_TRUE(delegate.calls.empty());
    storage.endEditing();
    ASSERT_EQ(delegate.calls.size(), 2u);
    const auto &call = delegate.calls[1];
    EXPECT_EQ(call.mask, editedCharacters | editedAttributes);
    // The union is in final coordinates: the deletion at 8 is pushed to 10 by the two units
    // inserted at 2, and the colour starts at 0.
    EXPECT_EQ(call.range, TextRange(0, 10));
    EXPECT_EQ(call.changeInLength, 1);
    // Edits stay in the order made, each in the coordinates of its own moment, so {8, 1} is not
    // shifted by the later insertion.
    EXPECT_EQ(call.edits, (std::vector<TextEdit>{{{8, 1}, 0}, {{2, 0}, 2}}));
    EXPECT_EQ(storage.string(), u"01ab2345679");
}

TEST(TextStorageTest, ClampsRangesAndSkipsLocationsPastTheEnd)
{
    TextStorage storage(u"abc");
    storage.replaceCharacters({2, 50}, u"Z");
    EXPECT_EQ(storage.string(), u"abZ");
    // A range that starts inside the text is cut to fit, but one that starts past the end is
    // dropped, not moved to the end.
    storage.replaceCharacters({9, 0}, u"nope");
    EXPECT_EQ(storage.string(), u"abZ");
    EXPECT_EQ(storage.substring({1, 99}), u"bZ");
    EXPECT_EQ(storage.characterAt(7), u'\0');
}

TEST(TextStorageTest, ReleasedDelegateIsNotCalled)
{
    TextStorage storage(u"abc");
    {
        RecordingDelegate delegate;
        // The delegate dies at the closing brace without being unset, and the storage must notice
        // this by itself.
        storage.setDelegate(&delegate);
    }
    storage.replaceCharacters({0, 1}, u"x");
    EXPECT_EQ(storage.delegate(), nullptr);
}

TEST(TextStorageTest, AttributeRunsFollowEdits)
{
    TextStorage storage(u"aaaabbbbcccc");
    storage.setForegroundColor({4, 4}, 0xff00ff00u);
    EXPECT_EQ(storage.attributeRunCount(), 3u);
    TextRange effective;
    EXPECT_EQ(storage.attributes(5, &effective).foreground, 0xff00ff00u);
    EXPECT_EQ(effective, TextRange(4, 4));

    // Typed text inside the run takes its colour; text typed after the run
    // takes the colour of the unit before.
    storage.replaceCharacters({6, 0}, u"XX");
    storage.attributes(5, &effective);
    EXPECT_EQ(effective, TextRange(4, 6));
    storage.replaceCharacters({10, 0}, u"Y");
    storage.attributes(5, &effective);
    EXPECT_EQ(effective, TextRange(4, 7));

    // Clearing the colour makes all neighbours equal, so the three runs must merge into one.
    storage.setForegroundColor({0, storage.length()}, std::nullopt);
    EXPECT_EQ(storage.attributeRunCount(), 1u);
    storage.setFont({0, 2}, TextFont{"", 0, true, false, 0});
    std::vector<TextRange> runs;
    // The font splits the text at 2, and the runs are clipped to the units asked for, 1 to 4.
    storage.enumerateAttributes({1, 3}, [&](TextRange r, const TextAttributes &) { runs.push_back(r); });
    EXPECT_EQ(runs, (std::vector<TextRange>{{1, 1}, {2, 2}}));
}

TEST(TextStorageTest, ChunksCoverTheTextAroundTheGap)
{
    TextStorage storage(u"abcdef");
    storage.replaceCharacters({3, 0}, u"-");
    std::u16string joined;
    for (TextOffset offset = 0; offset < storage.length();) {
        const auto chunk = storage.contiguousChunk(offset);
        // An empty chunk would leave the offset where it is and the loop would never end, hence
        // the assert.
        ASSERT_FALSE(chunk.empty());
        joined += chunk.toU16();
        offset += TextOffset(chunk.size());
    }
    EXPECT_EQ(joined, u"abc-def");
}

} // namespace
} // namespace wordloom
