// The Tasks list in a shown window: the skills tree, its folds by click and
// by key (stored for providers and namespaces) and the slide of a fold,
// rows held while a fold slides, the rows' menus (right click, Control-click,
// the menu key) and drags, the marker of a row whose menu is open, task
// drops that land on the skills, the output popover closing on a press
// elsewhere, the add and edit forms as popovers, the empty area below the
// rows, what a screen reader is told, and the outline's nodes.

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include "foundation/DefaultsStore.h"
#include "foundation/testing/EventLoop.h"
#include "run/view/RunOutputPopover.h"
#include "run/view/RunTaskEditor.h"

#include <QtWidgets/QCheckBox>
#include "run/view/RunTasksListView.h"
#include "sidebar/SidebarItemDrag.h"
#include "workspace/AppModel.h"

namespace tamb {
namespace {

using testing::runUntil;

Skill listSkill(const char *name, Skill::Scope scope, std::optional<ProviderKind> provider = std::nullopt)
{
    Skill made;
    made.name = name;
    made.scope = scope;
    made.provider = provider;
    return made;
}

struct RunTasksListTest : ::testing::Test {
    std::shared_ptr<AppModel> model = AppModel::make();
    QWidget window;
    std::unique_ptr<RunTasksListView> list;
    std::vector<RunTask> tasks{RunTask::make(std::nullopt, "A", std::nullopt, false), RunTask::make(std::nullopt, "B", std::nullopt, false)};
    std::vector<Skill> skills{listSkill("lint", Skill::Scope::Project), listSkill("pdf", Skill::Scope::Personal, ProviderKind::ClaudeCodeStreaming),
                              listSkill("pack:build", Skill::Scope::Plugin, ProviderKind::ClaudeCodeStreaming),
                              listSkill("pack:test", Skill::Scope::Plugin, ProviderKind::ClaudeCodeStreaming),
                              listSkill("fmt", Skill::Scope::System, ProviderKind::Codex)};
    std::vector<std::pair<std::string, bool>> ranSkills;
    std::vector<std::pair<Skill::ScopeGroup, bool>> headingFolds;
    std::vector<std::vector<std::string>> reorders;

    RunTasksListTest()
    {
        for (const char *key : {SkillFolderFolds::providersKey, SkillFolderFolds::groupsKey}) appDefaults().remove(key);
        window.resize(320, 700);
        makeList();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void makeList()
    {
        list = std::make_unique<RunTasksListView>(model->runPaneFace(), &window);
        list->setGeometry(0, 0, 320, 700);
        list->callbacks.onRunSkill = [this](const Skill &shown, bool arguments) { ranSkills.emplace_back(shown.name, arguments); };
        list->callbacks.onSkillFold = [this](Skill::ScopeGroup scope, bool collapsed) { headingFolds.emplace_back(scope, collapsed); };
        list->callbacks.onReorder = [this](const std::vector<RunTask> &order) {
            std::vector<std::string> commands;
            for (const RunTask &task : order) commands.push_back(task.command);
            reorders.push_back(commands);
        };
        list->show();
    }
    // The add form is open with the keyboard in its command field, and
    // Escape there closes it.
    void expectAddFormTakesTheKeyboardAndEscapeClosesIt()
    {
        RunTaskEditor *form = list->editor();
        ASSERT_TRUE(form && form->isVisible());
        EXPECT_EQ(form->title()->text().toStdString(), "Add Task");
        EXPECT_TRUE(runUntil([&] { return form->commandField()->hasFocus(); }));
        QTest::keyClick(form->commandField(), Qt::Key_Escape);
        EXPECT_TRUE(runUntil([&] { return !list->editor(); }));
    }
    std::vector<RunPaneRow> rows(bool skillsCollapsed = false, bool globalCollapsed = false) const
    {
        return RunPaneRow::rows(tasks, model->tools().headlessRunner(), skills, skillsCollapsed, globalCollapsed);
    }
    std::vector<std::string> shown() const
    {
        std::vector<std::string> ids;
        for (const RunPaneRow &row : list->rows()) ids.push_back(row.id());
        return ids;
    }
    int row(const std::string &id) const { return list->rowOfID(id); }
    void click(const std::string &id) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row(id)).center()); }
    std::string taskID(size_t i) const { return "task:" + tasks[i].id.toString(); }
};

