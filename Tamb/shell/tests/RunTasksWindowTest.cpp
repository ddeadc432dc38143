// The sidebar's Tasks mode in a real window of the application: adding a
// task through its editor, running it headless (spinner, verdict, output
// popover, reached by mouse and by keys, its log in the editor), deleting
// with and without the question (the keyboard back in the list), reordering
// by a drop, revealing, and a terminal task dropped on a pane's edge running
// in a new split (its command whole at the split's width) or on its tab bar
// running in that pane; typing into an idle shell, a new terminal for a busy
// one or for a folder name no shell may be given.

#include "EditorWindowFixture.h"
#include "InkHeight.h"
#include "shell/tests/QuickOpenOf.h"
#include "shell/tests/RowMenuFixture.h"

#include "assistant/chat/AssistantState.h"
#include "foundation/ChildSearch.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/WhiteSpace.h"
#include "foundation/view/AppFont.h"
#include "shell/WindowChats.h"
#include "sidebar/SidebarItemDrag.h"
#include "run/view/RunOutputPopover.h"
#include "run/view/RunPaneView.h"
#include "run/view/RunTaskEditor.h"
#include "run/view/RunTasksListView.h"
#include "shell/MenuBarView.h"
#include "shell/WindowWiring.h"
#include "sidebar/view/SidebarPane.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "terminal/view/LaunchTrimmedTerminalView.h"
#include "window/view/panes/SplitZoneDrop.h"
#include "window/view/root/EditorColumn.h"
#include "window/view/root/SidebarView.h"
#include "window/view/tabs/TabBarView.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QDropEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
namespace fs = std::filesystem;

