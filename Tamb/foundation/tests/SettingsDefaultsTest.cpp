/*
 * Checks the on/off settings with their registered defaults, and the editor font size, each test
 * on a store in a folder of its own. boolDefault asks for the stored value first, then the
 * registered default, then the caller's fallback. Registering only adds answers for unset keys: it
 * neither stores anything nor overrides a user's choice.
 */
#include "foundation/SettingsDefaults.h"

#include <gtest/gtest.h>

#include <optional>

#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

class SettingsDefaults : public ::testing::Test {
protected:
    // Must stay above defaults: members are initialized in order of declaration, and the store's
    // path is built from this one.
    std::string folder = tamb::testing::makeTemporaryFolder("settings");
    DefaultsStore defaults{folder + "/defaults.json"};
};

TEST_F(SettingsDefaults, TableHoldsTheSeventeenSettingsWithTheirDefaults)
{
    const JSONValue::Object table = boolSettingDefaults();
    // The whole table is compared, so a setting that is added, dropped or given another default
    // has to be changed here too.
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
    // The same key is read with opposite fallbacks; getting each one back shows that nothing else
    // answers.
    EXPECT_TRUE(boolDefault(defaults, "formatOnSave", true));
    EXPECT_FALSE(boolDefault(defaults, "formatOnSave", false)) << "nothing registered yet: the fallback answers";
    registerBoolSettingDefaults(defaults);
    for (const auto &[key, value] : kBoolSettingDefaults) {
        // The fallback is the opposite of the expected value, so a match can only come from the
        // registered default.
        EXPECT_EQ(boolDefault(defaults, key, !value), value) << key;
        EXPECT_FALSE(defaults.hasStoredValue(key)) << key;
    }
    ASSERT_TRUE(defaults.synchronize());
    // Still empty after a write to disk, so a default changed later reaches users who never chose
    // a value.
    EXPECT_TRUE(defaults.storedValues().empty());
}

TEST_F(SettingsDefaults, UserChoiceSurvivesRegisteringAgain)
{
    registerBoolSettingDefaults(defaults);
    defaults.setBool("wrapLinesEnabled", true);
    registerBoolSettingDefaults(defaults); // another window opens
    // Both the registered default and the fallback are false, so true can only be the stored
    // choice.
    EXPECT_TRUE(boolDefault(defaults, "wrapLinesEnabled", false));
}

TEST_F(SettingsDefaults, ValueOfAnotherKindGivesTheFallback)
{
    // Each stored value is read with both fallbacks: only a value that
    // converts to a Bool (a Bool, or a number that is exactly 0 or 1)
    // answers; anything else gives whichever fallback was asked for.
    struct Row {
        const char *what;
        JSONValue stored;
        // nullopt marks a value that does not convert; the check then expects the fallback itself.
        std::optional<bool> converted;
    };
    const Row rows[] = {
        {"true", JSONValue(true), true},
        {"false", JSONValue(false), false},
        {"the number 1", JSONValue(1.0), true},
        {"the number 0", JSONValue(0.0), false},
        {"the number 2", JSONValue(2.0), std::nullopt},
        {"the number -1", JSONValue(-1.0), std::nullopt},
        {"the number 0.5", JSONValue(0.5), std::nullopt},
        {"the text no", JSONValue("no"), std::nullopt},
        {"the text true", JSONValue("true"), std::nullopt},
        {"the whole number 1", JSONValue(1), true},
        {"the whole number 3", JSONValue(3), std::nullopt},
    };
    // Registered on purpose: the default of showLineNumbers is true, yet a stored 2 read with
    // fallback false gives false. A stored value that does not convert hides the registered
    // default as well.
    registerBoolSettingDefaults(defaults);
    for (const Row &row : rows) {
        defaults.setValue("showLineNumbers", row.stored);
        for (const bool fallback : {true, false})
            EXPECT_EQ(boolDefault(defaults, "showLineNumbers", fallback), row.converted.value_or(fallback))
                << row.what << " with fallback " << fallback;
    }
}

TEST_F(SettingsDefaults, EditorFontSize)
{
    EXPECT_EQ(editorFontSize(defaults), 12);
    defaults.setDouble("editorFontSize", 14);
    EXPECT_EQ(editorFontSize(defaults), 14);
    defaults.setString("editorFontSize", "huge");
    // Text is no size, so the answer is the default 12, not the 14 set before.
    EXPECT_EQ(editorFontSize(defaults), 12);
    EXPECT_EQ(steppedEditorFontSize(12, +1), 13);
    // Steps stay within 8 to 28. A size already outside is pulled in: 40 - 1 = 39 becomes 28.
    EXPECT_EQ(steppedEditorFontSize(28, +1), 28);
    EXPECT_EQ(steppedEditorFontSize(8, -1), 8);
    EXPECT_EQ(steppedEditorFontSize(40, -1), 28);
}

} // namespace
} // namespace tamb
