// The permissions sheet over a stand-in `claude` that reports rules of
// every source: sections, the keys of its list, read-only rows, banners,
// and the rule editor.

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtGui/QHelpEvent>
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleActionInterface>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "agents/AgentCLI.h"
#include "assistant/config/view/AssistantPermissionsSheet.h"
#include "assistant/config/view/PermissionEditor.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

TAMB_TEST_APPLICATION(QApplication)

namespace tamb {
namespace {

using tamb::testing::runUntil;

// The pieces join into one line of JSON without single quotes, as the script echoes it between
// such quotes. The raw strings need the delimiter j because the text itself contains a parenthesis
// followed by a double quote, after "rm *", which would end a plain raw string. Three sources give
// two deny rules, two allow rules and one folder, plus one error for a banner.
constexpr const char *kReply =
    R"j({"type":"control_response","response":{"response":{"sources":[)j"
    R"j({"source":"localSettings","settings":{"permissions":{"deny":["WebFetch"],"allow":["Read"]}}},)j"
    R"j({"source":"flagSettings","settings":{"permissions":{"allow":["Edit"]}}},)j"
    R"j({"source":"policySettings","settings":{"permissions":{"deny":["Bash(rm *)"],"additionalDirectories":["/srv/shared"]}}}],)j"
    R"j("errors":[{"message":"Unknown key"}]}}})j";

// Each test gets a fresh root folder, its own fake agent and an open sheet that has finished
// loading.
class PermissionsSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testing::makeTemporaryFolder("sheet-root");
        const std::string folder = testing::makeTemporaryFolder("sheet-agent");
        const std::string script = folder + "/claude";
        // The fake agent reads one line, the request, before it answers, and then exits. It gives
        // the same reply whatever it was asked.
        std::ofstream(script) << "#!/bin/sh\nhead -n 1 >/dev/null\necho '" << kReply << "'\n";
        ::chmod(script.c_str(), 0755);
        // The ordinary description of the agent is kept and only its executable replaced, so the
        // sheet takes its usual path to the script.
        cli = AgentCLI::claude();
        cli.executable = script;
        parent.resize(800, 700);
        parent.show();
        sheet = new AssistantPermissionsSheet(root, &parent, &cli);
        sheet->open();
        // The reply comes from another process, so the event loop must run until loading ends;
        // without that the rows would not be there yet.
        ASSERT_TRUE(runUntil([&] { return !sheet->model().loading.get(); }));
    }
    void TearDown() override
    {
        // A test may have closed the sheet itself, and then the pointer is null.
        if (sheet) sheet->close();
    }
    std::vector<std::string> ids() const
    {
        std::vector<std::string> out;
        for (const PermissionRow &row : sheet->rows()) out.push_back(row.id);
        return out;
    }
    std::string root;
    // Declared before parent: members are destroyed in reverse order, so this outlives the widgets
    // that were given its address.
    AgentCLI cli;
    QWidget parent;
    // Follows the sheet's lifetime, since the sheet can be deleted before the fixture is.
    QPointer<AssistantPermissionsSheet> sheet;
};

