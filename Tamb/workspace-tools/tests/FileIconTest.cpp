/*
 * Tables of cases pin how a path and an optional language turn into a glyph, or into a symbol with
 * a tint, and how the text before a caret turns into a mention. The paths under /w are plain
 * strings that no test here creates on disk, so the answers come from the path's text and the
 * language passed in. The first test also ties its table to the symbol list FileIcon publishes, so
 * the two must change together.
 */
#include <gtest/gtest.h>

#include "look/glyphs/FileIcon.h"
#include "workspace-tools/FileMention.h"

#include <set>
#include <span>
#include <string_view>

namespace tamb {
namespace {

using FileIcon::Glyph;
using Kind = FileIcon::Tint::Kind;

TEST(FileIconTest, GlyphsAndSymbolsFollowTheNameRules)
{
    struct Row {
        const char *path;
        std::optional<std::string> language;
        std::optional<Glyph> glyph;
        const char *symbol; // when there is no glyph
    };
    // Whole names and extensions part ways here: "ignore" has a glyph while "ignore.txt" falls
    // back to "doc", and "Dockerfile" has a symbol that "Dockerfile.dev" does not share. In
    // "settings.json.sample" the inner "json" decides. A language helps names without an
    // extension, as "run" with "python" shows.
    const std::vector<Row> rows{
        {"/w/.gitignore", {}, Glyph::Ignore, ""},
        {"/w/.dockerignore", {}, Glyph::Ignore, ""},
        {"/w/ignore", {}, Glyph::Ignore, ""},
        {"/w/ignore.txt", {}, std::nullopt, "doc"},
        {"/w/LICENSE.md", {}, Glyph::License, ""},
        {"/w/app.ts", {}, Glyph::TS, ""},
        {"/w/app.jsx", {}, Glyph::JS, ""},
        {"/w/app.tsx", {}, std::nullopt, "curlybraces"},
        {"/w/main.py", {}, Glyph::Python, ""},
        {"/w/lib.rs", {}, Glyph::Rust, ""},
        {"/w/Gemfile.rb", {}, Glyph::Ruby, ""},
        {"/w/run", std::string("python"), Glyph::Python, ""},
        {"/w/Dockerfile", {}, std::nullopt, "shippingbox"},
        {"/w/Dockerfile.dev", {}, std::nullopt, "doc"},
        {"/w/build.mk", {}, std::nullopt, "document.badge.gearshape"},
        {"/w/GNUmakefile", {}, std::nullopt, "document.badge.gearshape"},
        {"/w/IMAGE.JPG", {}, std::nullopt, "photo"},
        {"/w/settings.json.sample", {}, std::nullopt, "list.bullet.indent"},
        {"/w/index.html", {}, std::nullopt, "chevron.left.forwardslash.chevron.right"},
        {"/w/notes.md", {}, std::nullopt, "doc.text"},
        {"/w/deploy", std::string("bash"), std::nullopt, "terminal"},
        {"/w/site/nginx/app.conf", {}, std::nullopt, "server.rack"},
        {"/w/App.swift", {}, std::nullopt, "swift"},
        {"/w/site.scss", {}, std::nullopt, "paintbrush"},
    };
    // The views point into string literals, so they stay valid after the loop. Repeats fold
    // together: "doc" is expected by two rows and stored once.
    std::set<std::string_view> given;
    for (const Row &row : rows) {
        EXPECT_EQ(FileIcon::glyph(row.path, row.language), row.glyph) << row.path;
        if (!row.glyph) {
            EXPECT_EQ(FileIcon::symbolAndTint(row.path, row.language).symbol, row.symbol) << row.path;
            given.insert(row.symbol);
        }
    }
    // The list of them the launch measures ahead is every one given.
    const std::span<const std::string_view> listed = FileIcon::fileSymbols();
    // Equality fails both ways: for a listed symbol that has no row, and for a row's symbol that
    // is not listed.
    EXPECT_EQ(given, std::set<std::string_view>(listed.begin(), listed.end()));
    // Building a set from the list hides repeats, so the sizes are compared as well.
    EXPECT_EQ(listed.size(), given.size()) << "a symbol listed twice";
    EXPECT_EQ(FileIcon::symbolAndTint("/w/app.tsx", {}).tint, FileIcon::Tint::named(Kind::Blue));
    EXPECT_EQ(FileIcon::symbolAndTint("/w/Makefile", {}).tint, FileIcon::Tint::named(Kind::Gray));
    EXPECT_EQ(FileIcon::symbolAndTint("/w/x.yaml", {}).tint, FileIcon::Tint::srgb(0.69, 0.42, 0.84));
    EXPECT_EQ(FileIcon::symbolAndTint("/w/plain", {}).tint, FileIcon::Tint::named(Kind::Plain));
}

TEST(FileIconTest, SizesWeightsExtensionsAndKindKeys)
{
    struct Row {
        const char *symbol;
        double size;
        FileIcon::Weight weight;
    };
    // An unknown symbol yields size 0 and regular weight instead of an error.
    for (const Row &row : std::vector<Row>{{"list.bullet.indent", 13.85, FileIcon::Weight::Medium},
                                           {"doc", 14.65, FileIcon::Weight::Regular},
                                           {"chevron.left.forwardslash.chevron.right", 10.98, FileIcon::Weight::Semibold},
                                           {"terminal", 13.45, FileIcon::Weight::Medium},
                                           {"folder", 13.05, FileIcon::Weight::Regular},
                                           {"unknown.symbol", 0, FileIcon::Weight::Regular}}) {
        EXPECT_DOUBLE_EQ(FileIcon::symbolPointSize(row.symbol), row.size) << row.symbol;
        EXPECT_EQ(FileIcon::symbolWeight(row.symbol), row.weight) << row.symbol;
    }
    // A trailing "sample" is dropped when another extension stands before it, so
    // "config.yml.sample" gives "yml" but "x.sample" keeps "sample". The result is in lower case.
    EXPECT_EQ(FileIcon::iconExtension("/w/config.yml.sample"), "yml");
    EXPECT_EQ(FileIcon::iconExtension("/w/x.sample"), "sample");
    EXPECT_EQ(FileIcon::iconExtension("/w/A.PY"), "py");
    // A licence name wins over its extension, then the extension counts, and last the name, "#"
    // and the language. The key of "tool" therefore changes once its language is known.
    EXPECT_EQ(FileIcon::kindKey("/w/LICENSE.txt", {}), "license");
    EXPECT_EQ(FileIcon::kindKey("/w/a.py", {}), "py");
    EXPECT_EQ(FileIcon::kindKey("/w/tool", {}), "tool#") << "no extension, no language: unique per name";
    EXPECT_EQ(FileIcon::kindKey("/w/tool", std::string("python")), "tool#python");
    EXPECT_EQ(FileIcon::glyphName(Glyph::Ruby), "ruby");
}

TEST(FileMentionTest, TheMentionBeforeTheCaret)
{
    struct Row {
        const char *name;
        std::u16string text;
        size_t caret;
        // The expected query holds the offset of the @, the length up to the caret with the @
        // included, and the text after the @. No value means that no mention is open.
        std::optional<MentionQuery> mention;
    };
    // Offsets and lengths count UTF-16 units. In "see @src/ma" the @ is at 4 and the caret at 11,
    // so the length is 7; an emoji takes two units, which makes @ plus emoji 3 long. A caret of 99
    // in the four-unit "x @a" is treated as 4.
    const std::vector<Row> rows{
        {"after a space", u"see @src/ma", 11, MentionQuery{4, 7, u"src/ma"}},
        {"a mail address", u"me@host", 7, std::nullopt},
        {"a lone @", u"@", 1, MentionQuery{0, 1, u""}},
        {"a space before the caret", u"@src ma", 7, std::nullopt},
        {"a caret past the end", u"x @a", 99, MentionQuery{2, 2, u"a"}},
        {"a caret at 0", u"@a", 0, std::nullopt},
        {"after a line break", u"line\n@x", 7, MentionQuery{5, 2, u"x"}},
        {"surrogates in the query", u"@\U0001F600", 3, MentionQuery{0, 3, u"\U0001F600"}},
        {"after a surrogate pair", u"\U0001F600@x", 4, std::nullopt},
    };
    for (const Row &row : rows) EXPECT_EQ(mentionQueryBeforeCaret(row.text, row.caret), row.mention) << row.name;
    // A path with a space cannot use the @ form, because a space ends a mention, as the "@src ma"
    // row shows; it is put in backticks instead.
    EXPECT_EQ(mentionToken("docs/My File.md"), "`docs/My File.md`");
    EXPECT_EQ(mentionToken("src/main.rs"), "@src/main.rs");
}

} // namespace
} // namespace tamb
