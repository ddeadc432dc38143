// The editor's caret moves, clicks and find steps land in the window's
// back/forward history, weighed by their cause.

#include "editor/tests/EditorFixture.h"

#include "foundation/find/FindState.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/model/NavigationHistory.h"
#include "editor/view/EditorTextView.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "workspace/tests/editor/SavedDocument.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace tamb {
namespace {

using editor::testing::drainMainQueue;
using editor::testing::runMainQueueUntil;

TEST(NavigationPoints, CaretMovesRefineAndJumpsAddStops)
{
    QTemporaryDir folder;
    std::string text;
    for (int i = 1; i <= 120; ++i) text += "line " + std::to_string(i) + "\n";
    const std::string path = folder.filePath(QStringLiteral("long.txt")).toStdString();
    auto model = AppModel::make();
    auto tab = editor::testing::showSavedDocument(*model, path, text);
    auto pane = model->panes().front();
    NativeEditorView editor(model, pane, NativeEditorView::Record{});
    editor.resize(640, 240);
    editor.show();
    // The initial restore has to be over before the caret is placed, so that it cannot mix with
    // the moves counted below.
    ASSERT_TRUE(runMainQueueUntil([&] { return !editor.coordinator().initialRestorePending; }));
    drainMainQueue();
    wordloom::TextView *view = editor.textView();
    view->setFocus();
    const std::u16string content = view->textStorage()->string();
    const auto lineStart = [&](int line) {
        const std::u16string needle = u"line " + QString::number(line).toStdU16String() + u"\n";
        return int64_t(content.find(needle));
    };
    NavigationHistory &history = model->navigation();
    view->selectionManager()->setSelectedRange({lineStart(40), 0});
    view->scrollToRange({lineStart(40), 0}, true);
    drainMainQueue();
    editor.coordinator().recordNavigationPoint(EditorCoordinator::NavigationCause::jump);
    // Counted after the jump, so entries made while opening the file do not matter.
    const size_t base = history.entries().size();
    ASSERT_EQ(history.current()->line, 40);

    // Nine lines down from 40 is 49, with the entry count unchanged.
    for (int i = 0; i < 9; ++i) QTest::keyClick(view, Qt::Key_Down);
    drainMainQueue();
    EXPECT_EQ(history.entries().size(), base) << "arrows refine the stop";
    EXPECT_EQ(history.current()->line, 49);

    // A find step is a jump: a new stop at the match.
    pane->find->setQuery("line 100");
    pane->find->step(1);
    drainMainQueue();
    EXPECT_EQ(history.entries().size(), base + 1);
    EXPECT_EQ(history.current()->line, 100);
    EXPECT_EQ(history.current()->tabID, tab->id);
    EXPECT_EQ(history.current()->paneID, pane->id);

    // The predicate accepts every location, so the nearest earlier entry is returned; 49 rather
    // than 40 shows the arrows changed that entry in place.
    auto back = history.back([](const NavigationHistory::Location &) { return true; });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->line, 49);
}

} // namespace
} // namespace tamb
