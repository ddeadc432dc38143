#include "EditorFixture.h"

#include "editor/host/EditorHighlightView.h"
#include "editor/host/StorageColors.h"

#include "foundation/testing/SelfRepairs.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::editor;
using namespace tamb::editor::testing;

namespace {

const std::filesystem::path kPython("/work/greeter.py");

struct Expectation {
    const char16_t *needle;
    int skip; // units into the match
    uint32_t SyntaxTheme::*token;
    const char *what;
};

// Points of the greeter fixture and the theme colour each must carry.
const Expectation kGreeter[] = {
    {u"# greet", 2, &SyntaxTheme::comment, "comment"},
    {u"import", 0, &SyntaxTheme::keyword, "import"},
    {u"def greet", 1, &SyntaxTheme::keyword, "def"},
    {u"\"hello", 3, &SyntaxTheme::string, "string"},
    {u"return message", 2, &SyntaxTheme::keyword, "return"},
    {u"class", 4, &SyntaxTheme::keyword, "class"},
    {u"for index", 0, &SyntaxTheme::keyword, "for"},
    {u"42", 1, &SyntaxTheme::number, "number"},
};

void expectGreeterColours(const EditorFixture &f)
{
    for (const Expectation &row : kGreeter) {
        const int64_t at = f.offsetOf(row.needle);
        ASSERT_GE(at, 0) << row.what;
        EXPECT_EQ(f.colorAt(at + row.skip), themeColor(row.token)) << row.what << " at " << at + row.skip;
    }
}

// The greeter, repeated until the text is far longer than the initial
// pass colours.
std::u16string longPython()
{
    const std::u16string block = readFixture("greeter.py");
    std::u16string text;
    while (text.size() < 40000) text += block;
    return text;
}

} // namespace

TEST(EditorHighlighting, ColoursTheStorageWithTheThemeAndInstallsItsRenderDelegate)
{
    EditorFixture f(readFixture("greeter.py"), kPython);
    EXPECT_EQ(f.manager->renderDelegate(), &f.highlighting->renderDelegate());
    EXPECT_EQ(f.highlighting->renderDelegate().highlighter().get(), &f.highlighter());
    ASSERT_TRUE(f.waitForParse());
    EXPECT_EQ(f.highlighter().languageID(), wordloom::TreeSitterLanguage::python);
    expectGreeterColours(f);
    // Plain identifiers carry the theme's variable or plain colour, never
    // a keyword's.
    EXPECT_NE(f.colorAt(f.offsetOf(u"message =") + 1), themeColor(&SyntaxTheme::keyword));
}

TEST(EditorHighlighting, AnnouncedEditsRecolourIncrementallyAtOnce)
{
    EditorFixture f(readFixture("greeter.py"), kPython);
    ASSERT_TRUE(f.waitForParse());
    const int64_t generation = f.highlighter().parseGeneration();

    // New text at the start takes the comment's colour from the storage;
    // the recolour must put the keyword's in its place.
    f.highlighting->replaceCharacters({0, 0}, u"import sys\n");
    EXPECT_EQ(f.highlighter().parsedLength(), f.storage.length()) << "reparsed before returning";
    EXPECT_TRUE(f.highlighter().didReparseInline);
    EXPECT_EQ(f.colorAt(0), themeColor(&SyntaxTheme::keyword));
    EXPECT_EQ(f.colorAt(3), themeColor(&SyntaxTheme::keyword));
    EXPECT_NE(f.colorAt(8), themeColor(&SyntaxTheme::comment));
    expectGreeterColours(f);

    // The coalesced edit pass finds the work done and starts no parse.
    drainMainQueue();
    EXPECT_FALSE(f.highlighter().didReparseInline);
    EXPECT_EQ(f.highlighter().parseGeneration(), generation + 1) << "one incremental parse, nothing more";

    // A text view's batch: each replacement announced just before it is
    // made, one storage transaction, then the text-changed step.
    const int64_t returnAt = f.offsetOf(u"return message");
    const int64_t printAt = f.offsetOf(u"print(");
    f.storage.beginEditing();
    f.highlighting->willReplaceCharacters({static_cast<std::ptrdiff_t>(printAt), 0}, u"del x; ");
    f.storage.replaceCharacters({printAt, 0}, u"del x; ");
    f.highlighting->willReplaceCharacters({static_cast<std::ptrdiff_t>(returnAt), 6}, u"yield");
    f.storage.replaceCharacters({returnAt, 6}, u"yield");
    f.storage.endEditing();
    f.highlighting->textDidChange();
    EXPECT_EQ(f.highlighter().parsedLength(), f.storage.length());
    EXPECT_EQ(f.colorAt(returnAt), themeColor(&SyntaxTheme::keyword)) << "yield";
    EXPECT_EQ(f.colorAt(f.offsetOf(u"del x")), themeColor(&SyntaxTheme::keyword)) << "del";
    EXPECT_EQ(f.colorAt(f.offsetOf(u"42") + 1), themeColor(&SyntaxTheme::number));
}