TEST_F(RunTasksListTest, TheSkillsTreeFoldsByClickAndKeyAndKeepsItsFolds)
{
    list->applyRows(rows());
    // Providers open by default, namespaces folded; tasks at the top level.
    EXPECT_EQ(shown(), (std::vector<std::string>{"task-section", taskID(0), taskID(1), "skill-section:workspace", "skill:workspace:lint",
                                                 "skill-section:global", "skill-provider:claudeCodeStreaming",
                                                 "skill:claudeCodeStreaming:-:pdf", "skill-group:global:claudeCodeStreaming:pack",
                                                 "skill-provider:codex", "skill:codex:-:fmt"}));
    EXPECT_EQ(list->level(row(taskID(0))), 0);
    EXPECT_EQ(list->level(row("skill:claudeCodeStreaming:-:pdf")), 2) << "indented one step past its heading";

    // A click opens the namespace and stores it, without selecting it.
    const std::string group = "skill-group:global:claudeCodeStreaming:pack";
    click(group);
    EXPECT_TRUE(list->isExpanded(row(group)));
    EXPECT_EQ(list->selectedRow(), -1);
    EXPECT_EQ(appDefaults().stringArray(SkillFolderFolds::groupsKey), std::vector<std::string>{group});
    EXPECT_EQ(list->level(row("skill:claudeCodeStreaming:-:pack:build")), 3);

    // Rows that come while the fold slides wait for its end.
    ASSERT_TRUE(list->folding());
    const int reloads = list->reloads();
    tasks.push_back(RunTask::make(std::nullopt, "C", std::nullopt, false));
    list->applyRows(rows());
    EXPECT_EQ(list->reloads(), reloads) << "held while the fold slides";
    ASSERT_TRUE(runUntil([&] { return list->reloads() == reloads + 1; })) << "applied once it ended";
    EXPECT_TRUE(list->isExpanded(row(group))) << "the stored fold survives the reload";

    // Left on a skill inside an open namespace folds the namespace and
    // leaves nothing selected.
    list->setFocus();
    list->selectRow(row("skill:claudeCodeStreaming:-:pack:test"));
    QTest::keyClick(list.get(), Qt::Key_Left);
    EXPECT_FALSE(list->isExpanded(row(group)));
    EXPECT_EQ(list->selectedRow(), -1);
    EXPECT_EQ(appDefaults().stringArray(SkillFolderFolds::groupsKey), std::vector<std::string>{});
    ASSERT_TRUE(runUntil([&] { return !list->folding(); }));

    // Left on a skill right under its heading folds the heading, selects
    // the nearest row above and tells the pane.
    list->selectRow(row("skill:workspace:lint"));
    QTest::keyClick(list.get(), Qt::Key_Left);
    EXPECT_FALSE(list->isExpanded(row("skill-section:workspace")));
    EXPECT_EQ(list->selectedRow(), row(taskID(2)));
    EXPECT_EQ(headingFolds, (std::vector<std::pair<Skill::ScopeGroup, bool>>{{Skill::ScopeGroup::Workspace, true}}));
    ASSERT_TRUE(runUntil([&] { return !list->folding(); }));
    // The pane's stored flag coming back changes nothing.
    const int before = list->reloads();
    list->applyRows(rows(true, false));
    EXPECT_EQ(list->reloads(), before);

    // Folding a provider by click is stored; a new list (a restart) keeps it.
    click("skill-provider:codex");
    EXPECT_EQ(appDefaults().stringArray(SkillFolderFolds::providersKey), std::vector<std::string>{"codex"});
    ASSERT_TRUE(runUntil([&] { return !list->folding(); }));
    makeList();
    list->applyRows(rows(false, false));
    EXPECT_FALSE(list->isExpanded(row("skill-provider:codex")));
    EXPECT_TRUE(list->isExpanded(row("skill-provider:claudeCodeStreaming")));
    EXPECT_EQ(row("skill:codex:-:fmt"), -1);
    // The heading's stored fold comes from the pane's rows.
    makeList();
    list->applyRows(rows(false, true));
    EXPECT_FALSE(list->isExpanded(row("skill-section:global")));
    EXPECT_EQ(shown().back(), "skill-section:global");
}

