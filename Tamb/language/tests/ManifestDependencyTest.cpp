/*
 * Asks, for a pointer offset in a manifest's text, which dependency lies under it, if any.
 * package.json is tested by key and section, gem declarations line by line, and the found name and
 * requirement are compared along with where they lie. Offsets are in UTF-16 units and are searched
 * for in the text instead of being counted by hand. The last test covers the steps around this:
 * telling the manifest kind from the path, and building the registry page address from kind and
 * name.
 */
#include "language/ManifestDependency.h"

#include "foundation/Utf8.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The offset of the first `needle` in `text` plus `into`.
std::ptrdiff_t at(std::u16string_view text, std::u16string_view needle, std::ptrdiff_t into = 0)
{
    // The needle has to occur: a failed find would become -1 after the cast and give a misleading
    // offset.
    return std::ptrdiff_t(text.find(needle)) + into;
}

TEST(ManifestDependencyTest, PackageJSONDependenciesUnderThePointer)
{
    const std::u16string text = u"{\n  \"name\": \"app\",\n  \"scripts\": { \"test\": \"jest\" },\n"
                                u"  \"dependencies\": {\n    \"react\": \"^18.2.0\",\n    \"@scope/pkg\": \"1.0.0\"\n  },\n"
                                u"  \"peerDependenciesMeta\": { \"react\": { \"optional\": true } },\n"
                                u"  \"overrides\": { \"foo\": { \"bar\": \"1.0\" } }\n}\n";
    struct Row {
        const char *name;
        std::ptrdiff_t offset;
        std::optional<ManifestDependency> expected;
    };
    // The first quoted "react" is the one under dependencies; the added 1 steps over the opening
    // quote, as ranges leave the quotes out.
    const std::ptrdiff_t react = at(text, u"\"react\"", 1);
    const std::ptrdiff_t version = at(text, u"^18.2.0");
    const std::ptrdiff_t scoped = at(text, u"@scope/pkg");
    const std::ptrdiff_t foo = at(text, u"\"foo\"", 1);
    const std::ptrdiff_t bar = at(text, u"\"bar\"", 1);
    // The range covers the part under the pointer: 5 units for react, 7 for ^18.2.0. An override
    // whose value is an object has a name but no requirement, and a dependency nested in it is
    // found in its own right.
    const std::vector<Row> rows = {
        {"the name", react + 2, ManifestDependency{"react", "^18.2.0", {react, 5}}},
        {"the requirement", version + 1, ManifestDependency{"react", "^18.2.0", {version, 7}}},
        {"a scoped name", scoped, ManifestDependency{"@scope/pkg", "1.0.0", {scoped, 10}}},
        {"the section's own key", at(text, u"dependencies", 3), std::nullopt},
        {"a script", at(text, u"\"test\"", 1), std::nullopt},
        {"not a dependency section", at(text, u"\"react\": { \"optional", 1), std::nullopt},
        {"an override's object", foo, ManifestDependency{"foo", std::nullopt, {foo, 3}}},
        {"an override inside it", bar, ManifestDependency{"bar", "1.0", {bar, 3}}},
        {"a colon", at(text, u"\"react\": ", 7), std::nullopt},
        {"a blank", at(text, u"    \"react\"", 1), std::nullopt},
    };
    for (const Row &row : rows) EXPECT_EQ(ManifestDependency::packageJSONDependency(row.offset, text), row.expected) << row.name;

    // A string left open before the pointer gives nothing.
    const std::u16string open = u"{ \"dependencies\": { \"react";
    EXPECT_FALSE(ManifestDependency::packageJSONDependency(at(open, u"react"), open));
}

