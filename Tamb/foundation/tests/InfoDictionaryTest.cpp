// The build's facts: trimmed strings, none for missing or blank values, and
// integers read from dictionaries.

#include "foundation/InfoDictionary.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Installs the given map for the object's lifetime; the destructor passes nullopt, so the override
// ends with the scope even when a failed ASSERT returns early.
struct Overridden {
    explicit Overridden(std::map<std::string, std::string> values) { overrideInfoDictionaryForTesting(std::move(values)); }
    ~Overridden() { overrideInfoDictionaryForTesting(std::nullopt); }
};

TEST(InfoDictionary, TheBuildWritesItsVersionNameAndBuildNumber)
{
    EXPECT_EQ(infoDictionaryString("CFBundleName"), "Tamb");
    ASSERT_TRUE(infoDictionaryString("CFBundleShortVersionString"));
    // Dereferences the optional, so the ASSERT_TRUE before it has to come first.
    EXPECT_NE(infoDictionaryString("CFBundleShortVersionString")->find('.'), std::string::npos);
    ASSERT_TRUE(infoDictionaryString("CFBundleVersion")) << "the count of commits";
    // std::stol throws on text that starts with no number, which fails the test too, but it
    // ignores trailing characters: "12x" would read as 12.
    EXPECT_GT(std::stol(*infoDictionaryString("CFBundleVersion")), 0);
    EXPECT_FALSE(infoDictionaryString("NoSuchKey"));
}

TEST(InfoDictionary, StringsAreTrimmedOfBlanksAndTabsOnly)
{
    // Needs a name: a temporary would end the override at this semicolon, before the lookups run.
    Overridden values({{"spaced", " \t1.4 \t"}, {"blank", " \t "}, {"newline", "\n1.4\n"}, {"empty", ""}});
    EXPECT_EQ(infoDictionaryString("spaced"), "1.4");
    EXPECT_FALSE(infoDictionaryString("blank"));
    EXPECT_FALSE(infoDictionaryString("empty"));
    EXPECT_EQ(infoDictionaryString("newline"), "\n1.4\n") << "newlines stay";
    EXPECT_FALSE(infoDictionaryString("CFBundleName")) << "the override replaces the build's values";
}

} // namespace
} // namespace tamb