TEST_F(RunTasksListTest, SkillRowsRunOpenCopyAndDragButNeverReorder)
{
    list->applyRows(rows());
    list->setFocus();
    // Return and a double click run a skill in a new chat; the heading's
    // Return folds it.
    list->selectRow(row("skill:workspace:lint"));
    QTest::keyClick(list.get(), Qt::Key_Return);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row("skill:claudeCodeStreaming:-:pdf")).center());
    EXPECT_EQ(ranSkills, (std::vector<std::pair<std::string, bool>>{{"lint", false}, {"pdf", false}}));
    list->performPrimaryAction(row("skill-provider:codex"));
    EXPECT_FALSE(list->isExpanded(row("skill-provider:codex")));
    ASSERT_TRUE(runUntil([&] { return !list->folding(); }));

    // The menu: no "Open SKILL.md" without a file; "Copy Command" copies
    // the invocation for the skill's own provider.
    auto titles = [](QMenu *menu) {
        std::vector<std::string> out;
        for (QAction *action : menu->actions()) out.push_back(action->text().toStdString());
        return out;
    };
    std::unique_ptr<QMenu> menu(list->menuForRow(row("skill:claudeCodeStreaming:-:pdf")));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu.get()), (std::vector<std::string>{"Run in New Chat", "Run with Arguments…", "Copy Command"}));
    menu->actions()[1]->trigger();
    EXPECT_EQ(ranSkills.back(), (std::pair<std::string, bool>{"pdf", true}));
    menu->actions()[2]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "/pdf");
    skills[0].url = "/tmp/lint/SKILL.md";
    list->applyRows(rows());
    menu.reset(list->menuForRow(row("skill:workspace:lint")));
    EXPECT_EQ(titles(menu.get()), (std::vector<std::string>{"Run in New Chat", "Run with Arguments…", "Open SKILL.md", "Copy Command"}));
    EXPECT_FALSE(list->menuForRow(row("skill-section:global"))) << "headings have no menu";

    // A right click marks the row while its menu is open.
    list->selectRow(row(taskID(0)));
    const QPoint at = list->rowRect(row("skill:workspace:lint")).center();
    QContextMenuEvent context(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &context);
    EXPECT_EQ(list->menuTargetID(), std::optional<std::string>("skill:workspace:lint"));
    ASSERT_TRUE(runUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
    QApplication::activePopupWidget()->close();
    EXPECT_FALSE(list->menuTargetID());

    // A skill's drag carries the skill, stamped by this process, and no
    // row to reorder.
    std::unique_ptr<QMimeData> data(list->dragData(row("skill:claudeCodeStreaming:-:pdf")));
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->hasFormat(QString::fromLatin1(RunTasksListView::rowMimeType)));
    const auto decoded = SidebarItemDrag::fromDragData([&](std::string_view type) -> std::optional<std::string> {
        const QString format = QString::fromLatin1(type.data(), qsizetype(type.size()));
        if (!data->hasFormat(format)) return std::nullopt;
        return data->data(format).toStdString();
    });
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::get<SkillDrag>(decoded->payload), (SkillDrag{"pdf", std::string("claudeCodeStreaming"), std::nullopt}));
    EXPECT_FALSE(list->dragData(row("skill-section:workspace"))) << "headings are not dragged";

    // A task dropped on the skills goes last; on the "Tasks" heading, first.
    std::unique_ptr<QMimeData> task(list->dragData(row(taskID(0))));
    ASSERT_TRUE(task);
    for (const auto &[target, expected] : {std::pair{std::string("skill:workspace:lint"), std::vector<std::string>{"B", "A"}},
                                           std::pair{std::string("task-section"), std::vector<std::string>{"A", "B"}}}) {
        const QPoint point = list->rowRect(row(target)).center();
        QDragEnterEvent enter(point, Qt::MoveAction, task.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent drop(QPointF(point), Qt::MoveAction, task.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
        ASSERT_TRUE(drop.isAccepted()) << target;
        EXPECT_EQ(reorders.back(), expected) << target;
    }
    // A skill's drag never reorders the tasks.
    const QPoint point = list->rowRect(row(taskID(1))).center();
    QDragEnterEvent refused(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(RunTasksListTest, DeletingTheLastTaskSelectsTheSkillBelow)
{
    std::vector<std::pair<std::string, bool>> deletes;
    list->callbacks.onDelete = [&](const RunTask &task, bool confirm) {
        deletes.emplace_back(task.command, confirm);
        std::erase_if(tasks, [&](const RunTask &kept) { return kept.id == task.id; });
        list->applyRows(rows());
    };
    list->applyRows(rows());
    list->setFocus();
    list->selectRow(row(taskID(1)));
    QTest::keyClick(list.get(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(deletes, (std::vector<std::pair<std::string, bool>>{{"B", false}}));
    EXPECT_EQ(list->selectedRow(), row("skill:workspace:lint"));
    // Delete on a skill does nothing.
    QTest::keyClick(list.get(), Qt::Key_Backspace);
    EXPECT_EQ(deletes.size(), 1u);
}

TEST_F(RunTasksListTest, EscapeClosesTheOutputThenLeavesTheList)
{
    int escapes = 0;
    list->callbacks.onEscape = [&] { ++escapes; };
    list->applyRows(rows());
    list->setFocus();
    list->selectRow(row(taskID(0)));
    list->showOutput(row(taskID(0)));
    ASSERT_TRUE(list->outputPresenter().popover());
    QTest::keyClick(list.get(), Qt::Key_Escape);
    EXPECT_FALSE(list->outputPresenter().popover());
    EXPECT_FALSE(RunTasksListView::openOutputTaskID);
    EXPECT_EQ(escapes, 1);
}

TEST_F(RunTasksListTest, APressElsewhereInTheWindowClosesTheOutputAndTheKeyboardStaysInTheList)
{
    model->tools().headlessRunner().start(tasks[0].id, "printf 'hi\\n'", std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !model->tools().headlessRunner().isRunning(tasks[0].id); }));
    list->applyRows(rows());
    list->setFocus();
    int dismissals = 0;
    const auto listDismiss = list->outputPresenter().onDismiss;
    list->outputPresenter().onDismiss = [&] {
        ++dismissals;
        if (listDismiss) listDismiss();
    };
    // Something of the window that takes no focus, below the rows.
    QWidget elsewhere(&window);
    elsewhere.setGeometry(0, 640, 320, 60);
    elsewhere.show();
    const auto clickInfo = [&] {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->infoButtonRect(row(taskID(0))).center().toPoint());
    };

    // The output button opens it; a press on the same button closes it
    // again (the list's own toggle), once.
    clickInfo();
    ASSERT_TRUE(list->outputPresenter().popover());
    EXPECT_EQ(RunTasksListView::openOutputTaskID, tasks[0].id);
    clickInfo();
    EXPECT_FALSE(list->outputPresenter().popover());
    EXPECT_EQ(dismissals, 1);

    // A press elsewhere in the window closes it, reported once; the
    // keyboard is still the list's.
    clickInfo();
    ASSERT_TRUE(list->outputPresenter().popover());
    QTest::mouseClick(&elsewhere, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(list->outputPresenter().popover());
    EXPECT_FALSE(RunTasksListView::openOutputTaskID);
    EXPECT_EQ(dismissals, 2);
    EXPECT_TRUE(list->hasFocus());

    // A press inside the popover leaves it open.
    clickInfo();
    RunOutputPopover *popover = list->outputPresenter().popover();
    ASSERT_TRUE(popover);
    QTest::mouseClick(popover->header(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(list->outputPresenter().popover(), popover);
    list->closeOutput();
}

TEST_F(RunTasksListTest, ControlClickGivesTheMenuAndTheEmptyAreaClearsAndMovesTheWindow)
{
    list->applyRows(rows());
    list->setFocus();
    list->selectRow(row(taskID(1)));
    // Control-click on a task: its menu, the row marked, the selection kept.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->rowRect(row(taskID(0))).center());
    ASSERT_TRUE(runUntil([&] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    std::vector<std::string> titles;
    for (QAction *action : menu->actions()) titles.push_back(action->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Run", "Edit…", "Delete"}));
    EXPECT_EQ(list->menuTargetID(), std::optional<std::string>(taskID(0)));
    EXPECT_EQ(list->selectedRow(), row(taskID(1)));
    menu->close();
    EXPECT_FALSE(list->menuTargetID());
    // The menu key (a context-menu event from the keyboard) gives the
    // selected row's menu.
    QContextMenuEvent fromKeys(QContextMenuEvent::Keyboard, QPoint(5, 5), list->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list->viewport(), &fromKeys);
    ASSERT_TRUE(runUntil([&] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }));
    menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    EXPECT_EQ(menu->actions().front()->text().toStdString(), "Run");
    EXPECT_GT(menu->pos().y(), list->viewport()->mapToGlobal(list->rowRect(row(taskID(1))).topLeft()).y()) << "at the selected row";
    menu->close();

    // A click below the rows clears the selection and moves nothing.
    const QPoint below(160, list->rowRect(list->rowCountFlat() - 1).bottom() + 60);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(list->selectedRow(), -1);
    EXPECT_EQ(list->windowDragsStarted(), 0);
    EXPECT_TRUE(list->hasFocus());
    // Dragged on, the empty area moves the window.
    list->selectRow(row(taskID(0)));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(list->selectedRow(), -1);
    QMouseEvent move(QEvent::MouseMove, QPointF(below + QPoint(12, 8)), list->viewport()->mapToGlobal(QPointF(below + QPoint(12, 8))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &move);
    EXPECT_EQ(list->windowDragsStarted(), 1);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, below + QPoint(12, 8));
    // With no row selected the menu key presses the heading's plus: the
    // add form opens with the keyboard in its command field.
    ASSERT_EQ(list->selectedRow(), -1);
    QApplication::sendEvent(list->viewport(), &fromKeys);
    expectAddFormTakesTheKeyboardAndEscapeClosesIt();
}

// With a task selected, the menu key gives the task's menu: the heading's
// plus is reached by Tab from the rows.
TEST_F(RunTasksListTest, TabFromTheRowsGivesTheHeadingsPlusTheKeyboard)
{
    list->applyRows(rows());
    list->setFocus();
    ASSERT_TRUE(runUntil([&] { return list->hasFocus(); }));
    list->selectRow(row(taskID(1)));
    QTest::keyClick(list.get(), Qt::Key_Tab);
    EXPECT_TRUE(list->plusFocused());
    EXPECT_TRUE(list->hasFocus()) << "the ring is the list's own";
    QTest::keyClick(list.get(), Qt::Key_Backtab);
    EXPECT_FALSE(list->plusFocused()) << "Shift+Tab goes back to the rows";
    EXPECT_EQ(list->selectedRow(), row(taskID(1)));
    QTest::keyClick(list.get(), Qt::Key_Tab);
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_FALSE(list->plusFocused()) << "an arrow lets the plus go";
    EXPECT_NE(list->selectedRow(), row(taskID(1))) << "and moves the rows";
    QTest::keyClick(list.get(), Qt::Key_Tab);
    QTest::keyClick(list.get(), Qt::Key_Space);
    expectAddFormTakesTheKeyboardAndEscapeClosesIt();
}

TEST_F(RunTasksListTest, AFoldSlidesItsRowsUpIntoTheHeading)
{
    list->applyRows(rows());
    const std::string heading = "skill-section:workspace";
    const QRect hidden = list->rowRect(row("skill:workspace:lint"));
    ASSERT_TRUE(list->isExpanded(row(heading)));
    click(heading);
    EXPECT_FALSE(list->isExpanded(row(heading)));
    EXPECT_EQ(row("skill:workspace:lint"), -1) << "folded at once, not by the tree view's own animation";
    // The picture of the hidden row where it was, sliding up and fading.
    QWidget *picture = list->foldSnapshot();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->geometry(), QRect(0, hidden.top(), list->viewport()->width(), hidden.height()));
    QWidget *image = picture->findChild<QWidget *>();
    ASSERT_TRUE(image);
    ASSERT_TRUE(runUntil([&] { return !image->isVisible() || image->y() < -hidden.height() / 3; }));
    ASSERT_TRUE(runUntil([&] { return !list->foldSnapshot(); })) << "gone once the slide ends";
    ASSERT_TRUE(runUntil([&] { return !list->folding(); }));
    // Opening takes no picture.
    click(heading);
    EXPECT_TRUE(list->isExpanded(row(heading)));
    EXPECT_FALSE(list->foldSnapshot());
}

TEST_F(RunTasksListTest, TheAddAndEditFormsArePopoversBesideTheirAnchorsAndGiveTheKeyboardBack)
{
    int saves = 0;
    list->callbacks.onAdd = [&](const std::string &, const std::optional<std::string> &, bool) { ++saves; };
    list->applyRows(rows());
    list->setFocus();
    // The heading's plus: a window of its own below the button, with the
    // keyboard in the command field; Escape closes it and gives it back.
    const auto button = list->addButtonRect();
    ASSERT_TRUE(button);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button->center().toPoint());
    RunTaskEditor *editor = list->editor();
    ASSERT_TRUE(editor && editor->isVisible());
    EXPECT_TRUE(editor->isWindow());
    EXPECT_EQ(editor->geometry().width(), RunTaskEditor::width);
    const QPoint buttonFoot = list->viewport()->mapToGlobal(button->toAlignedRect().bottomLeft());
    EXPECT_GT(editor->frameGeometry().top(), buttonFoot.y());
    EXPECT_NEAR(editor->frameGeometry().left(), buttonFoot.x(), 2);
    ASSERT_TRUE(runUntil([&] { return editor->commandField()->hasFocus(); }));
    // The plus again: the press elsewhere closes this form, the plus opens
    // a new one, which stays.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button->center().toPoint());
    QTest::qWait(50);
    ASSERT_TRUE(list->editor() && list->editor()->isVisible()) << "the new form stays open";
    EXPECT_NE(list->editor(), editor);
    editor = list->editor();
    ASSERT_TRUE(runUntil([&] { return editor->commandField()->hasFocus(); }));
    QTest::keyClick(editor->commandField(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !list->editor(); }));
    EXPECT_EQ(saves, 0);
    ASSERT_TRUE(runUntil([&] { return list->hasFocus(); }));

    // "Edit…" from the row's menu: beside the row, to its right, reached by
    // the keyboard; a press elsewhere in the window cancels it.
    std::unique_ptr<QMenu> menu(list->menuForRow(row(taskID(0))));
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Edit…")) action->trigger();
    editor = list->editor();
    ASSERT_TRUE(editor && editor->isWindow());
    const QRect rowRect = list->rowRect(row(taskID(0)));
    EXPECT_GT(editor->frameGeometry().left(), list->viewport()->mapToGlobal(rowRect.topRight()).x());
    EXPECT_EQ(editor->commandField()->text().toStdString(), "A");
    ASSERT_TRUE(runUntil([&] { return editor->commandField()->hasFocus(); }));
    QTest::keyClick(editor->commandField(), Qt::Key_Tab);
    EXPECT_TRUE(editor->nameField()->hasFocus()) << "Tab moves through the form";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(160, 680));
    ASSERT_TRUE(runUntil([&] { return !list->editor(); }));
    EXPECT_TRUE(list->hasFocus());
}

// Return saves the form from whichever of its controls has the keyboard:
// the command and name fields, the Show in Terminal toggle and the buttons.
TEST_F(RunTasksListTest, ReturnSavesTheFormFromEveryControl)
{
    struct Added {
        std::string command;
        std::optional<std::string> name;
        bool inTerminal;
    };
    std::vector<Added> added;
    list->callbacks.onAdd = [&](const std::string &command, const std::optional<std::string> &name, bool inTerminal) {
        added.push_back({command, name, inTerminal});
    };
    list->applyRows(rows());
    list->setFocus();
    const auto button = list->addButtonRect();
    ASSERT_TRUE(button);
    // Tabs from the command field to the control Return is typed on:
    // 0 the command, 1 the name, 2 the toggle, 3 Cancel, 4 Save.
    for (int tabs = 0; tabs <= 4; ++tabs) {
        SCOPED_TRACE(tabs);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button->center().toPoint());
        RunTaskEditor *editor = list->editor();
        ASSERT_TRUE(editor && editor->isVisible());
        ASSERT_TRUE(runUntil([&] { return editor->commandField()->hasFocus(); }));
        QTest::keyClicks(editor->commandField(), "make test");
        for (int tab = 0; tab < tabs; ++tab) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (tabs == 2) {
            ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(editor->terminalToggle()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            EXPECT_TRUE(editor->terminalToggle()->isChecked()) << "Space flips the toggle";
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(added.size(), size_t(tabs + 1)) << "Return saved the form";
        EXPECT_EQ(added.back().command, "make test");
        EXPECT_EQ(added.back().inTerminal, tabs == 2);
        ASSERT_TRUE(runUntil([&] { return !list->editor(); })) << "and closed it";
    }
}

TEST_F(RunTasksListTest, EachRowTellsAScreenReaderItsTitleAndWhatItsControlsSay)
{
    // Task A ran and failed: its output button says so.
    model->tools().headlessRunner().start(tasks[0].id, "exit 3", std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !model->tools().headlessRunner().isRunning(tasks[0].id); }));
    click("skill-group:global:claudeCodeStreaming:pack");
    list->applyRows(rows());
    ASSERT_TRUE(runUntil([&] { return !list->folding(); }));
    const auto spoken = [&](const std::string &id, Qt::ItemDataRole role) { return list->spokenText(id, role == Qt::AccessibleDescriptionRole); };
    struct Case {
        std::string id, text, description;
    };
    const std::vector<Case> cases{
        {"task-section", "Tasks", "Add Task"},
        {taskID(0), "A", "Failed — Show Output"},
        {taskID(1), "B", ""},
        {"skill-section:workspace", "Skills", "Skills"},
        {"skill:workspace:lint", "lint", ""},
        {"skill-section:global", "Global Skills", "Global Skills"},
        {"skill-provider:claudeCodeStreaming", "Claude Code", "Claude Code"},
        {"skill-group:global:claudeCodeStreaming:pack", "pack", "pack"},
        {"skill:claudeCodeStreaming:-:pack:build", "build", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(spoken(c.id, Qt::AccessibleTextRole), c.text) << c.id;
        EXPECT_EQ(spoken(c.id, Qt::AccessibleDescriptionRole), c.description) << c.id;
    }
    // The same through the list's model, which the accessible tree reads.
    std::map<std::string, std::pair<std::string, std::string>> read;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int i = 0; i < list->model()->rowCount(parent); ++i) {
            const QModelIndex index = list->model()->index(i, 0, parent);
            read[index.data(Qt::UserRole).toString().toStdString()] = {index.data(Qt::AccessibleTextRole).toString().toStdString(),
                                                                       index.data(Qt::AccessibleDescriptionRole).toString().toStdString()};
            walk(index);
        }
    };
    walk({});
    for (const Case &c : cases) EXPECT_EQ(read[c.id], (std::pair<std::string, std::string>{c.text, c.description})) << c.id;
}

TEST_F(RunTasksListTest, TheHeadingsPlusIsTakenWhereItIsDrawn)
{
    list->applyRows(rows());
    // A task chosen: its row marks the keyboard, so the list draws no ring
    // of its own round the heading.
    click(taskID(0));
    ASSERT_TRUE(runUntil([&] { return list->selectedRow() == row(taskID(0)); }));
    const auto button = list->addButtonRect();
    ASSERT_TRUE(button);
    // The plus's ink: pixels of the heading's right half that differ from
    // the row's background (taken at its left edge).
    const QImage image = list->viewport()->grab().toImage();
    const double ratio = image.devicePixelRatio();
    const QRect heading = list->rowRect(0);
    const QColor background = image.pixelColor(int(2 * ratio), int(heading.center().y() * ratio));
    QRect ink;
    for (int y = heading.top(); y <= heading.bottom(); ++y)
        for (int x = heading.center().x(); x < heading.right(); ++x) {
            const QColor c = image.pixelColor(int(x * ratio), int(y * ratio));
            if (std::abs(c.lightness() - background.lightness()) > 40) ink = ink.united(QRect(x, y, 1, 1));
        }
    ASSERT_FALSE(ink.isEmpty()) << "the plus is drawn";
    EXPECT_TRUE(button->contains(QRectF(ink))) << "drawn at " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height()
                                               << ", taken at " << button->x() << "," << button->y();
    // A click on its ink opens the form.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ink.center());
    ASSERT_TRUE(list->editor());
    QTest::keyClick(list->editor()->commandField(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !list->editor(); }));
}

