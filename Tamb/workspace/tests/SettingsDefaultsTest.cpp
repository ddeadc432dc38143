/*
 * Fixes the table of boolean settings and the way a lookup chooses between a stored value, a
 * registered default and the caller's fallback. Each test gets its own store backed by a file in a
 * temporary folder. Registering must come before a lookup can use the table, and it neither writes
 * to the store nor disturbs a user's choice. The editor font size is covered separately, with its
 * default and its limits.
 */
#include "workspace/SettingsDefaults.h"

#include <gtest/gtest.h>

#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

class SettingsDefaults : public ::testing::Test {
protected:
    // Must stay above defaults, because members are initialized in declaration order and the
    // store's path is built from this folder.
    std::string folder = tamb::testing::makeTemporaryFolder("settings");
    DefaultsStore defaults{folder + "/defaults.json"};
};

TEST_F(SettingsDefaults, TableHoldsTheSeventeenSettingsWithTheirDefaults)
{
    const JSONValue::Object table = boolSettingDefaults();
    const JSONValue::Object expected{
        {"autoCloseBrackets", true},       {"preserveCaseEnabled", false},   {"showLineNumbers", true},
        {"bracketMatchingEnabled", true},  {"lineHighlightEnabled", false},  {"wrapLinesEnabled", false},
        {"markdownOpensInPreview", false}, {"compactFolders", true},         {"showIgnoredFiles", true},
        {"showInlineBlame", false},        {"diffIgnoresWhitespace", false}, {"formatOnSave", true},
        {"showAvatars", true},             {"terminalOptionAsMeta", false},  {"terminalAudibleBell", true},
        {"terminalNotifications", true},   {"assistantFullWidthTranscript", false}};
    EXPECT_EQ(table, expected);
    EXPECT_EQ(kBoolSettingDefaults.front().first, "autoCloseBrackets");
    EXPECT_EQ(kBoolSettingDefaults.back().first, "assistantFullWidthTranscript");
}

TEST_F(SettingsDefaults, RegisteredDefaultsAnswerUnsetKeysAndAreNeverWritten)
{
    EXPECT_TRUE(boolDefault(defaults, "formatOnSave", true));
    EXPECT_FALSE(boolDefault(defaults, "formatOnSave", false)) << "nothing registered yet: the fallback answers";
    registerBoolSettingDefaults(defaults);
    for (const auto &[key, value] : kBoolSettingDefaults) {
        // The fallback passed in is the opposite of the expected value, so a match can only come
        // from the registered default.
        EXPECT_EQ(boolDefault(defaults, key, !value), value) << key;
        EXPECT_FALSE(defaults.hasStoredValue(key)) << key;
    }
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_TRUE(defaults.storedValues().empty());
}

TEST_F(SettingsDefaults, UserChoiceSurvivesRegisteringAgain)
{
    registerBoolSettingDefaults(defaults);
    defaults.setBool("wrapLinesEnabled", true);
    registerBoolSettingDefaults(defaults); // another window opens
    EXPECT_TRUE(boolDefault(defaults, "wrapLinesEnabled", false));
}

TEST_F(SettingsDefaults, ValueOfAnotherKindGivesTheFallback)
{
    registerBoolSettingDefaults(defaults);
    // A stored string hides the registered default of true without being read as a boolean, so the
    // fallback answers both times. A stored number does count: 0 is false and 2 is true.
    defaults.setString("showLineNumbers", "no");
    EXPECT_TRUE(boolDefault(defaults, "showLineNumbers", true));
    EXPECT_FALSE(boolDefault(defaults, "showLineNumbers", false));
    defaults.setDouble("showLineNumbers", 0);
    EXPECT_FALSE(boolDefault(defaults, "showLineNumbers", true));
    defaults.setDouble("showLineNumbers", 2);
    EXPECT_TRUE(boolDefault(defaults, "showLineNumbers", true));
}

TEST_F(SettingsDefaults, EditorFontSize)
{
    EXPECT_EQ(editorFontSize(defaults), 12);
    defaults.setDouble("editorFontSize", 14);
    EXPECT_EQ(editorFontSize(defaults), 14);
    defaults.setString("editorFontSize", "huge");
    EXPECT_EQ(editorFontSize(defaults), 12);
    EXPECT_EQ(steppedEditorFontSize(12, +1), 13);
    EXPECT_EQ(steppedEditorFontSize(28, +1), 28);
    EXPECT_EQ(steppedEditorFontSize(8, -1), 8);
    // The step is taken before the limits apply: 40 becomes 39, which is cut to the upper limit of
    // 28. The lower limit is 8.
    EXPECT_EQ(steppedEditorFontSize(40, -1), 28);
}

} // namespace
} // namespace tamb
