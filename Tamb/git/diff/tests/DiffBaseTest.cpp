/*
 * Checks the raw string form of DiffBase in both directions, and how DiffDocument values compare
 * and share their side texts. Sides compare by fingerprint, so equality alone can't show whether
 * texts were shared or copied; the tests compare addresses for that.
 */
#include "git/diff/DiffDocument.h"
#include "git/diff/DiffBase.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST(DiffBase, RawValuesRoundTrip)
{
    const std::vector<std::pair<DiffBase, std::string>> rows{
        {DiffBase::side(StagingSide::Unstaged), "unstaged"},
        {DiffBase::side(StagingSide::Staged), "staged"},
        {DiffBase::branch(), "branch"},
        {DiffBase::branch(""), "branch:"},
        {DiffBase::branch("main"), "branch:main"},
        {DiffBase::commit("abc1234"), "commit:abc1234"},
        {DiffBase::head(), "head"},
        {DiffBase::staging(), "staging"},
    };
    for (const auto &[base, raw] : rows) {
        EXPECT_EQ(base.rawValue(), raw);
        // An empty branch name can be written but not parsed, so this row checks the writing half
        // alone.
        if (raw == "branch:") continue; // written, but never read back
        auto parsed = DiffBase::fromRaw(raw);
        ASSERT_TRUE(parsed) << raw;
        EXPECT_EQ(*parsed, base);
    }
}

TEST(DiffBase, ParsingIsExact)
{
    // Letter case, surrounding spaces and a prefix with no name after it each make the parse fail;
    // nothing is trimmed or folded.
    for (const char *raw : {"branch:", "commit:", "Head", "HEAD", " head", "unstaged ", "", "commit", "side"})
        EXPECT_FALSE(DiffBase::fromRaw(raw)) << '"' << raw << '"';
    auto branch = DiffBase::fromRaw("branch: spaced ");
    ASSERT_TRUE(branch && branch->as<DiffBase::Branch>());
    EXPECT_EQ(branch->as<DiffBase::Branch>()->name, " spaced ");
    // Only the first colon separates, so the name may hold further ones.
    auto commit = DiffBase::fromRaw("commit:a:b");
    ASSERT_TRUE(commit && commit->as<DiffBase::Commit>());
    EXPECT_EQ(commit->as<DiffBase::Commit>()->name, "a:b");
    // A branch base without a name and one with an empty name are different values, written
    // "branch" and "branch:".
    EXPECT_NE(DiffBase::branch(), DiffBase::branch(""));
    EXPECT_EQ(stagingSideFromRaw("staged"), StagingSide::Staged);
    EXPECT_FALSE(stagingSideFromRaw("Staged"));
}

TEST(DiffDocument, SidesCountLinesAndCompareByFingerprint)
{
    // A final line feed ends a line and doesn't open another: "a\n\n" is "a" and one empty line,
    // so 2.
    const std::pair<const char *, int> counts[] = {{"", 0}, {"\n", 1}, {"a\n\n", 2}, {"a", 1}, {"a\nb", 2}, {"a\nb\n", 2}};
    for (const auto &[text, count] : counts) EXPECT_EQ(DiffDocument::Sides::make("", text).newLineCount, count) << text;

    auto a = DiffDocument::Sides::make("old", "new");
    auto b = DiffDocument::Sides::make("old", "new");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, DiffDocument::Sides::make("old", "newer"));
    EXPECT_NE(a, DiffDocument::Sides::make("older", "new"));
    // A supplied old fingerprint stands for the old text.
    EXPECT_EQ(DiffDocument::Sides::make("anything", "new", a.oldFingerprint), a);

    // Different texts under equal fingerprints compare equal.
    DiffDocument one, two;
    one.sides = a;
    DiffDocument::Sides other = a;
    // The text changes while the fingerprint copied from the first stays, which is what the
    // comparison goes by.
    other.oldText = "something else";
    two.sides = other;
    EXPECT_EQ(one, two);
    // Copies of a document share its texts.
    const DiffDocument copy = one;
    EXPECT_EQ(&copy.sides->oldText, &one.sides->oldText);
    // Having sides at all counts in the comparison, even when the rows are equal.
    two.sides.reset();
    EXPECT_NE(one, two);

    // Emphasis alone makes documents differ.
    DiffDocument::Row row{DiffDocument::Row::Kind::Removal, 1, std::nullopt, "x", {}};
    one.rows = {row};
    two = one;
    EXPECT_EQ(one, two);
    two.rows[0].emphasis.push_back({0, 1});
    EXPECT_NE(one, two);
}

// A document given other rows (an edit shown in place) keeps every other
// field, and shares its sides instead of copying them.
TEST(DiffDocument, WithRowsKeepsEverythingElse)
{
    DiffDocument full;
    full.rows = {{DiffDocument::Row::Kind::Context, 1, 1, "a", {}}};
    full.additions = 3;
    full.deletions = 4;
    full.baseLabel = "abc1234";
    full.baseIsHash = true;
    full.side = StagingSide::Staged;
    full.otherSideHasChanges = true;
    full.isBinary = true;
    full.truncated = true;
    full.sides = DiffDocument::Sides::make("old", "new");
    full.ignoresWhitespace = true;
    full.onlyWhitespaceChanges = true;
    full.source = DiffDocument::Source::Parsed;
    full.editable = true;
    const std::vector<DiffDocument::Row> rows = {{DiffDocument::Row::Kind::Addition, std::nullopt, 1, "b", {}}};
    // The expected value swaps only the rows, so the comparison fails if withRows loses another
    // field that equality covers.
    DiffDocument expected = full;
    expected.rows = rows;
    const DiffDocument edited = full.withRows(rows);
    EXPECT_EQ(edited, expected);
    EXPECT_EQ(edited.baseLabel, "abc1234");
    // Equal addresses prove the sharing, which the equality above would not notice.
    EXPECT_EQ(&edited.sides->newText, &full.sides->newText);
}

} // namespace
} // namespace tamb
