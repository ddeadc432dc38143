#include "editor/tests/EditorFixture.h"

#include "editor/completion/CompletionDriver.h"
#include "editor/completion/PopupRowList.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "foundation/Clock.h"
#include "language/LSPState.h"
#include "language/tests/LSPStandIn.h"
#include "workspace/AppModel.h"

#include "foundation/testing/CountedAllocations.h"
#include "language/GitHubActionsTree.h"

#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/undo/WLUndoManager.h"
#include "workspace/tests/editor/SavedDocument.h"

#include <QLabel>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

using editor::testing::drainMainQueue;
using editor::testing::runMainQueueUntil;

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
        editor::testing::showSavedDocument(*model, path, text);
        pane = model->panes().front();
        model->hooks.languageCompletion = [this](const std::string &, AppModel::Hooks::TextReader, int64_t line, int64_t character,
                                                 const std::optional<std::string> &trigger, auto completion) {
            requests.push_back(std::to_string(line) + ":" + std::to_string(character) + (trigger ? " " + *trigger : ""));
            if (deferred) pending = completion;
            else completion(answer, incomplete);
        };
        model->hooks.languageCompletionTriggers = [](const std::string &) { return std::vector<std::string>{"."}; };
        editor = std::make_unique<NativeEditorView>(model, pane, NativeEditorView::Record{});
        editor->resize(640, 320);
        editor->show();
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
    // Puts the caret `plus` units into the first `needle` of the text;
    // returns where it went.
    int64_t caretInto(std::u16string_view needle, int64_t plus) const
    {
        const auto offset = int64_t(text().find(needle)) + plus;
        caretAt(offset);
        return offset;
    }
};

TEST(CompletionDriverRules, TheWordBeforeTheCaretIsTheAnchor)
{
    EXPECT_EQ(CompletionDriver::anchorOffset(7, u"a.count"), 2);
    EXPECT_EQ(CompletionDriver::anchorOffset(3, u"x $ab"), 2);
    EXPECT_EQ(CompletionDriver::anchorOffset(99, u"über"), 0);
    EXPECT_EQ(CompletionDriver::anchorOffset(2, u"a b"), 2);
    EXPECT_TRUE(CompletionDriver::isIdentifierUnit(u'7'));
    EXPECT_FALSE(CompletionDriver::isIdentifierStart(u'7'));
    EXPECT_FALSE(CompletionDriver::isIdentifierUnit(u'-'));
}

TEST(CompletionDriverTest, TypingALetterStartsAndNarrowsLocally)
{
    CompletionWorld world("a.ts", "let x = 1;\n\n");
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
    EXPECT_EQ(world.popup().rows().size(), 2u);
    EXPECT_EQ(world.popup().panel()->rowCount(), 2);

    // Down then Return takes the second row as one undoable edit.
    const std::string second = world.popup().rows()[1].item.label;
    world.key(Qt::Key_Down);
    world.key(Qt::Key_Return);
    EXPECT_FALSE(world.popup().isPanelVisible());
    EXPECT_EQ(world.text(), u"let x = 1;\n" + QString::fromStdString(second).toStdU16String() + u"\n");
    EXPECT_EQ(world.view().selectionManager()->selectedRanges(),
              (std::vector<wordloom::TextRange>{{wordloom::TextOffset(11 + second.size()), 0}}));
}

// The server's trigger characters are asked for once for a typed
// character (a Return types one), and not at all for a deletion.
TEST(CompletionDriverTest, OnlyATypedCharacterAsksForTheTriggerCharacters)
{
    CompletionWorld world("a.ts", "let x = 1;\n\n");
    int asked = 0;
    world.model->hooks.languageCompletionTriggers = [&asked](const std::string &) {
        ++asked;
        return std::vector<std::string>{"."};
    };
    world.caretAt(11);
    struct Row {
        const char *key;
        std::function<void()> press;
        int asks;
    };
    const std::vector<Row> rows = {
        {"a Return", [&] { world.key(Qt::Key_Return); }, 1},
        {"a Backspace", [&] { world.key(Qt::Key_Backspace); }, 0},
        {"a digit", [&] { world.type("1"); }, 1},
        {"a dot", [&] { world.type("."); }, 1},
    };
    for (const Row &row : rows) {
        world.popup().dismiss();
        asked = 0;
        row.press();
        EXPECT_EQ(asked, row.asks) << row.key;
    }
}

