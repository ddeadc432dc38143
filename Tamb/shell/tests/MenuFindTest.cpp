// Find in a real window: the menu's keys open the pane's find bar over the
// editor, typing searches once the debounce ends, Return steps and wraps
// (the indicator shows), Escape closes and clears the marks, replacing is
// one undo step each time, and Use Selection for Find fills the query.

#include "EditorWindowFixture.h"
#include "InkHeight.h"

#include "editor/find/DocumentFindEngine.h"
#include "foundation/find/FindState.h"
#include "editor/find/view/FindBar.h"
#include "editor/find/view/FindWrapHUD.h"
#include "editor/find/view/PaneFindOverlay.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/view/EditorTextView.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "shell/AppDelegate.h"
#include "shell/MenuBarView.h"
#include "shell/MenuFindActions.h"
#include "shell/WorkspaceWindow.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

#include <fstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct FindWindowFixture : EditorWindowFixture {
    FindWindowFixture() : EditorWindowFixture("find")
    {
        for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
    }
    ~FindWindowFixture() override
    {
        for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
    }

    // A window on a folder showing `text` in its editor, which has the keyboard.
    void open(const std::string &text) { openEditorWindow("notes.txt", text); }

    FindBar *bar() const { return column->findOverlay()->bar(); }
    DocumentFindEngine *engine() const { return dynamic_cast<DocumentFindEngine *>(pane->find->engine()); }
    std::u16string text() const { return editor->textView()->textStorage()->string(); }
    size_t marks() const { return editor->textView()->emphasisManager()->getEmphases("find").size(); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The application brings the menus up to date before a shortcut
        // runs; its key handling is not installed here.
        if (modifiers != Qt::NoModifier) window->menuBarView()->validateAll();
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(window), Qt::Key(key), modifiers);
    }
};

TEST_F(FindWindowFixture, FindStepWrapAndClose)
{
    open("cat dog cat bird cat\n");
    editor->textView()->selectionManager()->setSelectedRanges({{0, 0}});
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return bar() && bar()->queryField()->hasFocus(); })) << "Find opens the bar and focuses it";
    EXPECT_EQ(pane->find->engine(), pane->documentFindEngine.lock().get()) << "routed to the document";
    EXPECT_FALSE(bar()->replaceRow()->isVisible());
    const QRect frame = bar()->geometry();
    EXPECT_EQ(frame.right() + 1, column->width() - 14);
    EXPECT_EQ(frame.top(), int(column->topInset()));

    QTest::keyClicks(bar()->queryField(), "cat");
    EXPECT_EQ(pane->find->query(), "cat");
    ASSERT_TRUE(runUntil([&] { return pane->find->matchCount() == 3; })) << "searched once typing pauses";
    EXPECT_EQ(pane->find->current(), 1);
    EXPECT_EQ(bar()->countLabel()->text(), "1 of 3");
    EXPECT_EQ(marks(), 3u);
    EXPECT_EQ(appDefaults().string("find.query"), "cat") << "stored for every pane";

    key(Qt::Key_Return);
    key(Qt::Key_Return);
    EXPECT_EQ(pane->find->current(), 3);
    FindWrapHUD *hud = column->findOverlay()->wrapIndicator();
    EXPECT_FALSE(hud->showing());
    EXPECT_TRUE(bar()->queryField()->hasFocus()) << "stepping leaves the keyboard in the field";
    key(Qt::Key_Return);
    EXPECT_EQ(pane->find->current(), 1) << "wrapped to the first";
    ASSERT_TRUE(hud->showing());
    EXPECT_FALSE(hud->showing()->backwards);
    EXPECT_TRUE(hud->isVisible());
    const QPoint middle = hud->geometry().center();
    EXPECT_NEAR(middle.x(), column->width() / 2, 1);

    // Find Previous from the first match wraps backwards, through the menu key.
    key(Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pane->find->current(), 3);
    ASSERT_TRUE(hud->showing());
    EXPECT_TRUE(hud->showing()->backwards);
    EXPECT_TRUE(runUntil([&] { return !hud->showing(); })) << "the indicator retires on its own";

    key(Qt::Key_Escape);
    EXPECT_FALSE(pane->find->isPresented());
    EXPECT_EQ(marks(), 0u) << "closing clears the marks";
    EXPECT_TRUE(runUntil([&] { return !bar() && editor->textView()->hasFocus(); })) << "the editor takes the keyboard back";

    // With the bar hidden Find Next still moves the selection.
    const auto before = editor->textView()->selectionManager()->selectedRanges().front();
    key(Qt::Key_G, Qt::ControlModifier);
    EXPECT_NE(editor->textView()->selectionManager()->selectedRanges().front(), before);
    EXPECT_FALSE(bar());
}