struct RunTasksWindow : EditorWindowFixture {
    RunTasksWindow() : EditorWindowFixture("run-tasks-window") {}
    ~RunTasksWindow() override
    {
        if (window) {
            window->model()->tools().headlessRunner().stopAll();
            for (const auto &tab : window->model()->panesAndTabs().allTabs())
                if (auto session = terminalSessionOf(tab->terminalSession.get())) session->terminate();
        }
        TerminalSession::setIntegrationProvider({});
    }
    // Terminals with bash and the application's shell integration, as the
    // application gives its windows.
    void useTerminals()
    {
        ::setenv("SHELL", "/bin/bash", 1);
        ::unsetenv("PROMPT_COMMAND");
        TerminalSession::setIntegrationProvider({});
        installTerminalShellIntegration();
        wireModel = true;
    }
    AppModel &model() const { return *window->model(); }
    SidebarView *sidebar() const { return dynamic_cast<ContentView *>(window->centralWidget())->sidebar(); }
    RunPaneView *pane() const
    {
        auto *frame = dynamic_cast<SidebarPane *>(sidebar()->modeView());
        return frame ? dynamic_cast<RunPaneView *>(frame->content()) : nullptr;
    }
    RunTasksListView *list() const { return pane() ? pane()->list() : nullptr; }
    void openTasks()
    {
        openEditorWindow("notes.txt", "notes\n");
        window->menuBarView()->validateAll();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return list() && list()->isVisible(); }));
        EXPECT_EQ(model().sidebarMode(), SidebarMode::Run);
    }
    void addTask(const std::string &command, const std::string &name = "", bool terminal = false)
    {
        const auto button = list()->addButtonRect();
        ASSERT_TRUE(button);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, button->center().toPoint());
        // Held weakly: a form that closes fails the test, never crashes it.
        QPointer<RunTaskEditor> editor = list()->editor();
        ASSERT_TRUE(editor && editor->isVisible());
        EXPECT_EQ(editor->title()->text().toStdString(), "Add Task");
        ASSERT_TRUE(runUntil([&] { return !editor || editor->commandField()->hasFocus(); }));
        ASSERT_TRUE(editor) << "the form stays open";
        EXPECT_FALSE(editor->saveButton()->isEnabled());
        QTest::keyClicks(editor->commandField(), QString::fromStdString(command));
        if (!name.empty()) QTest::keyClicks(editor->nameField(), QString::fromStdString(name));
        if (terminal) QTest::mouseClick(editor->terminalToggle(), Qt::LeftButton);
        const size_t before = model().tools().runTasks().size();
        QTest::keyClick(name.empty() ? editor->commandField() : editor->nameField(), Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return model().tools().runTasks().size() == before + 1 && taskRows() == before + 1; }));
        ASSERT_TRUE(runUntil([&] { return !list()->editor(); }));
    }
    size_t taskRows() const
    {
        return size_t(std::count_if(list()->rows().begin(), list()->rows().end(),
                                    [](const RunPaneRow &row) { return row.kind == RunPaneRow::Kind::Task; }));
    }
    std::vector<std::string> rowIDs() const
    {
        std::vector<std::string> ids;
        for (const RunPaneRow &row : list()->rows()) ids.push_back(row.id());
        return ids;
    }
    // A skill of the project: <project>/.claude/skills/<folder>/SKILL.md.
    void writeSkill(const std::string &folderName, const std::string &name, const std::string &description)
    {
        const std::string skills = folder + "/project/.claude/skills/" + folderName;
        fs::create_directories(skills);
        std::ofstream(skills + "/SKILL.md") << "---\nname: " << name << "\ndescription: " << description << "\n---\nDo it.\n";
    }
    int rowOf(const std::string &command) const
    {
        const auto &rows = list()->rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].data && rows[i].data->task.command == command) return int(i);
        return -1;
    }
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const RunTask &task : model().tools().runTasks()) out.push_back(task.command);
        return out;
    }
    // The count of pixels of a rectangle of the list's grab that `ink`
    // holds for.
    int pixelsWhere(const QRect &area, const std::function<bool(const QColor &)> &ink) const
    {
        const QImage image = list()->viewport()->grab().toImage();
        const double ratio = image.devicePixelRatio();
        int count = 0;
        for (int y = int(area.top() * ratio); y < int(area.bottom() * ratio); ++y)
            for (int x = int(area.left() * ratio); x < int(area.right() * ratio); ++x)
                if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && ink(image.pixelColor(x, y))) ++count;
        return count;
    }
    static bool reddish(const QColor &c) { return c.red() - c.green() > 70 && c.red() - c.blue() > 70; }
    static bool greenish(const QColor &c) { return c.green() - c.red() > 40 && c.green() - c.blue() > 30; }
    static bool whitish(const QColor &c) { return c.red() > 220 && c.green() > 220 && c.blue() > 220; }
    // The list repaints on its own timer; this takes a fresh grab.
    QRect iconArea(int row) const
    {
        const QRect rect = list()->rowRect(row);
        return QRect(rect.left() + 12, rect.top() + 4, 18, rect.height() - 8);
    }
    // A drag of `data` into the editor's text, over the band at its right
    // edge where a drop makes a new split: whether the move there is accepted.
    bool dragOverRightEdge(QMimeData *data) const
    {
        QWidget *host = editor->textView()->viewport();
        QDragEnterEvent enter(rightEdge(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &enter);
        QDragMoveEvent move(rightEdge(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &move);
        return move.isAccepted();
    }
    // That drag, then its drop there: whether the move was accepted.
    bool dropOnRightEdge(QMimeData *data) const
    {
        const bool accepted = dragOverRightEdge(data);
        QDropEvent drop(QPointF(rightEdge()), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->textView()->viewport(), &drop);
        return accepted;
    }
    // The Tasks list open, tasks run in real terminals, in a window of
    // `size` whose editor's text grows wider than `textWidth`.
    void openTasksInWindowOf(QSize size, int textWidth)
    {
        useTerminals();
        openTasks();
        if (HasFatalFailure()) return;
        window->resize(size);
        ASSERT_TRUE(runUntil([&] { return editor->textView()->width() > textWidth; }));
    }
    QPoint rightEdge() const
    {
        const QWidget *host = editor->textView()->viewport();
        return QPoint(host->width() - 20, host->height() / 2);
    }
};

TEST_F(RunTasksWindow, AddRunSeeTheVerdictAndItsOutput)
{
    openTasks();
    EXPECT_TRUE(pane()->emptyLabel()->isVisible());
    addTask("printf 'hi\\n'; exit 2");
    EXPECT_FALSE(pane()->emptyLabel()->isVisible());
    const RunTask task = model().tools().runTasks().front();
    EXPECT_FALSE(task.showInTerminal);
    EXPECT_FALSE(task.name);

    // A double click runs it: the spinner turns in place of the symbol.
    const int row = rowOf(task.command);
    ASSERT_EQ(row, 1);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, list()->rowRect(row).center());
    ASSERT_TRUE(model().tools().headlessRunner().isRunning(task.id) || model().tools().headlessRunner().endDate(task.id));
    EXPECT_EQ(model().workspace().lastRunTaskID, task.id);
    if (model().tools().headlessRunner().isRunning(task.id)) {
        list()->applyRows(RunPaneRow::rows(model().tools().runTasks(), model().tools().headlessRunner(), {}, false, true));
        EXPECT_TRUE(list()->taskLook(row)->spinner);
        EXPECT_TRUE(list()->animating());
    }

    // Then the failed verdict: a red name and a warning button.
    ASSERT_TRUE(runUntil([&] {
        const auto look = list()->taskLook(row);
        return look && !look->spinner && look->verdict == RunVerdict::Failed;
    }));
    EXPECT_TRUE(list()->taskLook(row)->infoShown);
    // Seen from the editor (the row no longer the focused selection).
    editor->textView()->setFocus();
    ASSERT_TRUE(runUntil([&] { return !list()->hasFocus(); }));
    EXPECT_GT(pixelsWhere(list()->rowRect(row), reddish), 20) << "the failed row is drawn red";
    EXPECT_GT(pixelsWhere(list()->infoButtonRect(row).toAlignedRect(), reddish), 4) << "a red warning triangle";

    // A click on the output button shows what it printed and how it ended.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->infoButtonRect(row).center().toPoint());
    RunOutputPopover *popover = list()->outputPresenter().popover();
    ASSERT_TRUE(popover && popover->isVisible());
    EXPECT_EQ(popover->textView()->shownText().toStdString(), "hi");
    EXPECT_EQ(popover->statusLabel()->text().toStdString(), "Failed (exit code: 2)");
    EXPECT_EQ(RunTasksListView::openOutputTaskID, task.id);
    ASSERT_TRUE(runUntil([&] { return list()->hasFocus(); })) << "the keyboard stays with the list";
    // The same click again closes it.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->infoButtonRect(row).center().toPoint());
    EXPECT_FALSE(list()->outputPresenter().popover());
    EXPECT_FALSE(RunTasksListView::openOutputTaskID);
    // By keys: the menu's "Show Output", then Tab takes the keyboard into
    // the output and Escape brings it back.
    list()->setFocus();
    list()->selectRow(row);
    QMenu *menu = list()->menuForRow(row);
    ASSERT_TRUE(menu);
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Show Output")) action->trigger();
    delete menu;
    popover = list()->outputPresenter().popover();
    ASSERT_TRUE(popover && popover->isVisible());
    ASSERT_TRUE(runUntil([&] { return list()->hasFocus(); }));
    QTest::keyClick(list(), Qt::Key_Tab);
    ASSERT_TRUE(runUntil([&] { return popover->runButton()->hasFocus(); })) << "Tab reaches the output's buttons";
    QTest::keyClick(popover->runButton(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !list()->outputPresenter().popover() && list()->hasFocus(); })) << "Escape gives the keyboard back";
    EXPECT_FALSE(model().tools().headlessRunner().isRunning(task.id));
    // "Open in Editor", reached by Tab twice and pressed with the space
    // bar, shows the log in a tab with the keyboard in its text.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->infoButtonRect(row).center().toPoint());
    popover = list()->outputPresenter().popover();
    ASSERT_TRUE(popover && popover->openButton()->isEnabled());
    ASSERT_TRUE(runUntil([&] { return list()->hasFocus(); }));
    QTest::keyClick(list(), Qt::Key_Tab);
    ASSERT_TRUE(runUntil([&] { return popover->runButton()->hasFocus(); }));
    QTest::keyClick(popover->runButton(), Qt::Key_Tab);
    ASSERT_TRUE(runUntil([&] { return popover->openButton()->hasFocus(); }));
    QTest::keyClick(popover->openButton(), Qt::Key_Space);
    EXPECT_FALSE(list()->outputPresenter().popover());
    const auto log = model().activePane()->activeTab();
    ASSERT_TRUE(log && log->url && log->url->ends_with("/Run Output.log"));
    EXPECT_EQ(log->text.str(), "$ printf 'hi\\n'; exit 2\n[exit 2]\n\nhi\n");
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() && editor->isAncestorOf(QApplication::focusWidget()); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    list()->setFocus();
    // A quick pair of clicks on the button opens and closes it; it never runs the task.
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, list()->infoButtonRect(row).center().toPoint());
    EXPECT_FALSE(model().tools().headlessRunner().isRunning(task.id));
    EXPECT_EQ(model().tools().headlessRunner().output(task.id)->text, "hi\n");
}

