/*
 * Checks that Markdown is parsed once per text and built once per distinct rendering. Parsed
 * chunks and finished texts are separate stores of one shared cache, and a rendering's key joins
 * everything that affects its look, the theme included. Equal pointers show that an entry was
 * reused, and the parse, entry and miss counts show which work was done.
 */
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "look/palette/EditorPalette.h"
#include "foundation/DefaultsStore.h"

#include <gtest/gtest.h>

using namespace tamb;

namespace {

// The cache is one object for the whole process, so each test starts by clearing it. The accent
// token is put back to empty afterwards, since a theme left changed would carry over into other
// tests.
struct RenderCache : ::testing::Test {
    void SetUp() override { MarkdownRenderCache::shared().clear(); }
    void TearDown() override { appDefaults().setString("accentColorToken", ""); }
};

TEST_F(RenderCache, ASummaryIsParsedAndBuiltOnce)
{
    const auto first = summaryLineText("Edited **two** files", "chat#1", {}, false, 15, 4.8);
    const auto second = summaryLineText("Edited **two** files", "chat#1", {}, false, 15, 4.8);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(MarkdownRenderCache::shared().parses(), 1u);
    EXPECT_EQ(first->text(), "Edited two files");
}

TEST_F(RenderCache, LineBreaksReadAsSpaces)
{
    const auto text = summaryLineText("one\ntwo\r\nthree", "s", {}, false, 15, 4.8);
    // Each break character becomes a space of its own, so "\r\n" leaves two spaces before "three".
    EXPECT_EQ(text->text(), "one two  three");
    EXPECT_EQ(text->runCount(), 1u);
}

TEST_F(RenderCache, SizesAreEntriesOfTheirOwnOverOneParse)
{
    summaryLineText("same text", "s", {}, false, 15, 4.8);
    summaryLineText("same text", "s", {}, false, 13, 4.16);
    // Two sizes make two renderings, but the chunks depend on the text alone and are shared.
    // Changing the flag and then the scope adds one rendering each, which makes four.
    EXPECT_EQ(MarkdownRenderCache::shared().renderEntries(), 2u);
    EXPECT_EQ(MarkdownRenderCache::shared().chunkEntries(), 1u);
    summaryLineText("same text", "s", {}, true, 13, 4.16);
    summaryLineText("same text", "other", {}, true, 13, 4.16);
    EXPECT_EQ(MarkdownRenderCache::shared().renderEntries(), 4u);
}

TEST_F(RenderCache, AThemeChangeMisses)
{
    const auto before = summaryLineText("themed", "s", {}, false, 15, 4.8);
    appDefaults().setString("accentColorToken", "purple");
    const auto after = summaryLineText("themed", "s", {}, false, 15, 4.8);
    // The first pointer is still held here, so its address cannot be given to the new text and
    // differing addresses do mean a second build.
    EXPECT_NE(before.get(), after.get());
}

TEST_F(RenderCache, KeysNameTextsByDigest)
{
    const std::string key = markdownCacheKey(7, "caf\xC3\xA9", "f");
    // The "é" is two bytes in UTF-8, yet the length in the key is 4: it counts characters, not the
    // 5 bytes. After the colon come the digest's 32 characters.
    EXPECT_EQ(key.substr(0, 5), "7|f4:");
    EXPECT_EQ(key.size(), std::string("7|f4:").size() + 32);
    EXPECT_NE(markdownCacheKey(7, "a", "f"), markdownCacheKey(7, "b", "f"));
    EXPECT_NE(markdownCacheKey(7, "a", "f"), markdownCacheKey(8, "a", "f"));
}

// A run key: "run|", the seed, the size and spacing in their shortest form
// that reads back (a whole number with ".0"), the scope (the render token),
// "true" or "false" for dark, the theme key; joined by "|".
TEST_F(RenderCache, RunKeysJoinTheirPartsInOrder)
{
    // The theme key is read when the test runs, so the expected keys hold under whichever theme is
    // active.
    const std::string theme = EditorPalette::themeKey();
    struct Row {
        const char *seed;
        double size, spacing;
        const char *scope;
        bool dark;
        std::string key;
    };
    // An empty scope still keeps its place, which leaves two bars side by side. 1e21 prints with
    // an exponent and so gets no ".0".
    const std::vector<Row> rows{
        {"0|12:ab", 14, 4.48, "", false, "run|0|12:ab|14.0|4.48||false|" + theme},
        {"1|f3:cd", 13, 4.16, "/work/chat#2", true, "run|1|f3:cd|13.0|4.16|/work/chat#2|true|" + theme},
        {"c1:5:ef", 15.5, 0, "/w", false, "run|c1:5:ef|15.5|0.0|/w|false|" + theme},
        {"recent|c2:9:aa", 1e21, 0.1, "t", true, "run|recent|c2:9:aa|1e+21|0.1|t|true|" + theme},
    };
    for (const Row &row : rows) EXPECT_EQ(markdownRenderKey(row.seed, row.size, row.spacing, row.scope, row.dark), row.key) << row.seed;
    // The sizes print as a double reads back: 14 × 0.32 exactly as it is.
    const std::string spaced = markdownRenderKey("s", 14, 14 * 0.32, "", false);
    // Skips the 6 characters of "|14.0|" to reach the spacing; stod then stops at the next bar.
    EXPECT_EQ(std::stod(spaced.substr(spaced.find("|14.0|") + 6)), 14 * 0.32);
}

// A lookup that finds nothing counts as a miss with its work's time: a
// text parsed, a keyed text built. A second lookup of either counts none;
// the counts only grow, a clear included.
TEST_F(RenderCache, MissesAndBuildTimeCountOnlyWhatWasBuilt)
{
    MarkdownRenderCache &cache = MarkdownRenderCache::shared();
    // Clearing does not reset these totals, so the test measures from where they stand.
    const size_t misses = cache.missCount();
    const double seconds = cache.buildSeconds();
    cache.chunks("counted **once**");
    EXPECT_EQ(cache.missCount(), misses + 1);
    cache.chunks("counted **once**");
    EXPECT_EQ(cache.missCount(), misses + 1);
    int builds = 0;
    const auto build = [&] {
        ++builds;
        return AttrString(QStringLiteral("built"), {});
    };
    // The first call finds no entry and runs the builder; the second returns the stored text
    // without calling it.
    const auto first = cache.renderedOrBuilt("run|counted", build);
    const auto second = cache.renderedOrBuilt("run|counted", build);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(cache.missCount(), misses + 2);
    EXPECT_GT(cache.buildSeconds(), seconds);
    cache.clear();
    EXPECT_EQ(cache.missCount(), misses + 2);
}

TEST_F(RenderCache, ChunksComeOnceThroughReferenceInlining)
{
    const auto chunks = MarkdownRenderCache::shared().chunks("See [docs].\n\n[docs]: https://d.org");
    // The definition line yields no chunk of its own: its address is written into the paragraph's
    // link before the split.
    ASSERT_EQ(chunks->size(), 1u);
    EXPECT_EQ(describe(chunks->front()), "paragraph \"See [docs](https://d.org).\"");
    EXPECT_EQ(MarkdownRenderCache::shared().chunks("See [docs].\n\n[docs]: https://d.org").get(), chunks.get());
}

} // namespace