TEST(ManifestDependencyTest, GemLinesGiveTheNameAndItsVersionConstraints)
{
    struct Row {
        const char16_t *line;
        const char16_t *pointer; // the pointer rests on the first unit of this
        std::optional<std::string> name;
        std::optional<std::string> requirement;
    };
    // Constraints are joined with a comma until an option such as require: or github: follows,
    // whose value is no version. A commented line and a name with unequal quotes give nothing.
    const std::vector<Row> rows = {
        {u"gem 'rails', '~> 7.1', '>= 7.1.2'\n", u"rails", "rails", "~> 7.1, >= 7.1.2"},
        {u"gem 'pg', require: false\n", u"pg", "pg", std::nullopt},
        {u"gem 'rails', github: 'rails/rails'\n", u"rails", "rails", std::nullopt},
        {u"  spec.add_development_dependency 'rspec', '~> 3.12'\n", u"rspec", "rspec", "~> 3.12"},
        {u"gem('puma', '6.4')", u"puma", "puma", "6.4"},
        {u"gem \"sidekiq\", \"7.2\"\n", u"sidekiq", "sidekiq", "7.2"},
        {u"gem 'rails'\n", u"gem", std::nullopt, std::nullopt},
        {u"# gem 'rails'\n", u"rails", std::nullopt, std::nullopt},
        {u"gem \"rails'\n", u"rails", std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        // The line before moves the gem away from the text's start, so a range counted from the
        // start of its own line would show as wrong.
        const std::u16string text = std::u16string(u"source 'https://rubygems.org'\n") + row.line;
        const auto found = ManifestDependency::gemDependency(at(text, row.pointer, 1), text);
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, row.name) << utf8FromUtf16(row.line);
        if (found) {
            EXPECT_EQ(found->requirement, row.requirement) << utf8FromUtf16(row.line);
            EXPECT_EQ(found->range.location, at(text, row.pointer));
        }
    }

    // Lines end as the text's own lines do: a carriage return alone, with a
    // line feed, or a line separator.
    for (const std::u16string breakText : {u"\r", u"\r\n", u"\u2028", u"\n"}) {
        const std::u16string text = u"source 'https://rubygems.org'" + breakText + u"gem 'rails', '7.1'" + breakText + u"gem 'pg'" + breakText;
        const auto rails = ManifestDependency::gemDependency(at(text, u"rails", 1), text);
        // The breaks can't be read in a failure message, so their UTF-8 length is printed: 1, 2 or
        // 3 bytes.
        ASSERT_TRUE(rails) << utf8FromUtf16(breakText).size();
        EXPECT_EQ(rails->name, "rails");
        EXPECT_EQ(rails->requirement, "7.1") << "the next line's quotes are not the line's";
        const auto pg = ManifestDependency::gemDependency(at(text, u"pg", 1), text);
        ASSERT_TRUE(pg);
        EXPECT_EQ(pg->requirement, std::nullopt);
    }
}

TEST(ManifestDependencyTest, KindsAndRegistryPages)
{
    // Names match by exact case, and Gemfile.lock is not taken for a Gemfile; a gemspec is known
    // by its extension.
    EXPECT_EQ(detectManifestKind("/p/package.json"), ManifestKind::npm);
    EXPECT_EQ(detectManifestKind("/p/Gemfile"), ManifestKind::bundler);
    EXPECT_EQ(detectManifestKind("/p/gems.rb"), ManifestKind::bundler);
    EXPECT_EQ(detectManifestKind("/p/app.gemspec"), ManifestKind::bundler);
    EXPECT_FALSE(detectManifestKind("/p/Package.json"));
    EXPECT_FALSE(detectManifestKind("/p/Gemfile.lock"));
    EXPECT_FALSE(detectManifestKind(std::nullopt));
    EXPECT_EQ(ManifestDependency::registryURL(ManifestKind::npm, "@scope/pkg"), "https://www.npmjs.com/package/@scope/pkg");
    EXPECT_EQ(ManifestDependency::registryURL(ManifestKind::bundler, "rails"), "https://rubygems.org/gems/rails");
    // A name with a blank in it gets no address.
    EXPECT_FALSE(ManifestDependency::registryURL(ManifestKind::npm, "bad name"));
}

} // namespace
} // namespace tamb