// A task's output, opened from its row's output button, sets its texts at
// the sizes it names in pixels, as the list beside it does (its names are
// 13 pixels): the status at 12 semibold, the output in the fixed-pitch
// face at 11, and "Waiting for output…" at 12. In points they stood a
// third taller than the row that opened them.
TEST_F(RunTasksWindow, TheOutputsTextsStandAtTheirSizesInPixels)
{
    ASSERT_NO_FATAL_FAILURE(openTasks());
    ASSERT_NO_FATAL_FAILURE(addTask("printf 'hi\\n'; exit 2"));
    ASSERT_NO_FATAL_FAILURE(addTask("sleep 30"));
    struct Shown {
        const char *what;
        QWidget *part;
        QString text;
        QFont named;
    };
    const auto expectInk = [&](RunOutputPopover *popover, const Shown &shown) {
        ASSERT_TRUE(shown.part->isVisible()) << shown.what;
        EXPECT_TRUE(standsAtItsSize(popover, shown.part, shown.text, shown.named)) << shown.what;
    };
    const auto openOutput = [&](const std::string &command) -> RunOutputPopover * {
        const int row = rowOf(command);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->infoButtonRect(row).center().toPoint());
        RunOutputPopover *popover = list()->outputPresenter().popover();
        return popover && runUntil([&] { return popover->isVisible(); }) ? popover : nullptr;
    };

    const auto taskOf = [&](const std::string &command) {
        for (const RunTask &task : model().tools().runTasks())
            if (task.command == command) return task;
        return RunTask{};
    };
    const RunTask failing = taskOf("printf 'hi\\n'; exit 2");
    const RunTask sleeper = taskOf("sleep 30");
    ASSERT_EQ(failing.command, "printf 'hi\\n'; exit 2");
    ASSERT_EQ(sleeper.command, "sleep 30");
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, list()->rowRect(rowOf(failing.command)).center());
    ASSERT_TRUE(runUntil([&] {
        const auto look = list()->taskLook(rowOf(failing.command));
        return look && !look->spinner && look->verdict == RunVerdict::Failed && look->infoShown;
    }));
    RunOutputPopover *popover = openOutput(failing.command);
    ASSERT_TRUE(popover);
    ASSERT_TRUE(runUntil([&] { return popover->textView()->shownText() == QStringLiteral("hi"); }));
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(11);
    expectInk(popover, {"the status", popover->statusLabel(), QStringLiteral("Failed (exit code: 2)"), appFontInPixels(12, QFont::DemiBold)});
    expectInk(popover, {"the output", popover->textView()->viewport(), QStringLiteral("hi"), fixed});
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->infoButtonRect(rowOf(failing.command)).center().toPoint());
    ASSERT_TRUE(runUntil([&] { return !list()->outputPresenter().popover(); }));

    const int sleeping = rowOf("sleep 30");
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, list()->rowRect(sleeping).center());
    ASSERT_TRUE(runUntil([&] {
        const auto look = list()->taskLook(sleeping);
        return look && look->infoShown;
    }));
    popover = openOutput("sleep 30");
    ASSERT_TRUE(popover);
    ASSERT_TRUE(runUntil([&] { return popover->placeholder()->isVisible() && popover->statusLabel()->text() == QStringLiteral("Running"); }));
    expectInk(popover, {"the placeholder", popover->placeholder(), popover->placeholder()->text(), appFontInPixels(12)});
    expectInk(popover, {"the running status", popover->statusLabel(), QStringLiteral("Running"), appFontInPixels(12, QFont::DemiBold)});
    // Stop, from the output's own button: no run is left behind.
    QTest::mouseClick(popover->runButton(), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return !model().tools().headlessRunner().isRunning(sleeper.id); })) << "Stop ends the run";
}

// When the click in the output comes: once the list took the keyboard
// back from the output as it opened (a turn later), or before that turn (a
// fast hand, or a busy machine).
enum class ClickInOutput { AfterTheListTookTheKeyboardBack, BeforeTheListTakesItBack };

struct RunTasksOutputClick : RunTasksWindow, ::testing::WithParamInterface<ClickInOutput> {};

// A click inside a task's open output leaves the keyboard there (the
// output's own keys work: Escape reaches it); Escape then closes it and
// gives the keyboard back to the list that opened it, where the window's
// keys work again: Ctrl+T opens Quick Open with the keyboard in its field.
TEST_P(RunTasksOutputClick, EscapeAfterAClickInTheOutputGivesTheKeyboardBackToTheList)
{
    ASSERT_NO_FATAL_FAILURE(openTasks());
    ASSERT_NO_FATAL_FAILURE(addTask("printf 'hi\\n'; exit 2"));
    const RunTask task = model().tools().runTasks().front();
    const int row = rowOf(task.command);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, list()->rowRect(row).center());
    ASSERT_TRUE(runUntil([&] {
        const auto look = list()->taskLook(row);
        return look && !look->spinner && look->verdict == RunVerdict::Failed && look->infoShown;
    })) << "the task did not fail with its output button shown";
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->infoButtonRect(row).center().toPoint());
    QPointer<RunOutputPopover> popover = list()->outputPresenter().popover();
    ASSERT_TRUE(popover && popover->isVisible());
    // The list takes the keyboard back on the next turn (the window system
    // may have given it to the output as it showed).
    const auto drain = [] {
        bool drained = false;
        mainQueue().async([&] { drained = true; });
        return runUntil([&] { return drained; });
    };
    if (GetParam() == ClickInOutput::AfterTheListTookTheKeyboardBack) {
        ASSERT_TRUE(drain());
        ASSERT_TRUE(runUntil([&] { return list()->hasFocus() && QApplication::activeWindow() == window; })) << "the list keeps the keyboard";
    }
    QTest::mouseClick(popover->textView()->viewport(), Qt::LeftButton, {}, popover->textView()->viewport()->rect().center());
    ASSERT_TRUE(drain());
    ASSERT_TRUE(runUntil([&] {
        const QWidget *focus = QApplication::focusWidget();
        return popover && focus && focus->window() == popover && QApplication::activeWindow() == popover;
    })) << "the click in the output left the keyboard in " << keyboardHolder();

    key(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !popover || !popover->isVisible(); })) << "Escape in the output closes it";
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == window && list()->hasFocus(); }))
        << "the keyboard is in " << keyboardHolder() << " of "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "no window");

    key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] {
        QuickOpenView *quick = quickOpenOf(window);
        const QWidget *focus = QApplication::focusWidget();
        return quick && quick->isVisible() && focus && quick->isAncestorOf(focus);
    })) << "Ctrl+T after Escape opened no Quick Open with the keyboard; " << keyboardHolder();
}

INSTANTIATE_TEST_SUITE_P(EachTime, RunTasksOutputClick,
                         ::testing::Values(ClickInOutput::AfterTheListTookTheKeyboardBack, ClickInOutput::BeforeTheListTakesItBack),
                         [](const ::testing::TestParamInfo<ClickInOutput> &info) {
                             return std::string(info.param == ClickInOutput::AfterTheListTookTheKeyboardBack ? "AfterTheListTookTheKeyboardBack"
                                                                                                               : "BeforeTheListTakesItBack");
                         });

// The list reached again by Shift+Tab with no row selected: its first task
// is, drawn with the selection band, so the list shows it holds the
// keyboard.
TEST_F(RunTasksWindow, ShiftTabBackIntoTheListWithNothingSelectedMarksItsFirstTask)
{
    ASSERT_NO_FATAL_FAILURE(openTasks());
    ASSERT_NO_FATAL_FAILURE(addTask("echo one"));
    ASSERT_NO_FATAL_FAILURE(addTask("echo two"));
    ASSERT_EQ(QApplication::focusWidget(), list());
    ASSERT_LT(list()->selectedRow(), 0) << "no row is selected at first";
    QTest::keyClick(list(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() != list(); })) << "Shift+Tab leaves the list";
    const QImage before = list()->viewport()->grab().toImage();
    for (int press = 0; press < 10 && QApplication::focusWidget() != list(); ++press)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), list()) << "Shift+Tab comes round to the list";
    EXPECT_EQ(list()->selectedRow(), rowOf("echo one")) << "the first task is selected";
    EXPECT_TRUE(runUntil([&] { return list()->viewport()->grab().toImage() != before; })) << "the list looks different holding the keyboard";
}