TEST_F(RunTasksListTest, TheOutlinesItemsAreTheTreesNodesKeptAcrossARun)
{
    list->applyRows(rows());
    const QModelIndex first = list->model()->index(1, 0);
    ASSERT_EQ(first.internalPointer(), &list->nodes()[1]) << "the item is the node";
    EXPECT_EQ(list->nodes()[1].row.id(), taskID(0));
    const QModelIndex lint = list->model()->index(0, 0, list->model()->index(3, 0));
    EXPECT_EQ(lint.internalPointer(), &list->nodes()[3].children[0]);
    EXPECT_EQ(lint.parent(), list->model()->index(3, 0));

    // A run changes the task's state, not the tree: the same node shows it.
    const int reloads = list->reloads();
    model->tools().headlessRunner().start(tasks[0].id, "sleep 100", std::nullopt);
    list->applyRows(rows());
    EXPECT_EQ(list->reloads(), reloads);
    EXPECT_EQ(list->model()->index(1, 0).internalPointer(), first.internalPointer());
    ASSERT_TRUE(list->nodes()[1].row.data);
    EXPECT_TRUE(list->nodes()[1].row.data->isRunning);
    EXPECT_TRUE(list->taskLook(row(taskID(0)))->spinner);
    model->tools().headlessRunner().stop(tasks[0].id);

    // A new task changes the tree: new nodes, the same ones by id.
    tasks.push_back(RunTask::make(std::nullopt, "C", std::nullopt, false));
    list->applyRows(rows());
    EXPECT_EQ(list->reloads(), reloads + 1);
    EXPECT_EQ(list->nodes()[1], (RunPaneNode{list->rows()[1], {}}));
    EXPECT_EQ(list->model()->index(3, 0).data(Qt::UserRole).toString().toStdString(), taskID(2));
}

} // namespace
} // namespace tamb