TEST(EditorHighlighting, TextChangeStepRunsOnTheNextTurnWhenNobodyCallsIt)
{
    EditorFixture f(readFixture("greeter.py"), kPython);
    ASSERT_TRUE(f.waitForParse());
    const int64_t at = f.offsetOf(u"message =");
    f.highlighting->willReplaceCharacters({static_cast<std::ptrdiff_t>(at), 0}, u"raise ");
    f.storage.replaceCharacters({at, 0}, u"raise ");
    drainMainQueue();
    EXPECT_EQ(f.highlighter().parsedLength(), f.storage.length());
    EXPECT_EQ(f.colorAt(at), themeColor(&SyntaxTheme::keyword));
}

TEST(EditorHighlighting, UnannouncedEditsAreReparsedFromScratch)
{
    EditorFixture f(readFixture("greeter.py"), kPython);
    ASSERT_TRUE(f.waitForParse());
    ASSERT_EQ(f.colorAt(0), themeColor(&SyntaxTheme::comment));
    // Each unannounced edit is a fault of whoever made it: the reparse
    // repairs the colours and reports itself.
    tamb::testing::ExpectedSelfRepairs repairs;

    // Same length, made behind the highlighter's back: the tree's length
    // still matches, so only a fresh parse notices the comment is gone.
    f.storage.replaceCharacters({0, 1}, u"x");
    drainMainQueue();
    EXPECT_NE(f.colorAt(2), themeColor(&SyntaxTheme::comment));
    ASSERT_EQ(f.highlighter().parsedLength(), f.storage.length());

    // The next announced edit builds on a tree that matches the text.
    f.highlighting->replaceCharacters({0, 1}, u"#");
    EXPECT_EQ(f.colorAt(2), themeColor(&SyntaxTheme::comment));
    expectGreeterColours(f);

    // An announcement the storage never carried out is no edit of the text
    // either: the tree is parsed again rather than trusted.
    f.highlighting->willReplaceCharacters({0, 0}, u"zz");
    f.storage.replaceCharacters({4, 0}, u"q");
    drainMainQueue();
    EXPECT_EQ(f.highlighter().parsedLength(), f.storage.length());
    EXPECT_EQ(f.colorAt(2), themeColor(&SyntaxTheme::comment));
    EXPECT_EQ(f.colorAt(f.offsetOf(u"def greet")), themeColor(&SyntaxTheme::keyword));
    EXPECT_EQ(repairs.count(), 2u) << "one report per unannounced change";
}

// A long text's tree released when idle comes back through a parse on a
// worker that takes the announced edits made meanwhile with it; an edit
// made behind the highlighter's back while it runs is not one of them, and
// the text is parsed afresh instead.
TEST(EditorHighlighting, AnUnannouncedEditWhileAReleasedTreeComesBackIsParsedAfresh)
{
    std::u16string text = u"# head\n";
    while (int64_t(text.size()) <= syntax::TreeSitterHighlighter::minReleasedLength) text += longPython();
    EditorFixture f(text, kPython);
    ASSERT_TRUE(f.waitForParse());
    f.highlighter().idleTreeRelease = std::chrono::milliseconds(50);
    f.highlighting->replaceCharacters({static_cast<std::ptrdiff_t>(f.offsetOf(u"import")), 0}, u" "); // a new tree
    ASSERT_TRUE(f.waitForParse());
    ASSERT_TRUE(runMainQueueUntil([&] { return f.highlighter().treeReleased(); })) << "let go when idle";
    ASSERT_EQ(f.colorAt(2), themeColor(&SyntaxTheme::comment));
    tamb::testing::ExpectedSelfRepairs repairs;
    f.highlighting->replaceCharacters({static_cast<std::ptrdiff_t>(f.offsetOf(u"import")), 0}, u" ");
    f.highlighting->flushEditPass();
    ASSERT_TRUE(f.highlighter().restoringReleasedTree());
    // Same length: only a fresh parse notices the comment is gone.
    f.storage.replaceCharacters({0, 1}, u"x");
    ASSERT_TRUE(runMainQueueUntil([&] {
        f.highlighter().waitForBackgroundParsesBlocking();
        return f.highlighter().tree() && f.highlighter().parsedLength() == f.storage.length() && !f.highlighter().restoringReleasedTree();
    }));
    drainMainQueue();
    EXPECT_NE(f.colorAt(2), themeColor(&SyntaxTheme::comment));
    EXPECT_EQ(f.colorAt(f.offsetOf(u"def greet")), themeColor(&SyntaxTheme::keyword));
    EXPECT_EQ(repairs.count(), 1u);
}