// The editor takes the keyboard a turn after it is asked for it. A click of
// the user's that comes first (a fast hand, or a busy machine) puts the
// keyboard where the user wants it: the form the click opened keeps it,
// and what is typed goes into the form, which stays open.
TEST_F(RunTasksWindow, AClickBeforeTheEditorTakesTheKeyboardKeepsTheFormItOpened)
{
    openTasks();
    // The keyboard in the list, by a click on it.
    const auto button = list()->addButtonRect();
    ASSERT_TRUE(button);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(button->center().toPoint().x(), list()->viewport()->height() - 4));
    ASSERT_TRUE(runUntil([&] { return list()->hasFocus(); })) << "the list holds the keyboard";
    // From the sidebar Ctrl+Shift+E asks for the editor; the click on +
    // comes before the next turn.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(list());
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, button->center().toPoint());
    QPointer<RunTaskEditor> form = list()->editor();
    ASSERT_TRUE(form && form->isVisible());
    // Everything queued before now has run once this has.
    bool drained = false;
    mainQueue().async([&] { drained = true; });
    ASSERT_TRUE(runUntil([&] { return drained; }));
    ASSERT_TRUE(runUntil([&] { return !form || form->commandField()->hasFocus(); })) << "the form's field takes the keyboard";
    ASSERT_TRUE(form) << "the form stays open";
    EXPECT_FALSE(editor->textView()->hasFocus()) << "the editor took the keyboard from the form";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("make"));
    ASSERT_TRUE(form) << "the form stays open as it is typed in";
    EXPECT_EQ(form->commandField()->text().toStdString(), "make");
}

TEST_F(RunTasksWindow, ASpinnerTurnsAndASucceededCheckMarkFadesOnTheListsClock)
{
    openTasks();
    addTask("sleep 0.6", "Nap");
    const RunTask task = model().tools().runTasks().front();
    EXPECT_EQ(task.name, std::optional<std::string>("Nap"));
    list()->setFocus();
    list()->selectRow(1);
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_TRUE(model().tools().headlessRunner().isRunning(task.id));
    list()->applyRows(RunPaneRow::rows(model().tools().runTasks(), model().tools().headlessRunner(), {}, false, true));
    // The spinner's spokes are drawn where the symbol goes: white on the
    // focused row's accent.
    ASSERT_TRUE(list()->hasFocus());
    EXPECT_TRUE(list()->taskLook(1)->spinner);
    EXPECT_GT(pixelsWhere(iconArea(1), whitish), 4);
    ASSERT_TRUE(runUntil([&] { return !model().tools().headlessRunner().isRunning(task.id); }));
    list()->applyRows(RunPaneRow::rows(model().tools().runTasks(), model().tools().headlessRunner(), {}, false, true));
    const Date end = *model().tools().headlessRunner().endDate(task.id);
    // The list's clock: 0.5 s after the end the check mark shows in full.
    double now = end.sinceReferenceDate + 0.5;
    list()->setClock([&] { return now; });
    list()->clearFocus();
    list()->selectionModel()->clearSelection();
    auto look = list()->taskLook(1);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->verdict, RunVerdict::Succeeded);
    EXPECT_EQ(look->elapsed, "0:00");
    EXPECT_DOUBLE_EQ(look->infoAlpha, 1);
    const QRect button = list()->infoButtonRect(1).toAlignedRect();
    const int shown = pixelsWhere(button, greenish);
    EXPECT_GT(shown, 4) << "a green check mark";
    // 4.6 s after the end it is fading; by 5 s it is gone.
    now = end.sinceReferenceDate + 4.6;
    look = list()->taskLook(1);
    EXPECT_NEAR(look->infoAlpha, 0.5, 0.01);
    EXPECT_LT(pixelsWhere(button, greenish), shown);
    now = end.sinceReferenceDate + 5.05;
    look = list()->taskLook(1);
    EXPECT_FALSE(look->infoShown);
    EXPECT_DOUBLE_EQ(look->elapsedAlpha, 0);
}

TEST_F(RunTasksWindow, DeleteAsksAndCtrlBackspaceDoesNot)
{
    openTasks();
    addTask("echo one");
    addTask("echo two");
    addTask("echo three");
    list()->setFocus();
    list()->selectRow(rowOf("echo three"));
    QTest::keyClick(list(), Qt::Key_Backspace);
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(runUntil([&] { return (alert = shownAlert()) != nullptr; }));
    EXPECT_EQ(alert->text().toStdString(), "Delete \u201Cecho three\u201D?");
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == alert; })) << "the question takes the keyboard";
    QPushButton *remove = nullptr;
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == QStringLiteral("Delete")) remove = qobject_cast<QPushButton *>(button);
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return commands() == std::vector<std::string>{"echo one", "echo two"}; }));
    // The previous task takes the selection.
    ASSERT_TRUE(runUntil([&] { return list()->selectedRow() == rowOf("echo two"); }));
    EXPECT_TRUE(runUntil([&] { return list()->hasFocus(); })) << "the keyboard comes back to the list";
    // "Cancel" deletes nothing; the keyboard is back in the list again.
    QTest::keyClick(list(), Qt::Key_Backspace);
    ASSERT_TRUE(runUntil([&] { return (alert = shownAlert()) != nullptr; }));
    EXPECT_EQ(alert->text().toStdString(), "Delete \u201Cecho two\u201D?");
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == alert; }));
    QTest::keyClick(alert, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !shownAlert() && list()->hasFocus(); }));
    EXPECT_EQ(commands(), (std::vector<std::string>{"echo one", "echo two"}));
    EXPECT_FALSE(model().prompts().runTaskDelete);
    QTest::keyClick(list(), Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return commands() == std::vector<std::string>{"echo one"}; }));
    EXPECT_FALSE(shownAlert());
}

TEST_F(RunTasksWindow, TheMenuEditsATaskInPlaceAndEscapeCancels)
{
    openTasks();
    addTask("  make test  ", "   ");
    RunTask task = model().tools().runTasks().front();
    EXPECT_EQ(task.command, "make test") << "the editor trims the command";
    EXPECT_FALSE(task.name) << "a blank name is no name";
    // Escape in the add editor saves nothing.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->addButtonRect()->center().toPoint());
    ASSERT_TRUE(list()->editor());
    QTest::keyClicks(list()->editor()->commandField(), "echo never");
    QTest::keyClick(list()->editor()->commandField(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !list()->editor(); }));
    EXPECT_EQ(model().tools().runTasks().size(), 1u);
    EXPECT_TRUE(list()->hasFocus()) << "the keyboard goes back to the list";

    // The row's menu: Run, Edit…, Delete (no output yet to show).
    QMenu *menu = list()->menuForRow(1);
    ASSERT_TRUE(menu);
    std::vector<std::string> titles;
    for (QAction *action : menu->actions()) titles.push_back(action->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Run", "Edit…", "Delete"}));
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Edit…")) action->trigger();
    delete menu;
    RunTaskEditor *editor = list()->editor();
    ASSERT_TRUE(editor && editor->isVisible());
    EXPECT_EQ(editor->title()->text().toStdString(), "Edit Task");
    EXPECT_EQ(editor->commandField()->text().toStdString(), "make test");
    EXPECT_FALSE(editor->terminalToggle()->isChecked());
    QTest::keyClicks(editor->nameField(), "Tests");
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return model().tools().runTasks().front().name == std::optional<std::string>("Tests"); }));
    EXPECT_EQ(model().tools().runTasks().front().id, task.id) << "an edit keeps the task's id";
    EXPECT_EQ(model().tools().runTasksVersion(), 2) << "added, then edited";
}

