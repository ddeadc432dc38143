/*
 * Checks how hover markdown from a language server is turned into an ordered list of segments,
 * each being code with an optional language, prose or a definitions line. One table covers fences
 * and the cleaning of code, a second test covers the definitions line, and the last maps fence
 * tags to the file extension used for a snippet.
 */
#include "language/HoverSegments.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Both helpers fill HoverSegment by position: isCode, text, language, isDefinitions.
HoverSegment codeSegment(std::string text, std::optional<std::string> language)
{
    return {true, std::move(text), std::move(language), false};
}
HoverSegment proseSegment(std::string text) { return {false, std::move(text), std::nullopt, false}; }

TEST(HoverSegments, FencesProseAndCleaning)
{
    struct Row {
        const char *name;
        const char *text;
        std::vector<HoverSegment> expected;
    };
    const std::vector<Row> rows = {
        {"signature then prose", "```ts\n(method) Foo.bar(): void\n```\nDoes things.",
         {codeSegment("Foo.bar(): void", "ts"), proseSegment("Does things.")}},
        {"prose before the first fence comes first", "Intro\n```typescript\nconst a: number\n```",
         {proseSegment("Intro"), codeSegment("const a: number", "typescript")}},
        {"property label dropped", "```ts\n(property) a: number\n```", {codeSegment("a: number", "ts")}},
        {"unknown label kept", "```ts\n(foo) x\n```", {codeSegment("(foo) x", "ts")}},
        {"label without the space kept", "```ts\n(method)x\n```", {codeSegment("(method)x", "ts")}},
        {"lone import dropped", "```js\nimport x\nx()\n```", {codeSegment("x()", "js")}},
        {"only imports are kept", "```js\nimport x\n```", {codeSegment("import x", "js")}},
        {"named import stays", "```js\nimport { a } from 'b'\n```", {codeSegment("import { a } from 'b'", "js")}},
        {"fence without a tag", "```\nplain()\n```", {codeSegment("plain()", std::nullopt)}},
        {"unclosed fence is code to the end", "Text\n```py\ndef f():\n    pass", {proseSegment("Text"), codeSegment("def f():\n    pass", "py")}},
        {"empty code block adds nothing", "```ts\n\n```\nAfter", {proseSegment("After")}},
        {"no fences: all prose", "Just words.", {proseSegment("Just words.")}},
    };
    // Cleaning is narrow: a label goes only if it is known and followed by a blank, and a lone
    // import goes only if other code remains, so a block of nothing but imports is still shown.
    // The language is kept as the fence wrote it; "typescript" is not shortened here.
    for (const Row &row : rows) EXPECT_EQ(hoverSegments(row.text), row.expected) << row.name;
}

TEST(HoverSegments, DefinitionsLineIsItsOwnSegment)
{
    const auto segments = hoverSegments("```rb\ndef a\n```\nSome words.\n\n**Definitions**: [a](file:///x.rb#L1) | [b](file:///y.rb#L2)");
    // Stops the test before segments[1] and back() are read from a list that is too short.
    ASSERT_GE(segments.size(), 3u);
    EXPECT_TRUE(segments.front().isCode);
    EXPECT_TRUE(segments.back().isDefinitions) << segments.back().text;
    EXPECT_FALSE(segments.back().isCode);
    EXPECT_FALSE(segments[1].isDefinitions);
}

TEST(HoverSegments, SnippetExtensions)
{
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> rows = {
        {"TypeScript", "ts"}, {"typescript", "ts"}, {"ts", "ts"}, {"typescriptreact", "tsx"}, {"c++", "cpp"}, {"cc", "cpp"},
        {"zsh", "sh"}, {"yml", "yaml"}, {"golang", "go"}, {"nginx", "nginx"}, {"kotlin", std::nullopt}, {std::nullopt, std::nullopt},
    };
    // Tags are matched without regard to case and aliases share an extension, as "c++" and "cc"
    // both give "cpp". An unknown tag and a missing one both give no extension.
    for (const auto &[tag, extension] : rows) EXPECT_EQ(snippetExtension(tag), extension) << tag.value_or("(none)");
}

} // namespace
} // namespace tamb