// The bar's small texts, the match count and an option's label, are set
// in the pixels the query is: no taller than the query's own letters would
// stand (in the font's points they stood a third taller).
TEST_F(FindWindowFixture, TheCountAndTheOptionsStandNoTallerThanTheQuery)
{
    open("1 1 1 Aa\n");
    editor->textView()->selectionManager()->setSelectedRanges({{0, 0}});
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return bar() && bar()->queryField()->hasFocus(); }));
    QTest::keyClicks(bar()->queryField(), "1");
    ASSERT_TRUE(runUntil([&] { return bar()->countLabel()->text() == "1 of 3" && bar()->countLabel()->isVisible(); }));
    ASSERT_TRUE(bar()->caseButton()->isVisible());
    const QFontMetricsF query(bar()->queryField()->font());
    struct Small {
        const char *name;
        QWidget *widget;
        QString text;
    };
    for (const Small &small : {Small{"the count", bar()->countLabel(), QStringLiteral("1 of 3")},
                               Small{"the case option", bar()->caseButton(), QStringLiteral("Aa")}}) {
        SCOPED_TRACE(small.name);
        const int drawn = inkHeight(small.widget->grab().toImage());
        const double asQuery = query.tightBoundingRect(small.text).height();
        EXPECT_GT(drawn, 0) << "drawn";
        EXPECT_LE(drawn, asQuery + 0.5) << "its letters " << drawn << " pixels tall, the query's " << asQuery;
    }
}

TEST_F(FindWindowFixture, ReplaceAndReplaceAllAreOneUndoStepEach)
{
    open("one two one two one\n");
    key(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return bar() && bar()->queryField()->hasFocus(); }));
    EXPECT_TRUE(bar()->replaceRow()->isVisible()) << "Find and Replace shows the replace row";
    QTest::keyClicks(bar()->queryField(), "one");
    ASSERT_TRUE(runUntil([&] { return pane->find->matchCount() == 3; }));
    QTest::keyClicks(bar()->replacementField(), "ONE");
    ASSERT_TRUE(bar()->replaceButton()->isEnabled());

    auto undo = editor->textView()->undoManager();
    QTest::mouseClick(bar()->replaceButton(), Qt::LeftButton);
    EXPECT_EQ(text(), u"ONE two one two one\n");
    EXPECT_EQ(undo->undoActionName(), u"Replace");
    QTest::mouseClick(bar()->replaceAllButton(), Qt::LeftButton);
    EXPECT_EQ(text(), u"ONE two ONE two ONE\n");
    EXPECT_EQ(undo->undoActionName(), u"Replace All");
    undo->undo();
    EXPECT_EQ(text(), u"ONE two one two one\n") << "one undo takes back all of Replace All";
    undo->undo();
    EXPECT_EQ(text(), u"one two one two one\n") << "and one more the single Replace";
}

TEST_F(FindWindowFixture, UseSelectionForFindFillsTheQuery)
{
    open("alpha beta_2 gamma\n");
    editor->textView()->selectionManager()->setSelectedRanges({{8, 0}});
    key(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(pane->find->query(), "beta_2") << "the word at the caret";
    EXPECT_EQ(editor->textView()->selectionManager()->selectedRanges().front(), wordloom::TextRange(6, 6)) << "and it is selected";
    EXPECT_FALSE(pane->find->isPresented()) << "the bar stays closed";

    editor->textView()->selectionManager()->setSelectedRanges({{0, 3}});
    key(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(pane->find->query(), "alp");

    // Opening Find now searches for it at once, and selecting text first
    // makes it the query.
    editor->textView()->selectionManager()->setSelectedRanges({{13, 5}});
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return bar() && bar()->queryField()->hasFocus(); }));
    EXPECT_EQ(bar()->queryField()->toPlainText(), "gamma");
    EXPECT_TRUE(runUntil([&] { return pane->find->matchCount() == 1; }));

    // While the sidebar shows workspace search, the command goes there.
    window->model()->setSidebarMode(SidebarMode::Search);
    EXPECT_TRUE(delegate.commands().perform(*entriesWithAction(delegate.mainMenu(), "useSelectionForFind").front()));
    EXPECT_EQ(window->model()->sidebarMode(), SidebarMode::Files);
    EXPECT_EQ(pane->find->query(), "gamma");
}

} // namespace
} // namespace tamb::shell