TEST_F(PermissionsSheetTest, RowsBySectionWithReadOnlyRowsThatOnlyOpen)
{
    // Rows are grouped by deny, allow and folder, not by source, so the managed deny rule stands
    // before the local allow rule. An id is source, behaviour and text; for a folder, source and
    // path.
    EXPECT_EQ(ids(), (std::vector<std::string>{"localSettings|deny|WebFetch", "policySettings|deny|Bash(rm *)", "localSettings|allow|Read",
                                               "flagSettings|allow|Edit", "policySettings|/srv/shared"}));
    EXPECT_EQ(sheet->banners(), std::vector<QString>{QStringLiteral("Unknown key")});
    EXPECT_TRUE(sheet->emptyText().isEmpty());
    EXPECT_FALSE(sheet->showsProgress());

    // Up from nothing picks the last row; Delete on a managed row is not
    // taken (the key goes on) and writes nothing.
    PermissionsListView *list = sheet->list();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(sheet->model().selection.get(), std::optional<std::string>("policySettings|/srv/shared"));
    // Built by hand because keyClick does not tell whether the key was accepted.
    QKeyEvent remove(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(list, &remove);
    EXPECT_FALSE(remove.isAccepted());
    EXPECT_EQ(ids().size(), 5u);
    // The sheet's files for this root would lie under .claude, so its absence shows that nothing
    // was saved. The later tests rely on the same check.
    EXPECT_FALSE(std::filesystem::exists(root + "/.claude"));
    // contextMenuFor leaves the menu to the caller, hence the unique_ptr.
    std::unique_ptr<QMenu> managed(list->contextMenuFor("policySettings|deny|Bash(rm *)", nullptr));
    ASSERT_EQ(managed->actions().size(), 1);
    EXPECT_EQ(managed->actions()[0]->text(), QStringLiteral("Set by managed policy \u2014 can't be changed here"));
    EXPECT_FALSE(managed->actions()[0]->isEnabled());
    // Tooltips: the row's text and origin; over the badge, the source.
    const std::optional<QRect> rowBox = list->rowRect("policySettings|deny|Bash(rm *)");
    ASSERT_TRUE(rowBox);
    // Sends the tooltip event straight to the viewport and reads the text back from QToolTip, with
    // no hovering or waiting.
    const auto tipAt = [&](QPoint point) {
        QHelpEvent tip(QEvent::ToolTip, point, list->viewport()->mapToGlobal(point));
        QApplication::sendEvent(list->viewport(), &tip);
        return QToolTip::text();
    };
    // 80 to the right of the row's left edge lies over the row but not over its badge, which has a
    // tooltip of its own.
    EXPECT_EQ(tipAt(QPoint(rowBox->left() + 80, rowBox->center().y())), QStringLiteral("Bash(rm *) \u2014 managed policy"));
    EXPECT_EQ(tipAt(list->badgeRect(*rowBox, PermissionRule::Source::PolicySettings).center().toPoint()),
              QStringLiteral("Set by managed policy \u2014 can't be changed here"));
    std::unique_ptr<QMenu> flag(list->contextMenuFor("flagSettings|allow|Edit", nullptr));
    EXPECT_EQ(flag->actions()[0]->text(), QStringLiteral("This chat only, set at launch"));

    // Return still opens the editor on it, with its own scope, and a save
    // from there fails without writing.
    QTest::keyClick(list, Qt::Key_Up);
    // From the last row, index 4, two steps up lead to index 2, the local "Read" rule. It is
    // editable and serves as the contrast to the read-only row below it.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(sheet->editor());
    PermissionEditor *editor = sheet->editor();
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit Permission"));
    EXPECT_EQ(editor->field()->text(), QStringLiteral("Read"));
    EXPECT_EQ(editor->scope(), PermissionRule::Source::LocalSettings);
    editor->reject();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    // The rejected editor may still be around for a moment, so the wait is for an editor that is a
    // different object from the first.
    ASSERT_TRUE(runUntil([&] { return sheet->editor() && sheet->editor() != editor; }));
    editor = sheet->editor();
    EXPECT_EQ(editor->scope(), PermissionRule::Source::FlagSettings);
    EXPECT_EQ(editor->scopeMenu()->currentIndex(), -1) << "the menu offers only the three files";
    // Return in the field presses the default button, Save. The menu was never used, so the result
    // still carries the flag scope, which the sheet cannot write.
    QTest::keyClick(editor->field(), Qt::Key_Return);
    // The first banner is the error from the agent's reply; the second comes from the failed save.
    ASSERT_TRUE(runUntil([&] { return sheet->banners().size() == 2; }));
    EXPECT_EQ(sheet->banners()[1], QStringLiteral("That scope needs a folder open."));
    EXPECT_FALSE(std::filesystem::exists(root + "/.claude"));
}

// Goes through Qt's own lookup, so it covers the installed factory as well as the two interfaces
// behind it.
TEST_F(PermissionsSheetTest, RowsReadToAssistiveTechnologyWithTheirBehaviourSourceAndLock)
{
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(sheet->list());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 5);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("Deny, WebFetch, Local"));
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), QStringLiteral("Deny, Bash(rm *), Managed, Read-only"));
    EXPECT_EQ(list->child(4)->text(QAccessible::Name), QStringLiteral("Folder, /srv/shared, Managed, Read-only"));
    EXPECT_EQ(list->child(2)->text(QAccessible::Description), QStringLiteral("Read \u2014 .claude/settings.local.json"));
    // child(3) makes the row's interface and indexOfChild must then recognise that very object, so
    // this holds only if the list keeps the interfaces it has made.
    EXPECT_EQ(list->indexOfChild(list->child(3)), 3);
    EXPECT_FALSE(list->child(2)->state().selected);
    // Pressing must both select the row and open its editor; the two are checked one after the
    // other.
    list->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(list->child(2)->state().selected);
    ASSERT_TRUE(sheet->editor()) << "pressing a row opens its editor";
    EXPECT_EQ(sheet->editor()->field()->text(), QStringLiteral("Read"));
}

