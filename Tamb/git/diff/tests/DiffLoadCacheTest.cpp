/*
 * Stores documents of chosen sizes in a DiffLoadCache and checks which keys survive, what bytes()
 * reports and when a stored colouring is handed back. documentOf sets the cost of an entry and
 * colouring makes a record tagged for a given document, so a case is a short run of store, lookup
 * and updateSpans calls. The sizes sit around the budget: 10 MiB fits, 13 MiB does not. The last
 * test asks a record directly whether it fits a document, with no cache in between.
 */
#include "git/diff/DiffLoadCache.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

constexpr size_t MiB = 1024 * 1024;

DiffDocument documentOf(size_t bytes, char fill = 'a')
{
    DiffDocument document;
    // The second side takes the remainder, so odd sizes add up as well: 7 bytes become 3 and 4.
    document.sides = DiffDocument::Sides::make(std::string(bytes / 2, fill), std::string(bytes - bytes / 2, fill));
    return document;
}

DiffSyntaxColoring::Precomputed colouring(const DiffDocument &document, bool dark, std::string token)
{
    DiffSyntaxColoring::Precomputed record;
    record.tag = DiffSyntaxColoring::Precomputed::tagFor(document);
    record.dark = dark;
    record.themeToken = std::move(token);
    record.spans.newSide[1] = {{TextRange(0, 3), RGBColor{1, 0, 0, 1}}};
    return record;
}

TEST(DiffLoadCache, LeastRecentlyUsedGoFirstOnceOverTheBudget)
{
    DiffLoadCache cache;
    cache.store("A", documentOf(5 * MiB));
    cache.store("B", documentOf(5 * MiB));
    cache.store("C", documentOf(5 * MiB));
    EXPECT_FALSE(cache.contains("A")) << "15 MiB is over the budget, 10 is not";
    EXPECT_TRUE(cache.contains("B"));
    EXPECT_TRUE(cache.contains("C"));
    EXPECT_EQ(cache.bytes(), int64_t(10 * MiB));

    // A is stored first but looked up again, which leaves B as the oldest use, so the third 5 MiB
    // entry pushes out B.
    DiffLoadCache used;
    used.store("A", documentOf(5 * MiB));
    used.store("B", documentOf(5 * MiB));
    ASSERT_TRUE(used.lookup("A", "theme", false));
    EXPECT_TRUE(used.contains("B")) << "contains is not a use";
    used.store("C", documentOf(5 * MiB));
    EXPECT_TRUE(used.contains("A"));
    EXPECT_FALSE(used.contains("B"));
}

TEST(DiffLoadCache, ReplacingKeepsTheByteCountAndDocumentsWithoutSidesCostNothing)
{
    DiffLoadCache cache;
    cache.store("A", documentOf(3 * MiB));
    cache.store("A", documentOf(1 * MiB));
    EXPECT_EQ(cache.bytes(), int64_t(1 * MiB));
    // An entry without side texts raises count() but not bytes(), so the total stays at 1 MiB.
    cache.store("parsed", DiffDocument{});
    EXPECT_EQ(cache.bytes(), int64_t(1 * MiB));
    EXPECT_EQ(cache.count(), 2u);

    cache.store("huge", documentOf(13 * MiB));
    EXPECT_FALSE(cache.contains("huge")) << "larger than the whole budget: not kept";
    EXPECT_EQ(cache.count(), 2u) << "and nothing else evicted for it";
    // A document too large to keep still invalidates its key: leaving the 1 MiB version would
    // serve outdated content.
    cache.store("A", documentOf(13 * MiB));
    EXPECT_FALSE(cache.contains("A")) << "the stale entry under the key goes";
    EXPECT_EQ(cache.bytes(), 0);
}

TEST(DiffLoadCache, ColouringComesBackOnlyForTheSameAppearanceAndTheme)
{
    DiffLoadCache cache;
    const DiffDocument document = documentOf(100);
    cache.store("A", document, colouring(document, true, "bluloco-dark"));
    auto same = cache.lookup("A", "bluloco-dark", true);
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->spans);
    // A mismatch in appearance or theme is still a hit for the document; only the spans are held
    // back.
    auto light = cache.lookup("A", "bluloco-dark", false);
    ASSERT_TRUE(light);
    EXPECT_FALSE(light->spans);
    auto otherTheme = cache.lookup("A", "other", true);
    ASSERT_TRUE(otherTheme);
    EXPECT_FALSE(otherTheme->spans);

    cache.updateSpans(colouring(document, false, "catppuccin-latte"), "A");
    EXPECT_TRUE(cache.lookup("A", "catppuccin-latte", false)->spans);
    // Spans attach to an entry that is already there; an unknown key creates none.
    cache.updateSpans(colouring(document, false, "x"), "missing");
    EXPECT_FALSE(cache.contains("missing"));
}

TEST(DiffSyntaxColoring, AStoredColouringFitsDocumentsOverTheSameSidesOrTheSameDocument)
{
    const DiffDocument withSides = documentOf(10, 'x');
    const auto record = colouring(withSides, false, "t");
    DiffDocument expanded = withSides;
    expanded.rows.push_back({});
    EXPECT_TRUE(record.fits(expanded, false, "t")) << "same texts, other rows";
    // Equal in size but not in text, so the tag has to depend on the contents.
    EXPECT_FALSE(record.fits(documentOf(10, 'y'), false, "t"));
    EXPECT_FALSE(record.fits(withSides, true, "t"));
    EXPECT_FALSE(record.fits(withSides, false, "u"));

    DiffDocument parsed;
    parsed.source = DiffDocument::Source::Parsed;
    parsed.rows.push_back({});
    const auto parsedRecord = colouring(parsed, false, "t");
    EXPECT_TRUE(parsedRecord.fits(parsed, false, "t"));
    // Without sides the record is tied to the document itself, and a different additions count is
    // enough to refuse it.
    DiffDocument other = parsed;
    other.additions = 1;
    EXPECT_FALSE(parsedRecord.fits(other, false, "t"));
}

} // namespace
} // namespace tamb
