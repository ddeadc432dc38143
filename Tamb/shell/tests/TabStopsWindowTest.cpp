// Every stop Tab reaches in a real window shows that it holds the
// keyboard: walked from the file tree with the diff of a changed file in
// front, each stop is drawn differently while it holds the keyboard than
// once Tab has moved on, so the user can always see where a typed key
// goes.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"

#include "WindowTestGit.h"
#include "foundation/testing/EventLoop.h"
#include "git/diff/DiffDocument.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

std::string stopName(const QWidget *widget)
{
    if (!widget) return "nothing";
    return std::string(widget->metaObject()->className()) + " \"" + widget->objectName().toStdString() + "\"";
}

struct TabStopsWindow : EditorWindowFixture {
    TabStopsWindow() : EditorWindowFixture("tab-stops") { wireModel = true; }
    ~TabStopsWindow() override
    {
        QApplication::setCursorFlashTime(flashTime);
        if (window) window->model()->stopMCPServer();
    }
    // Carets that blink would make a stop's two pictures differ by chance:
    // they stay lit for the walk.
    const int flashTime = [] {
        const int was = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);
        return was;
    }();
    std::string project() const { return folder + "/project"; }
    // The window's picture of `widget`'s area.
    QImage pictureOf(QWidget *widget) const
    {
        return window->grab(QRect(widget->mapTo(window, QPoint()), widget->size())).toImage();
    }
    // The picture once it stops changing (a fade or a slide that showing
    // the keyboard started has ended): the same over two frames' waits.
    QImage settledPicture(QWidget *widget) const
    {
        QImage last = pictureOf(widget);
        for (int frame = 0; frame < 100; ++frame) {
            QTest::qWait(40);
            QImage now = pictureOf(widget);
            if (now == last) return now;
            last = std::move(now);
        }
        ADD_FAILURE() << stopName(widget) << " never stopped changing";
        return last;
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, key, modifiers);
    }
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
    window->model()->openChangeDiff(project() + "/story.txt", false);
    ASSERT_TRUE(runUntil([&] {
        const auto tab = pane->activeTab();
        return tab && tab->kind == TabKind::Diff && tab->diffDocument() && !tab->diffDocument()->rows.empty();
    }));
    press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "fileOutline"; }))
        << "the tree has the keyboard, not " << stopName(QApplication::focusWidget());
    // The tree goes with the mode it shows.
    QPointer<QWidget> tree = QApplication::focusWidget();
    if (GetParam().key != Qt::Key_unknown) {
        press(GetParam().key, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget() != tree.data() && (!tree || !tree->isVisible()); }))
            << "the mode's key moved the keyboard into the mode";
    }
    std::vector<QPointer<QWidget>> stops;
    std::vector<std::string> walked, unmarked;
    QPointer<QWidget> textual; // the stop that takes Tab as text, ending the walk
    for (int step = 0; step < 40; ++step) {
        QPointer<QWidget> holder = QApplication::focusWidget();
        ASSERT_TRUE(holder) << "step " << step << ": nothing holds the keyboard";
        const QImage held = settledPicture(holder);
        if (std::find(stops.begin(), stops.end(), holder) == stops.end()) {
            stops.push_back(holder);
            walked.push_back(stopName(holder));
        }
        press(Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        if (next == holder) {
            // Tab written into a text view ends the walk; a list's own
            // inner stop (its heading's button) goes on.
            if (qobject_cast<QPlainTextEdit *>(holder) || qobject_cast<QTextEdit *>(holder) ||
                std::string(holder->metaObject()->className()).find("TextView") != std::string::npos) {
                textual = holder;
                break;
            }
            continue;
        }
        if (holder && holder->isVisible() && settledPicture(holder) == held) unmarked.push_back(stopName(holder));
        if (std::find(stops.begin(), stops.end(), next) != stops.end()) break;
    }
    // The last stop, holding the keyboard and once the keyboard went to the
    // tree.
    if (textual) {
        const QImage held = settledPicture(textual);
        press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() != textual.data(); })) << "Ctrl+Shift+E took the keyboard out";
        if (textual && textual->isVisible() && settledPicture(textual) == held) unmarked.push_back(stopName(textual));
    }
    EXPECT_EQ(unmarked, std::vector<std::string>{}) << "stops drawn the same holding the keyboard and not, of "
                                                    << ::testing::PrintToString(walked);
}

INSTANTIATE_TEST_SUITE_P(Modes, TabStopsByMode,
                         ::testing::Values(ModeKey{"Files", Qt::Key_unknown}, ModeKey{"SourceControl", Qt::Key_C}, ModeKey{"Tasks", Qt::Key_R},
                                           ModeKey{"Assistant", Qt::Key_A}, ModeKey{"Search", Qt::Key_F},
                                           ModeKey{"FilesOverAStagedDiff", Qt::Key_unknown, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamb::shell