TEST(CompletionDriverTest, NginxFilesCompleteFromTheBuiltInSource)
{
    const std::u16string text = u"http {\n    server {\n        \n    }\n}\n";
    CompletionWorld world("nginx.conf", QString::fromStdU16String(text).toStdString());
    const auto caret = world.caretInto(u"        \n", 8);
    world.type("lis");
    EXPECT_TRUE(world.requests.empty()) << "no language server is asked";
    ASSERT_TRUE(world.popup().isPanelVisible());
    ASSERT_FALSE(world.popup().rows().empty());
    EXPECT_EQ(world.popup().rows().front().item.label, "listen");
    world.editor->coordinator().completion().accept(world.popup().rows().front().item);
    drainMainQueue();
    EXPECT_EQ(world.text().substr(size_t(caret), 7), u"listen\n");

    // A variable after "$", from the text's own definitions first.
    world.type(" $");
    ASSERT_TRUE(world.pane->triggerCompletionAtCaret());
    ASSERT_TRUE(world.popup().isPanelVisible());
    EXPECT_EQ(world.popup().context->anchor, caret + 8);
}

// A key typed near the top of a 20,000-line nginx.conf copies the text up
// to the caret's statement (and the main block's scan), never the whole
// file: the bytes the main thread allocates for a key that starts the
// built-in completion stay below what a copy of the whole text takes.
TEST(CompletionDriverTest, AKeyNearTheTopOfALargeNginxFileCopiesLessThanTheFile)
{
    std::string text = "events {\n}\nhttp {\n    server {\n        \n    }\n";
    for (int line = 0; line < 20000; ++line) text += "    gzip_vary on;\n";
    text += "}\n";
    CompletionWorld world("nginx.conf", text);
    const std::size_t wholeBytes = world.text().size() * sizeof(char16_t);
    ASSERT_LT(world.text().size(), 512000u) << "within the completion's scan";
    world.caretInto(u"        \n", 8);
    world.type("lis");
    EXPECT_TRUE(world.requests.empty()) << "no language server is asked";
    ASSERT_TRUE(world.popup().isPanelVisible());
    EXPECT_EQ(world.popup().rows().front().item.label, "listen");
    world.key(Qt::Key_Escape);
    // Letters of a directive no one has: once no row shows, each starts
    // the completion again.
    world.type("; zq");
    ASSERT_FALSE(world.popup().isPanelVisible());
    const CompletionDriver &driver = world.editor->coordinator().completion();
    for (const char *key : {"x", "j", "k"}) {
        const int64_t starts = driver.completionGeneration;
        const std::size_t before = threadAllocatedBytes;
        world.type(key);
        const std::size_t used = threadAllocatedBytes - before;
        EXPECT_EQ(driver.completionGeneration, starts + 1) << key;
        EXPECT_FALSE(world.popup().isPanelVisible()) << key;
        EXPECT_LT(used, wholeBytes) << "the key \"" << key << "\" allocated " << used << " bytes, a copy of the whole text "
                                    << wholeBytes;
    }
}

// Counts the tree-sitter allocations each thread makes while it is set (a
// parse allocates the tree it builds; a tree kept and answered again
// allocates nothing). The blocks are the C library's, as the default's.
class CountingTreeAllocator {
public:
    CountingTreeAllocator() { ts_set_allocator(allocate, allocateZeroed, reallocate, std::free); }
    ~CountingTreeAllocator() { ts_set_allocator(nullptr, nullptr, nullptr, nullptr); }
    CountingTreeAllocator(const CountingTreeAllocator &) = delete;
    CountingTreeAllocator &operator=(const CountingTreeAllocator &) = delete;
    // This thread's allocations since it began.
    static std::size_t count() { return counted(); }

private:
    static std::size_t &counted()
    {
        thread_local std::size_t allocations = 0;
        return allocations;
    }
    static void *allocate(std::size_t size)
    {
        ++counted();
        return std::malloc(size);
    }
    static void *allocateZeroed(std::size_t count, std::size_t size)
    {
        ++counted();
        return std::calloc(count, size);
    }
    static void *reallocate(void *block, std::size_t size)
    {
        ++counted();
        return std::realloc(block, size);
    }
};

