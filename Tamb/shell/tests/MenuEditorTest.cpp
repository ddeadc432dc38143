// The Go menu's Back and Forward in a real window: they step the editor's
// caret between the places the window recorded, through the menu's own
// actions, and are enabled only when there is somewhere to go.

#include "EditorWindowFixture.h"

#include "editor/host/EditorCoordinator.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/NavigationHistory.h"
#include "editor/view/EditorTextView.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "shell/AppDelegate.h"
#include "shell/MenuBarView.h"
#include "shell/WorkspaceWindow.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <fstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// Drives the window's menu actions against its real editor: a test opens text, places the caret,
// triggers a QAction from the menu bar, then reads back the caret line, the text storage or the
// document. Most caret moves and tab switches are awaited with runUntil, while the results of
// deleteLine and toggleComment are read straight after the trigger. The helpers all work on the
// inherited window and editor pointers, so open() has to come first, and a test that brings a tab
// back must point editor at the view now on show.
struct MenuEditorFixture : EditorWindowFixture {
    MenuEditorFixture() : EditorWindowFixture("menuEditor") {}

    void open(const std::string &name, const std::string &text) { openEditorWindow(name, text); }

    // Lines count from 1. With no selection, or no laid-out line at the caret, the result is 0,
    // which matches no expected line, so a runUntil on it simply keeps waiting.
    int caretLine() const
    {
        const auto ranges = editor->textView()->selectionManager()->selectedRanges();
        if (ranges.empty()) return 0;
        const auto line = editor->textView()->layoutManager()->textLineForOffset(ranges.front().location);
        return line ? int(line->index) + 1 : 0;
    }
    // Puts the caret at the start of a line and records it as a jump.
    void jumpTo(int line)
    {
        const std::u16string text = editor->textView()->textStorage()->string();
        size_t offset = 0;
        // Each pass steps just past the next newline: in long.txt, jumpTo(5) makes four passes
        // over 7-character lines and ends at offset 28. The text needs at least line - 1 newlines,
        // since a failed find gives npos and adding 1 wraps the offset to 0.
        for (int i = 1; i < line; ++i) offset = text.find(u'\n', offset) + 1;
        editor->textView()->selectionManager()->setSelectedRange({wordloom::TextOffset(offset), 0});
        // Only the cause is passed, not a position, so the caret must already be on the target
        // line.
        editor->coordinator().recordNavigationPoint(EditorCoordinator::NavigationCause::jump);
    }
    QAction *action(const char *name) const
    {
        // Refreshes the enabled states first, so isEnabled() on the result reflects the editor and
        // history as they are now. Fetch the action again after each change instead of keeping the
        // pointer.
        window->menuBarView()->validateAll();
        return window->menuBarView()->actionFor(name);
    }
};

TEST_F(MenuEditorFixture, GoBackAndForwardMoveTheCaretBetweenRecordedStops)
{
    std::string text;
    for (int i = 1; i <= 80; ++i) text += "line " + std::to_string(i) + "\n";
    open("long.txt", text);
    NavigationHistory &history = window->model()->navigation();
    jumpTo(5);
    jumpTo(40);
    jumpTo(70);
    ASSERT_EQ(history.current()->line, 70);
    // Stops the test here if the menu has no such action, before the lines below dereference it.
    ASSERT_TRUE(action("goBack"));
    EXPECT_TRUE(action("goBack")->isEnabled());
    EXPECT_FALSE(action("goForward")->isEnabled()) << "at the newest stop";

    action("goBack")->trigger();
    ASSERT_TRUE(runUntil([&] { return caretLine() == 40; }));
    action("goBack")->trigger();
    ASSERT_TRUE(runUntil([&] { return caretLine() == 5; }));
    const size_t stops = history.entries().size();
    EXPECT_TRUE(action("goForward")->isEnabled());
    action("goForward")->trigger();
    ASSERT_TRUE(runUntil([&] { return caretLine() == 40; }));
    EXPECT_EQ(history.entries().size(), stops) << "arriving at a stop keeps the forward stops";
    action("goForward")->trigger();
    ASSERT_TRUE(runUntil([&] { return caretLine() == 70; }));
    EXPECT_FALSE(action("goForward")->isEnabled());

    // Back to the first stop: nowhere further back.
    while (history.index() > 0) {
        const int before = history.index();
        action("goBack")->trigger();
        ASSERT_TRUE(runUntil([&] { return history.index() < before; }));
    }
    EXPECT_FALSE(action("goBack")->isEnabled());
}