// A task's menu, opened by a right click on its row, gives the list the
// keyboard back as it closes: closed by Escape, and closed by a click on
// its Run.
TEST_F(RunTasksWindow, ATasksMenuGivesTheListTheKeyboardBackAsItCloses)
{
    openTasks();
    addTask("echo ran > '" + folder + "/ran'");
    const int row = rowOf("echo ran > '" + folder + "/ran'");
    ASSERT_GE(row, 0);
    const QPoint at = list()->visualRect(list()->model()->index(row, 0)).center();

    QMenu *menu = openRowMenu(list(), at);
    ASSERT_TRUE(menu);
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return !QApplication::activePopupWidget() && QApplication::focusWidget() == list(); }))
        << "the keyboard is in " << keyboardHolder() << " after Escape";

    menu = openRowMenu(list(), at);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(clickMenuItem(menu, QStringLiteral("Run")));
    ASSERT_TRUE(runUntil([&] { return fs::exists(folder + "/ran"); }, std::chrono::seconds(20)));
    EXPECT_TRUE(runUntil([&] { return !QApplication::activePopupWidget() && QApplication::focusWidget() == list(); }))
        << "the keyboard is in " << keyboardHolder() << " after Run";
}

TEST_F(RunTasksWindow, ClosingTheWindowEndsItsRunsProcessGroups)
{
    openTasks();
    const std::string pidFile = folder + "/sleeper";
    addTask("sleep 100 & echo $! > '" + pidFile + "'; wait");
    model().tools().runTask(model().tools().runTasks().front());
    pid_t sleeper = 0;
    ASSERT_TRUE(runUntil([&] {
        std::ifstream in(pidFile);
        return bool(in >> sleeper) && sleeper > 0;
    }));
    ASSERT_TRUE(fs::exists("/proc/" + std::to_string(sleeper)));
    window->close();
    EXPECT_TRUE(runUntil([&] { return !testing::processRuns(sleeper); }, std::chrono::seconds(10)))
        << "the background job went with the window";
    window = nullptr;
}