// Every letter of a key typed in a long workflow asks the built-in
// completion for the same changed text (the word replaced by a
// placeholder): the completion's kept parse answers it, and only the first
// letter parses. A key in another job late in the text is parsed from the
// kept tree. A fresh parse at each key would build the whole tree again.
TEST(CompletionDriverTest, TheLettersOfAKeyInAWorkflowAreParsedOnce)
{
    const CountingTreeAllocator allocator;
    std::string text = "name: CI\non: [push]\njobs:\n";
    for (int job = 0; job < 600; ++job)
        text += "  job" + std::to_string(job) + ":\n    runs-on: ubuntu-latest\n    steps:\n      - uses: actions/checkout@v4\n"
                "      - id: build\n        run: make\n";
    text += "  last:\n    runs-on: ubuntu-latest\n    \n  final:\n    runs-on: ubuntu-latest\n    \n";
    CompletionWorld world(".github/workflows/ci.yml", text);
    // What a parse of the whole text costs, the anchor of the counts below.
    const std::size_t fresh = [&] {
        const std::size_t before = CountingTreeAllocator::count();
        const GitHubActions::YamlTree tree = GitHubActions::parseTree(world.text());
        EXPECT_TRUE(tree);
        return CountingTreeAllocator::count() - before;
    }();
    ASSERT_GT(fresh, 10000u);
    const std::u16string lastJob = u"  last:\n    runs-on: ubuntu-latest\n    ";
    world.caretInto(lastJob, int64_t(lastJob.size()));
    const CompletionDriver &driver = world.editor->coordinator().completion();
    // What typing `keys` one at a time costs in tree allocations, each key
    // asking the completion.
    const auto treeAllocationsTyping = [&](std::string_view keys) {
        std::size_t allocations = 0;
        for (const char key : keys) {
            const int64_t starts = driver.completionGeneration;
            const std::size_t before = CountingTreeAllocator::count();
            world.type(QString(QChar(key)));
            allocations += CountingTreeAllocator::count() - before;
            EXPECT_EQ(driver.completionGeneration, starts + 1) << key << ": the key did not ask";
        }
        return allocations;
    };
    // A key no job has: no row shows, and each letter asks again.
    EXPECT_GT(treeAllocationsTyping("z"), fresh / 2) << "the first letter's changed text was never parsed";
    EXPECT_FALSE(world.popup().isPanelVisible());
    const std::size_t again = treeAllocationsTyping("zyx");
    EXPECT_FALSE(world.popup().isPanelVisible());
    EXPECT_LT(again, fresh / 4) << "the letters after the first parsed the text again: " << again << " tree allocations, a fresh parse "
                                << fresh;
    // The key's own candidates, from the same parse.
    for (int letter = 0; letter < 4; ++letter) world.key(Qt::Key_Backspace);
    world.type("timeout-m");
    ASSERT_TRUE(world.popup().isPanelVisible());
    EXPECT_EQ(world.popup().rows().front().item.label, "timeout-minutes");
    EXPECT_TRUE(world.requests.empty()) << "no language server is asked";
    world.key(Qt::Key_Escape);
    world.caretAt(int64_t(world.text().size()) - 1);
    const std::size_t late = treeAllocationsTyping("z");
    EXPECT_LT(late, fresh / 4) << "a key in the final job was parsed afresh: " << late << " tree allocations, a fresh parse " << fresh;
}

TEST(CompletionDriverTest, WorkflowFilesCompleteValuesWithDashes)
{
    const std::u16string text = u"jobs:\n  build:\n    runs-on: \n";
    CompletionWorld world(".github/workflows/ci.yml", QString::fromStdU16String(text).toStdString());
    world.caretInto(u"runs-on: ", 9);
    world.type("ubuntu-la");
    ASSERT_TRUE(world.popup().isPanelVisible()) << "a dash stays inside the word of a workflow file";
    EXPECT_EQ(world.popup().rows().front().item.label, "ubuntu-latest");
    world.key(Qt::Key_Return);
    EXPECT_EQ(world.text(), u"jobs:\n  build:\n    runs-on: ubuntu-latest\n");
    const std::vector<std::string> triggers = world.editor->coordinator().completion().triggerCharacters();
    EXPECT_NE(std::find(triggers.begin(), triggers.end(), "."), triggers.end()) << "expressions complete after a dot";
}

