/*
 * Checks how an appearance preference is read from text: an exact lower-case name gives its case,
 * and the other inputs tried here fall back to the system setting. The rules are tried on bare
 * strings first, then through a defaults store in a temporary folder.
 */
#include "settings/AppearancePreference.h"

#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST(AppearancePreference, StoredStringsAndEverythingElse)
{
    struct Row {
        const char *stored;
        AppearancePreference preference;
    };
    for (const Row &row : {Row{"system", AppearancePreference::system}, Row{"light", AppearancePreference::light},
                           Row{"dark", AppearancePreference::dark}, Row{"Dark", AppearancePreference::system},
                           Row{"", AppearancePreference::system}})
        EXPECT_EQ(appearancePreference(row.stored), row.preference) << row.stored;
    EXPECT_EQ(appearancePreferenceFromRaw("Dark"), std::nullopt) << "construction from other capitals yields no case";
    EXPECT_EQ(appearancePreferenceFromRaw("dark"), AppearancePreference::dark);
    // Round trip over the listed cases: one whose raw string does not lead back to it fails here.
    for (AppearancePreference preference : allAppearancePreferences)
        EXPECT_EQ(appearancePreferenceFromRaw(rawValue(preference)), preference);

    DefaultsStore defaults(testing::makeTemporaryFolder("appearance") + "/defaults.json");
    EXPECT_EQ(storedAppearancePreference(defaults), AppearancePreference::system) << "nothing stored";
    defaults.setString("appAppearance", "dark");
    EXPECT_EQ(storedAppearancePreference(defaults), AppearancePreference::dark);
    // Replaces the string under the same key, so the reader meets a value of the wrong type rather
    // than a missing one.
    defaults.setInteger("appAppearance", 1);
    EXPECT_EQ(storedAppearancePreference(defaults), AppearancePreference::system) << "not a string";
}

} // namespace
} // namespace tamb