TEST_F(RunTasksWindow, ADropReordersAndARunRevealsItsRow)
{
    openTasks();
    addTask("A");
    addTask("B");
    addTask("C");
    // A dropped between B and C gives B, A, C.
    std::unique_ptr<QMimeData> data(list()->dragData(rowOf("A")));
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->hasFormat(QStringLiteral("org.tamb.run-task"))) << "a headless task never reaches a pane";
    const QPoint between(20, list()->rowRect(rowOf("C")).top() + 3);
    QDragEnterEvent enter(between, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(between, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &move);
    QDropEvent drop(QPointF(between), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &drop);
    EXPECT_EQ(commands(), (std::vector<std::string>{"B", "A", "C"}));
    ASSERT_TRUE(runUntil([&] { return rowOf("A") == 2; }));

    // A row payload of another program is refused.
    QMimeData foreign;
    foreign.setData(QStringLiteral("org.tamb.runcommand.row"), QByteArray::fromStdString(model().tools().runTasks().front().id.toString()));
    QDragEnterEvent refused(between, Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    // Running C from elsewhere selects its row.
    list()->selectRow(rowOf("B"));
    model().tools().runTask(model().tools().runTasks().back());
    ASSERT_TRUE(runUntil([&] { return list()->selectedRow() == rowOf("C"); }));
}

TEST_F(RunTasksWindow, ATerminalTaskDroppedOnAPanesEdgeRunsInANewSplit)
{
    ASSERT_NO_FATAL_FAILURE(openTasksInWindowOf(QSize(1500, 800), 900));
    const std::string marker = folder + "/dropped-ran";
    addTask("touch '" + marker + "'", "Touch", true);
    const RunTask task = model().tools().runTasks().front();
    ASSERT_TRUE(task.showInTerminal);
    std::unique_ptr<QMimeData> data(list()->dragData(1));
    ASSERT_TRUE(data && data->hasFormat(QStringLiteral("org.tamb.run-task")));
    const size_t panes = model().panes().size();
    EXPECT_TRUE(dropOnRightEdge(data.get()));

    ASSERT_TRUE(runUntil([&] { return model().panes().size() == panes + 1; }));
    const auto terminalTab = model().activePane()->activeTab();
    ASSERT_TRUE(terminalTab && terminalTab->kind == TabKind::Terminal);
    EXPECT_EQ(model().workspace().lastRunTaskID, task.id);
    EXPECT_TRUE(runUntil([&] { return fs::exists(marker); }, std::chrono::seconds(20))) << "the task ran in the new terminal";
    EXPECT_TRUE(runUntil([&] {
        const QWidget *focus = QApplication::focusWidget();
        return focus && dynamic_cast<const LaunchTrimmedTerminalView *>(focus);
    })) << "the keyboard is in the terminal";

    // Dropped on the first pane's tab bar, a terminal task runs in that pane.
    const std::shared_ptr<EditorPane> first = model().panes().front();
    // A second tab, so that the pane shows its tab bar; the document
    // stays in front.
    EditorColumn *column = nullptr;
    for (QWidget *up = editor->textView(); up && !column; up = up->parentWidget()) column = dynamic_cast<EditorColumn *>(up);
    ASSERT_TRUE(column);
    const std::shared_ptr<EditorTab> document = first->activeTab();
    model().panesAndTabs().addTerminalTab(first, folder);
    model().selectTab(first, document, false);
    ASSERT_TRUE(runUntil([&] { return first->tabs().size() == 2 && first->activeTab() == document; }));
    // Into the new split, as the command that moves to the next pane does:
    // the keyboard follows.
    model().activatePane(model().panes().back());
    model().panesAndTabs().focusPaneContent(model().activePane());
    ASSERT_NE(model().activePane(), first);
    // The keyboard settles in the active pane's terminal before the plus
    // is pressed (a form loses to a later move of the keyboard).
    ASSERT_TRUE(runUntil([&] {
        const QWidget *focus = QApplication::focusWidget();
        return focus && dynamic_cast<const LaunchTrimmedTerminalView *>(focus) && !column->isAncestorOf(focus);
    }));
    ASSERT_TRUE(runUntil([&] { return column->tabBar() && column->tabBar()->isVisible(); }));
    TabBarView *bar = column->tabBar();
    const std::string barMarker = folder + "/from-the-bar";
    addTask("touch '" + barMarker + "'", "Bar", true);
    std::unique_ptr<QMimeData> barData(list()->dragData(rowOf("touch '" + barMarker + "'")));
    ASSERT_TRUE(barData && barData->hasFormat(QStringLiteral("org.tamb.run-task")));
    const QPoint onBar = bar->rect().center();
    QDragEnterEvent barEnter(onBar, Qt::CopyAction, barData.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &barEnter);
    EXPECT_TRUE(barEnter.isAccepted());
    QDropEvent barDrop(QPointF(onBar), Qt::CopyAction, barData.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &barDrop);
    EXPECT_TRUE(barDrop.isAccepted());
    ASSERT_TRUE(runUntil([&] { return first->activeTab() && first->activeTab()->kind == TabKind::Terminal; }));
    EXPECT_EQ(model().activePane(), first);
    EXPECT_EQ(model().panes().size(), panes + 1) << "no new split";
    EXPECT_TRUE(runUntil([&] { return fs::exists(barMarker); }, std::chrono::seconds(20))) << "the task ran in that pane's terminal";
    // A headless task's row is refused there.
    const RunTask quiet = model().tools().addRunTask("true", std::string("Quiet"), false);
    ASSERT_TRUE(runUntil([&] { return rowOf("true") >= 0; }));
    std::unique_ptr<QMimeData> quietData(list()->dragData(rowOf("true")));
    QDragEnterEvent quietEnter(onBar, Qt::CopyAction, quietData.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &quietEnter);
    EXPECT_FALSE(quietEnter.isAccepted());

    // The id read without regard to case; a headless task, no saved task
    // or no id at all is refused.
    const RunTask &headless = quiet;
    struct Row {
        std::string id;
        bool runs;
    };
    const Row rows[] = {
        {QString::fromStdString(task.id.toString()).toLower().toStdString(), true},
        {headless.id.toString(), false},
        {Uuid::random().toString(), false},
        {"not a uuid", false},
    };
    for (const Row &row : rows) {
        const auto before = model().panesAndTabs().allTabs().size();
        EXPECT_EQ(model().tools().runDroppedTask(row.id, model().activePane(), DropZone{}, std::nullopt), row.runs) << row.id;
        if (!row.runs) {
            EXPECT_EQ(model().panesAndTabs().allTabs().size(), before) << row.id;
        }
    }
}

// The terminal a task dropped on a pane's edge makes starts before its new
// split is placed: its command is typed at the width the split shows, so
// the whole command stands on the screen, wrapped at that width.
TEST_F(RunTasksWindow, ATerminalTaskDroppedOnANarrowSplitShowsItsWholeCommand)
{
    ASSERT_NO_FATAL_FAILURE(openTasksInWindowOf(QSize(1000, 700), 500));
    const std::string marker = folder + "/a-long-name-that-runs-past-the-edge-of-a-narrow-split-0123456789";
    const std::string command = "touch '" + marker + "'";
    addTask(command, "Long", true);
    std::unique_ptr<QMimeData> data(list()->dragData(rowOf(command)));
    ASSERT_TRUE(data && data->hasFormat(QStringLiteral("org.tamb.run-task")));
    const size_t panes = model().panes().size();
    dropOnRightEdge(data.get());
    ASSERT_TRUE(runUntil([&] { return model().panes().size() == panes + 1; }));
    const auto terminalTab = model().activePane()->activeTab();
    ASSERT_TRUE(terminalTab && terminalTab->kind == TabKind::Terminal);
    const std::shared_ptr<TerminalSession> session = terminalSessionOf(terminalTab->terminalSession.get());
    ASSERT_TRUE(session);
    ASSERT_TRUE(runUntil([&] { return fs::exists(marker); }, std::chrono::seconds(20))) << "the task ran";
    ASSERT_TRUE(runUntil([&] { return session->terminal().emulator().shellIntegration().finishedCount > 0; }));

    const TerminalModel &terminal = session->terminal();
    LaunchTrimmedTerminalView *view = nullptr;
    for (auto *candidate : findChildrenOfType<LaunchTrimmedTerminalView>(window))
        if (&candidate->model() == &terminal && candidate->isVisible()) view = candidate;
    ASSERT_TRUE(view);
    ASSERT_TRUE(runUntil([&] { return terminal.columns() == view->gridSizeFor(view->size()).first; }))
        << terminal.columns() << " columns in a view for " << view->gridSizeFor(view->size()).first;
    ASSERT_LT(size_t(terminal.columns()), command.size()) << "the command is wider than the split";
    // Every row the terminal holds, one after the other: the command's rows
    // wrap at the grid's width, so they read as the command again.
    const TerminalEmulator &emulator = terminal.emulator();
    std::string shown;
    for (int64_t row = emulator.firstRow(); row < emulator.firstRow() + emulator.bufferLineCount(); ++row) {
        std::string text = emulator.lineText(row);
        text.resize(size_t(terminal.columns()), ' ');
        shown += text;
    }
    EXPECT_NE(shown.find(command), std::string::npos) << "the command as typed, whole:\n" << shown;
}

TEST_F(RunTasksWindow, AnIdleShellGetsTheCommandAndABusyOneANewTab)
{
    useTerminals();
    openEditorWindow("notes.txt", "notes\n");
    const std::string spaced = folder + "/with space";
    fs::create_directories(spaced);
    std::shared_ptr<EditorTab> tab = model().panesAndTabs().addTerminalTab(model().activePane(), folder);
    std::shared_ptr<TerminalSession> session = terminalSessionOf(tab->terminalSession.get());
    ASSERT_TRUE(session);
    ASSERT_TRUE(runUntil([&] { return session->shellIdleInForeground(); }, std::chrono::seconds(20)));
    const std::string marker = spaced + "/typed";
    const size_t tabs = model().activePane()->tabs().size();
    const auto ran = model().tools().runInTerminal("touch typed", spaced, nullptr);
    EXPECT_EQ(ran, tab) << "the idle shell is reused";
    EXPECT_EQ(model().activePane()->tabs().size(), tabs);
    ASSERT_TRUE(runUntil([&] { return fs::exists(marker); }, std::chrono::seconds(20)));

    // A shell running vi in its foreground is busy: a new tab runs it.
    session->type("vi\n");
    ASSERT_TRUE(runUntil([&] { return !session->shellIdleInForeground() && session->foregroundBusy(); }, std::chrono::seconds(20)));
    const auto other = model().tools().runInTerminal("true", folder, nullptr);
    EXPECT_NE(other, tab);
    EXPECT_EQ(model().activePane()->tabs().size(), tabs + 1);
    std::shared_ptr<TerminalSession> otherSession = terminalSessionOf(other->terminalSession.get());
    ASSERT_TRUE(otherSession);
    ASSERT_TRUE(runUntil([&] { return otherSession->shellIdleInForeground(); }, std::chrono::seconds(20)));

    // A folder whose name holds a line feed is never typed into an idle
    // shell: a new terminal starts there and runs the command.
    const std::string hostile = folder + "/line\nbreak";
    fs::create_directories(hostile);
    const auto started = model().tools().runInTerminal("touch typed", hostile, nullptr);
    EXPECT_NE(started, other) << "the idle shell is passed over";
    EXPECT_EQ(model().activePane()->tabs().size(), tabs + 2);
    EXPECT_TRUE(runUntil([&] { return fs::exists(hostile + "/typed"); }, std::chrono::seconds(20)));
    session->type("\x1b:q!\n");
}

// A terminal task is never typed onto what is half typed at a prompt: a
// line holding text, after the cursor or before it, sends the task to a new
// terminal and stays as the user left it; a line typed and erased again
// takes the task.
TEST_F(RunTasksWindow, ATerminalTaskIsNeverTypedOntoAHalfTypedCommandLine)
{
    useTerminals();
    openTasks();
    const std::string project = folder + "/project";
    const std::string output = folder + "/task-output";
    addTask("echo from-terminal-task > '" + output + "'; pwd", "Echo", true);
    const RunTask task = model().tools().runTasks().front();
    struct Row {
        std::string name;
        std::function<void(QWidget *)> afterTyping;
        std::string line;   // the command line then, from its start
        int cursor;         // the cursor's place then, in cells from the line's start
        bool takesTheTask;
    };
    const std::vector<Row> rows = {
        {"text before the cursor", [](QWidget *) {}, "touch", 6, false},
        {"the cursor moved back to the start", [](QWidget *view) { QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier); },
         "touch", 0, false},
        {"typed and erased",
         [](QWidget *view) {
             for (int n = 0; n < 6; ++n) QTest::keyClick(view, Qt::Key_Backspace);
         },
         "", 0, true},
    };
    auto terminalTabs = [&] {
        std::vector<std::shared_ptr<EditorTab>> tabs;
        for (const auto &tab : model().panesAndTabs().allTabs())
            if (tab->kind == TabKind::Terminal) tabs.push_back(tab);
        return tabs;
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<EditorTab> tab = model().panesAndTabs().addTerminalTab(model().activePane(), project);
        const std::shared_ptr<TerminalSession> session = terminalSessionOf(tab->terminalSession.get());
        ASSERT_TRUE(session);
        const TerminalEmulator &emulator = session->terminal().emulator();
        ASSERT_TRUE(runUntil([&] { return emulator.shellIntegration().inputStart && session->currentDirectory() == project; },
                             std::chrono::seconds(20)));
        LaunchTrimmedTerminalView *view = nullptr;
        ASSERT_TRUE(runUntil([&] {
            for (auto *candidate : findChildrenOfType<LaunchTrimmedTerminalView>(window))
                if (&candidate->model() == &session->terminal() && candidate->isVisible()) view = candidate;
            return view != nullptr;
        }));
        // Where the shell's input starts (its prompt is drawn again when the
        // view gives the terminal its size). The prompt holds the long
        // temporary path: the line the shell echoes wraps at the pane's
        // width, and is read on across the rows it wraps onto.
        auto inputStart = [&] { return *emulator.shellIntegration().inputStart; };
        auto commandLine = [&] {
            std::string line;
            for (int64_t row = inputStart().row; row < emulator.screenTopRow() + emulator.rows(); ++row) {
                const int from = row == inputStart().row ? inputStart().column : 0;
                std::string cells = emulator.text({row, from}, {row, emulator.columns()});
                cells.resize(size_t(std::max(emulator.columns() - from, 0)), ' ');
                line += cells;
            }
            return std::string(trimmedEnd(line, WhiteSpace::Ascii));
        };
        auto cursorAt = [&](int offset) {
            const int64_t cell = int64_t(inputStart().column) + offset;
            return emulator.cursorPosition() == TerminalPosition{inputStart().row + cell / emulator.columns(), int(cell % emulator.columns())};
        };
        // The grid as large as the shell was told: what it shows then stays.
        auto settled = [&] {
            const std::optional<std::pair<int, int>> size = session->terminal().driver().windowSize();
            return size && *size == std::pair(emulator.columns(), emulator.rows());
        };
        QTest::keyClicks(view, QStringLiteral("touch "));
        ASSERT_TRUE(runUntil([&] { return settled() && commandLine() == "touch" && cursorAt(6); })) << commandLine();
        row.afterTyping(view);
        ASSERT_TRUE(runUntil([&] { return commandLine() == row.line && cursorAt(row.cursor); })) << commandLine();
        const int finished = emulator.shellIntegration().finishedCount;
        const size_t terminals = terminalTabs().size();

        // Run from the Tasks list, as the user does: a double click on its row.
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, list()->rowRect(rowOf(task.command)).center());
        auto written = [&] {
            std::ifstream in(output);
            std::string line;
            return std::getline(in, line) ? line : std::string();
        };
        // The task's line, or the files a line typed onto "touch " makes.
        ASSERT_TRUE(runUntil([&] { return written() == "from-terminal-task" || fs::exists(project + "/echo"); },
                             std::chrono::seconds(20)));
        EXPECT_EQ(written(), "from-terminal-task");
        if (row.takesTheTask) {
            EXPECT_EQ(terminalTabs().size(), terminals) << "the erased line's shell ran it";
            EXPECT_TRUE(runUntil([&] { return emulator.shellIntegration().finishedCount > finished; }));
        } else {
            EXPECT_EQ(terminalTabs().size(), terminals + 1) << "a new terminal ran it";
            EXPECT_EQ(commandLine(), "touch") << "the half-typed line stays as it was";
            EXPECT_EQ(emulator.shellIntegration().finishedCount, finished) << "nothing ran in the half-typed shell";
        }
        for (const char *stray : {"echo", "from-terminal-task", "cd", "pwd"}) {
            EXPECT_FALSE(fs::exists(project + "/" + stray)) << stray;
            fs::remove(project + "/" + stray);
        }

        // Each row starts with no other terminal to choose.
        fs::remove(output);
        for (const auto &terminal : terminalTabs()) {
            if (auto held = terminalSessionOf(terminal->terminalSession.get())) held->terminate();
            model().documents().closeTab(terminal);
        }
        ASSERT_TRUE(runUntil([&] { return terminalTabs().empty(); }));
    }
}