TEST(CompletionDriverTest, IncompleteListsAskAgainAndTriggerCharactersRestart)
{
    CompletionWorld world("b.ts", "\n");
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
    auto first = world.pending;
    world.type("o");
    ASSERT_TRUE(first);
    EXPECT_EQ(world.requests.size(), 2u);
    first(world.answer, false);
    EXPECT_FALSE(world.popup().isPanelVisible()) << "an older start's answer";
    world.pending(world.answer, false);
    EXPECT_TRUE(world.popup().isPanelVisible());

    CompletionWorld plain("notes.txt", "\n");
    plain.caretAt(0);
    EXPECT_FALSE(plain.pane->triggerCompletionAtCaret());
    plain.type("c");
    EXPECT_TRUE(plain.requests.empty());
}

TEST(CompletionDriverTest, TheSelectedCandidatesDocumentationIsResolvedWhereTheSelectionRests)
{
    CompletionWorld world("a.ts", "let x = 1;\n\n");
    ManualClock clock;
    world.popup().clock = &clock;
    world.answer.clear();
    for (const char *label : {"alpha", "another", "anchor", "answer"}) {
        LSPCompletionItem item = candidate(label);
        item.rawLSP = std::string("{\"label\":\"") + label + "\"}";
        world.answer.push_back(item);
    }
    world.answer[0].detail = "own detail";
    std::vector<std::string> asked;
    std::vector<std::function<void(LSPCompletionItem::Details)>> answers;
    world.model->hooks.languageResolveCompletion = [&](const LSPCompletionItem &item, const std::string &url, int64_t line, int64_t character,
                                                       std::function<void(LSPCompletionItem::Details)> completion) {
        EXPECT_EQ(url, *world.pane->openedURL());
        asked.push_back(item.label + " " + std::to_string(line) + ":" + std::to_string(character));
        answers.push_back(std::move(completion));
    };
    world.caretAt(11);
    world.type("a");
    ASSERT_TRUE(world.popup().isPanelVisible());
    ASSERT_EQ(world.popup().rows().size(), 4u);
    const std::string first = world.popup().rows()[0].item.label;
    EXPECT_EQ(world.popup().detail(), world.popup().rows()[0].item.detail) << "the item's own detail shows at once";

    // Moving quickly through the list asks only where the selection stops.
    for (int step = 0; step < 3; ++step) {
        world.key(Qt::Key_Down);
        clock.advance(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(asked.empty());
    clock.advance(std::chrono::milliseconds(20));
    const std::string resting = world.popup().rows()[3].item.label;
    ASSERT_EQ(asked, std::vector<std::string>{resting + " 1:1"});
    EXPECT_FALSE(world.popup().documentationPane()->isVisible());

    answers[0]({std::string("const ") + resting + ": number", std::string("The **answer**.\n\n```ts\nconst value = 42;\n```")});
    EXPECT_EQ(world.popup().detail(), "const " + resting + ": number");
    ASSERT_TRUE(world.popup().documentationPane()->isVisible());
    const auto prose = world.popup().documentationPane()->findChildren<QLabel *>(QStringLiteral("completionDocProse"));
    const auto code = world.popup().documentationPane()->findChildren<QLabel *>(QStringLiteral("completionDocCode"));
    ASSERT_EQ(prose.size(), 1);
    ASSERT_EQ(code.size(), 1);
    EXPECT_TRUE(prose[0]->text().contains(QStringLiteral("The <b>answer</b>."))) << prose[0]->text().toStdString();
    EXPECT_TRUE(code[0]->text().contains(QStringLiteral("42"))) << code[0]->text().toStdString();
    EXPECT_GT(world.popup().popup()->height(), world.popup().panel()->height()) << "the pane lies under the list";

    // An empty answer is remembered: the item is not asked again.
    world.key(Qt::Key_Down); // wraps to the first row
    clock.advance(std::chrono::milliseconds(120));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], first + " 1:1");
    answers[1]({});
    EXPECT_EQ(world.popup().detail(), world.popup().rows()[0].item.detail);
    world.key(Qt::Key_Up);
    clock.advance(std::chrono::milliseconds(120));
    world.key(Qt::Key_Down);
    clock.advance(std::chrono::milliseconds(120));
    EXPECT_EQ(asked.size(), 2u) << "both were resolved already";

    // Narrowing keeps the selected candidate selected where it survives.
    world.key(Qt::Key_Up);
    world.key(Qt::Key_Up);
    ASSERT_TRUE(world.popup().selectedItem());
    const std::string before = world.popup().selectedItem()->label;
    ASSERT_EQ(before.substr(0, 2), "an");
    world.type("n");
    ASSERT_TRUE(world.popup().selectedItem());
    EXPECT_EQ(world.popup().selectedItem()->label, before);
    EXPECT_NE(world.popup().selectedIndex(), 0) << before;
}

