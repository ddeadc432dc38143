/*
 * Checks that the syntax highlighter colours patches correctly when it is given the classifier and
 * palette of the diff code. The highlighter asks the classifier for the kind of a line and for
 * changed words, and turns the answers into colours of the palette. One test feeds it a patch made
 * by git, one calls the classifier directly, and one looks at the colours and fonts that arrive in
 * an in-memory view. The services are assigned before any colours are requested.
 */
#include "git/diff/DiffLineServices.h"

#include "../../tests/GitTestSupport.h"
#include "../../../syntax/tests/MemoryHighlightView.h"
#include "foundation/Utf8.h"
#include "foundation/testing/TestEnvironment.h"
#include "look/palette/SyntaxTheme.h"
#include "syntax/TreeSitterHighlighter.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb {
namespace {

using gittest::git;
using gittest::writeFile;
using syntax::TreeSitterHighlighter;

// git's own patch of two changed files.
std::string realPatch()
{
    const std::string root = std::filesystem::canonical(testing::makeTemporaryFolder("difflines")).string();
    git(root, {"init", "-q", "-b", "main"});
    writeFile(root + "/a.js", "let a = 1;\nkeep();\n");
    writeFile(root + "/b.txt", "one\ntwo\n");
    git(root, {"add", "."});
    git(root, {"commit", "-q", "-m", "first"});
    writeFile(root + "/a.js", "let a = 2;\nkeep();\n");
    // The new line itself begins with "--- ", so the patch contains "+--- two", which must not be
    // taken for a file header.
    writeFile(root + "/b.txt", "one\n--- two\n");
    // Nothing is staged after the commit, so git compares the index with the changed files and
    // prints both in one patch.
    return git(root, {"diff"});
}

TEST(DiffLineServices, TheHighlighterTintsGitsAddedAndRemovedLinesWithTheRealClassifier)
{
    const std::u16string patch = utf16FromUtf8(realPatch());
    auto view = std::make_shared<syntax::testing::MemoryHighlightView>(patch);
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/change.patch"), true, std::nullopt);
    ASSERT_TRUE(highlighter.diffMode());
    highlighter.diffLineServices = TreeSitterHighlighter::DiffLineServices{std::make_shared<DiffLinkLineClassifier>(), diffPatchPalette()};

    std::vector<std::u16string> tinted;
    // The whole patch is asked for, yet four lines are expected: headers, hunk lines and the
    // unchanged "keep();" get no tint.
    for (const syntax::ColorSpan &span : highlighter.diffColorSpans({0, static_cast<std::ptrdiff_t>(patch.size())})) {
        tinted.push_back(patch.substr(size_t(span.range.location), size_t(span.range.length)));
        EXPECT_DOUBLE_EQ(span.color.alpha, 0.05);
    }
    // The second file's headers are headers; its added "--- two" is a change.
    const std::vector<std::u16string> expected = {u"-let a = 1;\n", u"+let a = 2;\n", u"-two\n", u"+--- two\n"};
    EXPECT_EQ(tinted, expected);
    // Asking for a single character at the start of the line is enough to get its span.
    const auto removed = highlighter.diffColorSpans({static_cast<std::ptrdiff_t>(patch.find(u"-let")), 1});
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].color, (RGBColor{232 / 255.0, 74 / 255.0, 64 / 255.0, 0.05})) << "the dark removed colour";
}

TEST(DiffLineServices, ChangedWordsComeAtDocumentOffsetsForTheLinesAsked)
{
    const std::u16string patch = u"@@ -1 +1 @@\n-let a = 1;\n+let a = 2;\n context\n";
    syntax::U16TextSource text(patch);
    DiffLinkLineClassifier classifier;
    EXPECT_EQ(classifier.lineKind(text, {0, 12}), syntax::DiffLineKind::hunkHeader);
    EXPECT_EQ(classifier.lineKind(text, {12, 12}), syntax::DiffLineKind::removal);
    // Asked from the middle of the removed line: whole lines are read.
    const auto words = classifier.changedWords(text, {15, 14});
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(patch.substr(size_t(words[0].range.location), size_t(words[0].range.length)), u"1");
    EXPECT_TRUE(words[0].onRemovedLine);
    EXPECT_EQ(patch.substr(size_t(words[1].range.location), size_t(words[1].range.length)), u"2");
    EXPECT_FALSE(words[1].onRemovedLine);
    // The text has 45 units, so a range from 500 on lies past its end and gives nothing.
    EXPECT_TRUE(classifier.changedWords(text, {500, 3}).empty());
}

TEST(DiffLineServices, APatchDocumentIsColouredByTheRealClassifier)
{
    const std::u16string patch = u"@@ -1 +1 @@\n-let a = 1;\n+let a = 2;\n context\n";
    auto view = std::make_shared<syntax::testing::MemoryHighlightView>(patch);
    // The base font has weight 400, so the weight of 500 expected below can come from the
    // highlighting alone.
    view->viewFont = preview::TextFont{"Mono", 12, 400, false};
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/change.diff"), false, std::nullopt);
    highlighter.diffLineServices = TreeSitterHighlighter::DiffLineServices{std::make_shared<DiffLinkLineClassifier>(), diffPatchPalette()};
    highlighter.highlight(false, true, false);
    const syntax::PatchPalette palette = diffPatchPalette();
    EXPECT_EQ(view->colorAt(0), rgbFromHex(SyntaxTheme::current(false).comment)) << "the hunk header";
    EXPECT_EQ(view->colorAt(static_cast<int64_t>(patch.find(u"context"))), rgbFromHex(SyntaxTheme::current(false).plain));
    // The semicolon is part of the search because a bare "1" would be found in the hunk header
    // first.
    const int64_t removedWord = static_cast<int64_t>(patch.find(u"1;"));
    const int64_t addedWord = static_cast<int64_t>(patch.find(u"2;"));
    EXPECT_EQ(view->colorAt(removedWord), palette.removedWord.light);
    EXPECT_EQ(view->colorAt(addedWord), palette.addedWord.light);
    EXPECT_EQ(view->fontAt(addedWord)->weight, 500) << "changed words in a medium weight";
    // Two units before the changed word stands the "=", which is equal on both lines and so keeps
    // the font of the view.
    EXPECT_EQ(view->fontAt(addedWord - 2), view->viewFont);
}

} // namespace
} // namespace tamb
