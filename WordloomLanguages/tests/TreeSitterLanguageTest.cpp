/*
 * Checks that language ids and their raw strings convert both ways without loss, that lookup takes
 * the exact spelling alone, and that an id hashes as its string does.
 */
#include "WordloomLanguages/TreeSitterLanguage.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

using namespace wordloom;

TEST(TreeSitterLanguage, RawValuesRoundTripAndAreDistinct)
{
    std::set<std::string_view> seen;
    for (int i = 0; i < kTreeSitterLanguageCount; ++i) {
        TreeSitterLanguage id = allTreeSitterLanguages()[i];
        std::string_view raw = rawValue(id);
        EXPECT_TRUE(seen.insert(raw).second) << raw;
        EXPECT_EQ(raw.find('-'), std::string_view::npos) << "raw values never hold hyphens: " << raw;
        // The lookup gives an optional, and an empty one equals no id, so a raw value that is not
        // found fails here too.
        ASSERT_EQ(treeSitterLanguageFromRawValue(raw), id) << raw;
    }
    // With every insert successful, the set's size is kTreeSitterLanguageCount, so a language
    // added or removed means changing this number.
    EXPECT_EQ(seen.size(), 51u);
    EXPECT_EQ(rawValue(TreeSitterLanguage::markdownInline), "markdownInline");
    EXPECT_EQ(rawValue(TreeSitterLanguage::plainText), "plainText");
}

TEST(TreeSitterLanguage, IdFromStringIsExact)
{
    EXPECT_EQ(treeSitterLanguageFromRawValue("glimmerJavascript"), TreeSitterLanguage::glimmerJavascript);
    // Near misses in case, separator and leading space: the lookup neither trims nor folds its
    // input.
    for (const char *wrong : {"GlimmerJavascript", "glimmer_javascript", " glimmerJavascript", "", "glimmerjavascript", "markdown-inline"}) {
        EXPECT_FALSE(treeSitterLanguageFromRawValue(wrong).has_value()) << wrong;
    }
}

TEST(TreeSitterLanguage, HashIsTheRawValueHash)
{
    EXPECT_EQ(std::hash<TreeSitterLanguage>{}(TreeSitterLanguage::rust), std::hash<std::string_view>{}("rust"));
    // The repeated go collapses into one entry and goMod stays apart, hence 2.
    std::unordered_set<TreeSitterLanguage> set{TreeSitterLanguage::go, TreeSitterLanguage::go, TreeSitterLanguage::goMod};
    EXPECT_EQ(set.size(), 2u);
}