// A long list whose selected candidate carries a detail and a few lines of
// documentation: the pane sits under the rows, inside the card, and the
// list gives up rows for it rather than being drawn beneath it.
TEST(CompletionDriverTest, TheDocumentationPaneLiesUnderTheRowsNotOverThem)
{
    CompletionWorld world("d.ts", "\n");
    ManualClock clock;
    world.popup().clock = &clock;
    world.answer.clear();
    for (int i = 0; i < 14; ++i) {
        LSPCompletionItem item = candidate("item" + std::to_string(10 + i));
        item.rawLSP = "{\"label\":\"" + item.label + "\"}";
        world.answer.push_back(item);
    }
    std::vector<std::function<void(LSPCompletionItem::Details)>> answers;
    world.model->hooks.languageResolveCompletion = [&](const LSPCompletionItem &, const std::string &, int64_t, int64_t,
                                                       std::function<void(LSPCompletionItem::Details)> completion) {
        answers.push_back(std::move(completion));
    };
    world.caretAt(0);
    world.type("i");
    ASSERT_TRUE(world.popup().isPanelVisible());
    ASSERT_EQ(world.popup().rows().size(), 14u);
    clock.advance(std::chrono::milliseconds(120));
    ASSERT_EQ(answers.size(), 1u);
    // The details come while the list is on screen, as a server's do.
    answers[0]({std::string("(method) Console.assert(condition?: boolean, ...data: any[]): void"),
                std::string("The **assert** method writes an error message to the console if the assertion is false.\n\n"
                            "```ts\nconsole.assert(false, 'no');\n```\n\n[MDN Reference](https://developer.mozilla.org/)")});
    CompletionListView &card = *world.popup().popup();
    QWidget &pane = *world.popup().documentationPane();
    PopupRowList &list = *world.popup().panel();
    ASSERT_TRUE(runMainQueueUntil([&] { return pane.isVisible(); }));
    drainMainQueue();
    const auto labels = pane.findChildren<QLabel *>();
    ASSERT_GE(labels.size(), 3);
    for (QLabel *label : labels) {
        if (label->isHidden()) continue;
        const QRect shown(label->mapTo(&card, QPoint(0, 0)), label->size());
        SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().left(40).toStdString());
        EXPECT_GE(shown.top(), list.geometry().bottom()) << "a documentation line lies over the rows";
        EXPECT_LE(shown.bottom(), card.rect().bottom()) << "a documentation line is cut off by the card";
        EXPECT_GE(shown.height(), label->fontMetrics().height()) << "a documentation line squeezed away";
    }
    EXPECT_LE(card.height(), 320);
    EXPECT_LT(list.height(), int(CompletionListView::listHeight(14))) << "the rows give up room for the pane";
}

