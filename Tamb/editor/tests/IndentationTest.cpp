// Detected indentation: language defaults refined by the text, editorconfig
// on top, and the first-in-first-out memo.

#include "EditorCommandsTestSupport.h"

#include "editor/commands/Indentation.h"
#include "editor/model/EditorConfig.h"

#include "WordloomLanguages/TreeSitterLanguage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace tamb::editor {
namespace {

// Checks how an indent unit is chosen: inferred from text alone, then with a language default
// taken from the path, then with an editorconfig file on top, and finally how the memo forgets old
// entries. The inference and detection tables go row by row through a text and the unit expected
// for it. The other two tests work on process-wide state, the memo and the editorconfig store, so
// they clear what they use before they rely on it.
std::u16string repeated(std::u16string_view line, int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

TEST(Indentation, InfersFromTheText)
{
    // Three spaces is a width that no row's text would suggest, so a row that expects the fallback
    // can't pass by an inferred unit that happens to be equal.
    const IndentUnit fallback{false, 3};
    // Steps between lines count, not depths. In the tie row 0 to 2 and 0 to 4 occur once each, so
    // 2 wins. In the blank-line row c is measured against b, 4 - 2 = 2, across the blank lines.
    const struct {
        const char *name;
        std::u16string text;
        IndentUnit expected;
    } rows[] = {
        {"nothing indented", u"a\nb\n", fallback},
        {"empty", u"", fallback},
        {"two spaces", u"a\n  b\n    c\n  d\n", {false, 2}},
        {"tabs beat fewer spaces", repeated(u"x\n\ty\n", 10) + repeated(u"  z\n", 3), {true, 4}},
        {"equal counts go to spaces", repeated(u"x\n\ty\n", 3) + repeated(u"x\n  z\n", 3), {false, 2}},
        {"continuation jumps lose to levels",
         u"a\n        b\n" + repeated(u"c\n    d\n", 10), {false, 4}},
        {"blank lines keep the previous indent", u"a\n  b\n\n    \n    c\n", {false, 2}},
        {"CR LF lines", u"a\r\n    b\r\nc\r\n    d\r\n", {false, 4}},
        {"only first 2000 lines", repeated(u"a\n", 2000) + repeated(u"\tb\n", 50), fallback},
        {"tie goes to smaller step", u"a\n  b\nc\n    d\n", {false, 2}},
    };
    for (const auto &row : rows) EXPECT_EQ(Indentation::infer(row.text, fallback), row.expected) << row.name;
}

TEST(Indentation, DetectsTheLanguageDefault)
{
    // The a.py row has nothing indented and shows the default of 4; b.py has a two-space body,
    // which overrides that default.
    const struct {
        const char *path;
        std::u16string text;
        IndentUnit expected;
    } rows[] = {
        {"/p/main.go", u"package main\n", {true, 4}},
        {"/p/a.py", u"x = 1\n", {false, 4}},
        {"/p/README.md", u"# Title\n", {false, 2}},
        {"/p/b.py", u"def f():\n  return 1\n", {false, 2}},
        {"/p/Makefile", u"all:\n", {true, 4}},
        {"/srv/site.conf", u"server {\n}\n", {false, 2}},
        {"/srv/empty.conf", u"", {false, 2}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Indentation::detect(row.text, std::filesystem::path(row.path)), row.expected) << row.path;
    EXPECT_EQ(Indentation::detect(u"a\n", std::nullopt), (IndentUnit{false, 2}));
}

TEST(Indentation, EditorConfigWinsOverDetection)
{
    IndentMemo::clearForTesting();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path root = folder.path().toStdString();
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read. The root setting stops the search for further config files above the temporary
    // folder.
    std::ofstream(root / ".editorconfig") << "root = true\n[*.js]\nindent_style = tab\n";
    const auto file = root / "a.js";
    EditorConfigStore::shared().clear();
    // The text alone would give two spaces, so tabs can only come from the config file.
    EXPECT_EQ(Indentation::resolved(u"a\n  b\n", 7, file, std::nullopt).usesTabs, true);
    // The memo keeps the detected value, not the editorconfig result.
    EXPECT_EQ(IndentMemo::lookup({7, file, std::nullopt}), (IndentUnit{false, 2}));
    // The same text and number without a file is another key and has no config to consult, so
    // plain detection shows through.
    EXPECT_EQ(Indentation::resolved(u"a\n  b\n", 7, std::nullopt, std::nullopt), (IndentUnit{false, 2}));
    EditorConfigStore::shared().clear();
}

TEST(IndentMemo, EvictsFirstInFirstOut)
{
    IndentMemo::clearForTesting();
    // These 32 entries fill the memo exactly: the next store has to push one out.
    for (int i = 0; i < 32; ++i) IndentMemo::store({false, 2}, {i, std::nullopt, std::nullopt});
    // Looking up the first key does not save it.
    EXPECT_TRUE(IndentMemo::lookup({0, std::nullopt, std::nullopt}));
    IndentMemo::store({true, 4}, {32, std::nullopt, std::nullopt});
    EXPECT_FALSE(IndentMemo::lookup({0, std::nullopt, std::nullopt}));
    EXPECT_TRUE(IndentMemo::lookup({1, std::nullopt, std::nullopt}));
    EXPECT_EQ(IndentMemo::lookup({32, std::nullopt, std::nullopt}), (IndentUnit{true, 4}));
    // Keys differ by file and by language override; this 34th store evicts key 1.
    IndentMemo::store({true, 8}, {1, std::filesystem::path("/a"), wordloom::TreeSitterLanguage::go});
    EXPECT_FALSE(IndentMemo::lookup({1, std::nullopt, std::nullopt}));
    EXPECT_EQ(IndentMemo::lookup({2, std::nullopt, std::nullopt}), (IndentUnit{false, 2}));
    EXPECT_EQ(IndentMemo::lookup({1, std::filesystem::path("/a"), wordloom::TreeSitterLanguage::go}), (IndentUnit{true, 8}));
    // File and number match the entry stored above, but the missing language override makes it a
    // different key.
    EXPECT_FALSE(IndentMemo::lookup({1, std::filesystem::path("/a"), std::nullopt}));
    IndentMemo::clearForTesting();
}

} // namespace
} // namespace tamb::editor