TEST(RunShellCommandLine, QuotesTheDirectoryUnlessTheShellStandsThere)
{
    struct Row {
        std::optional<std::string> directory;
        std::optional<std::string> shellDirectory;
        std::string line;
    };
    const Row rows[] = {
        {std::nullopt, "/x", "make"},
        {"/work/app", std::nullopt, "cd /work/app && make"},
        {"/work/app", "/work/app/", "make"},
        {"/work/./app/", "/work/app", "make"},
        {"/work/app", "/work/other", "cd /work/app && make"},
        {"/work/my app", std::nullopt, "cd '/work/my app' && make"},
        {"/work/it's", std::nullopt, "cd '/work/it'\\''s' && make"},
        {"/work/caf\xC3\xA9", std::nullopt, "cd '/work/caf\xC3\xA9' && make"},
        {"/a-b_c.d/E9", std::nullopt, "cd /a-b_c.d/E9 && make"},
        {"/work/$(rm -rf ~)", std::nullopt, "cd '/work/$(rm -rf ~)' && make"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(AppModelTools::shellCommandLine("make", row.directory, row.shellDirectory), row.line) << row.directory.value_or("none");
    EXPECT_FALSE(AppModelTools::typableDirectory("/work/line\nbreak"));
    EXPECT_TRUE(AppModelTools::typableDirectory("/work/my app"));
}

TEST(RunOutputDocument, NamedRunThatFailedAfterItsOutputWasCut)
{
    const RunTask named = RunTask::make(std::nullopt, "make", std::string("Build"), false);
    HeadlessRunner::Output output{"\x1b[31mred\x1b[0m\n10%\r50%\n", true, HeadlessRunner::Outcome{HeadlessRunner::Outcome::Kind::Exited, 2}};
    EXPECT_EQ(AppModelTools::runOutputDocument(&named, output, false), "# Build\n$ make\n[exit 2]\n\n[earlier output dropped]\nred\n50%\n");
    output.truncated = false;
    output.outcome.reset();
    EXPECT_EQ(AppModelTools::runOutputDocument(nullptr, output, true), "$ command\n[running]\n\nred\n50%\n");
}

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

TEST_F(RunTasksWindow, TheProjectsSkillsFoldRunInNewChatsAndDropOnAPane)
{
    for (const char *key : {skillsCollapsedKey, globalSkillsCollapsedKey, SkillFolderFolds::providersKey, SkillFolderFolds::groupsKey})
        appDefaults().remove(key);
    fs::create_directories(folder + "/project");
    writeSkill("lint", "lint", "Lints the project");
    writeSkill("pack-build", "pack:build", "Builds the pack");
    writeSkill("pack-test", "pack:test", "Tests the pack");
    wireModel = true;
    openTasks();
    window->resize(1500, 800);
    ASSERT_TRUE(runUntil([&] { return editor->textView()->width() > 900; }));

    // The folder's skills come under "Skills" (open on a fresh setup),
    // the namespace folded; no "No tasks" over them.
    const std::string group = "skill-group:workspace:workspace:pack";
    ASSERT_TRUE(runUntil([&] { return list()->rowOfID("skill:workspace:lint") >= 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(rowIDs(), (std::vector<std::string>{"task-section", "skill-section:workspace", "skill:workspace:lint", group}));
    EXPECT_FALSE(pane()->emptyLabel()->isVisible());

    // A click opens the namespace (stored), a second folds it again.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->rowRect(list()->rowOfID(group)).center());
    ASSERT_EQ(rowIDs().size(), 6u);
    EXPECT_EQ(rowIDs()[4], "skill:workspace:pack:build");
    EXPECT_EQ(appDefaults().stringArray(SkillFolderFolds::groupsKey), std::vector<std::string>{group});
    ASSERT_TRUE(runUntil([&] { return !list()->folding(); }));

    // A skill dragged onto the editor's right edge runs in a new chat in a
    // new split.
    const size_t panes = model().panes().size();
    std::unique_ptr<QMimeData> data(list()->dragData(list()->rowOfID("skill:workspace:lint")));
    ASSERT_TRUE(data && data->hasFormat(QStringLiteral("org.tamb.skill")));
    // Not one of this window's skills, or not from this application: refused.
    for (const QByteArray &payload : {QByteArray::fromStdString(SidebarItemDrag::encode(SidebarItemDrag{SkillDrag{"ghost", {}, {}}})),
                                      QByteArray(R"({"name":"lint"})")}) {
        QMimeData other;
        other.setData(QStringLiteral("org.tamb.skill"), payload);
        EXPECT_FALSE(dragOverRightEdge(&other)) << payload.toStdString();
        QDragLeaveEvent leave;
        QApplication::sendEvent(editor->textView()->viewport(), &leave);
    }
    EXPECT_TRUE(dropOnRightEdge(data.get()));
    ASSERT_TRUE(runUntil([&] { return model().panes().size() == panes + 1; }));
    std::shared_ptr<EditorTab> chatTab = model().activePane()->activeTab();
    ASSERT_TRUE(chatTab && chatTab->kind == TabKind::Assistant);
    std::shared_ptr<AssistantState> chat = WindowChat::stateOf(chatTab->assistantState.get());
    ASSERT_TRUE(chat);
    // Sent at once (the stand-in-less chat may refuse it, but it never
    // stays in the composer).
    EXPECT_EQ(chat->draft(), "");
    EXPECT_TRUE(!chat->messages().empty() || chat->errorText());
    EXPECT_FALSE(model().chatTabs().runDroppedSkill(SkillDrag{"ghost", {}, {}}, model().activePane(), DropZone{}, std::nullopt));

    // The menu's "Run with Arguments…" leaves the invocation in a new
    // chat's composer; "Copy Command" copies it.
    const size_t tabs = model().activePane()->tabs().size();
    QMenu *menu = list()->menuForRow(list()->rowOfID("skill:workspace:lint"));
    ASSERT_TRUE(menu);
    std::vector<std::string> titles;
    for (QAction *action : menu->actions()) titles.push_back(action->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Run in New Chat", "Run with Arguments…", "Open SKILL.md", "Copy Command"}));
    menu->actions()[1]->trigger();
    menu->actions()[3]->trigger();
    delete menu;
    ASSERT_EQ(model().activePane()->tabs().size(), tabs + 1);
    chat = WindowChat::stateOf(model().activePane()->activeTab()->assistantState.get());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->draft(), "/lint ");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "/lint");

    // Return on a skill runs it in a new chat too. Selected in the focused
    // list, its sparkles are white on the accent band.
    list()->setFocus();
    ASSERT_TRUE(runUntil([&] { return list()->hasFocus(); }));
    const int lint = list()->rowOfID("skill:workspace:lint");
    const auto dark = [](const QColor &c) { return c.red() < 110 && c.green() < 110 && c.blue() < 110; };
    EXPECT_GT(pixelsWhere(iconArea(lint), dark), 4) << "not selected: in the label's ink";
    list()->selectRow(lint);
    EXPECT_EQ(pixelsWhere(iconArea(lint), dark), 0);
    EXPECT_GT(pixelsWhere(iconArea(lint), whitish), 4);
    EXPECT_GT(pixelsWhere(iconArea(lint), [](const QColor &c) { return c.blue() - c.red() > 60; }), 20) << "on the accent band";
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_EQ(model().activePane()->tabs().size(), tabs + 2);
    EXPECT_EQ(model().activePane()->activeTab()->kind, TabKind::Assistant);

    // ← on a skill right under its heading folds the heading, remembered
    // for every window.
    list()->setFocus();
    list()->selectRow(list()->rowOfID("skill:workspace:lint"));
    QTest::keyClick(list(), Qt::Key_Left);
    EXPECT_TRUE(appDefaults().boolean(skillsCollapsedKey, false));
    EXPECT_EQ(rowIDs(), (std::vector<std::string>{"task-section", "skill-section:workspace"}));
}

} // namespace
} // namespace tamb::shell
