#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "foundation/DefaultsStore.h"

#include <gtest/gtest.h>

using namespace tamb;

namespace {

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
    EXPECT_EQ(text->text(), "one two  three");
    EXPECT_EQ(text->runCount(), 1u);
}

TEST_F(RenderCache, SizesAreEntriesOfTheirOwnOverOneParse)
{
    summaryLineText("same text", "s", {}, false, 15, 4.8);
    summaryLineText("same text", "s", {}, false, 13, 4.16);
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
    EXPECT_NE(before.get(), after.get());
}

TEST_F(RenderCache, KeysNameTextsByDigest)
{
    const std::string key = markdownCacheKey(7, "caf\xC3\xA9", "f");
    EXPECT_EQ(key.substr(0, 5), "7|f4:");
    EXPECT_EQ(key.size(), std::string("7|f4:").size() + 32);
    EXPECT_NE(markdownCacheKey(7, "a", "f"), markdownCacheKey(7, "b", "f"));
    EXPECT_NE(markdownCacheKey(7, "a", "f"), markdownCacheKey(8, "a", "f"));
    const std::string render = markdownRenderKey(key, 13, 4.16, "scope", true);
    EXPECT_EQ(render.substr(0, 4), "run|");
    EXPECT_NE(render.find("|13|4.16|scope|true|"), std::string::npos);
}

TEST_F(RenderCache, ChunksComeOnceThroughReferenceInlining)
{
    const auto chunks = MarkdownRenderCache::shared().chunks("See [docs].\n\n[docs]: https://d.org");
    ASSERT_EQ(chunks->size(), 1u);
    EXPECT_EQ(describe(chunks->front()), "paragraph \"See [docs](https://d.org).\"");
    EXPECT_EQ(MarkdownRenderCache::shared().chunks("See [docs].\n\n[docs]: https://d.org").get(), chunks.get());
}

} // namespace
