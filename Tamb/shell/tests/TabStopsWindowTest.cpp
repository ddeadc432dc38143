// Every stop Tab reaches in a real window shows that it holds the
// keyboard: walked from the file tree with the diff of a changed file in
// front, each stop is drawn differently while it holds the keyboard than
// once Tab has moved on, so the user can always see where a typed key
// goes.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"

#include "WindowTestGit.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TabStopWalk.h"
#include "git/diff/DiffDocument.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct TabStopsWindow : WiredWindowFixture, KeysToFocusWindow {
    TabStopsWindow() : WiredWindowFixture("tab-stops") {}
    const tamb::testing::SteadyCarets steady;
};

// A sidebar mode, reached from the tree by its key (Files is the tree).
struct ModeKey {
    const char *name;
    Qt::Key key;
    // The change staged whole: its diff is git's, which takes no typing.
    bool staged = false;
};

struct TabStopsByMode : TabStopsWindow, ::testing::WithParamInterface<ModeKey> {};

// The walk: the mode's key from the tree, then Tab until the keyboard comes
// back to a stop it held, or stays where it is (a view that takes Tab as
// text).
TEST_P(TabStopsByMode, EveryStopTabReachesShowsThatItHoldsTheKeyboard)
{
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/story.txt") << "one\ntwo\nthree\n";
    commitEverythingFirst(project());
    openEditorWindow("story.txt", "one\nTWO\nthree\n");
    if (GetParam().staged) runWindowTestGit(project(), {"add", "story.txt"});
    ApplicationKeysFilter keys{delegate};
    window->model()->diffFiles().openChangeDiff(project() + "/story.txt", false);
    ASSERT_TRUE(runUntil([&] {
        const auto tab = pane->activeTab();
        return tab && tab->kind == TabKind::Diff && tab->diffDocument() && !tab->diffDocument()->rows.empty();
    }));
    press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "fileOutline"; }))
        << "the tree has the keyboard, not " << tamb::testing::stopName(QApplication::focusWidget());
    // The tree goes with the mode it shows.
    QPointer<QWidget> tree = QApplication::focusWidget();
    if (GetParam().key != Qt::Key_unknown) {
        press(GetParam().key, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget() != tree.data() && (!tree || !tree->isVisible()); }))
            << "the mode's key moved the keyboard into the mode";
    }
    tamb::testing::TabStopWalk walk = tamb::testing::walkTabStops(window);
    std::vector<std::string> unmarked = walk.unmarked;
    const QPointer<QWidget> textual = walk.textual;
    // The last stop, holding the keyboard and once the keyboard went to the
    // tree.
    if (textual) {
        const QImage held = tamb::testing::settledPicture(window, textual);
        press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() != textual.data(); })) << "Ctrl+Shift+E took the keyboard out";
        if (textual && textual->isVisible() && tamb::testing::settledPicture(window, textual) == held)
            unmarked.push_back(tamb::testing::stopName(textual));
    }
    EXPECT_EQ(unmarked, std::vector<std::string>{}) << "stops drawn the same holding the keyboard and not, of "
                                                    << ::testing::PrintToString(walk.walked);
    EXPECT_EQ(walk.unseen, std::vector<std::string>{}) << "stops holding the keyboard out of sight";
}

INSTANTIATE_TEST_SUITE_P(Modes, TabStopsByMode,
                         ::testing::Values(ModeKey{"Files", Qt::Key_unknown}, ModeKey{"SourceControl", Qt::Key_C}, ModeKey{"Tasks", Qt::Key_R},
                                           ModeKey{"Assistant", Qt::Key_A}, ModeKey{"Search", Qt::Key_F},
                                           ModeKey{"FilesOverAStagedDiff", Qt::Key_unknown, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The Tasks mode of a folder with no task yet, reached by its key: the list
// holds the keyboard with no row to mark, and a ring round it says so; a
// click into the editor takes the keyboard and the ring away.
TEST_F(TabStopsWindow, AnEmptyTasksListReachedByItsKeyShowsThatItHoldsTheKeyboard)
{
    std::filesystem::create_directories(project());
    openEditorWindow("story.txt", "one\ntwo\n");
    ApplicationKeysFilter keys{delegate};
    press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "fileOutline"; }));
    press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QPointer<QWidget> list;
    ASSERT_TRUE(runUntil([&] {
        list = QApplication::focusWidget();
        return list && list->objectName() == "runTasksList" && list->isVisible();
    })) << "the Tasks key gave the keyboard to " << tamb::testing::stopName(QApplication::focusWidget());
    const QImage held = tamb::testing::settledPicture(window, list);
    EditorColumn *column = activeColumnOf(*window);
    auto *editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
    ASSERT_TRUE(editor && editor->textView());
    QTest::mouseClick(editor->textView()->viewport(), Qt::LeftButton, {}, QPoint(40, 10));
    ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); })) << "the click gave the editor the keyboard";
    ASSERT_TRUE(list && list->isVisible());
    EXPECT_NE(tamb::testing::settledPicture(window, list), held) << "the empty list looks the same with the keyboard and without it";
}

} // namespace
} // namespace tamb::shell
