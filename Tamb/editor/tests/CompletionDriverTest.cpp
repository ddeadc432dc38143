/*
 * Drives code completion in a live editor through key events and checks the requests sent, the
 * popup's rows and the resulting text. CompletionWorld writes a file, opens it in the model's
 * first pane and puts functions into the model's hooks that log requests and supply the answers.
 * An answer is given at once, or kept in `pending` until a test delivers it. The key helpers drain
 * the main queue after sending their events, so checks see the settled state. Logged requests read
 * "line:character", counted from zero, with the trigger character added if there was one. The word
 * rules are tested directly, without an editor.
 */
#include "EditorFixture.h"

#include "editor/completion/CompletionDriver.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace tamb {
namespace {

using editor::testing::drainMainQueue;
using editor::testing::runMainQueueUntil;

// One string fills the four fields, so what is shown, filtered, sorted and inserted agrees and a
// test can work out the result from the label.
LSPCompletionItem candidate(const std::string &label)
{
    LSPCompletionItem item;
    item.label = label;
    item.insertText = label;
    item.filterText = label;
    item.sortText = label;
    return item;
}

// A file in a live editor whose language server is a stand-in behind the
// window model's completion seam: it logs each request and answers with
// `answer` (or holds the answer back when `deferred`).
struct CompletionWorld {
    // Members are destroyed in reverse order: the editor goes before the pane and the model it was
    // built on, and the folder goes last.
    QTemporaryDir folder;
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane;
    std::unique_ptr<NativeEditorView> editor;
    std::vector<std::string> requests;
    std::vector<LSPCompletionItem> answer = {candidate("counter"), candidate("count"), candidate("console")};
    bool incomplete = false;
    bool deferred = false;
    std::function<void(std::optional<std::vector<LSPCompletionItem>>, bool)> pending;

    explicit CompletionWorld(const std::string &name, const std::string &text)
    {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        // The stream is a temporary, so the file is written and closed before the tab is opened.
        // Binary mode keeps "\n" a single byte, which the offsets in the tests count on.
        std::ofstream(path, std::ios::binary) << text;
        pane = model->panes().front();
        auto tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path;
        tab->text = text;
        tab->savedText = text;
        pane->setTabs({tab});
        model->selectTab(pane, tab);
        // The hook captures `this`, so a world has to stay at one address while its editor is
        // alive.
        model->hooks.languageCompletion = [this](const std::string &, const std::string &, int64_t line, int64_t character,
                                                 const std::optional<std::string> &trigger, auto completion) {
            requests.push_back(std::to_string(line) + ":" + std::to_string(character) + (trigger ? " " + *trigger : ""));
            // A held answer replaces the one before it. A test that needs an earlier one must copy
            // it before typing on.
            if (deferred) pending = completion;
            else completion(answer, incomplete);
        };
        model->hooks.languageCompletionTriggers = [](const std::string &) { return std::vector<std::string>{"."}; };
        editor = std::make_unique<NativeEditorView>(model, pane, NativeEditorView::Record{});
        editor->resize(640, 320);
        editor->show();
        // Typing waits until the text view has lost its graphics effect.
        runMainQueueUntil([&] { return editor->textView()->graphicsEffect() == nullptr; });
        editor->textView()->setFocus();
        drainMainQueue();
    }
    EditorTextView &view() const { return *editor->textView(); }
    CompletionController &popup() const { return editor->coordinator().completion().completionPopup; }
    std::u16string text() const { return view().textStorage()->string(); }
    void type(const QString &keys)
    {
        QTest::keyClicks(&view(), keys);
        drainMainQueue();
    }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view(), Qt::Key(code), modifiers);
        drainMainQueue();
    }
    void caretAt(int64_t offset) const { view().selectionManager()->setSelectedRange({wordloom::TextOffset(offset), 0}); }
};

TEST(CompletionDriverRules, TheWordBeforeTheCaretIsTheAnchor)
{
    EXPECT_EQ(CompletionDriver::anchorOffset(7, u"a.count"), 2);
    // "$" belongs to the word, so the anchor is 2 and not 3.
    EXPECT_EQ(CompletionDriver::anchorOffset(3, u"x $ab"), 2);
    EXPECT_EQ(CompletionDriver::anchorOffset(99, u"über"), 0);
    // After a space the word is empty and the anchor is the caret itself.
    EXPECT_EQ(CompletionDriver::anchorOffset(2, u"a b"), 2);
    EXPECT_TRUE(CompletionDriver::isIdentifierUnit(u'7'));
    // A digit can continue a word but not start one, which is why typing "1" in the next test asks
    // for nothing.
    EXPECT_FALSE(CompletionDriver::isIdentifierStart(u'7'));
    EXPECT_FALSE(CompletionDriver::isIdentifierUnit(u'-'));
}