TEST_F(PermissionsSheetTest, TheFilterNarrowsRowsAndTheEditorChecksAsYouType)
{
    // The filter ignores the blanks around the text and the case of letters: "rea" is found in
    // "Read" and in none of the other four rows.
    QTest::keyClicks(sheet->filterField(), "  rea ");
    EXPECT_EQ(ids(), std::vector<std::string>{"localSettings|allow|Read"});
    EXPECT_TRUE(sheet->clearFilterButton()->isVisibleTo(sheet));
    QTest::mouseClick(sheet->clearFilterButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->filterField()->text().isEmpty());
    EXPECT_EQ(ids().size(), 5u);
    // The list is empty here because of the filter, and says so in other words than a list without
    // any rules, which the last test covers.
    QTest::keyClicks(sheet->filterField(), "nothing like it");
    EXPECT_EQ(sheet->emptyText(), QStringLiteral("No match."));

    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    PermissionEditor *editor = sheet->editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("New Permission"));
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("Add"));
    EXPECT_EQ(editor->kind(), PermissionEditKind::rule(PermissionRule::Behavior::Allow));
    EXPECT_EQ(editor->scopeMenu()->currentText(), QStringLiteral("Local \u2014 this checkout only"));
    EXPECT_EQ(editor->field()->placeholderText(), QStringLiteral("Bash(git *)"));
    // The open parenthesis has no partner, so the text is no valid rule and Save is disabled.
    QTest::keyClicks(editor->field(), "Bash(git");
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // The text stays the same and only the kind changes, so this shows that a click on a kind runs
    // the check again.
    QTest::mouseClick(editor->kindButton(PermissionEditKind::folder()), Qt::LeftButton);
    EXPECT_TRUE(editor->saveButton()->isEnabled()) << "any one line is a folder";
    EXPECT_EQ(editor->field()->placeholderText(), QStringLiteral("/path/to/folder"));
    EXPECT_EQ(editor->hint()->text(), QStringLiteral("A folder the agent may reach outside this project."));
    // Escape cancels: nothing is written.
    QTest::keyClick(editor->field(), Qt::Key_Escape);
    // The sheet lets go of its editor only once events have run, so this waits instead of checking
    // at once.
    ASSERT_TRUE(runUntil([&] { return !sheet->editor(); }));
    EXPECT_FALSE(std::filesystem::exists(root + "/.claude"));
}

// Stands outside the fixture because it needs a sheet without a root folder and an agent that
// reports no sources.
TEST(PermissionsSheetAlone, WithoutAFolderOnlyGlobalRulesAndTheEmptyList)
{
    const std::string folder = testing::makeTemporaryFolder("sheet-empty");
    const std::string script = folder + "/claude";
    // The reply is well formed but holds neither sources nor errors, which must end the loading
    // with an empty list and not leave it waiting.
    std::ofstream(script) << "#!/bin/sh\nhead -n 1 >/dev/null\necho '{\"type\":\"control_response\",\"response\":{\"response\":{}}}'\n";
    ::chmod(script.c_str(), 0755);
    AgentCLI cli = AgentCLI::claude();
    cli.executable = script;
    QWidget parent;
    parent.show();
    // The sheet counts as loading from its construction, before open is called, so progress shows
    // from the start.
    QPointer<AssistantPermissionsSheet> sheet = new AssistantPermissionsSheet(std::nullopt, &parent, &cli);
    EXPECT_TRUE(sheet->showsProgress()) << "loading until the agent answers";
    sheet->open();
    ASSERT_TRUE(runUntil([&] { return !sheet->model().loading.get(); }));
    EXPECT_FALSE(sheet->showsProgress());
    EXPECT_EQ(sheet->subtitle()->text(), QStringLiteral("No folder open \u2014 global rules only"));
    EXPECT_EQ(sheet->emptyText(), QStringLiteral("No rules yet \u2014 everything asks."));
    // Up and Down are taken even with nothing to select.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Sent as an event of its own so that its accepted flag can be read afterwards.
    QApplication::sendEvent(sheet->list(), &down);
    EXPECT_TRUE(down.isAccepted());
    EXPECT_FALSE(sheet->model().selection.get());
    // Return with nothing selected is the sheet's Done.
    sheet->list()->setFocus();
    QTest::keyClick(sheet->list(), Qt::Key_Return);
    // The pointer turns null when the sheet is deleted, so this proves more than that it was
    // hidden.
    ASSERT_TRUE(runUntil([&] { return !sheet; })) << "closed and gone";
}

} // namespace
} // namespace tamb
