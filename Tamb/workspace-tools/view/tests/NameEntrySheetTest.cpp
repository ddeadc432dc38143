/*
 * Runs the name sheet as a user would: shows it, fills the field, presses keys or buttons, then
 * looks at what was committed, whether the sheet is still up and the dialog's result. The commit
 * callbacks only record or count, so no file operation takes place. The first test goes from
 * refused names to an accepted one, the second through the two ways out without a commit.
 */
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/view/NameEntrySheet.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

TAMB_TEST_APPLICATION(QApplication)

namespace tamb {
namespace {

std::string text(const QString &value) { return value.toStdString(); }

TEST(NameEntrySheet, ShowsTheRequestAndCommitsOnlyATrimmedName)
{
    struct Row {
        TreeDialog dialog;
        const char *title, *placeholder, *confirm, *field;
        int width;
    };
    const Row rows[] = {
        {TreeDialog::newFile("/w/src"), "New File", "File name", "Create", "", 320},
        {TreeDialog::newFolder("/w/src"), "New Folder", "Folder name", "Create", "", 320},
        {TreeDialog::move("/w/notes.md", "./notes.md"), "Move \u201cnotes.md\u201d", "Destination path", "Move", "./notes.md", 480},
    };
    for (const Row &row : rows) {
        std::vector<std::string> committed;
        // The callback holds a reference to committed, which is declared first and so outlives the
        // sheet.
        NameEntrySheet sheet(row.dialog, [&](const std::string &name) { committed.push_back(name); });
        sheet.show();
        EXPECT_EQ(text(sheet.titleLabel()->text()), row.title);
        EXPECT_EQ(text(sheet.nameField()->placeholderText()), row.placeholder);
        EXPECT_EQ(text(sheet.confirmButton()->text()), row.confirm);
        EXPECT_EQ(text(sheet.cancelButton()->text()), "Cancel");
        EXPECT_EQ(text(sheet.nameField()->text()), row.field);
        EXPECT_EQ(sheet.width(), row.width) << row.title;
        // Confirm starts enabled only where the request brings a name: the move is filled with
        // ./notes.md, the two creations start empty.
        EXPECT_EQ(sheet.confirmButton()->isEnabled(), *row.field != '\0');
        EXPECT_TRUE(sheet.confirmButton()->isDefault());
    }

    std::vector<std::string> committed;
    NameEntrySheet sheet(TreeDialog::newFile("/w"), [&](const std::string &name) { committed.push_back(name); });
    sheet.show();
    // The focus is set by a zero timer started in showEvent, so it comes only once the event loop
    // turns.
    EXPECT_TRUE(testing::runUntil([&] { return sheet.nameField()->hasFocus(); })) << "the field takes focus once the sheet is up";

    sheet.nameField()->setText("   \t ");
    EXPECT_FALSE(sheet.confirmButton()->isEnabled()) << "spaces alone leave Create disabled";
    // Return goes to the default button, which is disabled here, so no commit is even tried.
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(committed.empty());
    EXPECT_TRUE(sheet.isVisible());

    sheet.nameField()->setText("\n\n");
    EXPECT_TRUE(sheet.confirmButton()->isEnabled()) << "newlines count as text for the button";
    sheet.confirmButton()->click();
    EXPECT_TRUE(committed.empty()) << "but commit trims them away and stays open";
    EXPECT_TRUE(sheet.isVisible());

    sheet.nameField()->setText("  notes.txt \n");
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    ASSERT_EQ(committed, std::vector<std::string>{"notes.txt"}) << "Return commits once";
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(NameEntrySheet, EscapeAndCancelCloseWithoutCommitting)
{
    for (bool escape : {true, false}) {
        int commits = 0;
        NameEntrySheet sheet(TreeDialog::newFolder("/w"), [&](const std::string &) { ++commits; });
        sheet.show();
        // A valid name is in the field, so the zero commits come from the way out and not from an
        // empty name.
        sheet.nameField()->setText("made");
        if (escape) QTest::keyClick(sheet.nameField(), Qt::Key_Escape);
        else sheet.cancelButton()->click();
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
        EXPECT_EQ(commits, 0);
    }
}

} // namespace
} // namespace tamb