// The popup is drawn for the appearance of the editor's window and
// follows it while open; a click on a row takes that candidate.
TEST(CompletionDriverTest, ThePopupFollowsTheWindowsAppearanceAndTakesClicks)
{
    CompletionWorld world("g.ts", "\n");
    QWidget *window = world.editor->window();
    QPalette light = window->palette();
    light.setColor(QPalette::Window, QColor(236, 236, 236));
    window->setPalette(light);
    world.caretAt(0);
    world.type("c");
    ASSERT_TRUE(world.popup().isPanelVisible());
    ASSERT_EQ(world.popup().hostedDark(), false);
    CompletionListView &view = *world.popup().popup();
    const int generation = view.schemeGeneration();
    const auto cardLightness = [&] {
        const QImage image = view.grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() - 3).lightness(); // the margin under the rows
    };
    const int lightCard = cardLightness();

    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    window->setPalette(dark);
    ASSERT_TRUE(runMainQueueUntil([&] { return world.popup().hostedDark() == true; })) << "no redraw for the dark appearance";
    EXPECT_TRUE(view.isDark());
    EXPECT_EQ(view.schemeGeneration(), generation + 1);
    EXPECT_LT(cardLightness(), lightCard);
    EXPECT_TRUE(world.popup().isPanelVisible());

    // A click on the second row inserts it and closes the popup.
    const std::string second = world.popup().rows()[1].item.label;
    PopupRowList &list = *world.popup().panel();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.rowRect(1).center().toPoint());
    drainMainQueue();
    EXPECT_FALSE(world.popup().isPanelVisible());
    EXPECT_EQ(world.text(), QString::fromStdString(second).toStdU16String() + u"\n");
}

// The real TypeScript server (the project's own) behind the window model's
// seams, ready and answering completions for the file of `world`, whose
// text is `text`; shut down with its processes gone at the end.
struct RealTypeScriptServer {
    CompletionWorld &world;
    std::shared_ptr<LSPState> state = LSPState::create();
    bool ready = false; // answering completions

    RealTypeScriptServer(CompletionWorld &world, const std::string &text, const std::string &answering, int64_t line, int64_t character)
        : world(world)
    {
        const char *servers = std::getenv("TAMB_TEST_LSP_SERVERS");
        const std::string folder = servers && *servers ? std::string(servers) : testing::sourceDir() + "/node_modules";
        const auto node = lspstandin::nodeExecutable();
        EXPECT_TRUE(std::filesystem::exists(folder + "/.bin/typescript-language-server") && node)
            << "the project's setup installs node and typescript-language-server in " << folder;
        if (!node) return;
        const std::string root = std::filesystem::canonical(world.folder.path().toStdString()).string();
        std::filesystem::create_directory_symlink(std::filesystem::canonical(folder), root + "/node_modules");
        state->launchEnvironment().locateTool = [node](std::string_view name) { return name == "node" ? node : std::optional<std::string>(); };
        state->launchEnvironment().yamlSchemaCatalogURL.reset();
        state->setRoot(root);
        const std::string path = *world.pane->openedURL();
        state->openDocument(path, text);
        world.model->hooks.languageCompletion = [state = state](const std::string &url, AppModel::Hooks::TextReader body, int64_t line,
                                                                int64_t character, const std::optional<std::string> &trigger, auto completion) {
            state->requestCompletion(url, std::move(body), line, character, trigger,
                                     [completion](LSPState::CompletionList list) { completion(std::move(list.first), list.second); });
        };
        world.model->hooks.languageResolveCompletion = [state = state](const LSPCompletionItem &item, const std::string &url, int64_t line,
                                                                       int64_t character, auto completion) {
            state->resolveCompletion(item, url, line, character, std::move(completion));
        };
        world.model->hooks.languageCompletionTriggers = [state = state](const std::string &url) { return state->completionTriggerCharacters(url); };
        EXPECT_TRUE(runMainQueueUntil(
            [&] {
                for (const auto &[key, handle] : state->handles())
                    if (handle->ready) return true;
                return false;
            },
            60000))
            << "the server never became ready";
        // The first questions may time out while the server loads the project.
        bool answered = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            std::optional<bool> done;
            state->requestCompletion(path, answering, line, character, ".", [&](LSPState::CompletionList list) { done = list.first && !list.first->empty(); });
            runMainQueueUntil([&] { return done.has_value(); }, 30000);
            answered = done.value_or(false);
        }
        EXPECT_TRUE(answered) << "the server never answered a completion";
        state->documentChanged(path, text);
        ready = answered;
    }
    ~RealTypeScriptServer()
    {
        std::vector<pid_t> pids;
        for (const auto &[key, handle] : state->handles())
            if (handle->connection) pids.push_back(handle->connection->processIdentifier());
        state->shutdownAll();
        for (pid_t pid : pids) EXPECT_TRUE(runMainQueueUntil([&] { return lspstandin::processGone(pid); }, 20000)) << pid;
    }
};

