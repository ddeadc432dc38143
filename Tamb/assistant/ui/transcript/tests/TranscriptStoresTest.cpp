/*
 * Exercises two process-wide stores, one for open and closed cards and one for wrapped code
 * blocks, and the functions that build their string keys. Both stores are static, so the fixture
 * resets them before each test. Each holds a limited number of keys and drops the oldest when one
 * more arrives. Wraps under a preview key also go to the DefaultsStore attached with useDefaults,
 * which has to outlive that attachment.
 */
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/DisplayItem.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

class TranscriptStoresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DisclosureState::reset();
        CodeWrapState::resetMemory();
    }
    // The persistence test leaves the store pointing at its own local DefaultsStore, destroyed by
    // the time this runs, so the pointer is cleared before another test can use it.
    void TearDown() override { CodeWrapState::useDefaults(nullptr); }
};

TEST_F(TranscriptStoresTest, DisclosureStatesCountTheirChanges)
{
    const int64_t start = DisclosureState::generation();
    DisclosureState::set("a", true);
    // Storing the same value again is no change and does not count.
    DisclosureState::set("a", true);
    EXPECT_EQ(DisclosureState::generation(), start + 1);
    DisclosureState::set("a", false);
    EXPECT_EQ(DisclosureState::generation(), start + 2);
    DisclosureState::forget("missing");
    EXPECT_EQ(DisclosureState::generation(), start + 2);
    // An empty key is ignored and not counted: the total of three below is two sets and one
    // forget.
    DisclosureState::set("", true);
    EXPECT_EQ(DisclosureState::value(""), std::nullopt);
    EXPECT_EQ(DisclosureState::value("a"), false);
    DisclosureState::forget("a");
    EXPECT_EQ(DisclosureState::value("a"), std::nullopt);
    EXPECT_EQ(DisclosureState::generation(), start + 3);
}

TEST_F(TranscriptStoresTest, TheFirstStoredKeyGoesFirst)
{
    for (int i = 0; i < 2000; ++i) DisclosureState::set("k" + std::to_string(i), true);
    DisclosureState::set("k0", false); // an update does not refresh its place
    EXPECT_EQ(DisclosureState::count(), 2000u);
    // The 2001st key pushes out k0, the first stored, even though k0 was the last one updated.
    DisclosureState::set("k2000", true);
    EXPECT_EQ(DisclosureState::count(), 2000u);
    EXPECT_EQ(DisclosureState::value("k0"), std::nullopt);
    EXPECT_EQ(DisclosureState::value("k1"), true);
}

TEST_F(TranscriptStoresTest, Keys)
{
    EXPECT_EQ(cardStateID("tool:Bash:x:", "U", std::nullopt), "mU|tool:Bash:x:");
    // The group number goes between the message and the card, so one card has different keys
    // inside and outside a group.
    EXPECT_EQ(cardStateID("c", "U", 3), "mU|g3|c");
    EXPECT_EQ(groupStateID(0, {}), "group:0:");
    EXPECT_EQ(groupStateID(2, {DisplayItem{DisplayItem::Read{"a.c", "file:///a.c", "x", "/a.c"}}}), "group:2:read:a.c");
    // An empty second part empties the whole key, and DisclosureState ignores an empty key, so
    // nothing is stored for it.
    EXPECT_EQ(joinStateKey("a", ""), "");
    EXPECT_EQ(joinStateKey("a", "b"), "a|b");
    EXPECT_EQ(codeWrapKey("U", 0), "mU|code0");
    // The card and code-wrap keys are made within the row's scope.
    EXPECT_EQ(disclosureScope("U", std::nullopt), "mU");
    EXPECT_EQ(disclosureScope("U", 3), "mU|g3");
    EXPECT_EQ(cardStateID(disclosureScope("U", 3), "c"), cardStateID("c", "U", 3));
    EXPECT_EQ(codeWrapKeyInScope(disclosureScope("U", std::nullopt), 4), codeWrapKey("U", 4));
    EXPECT_EQ(disclosureBodyKey(""), "");
    EXPECT_EQ(disclosureBodyKey("k"), "k|body");
}