TEST(CompletionDriverTest, TypingALetterStartsAndNarrowsLocally)
{
    CompletionWorld world("a.ts", "let x = 1;\n\n");
    // The first line is 10 characters and a line break, so 11 is the start of the empty second
    // line.
    world.caretAt(11);
    world.type("1");
    EXPECT_TRUE(world.requests.empty()) << "a digit starts nothing";
    world.key(Qt::Key_Backspace);
    EXPECT_TRUE(world.requests.empty()) << "nor does a deletion";
    world.type("c");
    ASSERT_EQ(world.requests, (std::vector<std::string>{"1:1"}));
    ASSERT_TRUE(world.popup().isPanelVisible());
    EXPECT_EQ(world.popup().rows().size(), 3u);
    world.type("ou");
    EXPECT_EQ(world.requests.size(), 1u) << "a complete list narrows without asking again";
    // "cou" keeps "counter" and "count" and drops "console".
    EXPECT_EQ(world.popup().rows().size(), 2u);
    EXPECT_EQ(world.popup().panel()->count(), 2);

    // Down then Return takes the second row as one undoable edit.
    const std::string second = world.popup().rows()[1].item.label;
    world.key(Qt::Key_Down);
    world.key(Qt::Key_Return);
    EXPECT_FALSE(world.popup().isPanelVisible());
    EXPECT_EQ(world.text(), u"let x = 1;\n" + QString::fromStdString(second).toStdU16String() + u"\n");
    EXPECT_EQ(world.view().selectionManager()->selectedRanges(),
              (std::vector<wordloom::TextRange>{{wordloom::TextOffset(11 + second.size()), 0}}));
}

TEST(CompletionDriverTest, IncompleteListsAskAgainAndTriggerCharactersRestart)
{
    CompletionWorld world("b.ts", "\n");
    // An incomplete list cannot be narrowed locally, so the second letter sends a request of its
    // own.
    world.incomplete = true;
    world.caretAt(0);
    world.type("co");
    EXPECT_EQ(world.requests, (std::vector<std::string>{"0:1", "0:2"}));
    world.type(".");
    EXPECT_EQ(world.requests.back(), "0:3 .");
}

TEST(CompletionDriverTest, EscapeClosesAndModifiedKeysPassThrough)
{
    CompletionWorld world("c.ts", "\n");
    world.caretAt(0);
    world.type("c");
    ASSERT_TRUE(world.popup().isPanelVisible());
    // With Shift held, Return breaks the line and does not take the selected row.
    world.key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_FALSE(world.popup().isPanelVisible()) << "the new line moved the caret out of the word";
    EXPECT_EQ(world.text(), u"c\n\n");
    world.type("o");
    ASSERT_TRUE(world.popup().isPanelVisible());
    world.key(Qt::Key_Escape);
    EXPECT_FALSE(world.popup().isPanelVisible());
    EXPECT_EQ(world.text(), u"c\no\n");
}

TEST(CompletionDriverTest, AcceptingReplacesTheWholeWordAtTheCaret)
{
    CompletionWorld world("d.ts", "cxyz\n");
    world.answer = {candidate("cxcobalt")};
    // The caret splits "cxyz" after "cx". Accepting must also replace the "yz" behind it, or the
    // text would end up as "cxcobaltyz".
    world.caretAt(2);
    ASSERT_TRUE(world.pane->triggerCompletionAtCaret());
    ASSERT_TRUE(world.popup().isPanelVisible()) << "the query is \"cx\"";
    world.key(Qt::Key_Tab);
    EXPECT_EQ(world.text(), u"cxcobalt\n");
    EXPECT_EQ(world.view().selectionManager()->selectedRanges(), (std::vector<wordloom::TextRange>{{8, 0}}));
    world.view().undo();
    EXPECT_EQ(world.text(), u"cxyz\n");
}

// A word longer than any piece read before the caret is still taken whole.
TEST(CompletionDriverTest, ALongWordBeforeTheCaretIsReplacedWhole)
{
    const std::string word(700, 'w');
    CompletionWorld world("f.ts", "let a = 1;\n" + word + "\n");
    world.answer = {candidate(word + "_done")};
    // 11 + 700 is the end of the long word. Were just a tail of it replaced, the remaining letters
    // would stand in front of the inserted text.
    world.caretAt(int64_t(11 + word.size()));
    ASSERT_TRUE(world.pane->triggerCompletionAtCaret());
    ASSERT_TRUE(world.popup().isPanelVisible());
    world.key(Qt::Key_Tab);
    EXPECT_EQ(world.text(), u"let a = 1;\n" + QString::fromStdString(word + "_done").toStdU16String() + u"\n");
}

TEST(CompletionDriverTest, StaleAnswersAreDroppedAndPlainTextHasNoServer)
{
    CompletionWorld world("e.ts", "\n");
    world.deferred = true;
    world.caretAt(0);
    world.type("c");
    // This copy keeps the answer function for "c", which the next letter overwrites in `pending`.
    auto first = world.pending;
    world.type("o");
    ASSERT_TRUE(first);
    // No list had arrived that could be narrowed, so the second letter had to ask again.
    EXPECT_EQ(world.requests.size(), 2u);
    first(world.answer, false);
    EXPECT_FALSE(world.popup().isPanelVisible()) << "an older start's answer";
    world.pending(world.answer, false);
    EXPECT_TRUE(world.popup().isPanelVisible());

    CompletionWorld plain("notes.txt", "\n");
    plain.caretAt(0);
    // For a plain text file the explicit command reports that it did nothing, and typing a letter
    // sends no request.
    EXPECT_FALSE(plain.pane->triggerCompletionAtCaret());
    plain.type("c");
    EXPECT_TRUE(plain.requests.empty());
}

} // namespace
} // namespace tamb
