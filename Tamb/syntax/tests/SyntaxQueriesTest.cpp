#include "syntax/TreeSitterHighlighter.h"

#include "MemoryHighlightView.h"

#include "settings/SyntaxTheme.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;

namespace {

// A highlighter over a text, its first parse installed.
struct Ready {
    std::shared_ptr<MemoryHighlightView> view;
    std::unique_ptr<TreeSitterHighlighter> highlighter;
    Ready(std::u16string text, const char *file)
        : view(std::make_shared<MemoryHighlightView>(std::move(text)))
        , highlighter(std::make_unique<TreeSitterHighlighter>(view, std::filesystem::path(file), false, std::nullopt))
    {
        highlighter->waitForBackgroundParsesBlocking();
        EXPECT_TRUE(runMainQueueUntil([&] { return highlighter->parsedLength() >= 0; }));
    }
    int64_t at(std::string_view needle, int64_t plus = 0) const
    {
        size_t found = view->string().find(u16(needle));
        EXPECT_NE(found, std::u16string::npos) << needle;
        return static_cast<int64_t>(found) + plus;
    }
};

const char *const kModule = "import fs from \"node:fs\";\n"
                            "import { join } from './path.js';\n"
                            "export * from 'lib';\n"
                            "const a = require(\"req\");\n"
                            "const b = await import('dyn');\n"
                            "const c = print(\"plain\");\n"
                            "const e = require(\"\");\n"
                            "// a line comment\n"
                            "function add(x, y) { return x + y; }\n"
                            "let total = add(1, 2);\n"
                            "total = 3;\n";

} // namespace

TEST(SyntaxQueries, ImportTargets)
{
    Ready ready(u16(kModule), "/p/m.js");
    struct Row {
        const char *inside;
        const char *target; // none: nothing
    };
    const std::vector<Row> rows{
        {"node:fs", "node:fs"}, {"./path.js", "./path.js"}, {"lib", "lib"},   {"req\"", "req"},
        {"dyn", "dyn"},         {"plain", nullptr},         {"add(x", nullptr},
    };
    for (const Row &row : rows) {
        std::optional<TextRange> range = ready.highlighter->importTargetAt(ready.at(row.inside, 1));
        if (!row.target) {
            EXPECT_FALSE(range.has_value()) << row.inside;
            continue;
        }
        ASSERT_TRUE(range.has_value()) << row.inside;
        EXPECT_EQ(ready.view->string().substr(static_cast<size_t>(range->location), static_cast<size_t>(range->length)), u16(row.target))
            << row.inside;
    }
    // An empty string: the range inside its quotes.
    std::optional<TextRange> empty = ready.highlighter->importTargetAt(ready.at("require(\"\")", 8));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, (TextRange{static_cast<std::ptrdiff_t>(ready.at("require(\"\")", 9)), 0}));
}

TEST(SyntaxQueries, DefinitionNamesCommentsAndCaptures)
{
    Ready ready(u16(kModule), "/p/m.js");
    TreeSitterHighlighter &h = *ready.highlighter;
    EXPECT_TRUE(h.isDefinitionNameAt(ready.at("add(x", 1))) << "a function's name";
    EXPECT_FALSE(h.isDefinitionNameAt(ready.at("add(1", 1))) << "a call's callee";
    EXPECT_TRUE(h.isDefinitionNameAt(ready.at("total = 3", 1))) << "the left side of an assignment";
    EXPECT_TRUE(h.isDefinitionNameAt(ready.at("total = add", 1))) << "a declarator's name";

    EXPECT_TRUE(h.isInComment(ready.at("a line comment")));
    EXPECT_FALSE(h.isInComment(ready.at("plain")));
    EXPECT_TRUE(h.hasLanguage());

    const int64_t lineEnd = ready.at("{ return x + y; }", 16);
    EXPECT_EQ(h.captureNameAt(lineEnd), h.captureNameAt(lineEnd)) << "stable";
    EXPECT_EQ(h.captureNameAt(ready.at("return")).value_or(""), "keyword");
    EXPECT_TRUE(h.captureNameAt(lineEnd).has_value()) << "the closing brace at the line's end";
    EXPECT_FALSE(h.captureNameAt(lineEnd + 1).has_value()) << "the line break itself has no span";
    EXPECT_FALSE(h.captureNameAt(static_cast<int64_t>(ready.view->string().size())).has_value());

    // An edit not yet reparsed: the tree no longer matches the text.
    ready.view->replace({0, 0}, u" ");
    EXPECT_FALSE(h.isInComment(ready.at("a line comment")));
    EXPECT_FALSE(h.isDefinitionNameAt(ready.at("add(x", 1)));
    EXPECT_FALSE(h.importTargetAt(ready.at("lib")).has_value());
}

TEST(SyntaxQueries, CommentsOfEmbeddedScripts)
{
    Ready ready(u16("<html><body>\n<script>\nlet a = 1; // inside the script\n</script>\n<p>text // not a comment</p>\n</body></html>\n"),
                "/p/page.html");
    TreeSitterHighlighter &h = *ready.highlighter;
    EXPECT_TRUE(h.isInComment(ready.at("inside the script"))) << "found through the injected tree";
    const Injector *first = h.injectorFor("javascript");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(h.injectorFor("javascript"), first) << "built once";
    EXPECT_TRUE(h.isInComment(ready.at("inside the script"))) << "again, from the cached tree";
    EXPECT_FALSE(h.isInComment(ready.at("let a")));
    EXPECT_FALSE(h.isInComment(ready.at("not a comment")));
    EXPECT_EQ(h.injectorFor("nosuchlanguage"), nullptr);
    h.setDark(true);
    EXPECT_NE(h.injectorFor("javascript"), nullptr) << "rebuilt for the new theme";
}

TEST(SyntaxQueries, MutedInjectors)
{
    Ready ready(u16(kModule), "/p/m.js");
    TreeSitterHighlighter &h = *ready.highlighter;
    const Injector *plain = h.injectorFor("javascript");
    const Injector *muted = h.mutedInjectorFor("javascript");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(muted, nullptr);
    EXPECT_NE(plain, muted) << "cached under its own key";
    EXPECT_EQ(h.mutedInjectorFor("javascript"), muted);
    EXPECT_EQ(h.injectorFor("javascript"), plain);
    EXPECT_EQ(h.mutedInjectorFor("nosuchlanguage"), nullptr);
    const RGBColor comment = rgbFromHex(SyntaxTheme::current(false).comment);
    ASSERT_EQ(muted->colorForCapture.size(), plain->colorForCapture.size());
    for (const auto &[index, color] : plain->colorForCapture) {
        const RGBColor mixed = muted->colorForCapture.at(index);
        EXPECT_NEAR(mixed.red, color.red + 0.66 * (comment.red - color.red), 1e-9);
        EXPECT_NEAR(mixed.green, color.green + 0.66 * (comment.green - color.green), 1e-9);
        EXPECT_NEAR(mixed.blue, color.blue + 0.66 * (comment.blue - color.blue), 1e-9);
        EXPECT_EQ(mixed.alpha, 1.0);
    }
    EXPECT_EQ(muted->parser, plain->parser);
    EXPECT_EQ(muted->query.get(), plain->query.get());
}