TEST(EditorHighlighting, EditPassWithoutTreeParsesSynchronouslyOnlyForLongInsertions)
{
    struct Row {
        std::u16string inserted;
        bool synchronous;
    };
    const Row rows[] = {{std::u16string(16, u' '), true}, {std::u16string(15, u' '), false}};
    for (const Row &row : rows) {
        EditorFixture f(readFixture("greeter.py"), kPython);
        // The first parse is still out: no tree to carry the edit.
        ASSERT_EQ(f.highlighter().parsedLength(), -1);
        f.highlighting->replaceCharacters({0, 0}, row.inserted);
        f.highlighting->flushEditPass();
        EXPECT_EQ(f.highlighter().parsedLength() == f.storage.length(), row.synchronous) << row.inserted.size();
        ASSERT_TRUE(f.waitForParse());
        expectGreeterColours(f);
    }
}

TEST(EditorHighlighting, ProgrammaticTextIsPreparedAndCachedParsesAreReused)
{
    EditorFixture f(readFixture("greeter.py"), kPython);
    ASSERT_TRUE(f.waitForParse());
    std::optional<syntax::CachedParse> greeter = f.highlighter().cachedParse();
    ASSERT_TRUE(greeter.has_value());
    const int64_t generation = f.highlighter().parseGeneration();

    // Loading another document is no edit: nothing is reparsed for it
    // until prepare.
    const std::u16string other = u"while True:\n    pass  # spin\n";
    f.highlighting->setTextProgrammatically(other);
    drainMainQueue();
    EXPECT_EQ(f.highlighter().parseGeneration(), generation);
    bool completed = false;
    f.highlighting->prepare(std::filesystem::path("/work/spin.py"), false, std::nullopt, 0, std::nullopt, [&] { completed = true; });
    ASSERT_TRUE(f.waitForParse());
    EXPECT_TRUE(completed);
    EXPECT_EQ(f.colorAt(0), themeColor(&SyntaxTheme::keyword)) << "while";
    EXPECT_EQ(f.colorAt(f.offsetOf(u"pass")), themeColor(&SyntaxTheme::keyword));
    EXPECT_EQ(f.colorAt(f.offsetOf(u"# spin")), themeColor(&SyntaxTheme::comment));

    // Back to the greeter with its cached parse: coloured before prepare
    // returns, without a parse.
    f.highlighting->setTextProgrammatically(readFixture("greeter.py"));
    completed = false;
    f.highlighting->prepare(kPython, false, std::nullopt, 0, greeter, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(f.highlighter().parsedLength(), f.storage.length());
    expectGreeterColours(f);
}

TEST(EditorHighlighting, ViewportChangesColourWhatComesIntoView)
{
    EditorFixture f(longPython(), kPython);
    ASSERT_TRUE(f.waitForParse());
    const int64_t far = f.offsetOf(u"def greet", 30000);
    ASSERT_GT(far, 0);
    EXPECT_FALSE(f.colorAt(far).has_value()) << "beyond the initial pass";

    const std::optional<wordloom::TextLinePosition> line = f.manager->textLineForOffset(far);
    ASSERT_TRUE(line.has_value());
    f.setVisibleTop(line->yPos - 40);
    for (int i = 0; i < 5; ++i) f.highlighting->viewportChanged();
    drainMainQueue();
    EXPECT_EQ(f.colorAt(far), themeColor(&SyntaxTheme::keyword));
    const std::optional<TextRange> visible = f.highlighting->view().visibleTextRange();
    ASSERT_TRUE(visible.has_value());
    EXPECT_TRUE(visible->location <= far && far < visible->end());
    EXPECT_EQ(f.highlighter().lastFullPassRange(), visible);

    // An animated scroll colours nothing into the storage while it runs:
    // its steps collect the exposed lines' colours into the glide table.
    const int64_t further = f.offsetOf(u"class", visible->end() + 2000);
    const double furtherY = f.manager->textLineForOffset(further)->yPos;
    f.setVisibleTop(furtherY - 40 - 2 * f.view.visible.height());
    f.highlighting->smoothScrollStep();
    EXPECT_TRUE(f.highlighter().isSmoothScrolling);
    f.setVisibleTop(furtherY - 40);
    f.highlighting->viewportChanged();
    drainMainQueue();
    f.highlighting->smoothScrollStep();
    EXPECT_FALSE(f.colorAt(further).has_value());
    const TextRange furtherLine = tambRange(f.manager->textLineForOffset(further)->range);
    EXPECT_TRUE(f.highlighter().glideColors().spansForLine(furtherLine.location)) << "exposed by the second step";
    f.highlighting->smoothScrollSettled();
    EXPECT_FALSE(f.highlighter().isSmoothScrolling);
    EXPECT_EQ(f.colorAt(further), themeColor(&SyntaxTheme::keyword));
    EXPECT_TRUE(f.highlighter().glideColors().empty());
}

TEST(EditorHighlighting, SidewaysScrollsColourOnlyWhenLinesWrap)
{
    for (const bool wrap : {false, true}) {
        EditorFixture f(readFixture("greeter.py"), kPython);
        f.manager->setWrapLines(wrap);
        ASSERT_TRUE(f.waitForParse());
        f.highlighting->viewportChanged();
        drainMainQueue(); // the viewport as the last pass saw it
        const int64_t at = f.offsetOf(u"import");
        // Take a colour away, so a pass shows by putting it back.
        f.storage.setForegroundColor({at, 6}, std::nullopt);
        f.view.visible.moveLeft(30);
        f.highlighting->viewportChanged();
        drainMainQueue();
        EXPECT_EQ(f.colorAt(at).has_value(), wrap) << (wrap ? "wrapping" : "not wrapping");
    }
}

TEST(EditorHighlighting, DarkAppearanceRecoloursWithTheDarkTheme)
{
    EditorFixture f(readFixture("greeter.py"), kPython);
    ASSERT_TRUE(f.waitForParse());
    f.highlighting->setDark(true);
    ASSERT_TRUE(f.waitForParse());
    const int64_t at = f.offsetOf(u"import");
    EXPECT_EQ(f.colorAt(at), themeColor(&SyntaxTheme::keyword, true));
    EXPECT_EQ(f.storage.baseAttributes().foreground, themeColor(&SyntaxTheme::plain, true)) << "the view's text colour";
}

TEST(EditorHighlighting, FollowsTheTextViewToANewStorage)
{
    EditorFixture f(readFixture("greeter.py"), kPython);
    ASSERT_TRUE(f.waitForParse());

    // The text view loads a document by putting a new storage in place.
    wordloom::TextStorage next(u"while True:\n    pass  # spin\n");
    wordloom::MultiStorageDelegate nextDelegates;
    next.setDelegate(&nextDelegates);
    nextDelegates.addDelegate(f.manager.get());
    f.manager->setTextStorage(&next);
    f.manager->reset();
    f.highlighting->setTextStorage(next, nextDelegates);
    f.highlighting->prepare(std::filesystem::path("/work/spin.py"), false, std::nullopt, 0, std::nullopt, {});
    f.highlighter().waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return f.highlighter().parsedLength() == next.length(); }));
    EXPECT_EQ(next.attributes(0).foreground, themeColor(&SyntaxTheme::keyword));

    // The old storage is no longer followed; the new one is.
    const int64_t generation = f.highlighter().parseGeneration();
    f.storage.replaceCharacters({0, 0}, u"x");
    drainMainQueue();
    EXPECT_EQ(f.highlighter().parseGeneration(), generation);
    const int64_t pass = std::u16string_view(next.string()).find(u"pass");
    f.highlighting->replaceCharacters({static_cast<std::ptrdiff_t>(pass), 4}, u"break");
    EXPECT_EQ(f.highlighter().parsedLength(), next.length());
    EXPECT_EQ(next.attributes(pass + 4).foreground, themeColor(&SyntaxTheme::keyword));
    EXPECT_EQ(next.attributes(next.string().find(u"# spin") + 2).foreground, themeColor(&SyntaxTheme::comment));
}