TEST_F(MenuEditorFixture, NextAndPreviousChangeStepThroughAPatchsRuns)
{
    open("fix.patch", "--- a/x.c\n+++ b/x.c\n@@ -1,4 +1,4 @@\n ctx\n-old\n+new\n+more\n ctx\n-gone\n ctx\n");
    editor->textView()->selectionManager()->setSelectedRange({0, 0});
    ASSERT_TRUE(action("nextChange")->isEnabled());
    action("nextChange")->trigger();
    ASSERT_TRUE(runUntil([&] { return caretLine() == 5; })) << "not the +++ header";
    action("nextChange")->trigger();
    ASSERT_TRUE(runUntil([&] { return caretLine() == 9; })) << "the rest of the run is skipped";
    action("nextChange")->trigger();
    EXPECT_EQ(caretLine(), 9) << "nothing after the last run";
    action("previousChange")->trigger();
    ASSERT_TRUE(runUntil([&] { return caretLine() == 5; }));
}

// Typing and then, in the same turn, bringing a chat to the front of the
// pane: the editor goes with its last edits written to the document it was
// showing, not to the chat, and nothing it freed is read.
TEST_F(MenuEditorFixture, AChatBroughtForwardRightAfterTypingKeepsTheTypedText)
{
    open("typed.py", "x = 1\n");
    const std::shared_ptr<AppModel> &model = window->model();
    auto pane = model->activePane();
    // Taken while the file is still the active tab, so its text can be checked once the chat is in
    // front.
    auto document = pane->activeTab();
    editor->textView()->selectionManager()->setSelectedRange({0, 0});
    QTest::keyClicks(editor->textView(), "y");
    // Nothing waits between the key press and this call, so an edit not yet written to the
    // document has to be written as the editor leaves.
    model->panesAndTabs().newAssistantTab(pane);
    ASSERT_TRUE(runUntil([&] { return model->panesAndTabs().activeTabIsNonDocument(); }));
    EXPECT_EQ(document->text, "yx = 1\n");
    EXPECT_TRUE(document->isDirty());
}

TEST_F(MenuEditorFixture, EditorCommandsReachTheActiveDocumentsEditor)
{
    open("list.py", "b = 2\na = 1\nc = 3\n");
    const std::shared_ptr<AppModel> &model = window->model();
    auto pane = model->activePane();
    auto document = pane->activeTab();
    // Shows the command is enabled to begin with, so the disabled state below can be put down to
    // the chat.
    ASSERT_TRUE(action("deleteLine")->isEnabled());

    // A chat in front: the editor behind it takes no command.
    model->panesAndTabs().newAssistantTab(pane);
    ASSERT_TRUE(runUntil([&] { return model->panesAndTabs().activeTabIsNonDocument(); }));
    EXPECT_FALSE(action("deleteLine")->isEnabled());
    EXPECT_FALSE(action("toggleComment")->isEnabled());
    EXPECT_FALSE(action("goToDefinition")->isEnabled());

    model->selectTab(pane, document, true);
    ASSERT_TRUE(runUntil([&] {
        // Looks the view up again from the active pane's column, as the pointer from open() may no
        // longer be the one shown. The cast gives null while the column holds something other than
        // an editor, and the wait goes on.
        auto *column = dynamic_cast<ContentView *>(window->centralWidget())->detail()->column(model->activePaneID());
        editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
        // Waiting for the text as well keeps the commands below from running on a view that is not
        // yet filled.
        return editor && editor->textView() && editor->textView()->textStorage()->string() == u"b = 2\na = 1\nc = 3\n";
    }));
    editor->textView()->selectionManager()->setSelectedRange({0, 0});
    ASSERT_TRUE(action("deleteLine")->isEnabled());
    action("deleteLine")->trigger();
    EXPECT_EQ(editor->textView()->textStorage()->string(), u"a = 1\nc = 3\n");
    // The caret is not set again: deleting the first line leaves it on "a = 1", which is the line
    // that gets the "# " prefix.
    action("toggleComment")->trigger();
    EXPECT_EQ(editor->textView()->textStorage()->string(), u"# a = 1\nc = 3\n");
}

} // namespace
} // namespace tamb::shell