TEST_F(TranscriptStoresTest, OpenCardsMoveIntoTheirGroup)
{
    DisclosureState::set("mU|read:a.c|block", true);
    DisclosureState::set("mU|read:b.c|block", false);
    // Only the open card moves: its key gains the g2 part, and the group is marked open too, or
    // the card would be hidden inside it. The closed read:b.c keeps its old key, and tool:x has no
    // state to move.
    DisclosureState::carryIntoGroups({"read:a.c", "read:b.c", "tool:x"}, "group:2:read:a.c", 2, "U", {});
    EXPECT_EQ(DisclosureState::value("mU|read:a.c|block"), std::nullopt);
    EXPECT_EQ(DisclosureState::value("mU|g2|read:a.c|block"), true);
    EXPECT_EQ(DisclosureState::value("mU|read:b.c|block"), false);
    EXPECT_EQ(DisclosureState::value("mU|group:2:read:a.c"), true);
    // A group the user already closed stays closed; a card still shown on
    // its own keeps its state.
    DisclosureState::set("mV|c|block", true);
    DisclosureState::set("mV|group:0:c", false);
    DisclosureState::carryIntoGroups({"c"}, "group:0:c", 0, "V", {});
    EXPECT_EQ(DisclosureState::value("mV|group:0:c"), false);
    DisclosureState::set("mW|c|block", true);
    DisclosureState::carryIntoGroups({"c"}, "group:0:c", 0, "W", {"c"});
    EXPECT_EQ(DisclosureState::value("mW|c|block"), true);
    EXPECT_EQ(DisclosureState::value("mW|group:0:c"), std::nullopt);
}

TEST_F(TranscriptStoresTest, InMemoryWraps)
{
    CodeWrapState::set("x", false);
    EXPECT_FALSE(CodeWrapState::isWrapped("x"));
    // w0 to w2000 are 2001 keys against room for 2000, so w0 is dropped.
    for (int i = 0; i < 2001; ++i) CodeWrapState::set("w" + std::to_string(i), true);
    CodeWrapState::set("w1", true);
    EXPECT_FALSE(CodeWrapState::isWrapped("w0"));
    EXPECT_TRUE(CodeWrapState::isWrapped("w1"));
    EXPECT_TRUE(CodeWrapState::isWrapped("w2000"));
    CodeWrapState::set("w5", false);
    EXPECT_FALSE(CodeWrapState::isWrapped("w5"));
    // A flag with an empty key keeps its own state and touches no store;
    // every change bumps it and releases scroll following.
    std::vector<bool> released;
    CodeWrapFlag flag([&](bool value) { released.push_back(value); });
    flag.setWrapped(true, "");
    // Setting an equal value counts here, unlike in DisclosureState: the bump reaches 2 and the
    // callback runs twice.
    flag.setWrapped(true, "");
    EXPECT_TRUE(flag.isWrapped(""));
    EXPECT_EQ(flag.bump(), 2);
    EXPECT_EQ(released, (std::vector<bool>{true, true}));
    flag.setWrapped(true, "m1|code0");
    EXPECT_TRUE(CodeWrapState::isWrapped("m1|code0"));
}

TEST_F(TranscriptStoresTest, PreviewWrapsPersistAcrossADefaultsReload)
{
    const std::string file = testing::makeTemporaryFolder("wraps") + "/defaults.json";
    {
        DefaultsStore defaults(file);
        CodeWrapState::useDefaults(&defaults);
        // Preview keys are limited to 200, so code0 drops out; unwrapping code7 then leaves 199,
        // and code999 was never wrapped.
        for (int i = 0; i < 201; ++i) CodeWrapState::set("mdpreview|/doc.md|code" + std::to_string(i), true);
        CodeWrapState::set("mdpreview|/doc.md|code7", false);
        CodeWrapState::set("mdpreview|/doc.md|code999", false);
        // The second store reads the file, so the list has to be written before this one is
        // destroyed, and the pointer detached before the scope ends.
        ASSERT_TRUE(defaults.synchronize());
        CodeWrapState::useDefaults(nullptr);
    }
    DefaultsStore reloaded(file);
    CodeWrapState::useDefaults(&reloaded);
    EXPECT_TRUE(CodeWrapState::isWrapped("mdpreview|/doc.md|code200"));
    EXPECT_TRUE(CodeWrapState::isWrapped("mdpreview|/doc.md|code1"));
    EXPECT_FALSE(CodeWrapState::isWrapped("mdpreview|/doc.md|code0")); // the 201st pushed it out
    EXPECT_FALSE(CodeWrapState::isWrapped("mdpreview|/doc.md|code7"));
    const auto list = reloaded.stringArray(CodeWrapState::persistedKey);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 199u);
    // The newest key stands first.
    EXPECT_EQ(list->front(), "mdpreview|/doc.md|code200");
    // Wrapping the first key again writes nothing.
    bool changed = false;
    Connection watch = reloaded.observeChanges([&](const std::string &) { changed = true; });
    CodeWrapState::set("mdpreview|/doc.md|code200", true);
    EXPECT_FALSE(changed);
}

} // namespace
} // namespace tamb