// The real TypeScript server behind the window model's seams: completion
// after ".", then the selected member's details resolved into the pane.
TEST(CompletionDriverTest, ARealServersResolvedDocumentationFillsThePane)
{
    const std::string text = "const total = \"abc\";\ntotal\n";
    CompletionWorld world("main.ts", text);
    RealTypeScriptServer server(world, text, "const total = \"abc\";\ntotal.\n", 1, 6);
    ASSERT_TRUE(server.ready);
    ManualClock clock;
    world.popup().clock = &clock;

    world.caretAt(int64_t(text.size()) - 1);
    world.type(".");
    ASSERT_TRUE(runMainQueueUntil([&] { return world.popup().isPanelVisible(); }, 30000)) << "no completion after \".\"";
    world.type("toUpp");
    ASSERT_TRUE(runMainQueueUntil(
        [&] { return world.popup().isPanelVisible() && world.popup().selectedItem() && world.popup().selectedItem()->label == "toUpperCase"; },
        30000));
    // The server's later answers to the typed letters may list the rows
    // again, which starts the pause before resolving anew: the clock moves
    // on while waiting, as time would.
    ASSERT_TRUE(runMainQueueUntil(
        [&] {
            clock.advance(std::chrono::milliseconds(120));
            return world.popup().documentation().has_value();
        },
        30000))
        << "nothing resolved";
    EXPECT_NE(world.popup().detail().value_or("").find("toUpperCase(): string"), std::string::npos) << world.popup().detail().value_or("");
    EXPECT_NE(world.popup().documentation()->find("upper"), std::string::npos) << *world.popup().documentation();
    EXPECT_TRUE(world.popup().documentationPane()->isVisible());
}

// The labels of the popup's rows, top first.
std::string labels(const CompletionController &popup)
{
    std::string shown;
    for (const auto &row : popup.rows()) shown += (shown.empty() ? "" : ",") + row.item.label;
    return shown;
}

// A member typed after "." ranks the candidate whose name starts with the
// typed letters, case included, first: the server filters members by the
// text of their whole edit (".getName", the dot taken along), and the typed
// word is matched against what follows the dot.
TEST(CompletionDriverTest, AMemberWhoseCaseMatchesTheTypedLettersComesFirst)
{
    const std::string text = "interface Thing { GetName(): string; getName(): string; getNumber(): number }\n"
                             "declare const obj: Thing;\nobj\n";
    // As the TypeScript server answers after "obj.": each member replaces
    // the dot as well, and is filtered with it.
    const auto member = [](const std::string &name) {
        LSPCompletionItem item = candidate(name);
        item.filterText = "." + name;
        item.insertText = "." + name;
        item.sortText = "11";
        item.editRange = LSPCompletionItem::EditRange{{2, 3}, {2, 4}};
        return item;
    };
    {
        CompletionWorld world("members.ts", text);
        world.answer = {member("GetName"), member("getName"), member("getNumber")};
        world.caretAt(int64_t(text.size()) - 1);
        world.type(".getN");
        ASSERT_TRUE(world.popup().isPanelVisible());
        EXPECT_EQ(labels(world.popup()), "getName,getNumber,GetName");
    }
    // The same with the real server's own answer.
    CompletionWorld world("members.ts", text);
    RealTypeScriptServer server(world, text, "interface Thing { GetName(): string; getName(): string; getNumber(): number }\n"
                                             "declare const obj: Thing;\nobj.\n", 2, 4);
    ASSERT_TRUE(server.ready);
    world.caretAt(int64_t(text.size()) - 1);
    world.type(".");
    ASSERT_TRUE(runMainQueueUntil([&] { return world.popup().isPanelVisible(); }, 30000)) << "no completion after \".\"";
    world.type("getN");
    ASSERT_TRUE(runMainQueueUntil([&] { return world.popup().isPanelVisible() && world.popup().rows().size() == 3; }, 30000))
        << labels(world.popup());
    EXPECT_EQ(labels(world.popup()), "getName,getNumber,GetName");
}

} // namespace
} // namespace tamb
