// The parsed embedded texts of the tree held, the edit since and the
// combined groups' trees of an earlier text.

#include "syntax/InjectedTreeCache.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <string>
#include <tuple>
#include <vector>

#include "SyntaxFixtures.h"

using namespace tamb::syntax;

namespace {

InjectedTree entryOf(std::u16string text)
{
    InjectedTree entry;
    entry.text = std::move(text);
    return entry;
}

InjectedTreeKey plainKey(int64_t start) { return {std::string(), start, "javascript", std::string()}; }
InjectedTreeKey combinedKey(const std::string &language) { return {"combined", 0, language, std::string()}; }

} // namespace

// The edit since is composed while a tree or an edit is kept, and a tree
// already kept under a key is not replaced.
TEST(InjectedTreeCache, EditsAddUpWhileATreeIsKeptAndAKeptTreeStays)
{
    InjectedTreeCache cache;
    cache.noteEdit(5, 0, 1);
    EXPECT_FALSE(cache.edit()) << "no tree: nothing to carry";

    cache.add(plainKey(10), entryOf(u"abc"));
    EXPECT_EQ(cache.add(plainKey(10), entryOf(u"other")).text, u"abc");
    ASSERT_NE(cache.find(plainKey(10)), nullptr);
    EXPECT_EQ(cache.find(plainKey(11)), nullptr);

    cache.noteEdit(2, 0, 1);
    cache.noteEdit(3, 0, 2);
    ASSERT_TRUE(cache.edit());
    EXPECT_EQ(*cache.edit(), std::make_tuple(int64_t(2), int64_t(0), int64_t(3)));
    cache.clear();
    cache.noteEdit(0, 1, 0);
    EXPECT_TRUE(cache.edit()) << "an edit since is carried with the next though the trees went";
    cache.forgetEdit();
    EXPECT_FALSE(cache.edit());
}

// The plain blocks' trees the edit did not reach are carried across it,
// those after it moved and all marked unchecked; the one it lies within is
// kept as that block's earlier tree, handed over once, and released at
// the next carry; the combined groups' are not carried, and without an
// edit nothing is.
TEST(InjectedTreeCache, TheTreesAnEditDidNotReachAreCarriedAcrossIt)
{
    tamb::syntaxtest::WholeParse parsed(wordloom::TreeSitterLanguage::javascript, "let a = 1;");
    ASSERT_NE(parsed.tree, nullptr);
    InjectedTreeCache cache;
    std::vector<SyntaxTree> released;
    const auto release = [&](SyntaxTree tree) { released.push_back(std::move(tree)); };
    cache.add(plainKey(0), entryOf(u"before"));
    InjectedTree reached = entryOf(u"reached");
    reached.tree = SyntaxTree(ts_tree_copy(parsed.tree));
    cache.add(plainKey(20), std::move(reached));
    cache.add(plainKey(40), entryOf(u"after"));
    cache.add(combinedKey("css"), entryOf(u"group"));
    EXPECT_TRUE(cache.takeCarried(release).empty()) << "no edit since";

    cache.noteEdit(22, 2, 5);
    std::map<InjectedTreeKey, InjectedTree> carried = cache.takeCarried(release);
    EXPECT_FALSE(cache.edit()) << "the edit goes with the carry";
    ASSERT_EQ(carried.size(), 2u);
    ASSERT_TRUE(carried.count(plainKey(0)));
    EXPECT_EQ(carried.at(plainKey(0)).text, u"before");
    EXPECT_TRUE(carried.at(plainKey(0)).unchecked);
    ASSERT_TRUE(carried.count(plainKey(43))) << "moved by what the edit added";
    EXPECT_EQ(carried.at(plainKey(43)).text, u"after");
    EXPECT_TRUE(carried.at(plainKey(43)).unchecked);

    cache.restore(std::move(carried));
    EXPECT_EQ(cache.trees().size(), 2u);
    EXPECT_TRUE(cache.holds(plainKey(43)));
    EXPECT_FALSE(cache.holds(plainKey(20)));
    EXPECT_FALSE(cache.takeEdited(plainKey(43))) << "the edit did not lie within it";
    std::optional<InjectedTree> edited = cache.takeEdited(plainKey(20));
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->text, u"reached");
    EXPECT_TRUE(edited->tree);
    EXPECT_FALSE(cache.takeEdited(plainKey(20))) << "handed over once";
    EXPECT_TRUE(released.empty());

    // Kept and not taken: released at the next carry.
    InjectedTree again = entryOf(u"reached");
    again.tree = SyntaxTree(ts_tree_copy(parsed.tree));
    cache.add(plainKey(20), std::move(again));
    cache.noteEdit(21, 0, 1);
    cache.restore(cache.takeCarried(release));
    cache.noteEdit(0, 0, 1);
    cache.restore(cache.takeCarried(release));
    EXPECT_EQ(released.size(), 1u);
    EXPECT_FALSE(cache.takeEdited(plainKey(20)));
}

// The combined groups' trees go to the earlier trees of their languages,
// the one each replaces handed to the release; an earlier tree is one
// with a tree, and taken it is no longer kept.
TEST(InjectedTreeCache, CombinedTreesAreKeptAsTheEarlierTreesOfTheirLanguages)
{
    tamb::syntaxtest::WholeParse parsed(wordloom::TreeSitterLanguage::javascript, "let a = 1;");
    ASSERT_NE(parsed.tree, nullptr);
    auto parsedEntry = [&](std::u16string text) {
        InjectedTree entry = entryOf(std::move(text));
        entry.tree = SyntaxTree(ts_tree_copy(parsed.tree));
        return entry;
    };
    InjectedTreeCache cache;
    EXPECT_EQ(cache.earlier("javascript"), nullptr);
    cache.earlierSlot("css") = entryOf(u"no tree");
    EXPECT_EQ(cache.earlier("css"), nullptr) << "kept without a tree";

    int released = 0;
    const auto release = [&](SyntaxTree tree) { released += tree ? 1 : 0; };
    cache.add(combinedKey("javascript"), parsedEntry(u"first"));
    cache.add(plainKey(5), parsedEntry(u"plain"));
    cache.keepCombined(release);
    EXPECT_EQ(released, 0) << "nothing replaced";
    EXPECT_FALSE(cache.holds(combinedKey("javascript")));
    EXPECT_TRUE(cache.holds(plainKey(5))) << "a plain block's tree stays";
    ASSERT_NE(cache.earlier("javascript"), nullptr);
    EXPECT_EQ(cache.earlier("javascript")->text, u"first");

    cache.add(combinedKey("javascript"), parsedEntry(u"second"));
    cache.keepCombined(release);
    EXPECT_EQ(released, 1) << "the earlier tree replaced is released";
    ASSERT_NE(cache.earlier("javascript"), nullptr);
    EXPECT_EQ(cache.earlier("javascript")->text, u"second");

    InjectedTree taken = cache.takeEarlier("javascript");
    EXPECT_EQ(taken.text, u"second");
    EXPECT_TRUE(taken.tree);
    EXPECT_EQ(cache.earlier("javascript"), nullptr);
}
