#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/view/NameEntrySheet.h"
#include "workspace-tools/view/TreeDialogPresenter.h"
#include "workspace/AppModel.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

TAMB_TEST_APPLICATION(QApplication)

namespace tamb {
namespace {

namespace fs = std::filesystem;

bool runUntil(const std::function<bool()> &done, int seconds = 10)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Outside a running event loop deferred deletions wait for this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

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
        NameEntrySheet sheet(row.dialog, [&](const std::string &name) { committed.push_back(name); });
        sheet.show();
        EXPECT_EQ(text(sheet.titleLabel()->text()), row.title);
        EXPECT_EQ(text(sheet.nameField()->placeholderText()), row.placeholder);
        EXPECT_EQ(text(sheet.confirmButton()->text()), row.confirm);
        EXPECT_EQ(text(sheet.cancelButton()->text()), "Cancel");
        EXPECT_EQ(text(sheet.nameField()->text()), row.field);
        EXPECT_EQ(sheet.width(), row.width) << row.title;
        EXPECT_EQ(sheet.confirmButton()->isEnabled(), *row.field != '\0');
        EXPECT_TRUE(sheet.confirmButton()->isDefault());
    }

    std::vector<std::string> committed;
    NameEntrySheet sheet(TreeDialog::newFile("/w"), [&](const std::string &name) { committed.push_back(name); });
    sheet.show();
    EXPECT_TRUE(runUntil([&] { return sheet.nameField()->hasFocus(); })) << "the field takes focus once the sheet is up";

    sheet.nameField()->setText("   \t ");
    EXPECT_FALSE(sheet.confirmButton()->isEnabled()) << "spaces alone leave Create disabled";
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
        sheet.nameField()->setText("made");
        if (escape) QTest::keyClick(sheet.nameField(), Qt::Key_Escape);
        else sheet.cancelButton()->click();
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
        EXPECT_EQ(commits, 0);
    }
}

// A window model over a temporary folder, with the presenter over a
// window widget.
struct PresentedWorkspace {
    std::string root = testing::makeTemporaryFolder("sheet");
    std::shared_ptr<AppModel> model = AppModel::make();
    QWidget window;
    std::unique_ptr<TreeDialogPresenter> presenter;

    PresentedWorkspace()
    {
        fs::create_directories(root + "/src");
        std::ofstream(root + "/src/old.txt") << "old";
        root = fs::canonical(root).string();
        EXPECT_TRUE(model->openFolder(root));
        window.resize(800, 600);
        window.show();
        presenter = std::make_unique<TreeDialogPresenter>(model, &window);
    }
    ~PresentedWorkspace()
    {
        presenter.reset();
        model->stopWatchingWorkspace();
    }
};

TEST(TreeDialogPresenter, RequestsOpenTheSheetAndEndInTheirFileOperation)
{
    PresentedWorkspace w;
    EXPECT_EQ(w.presenter->sheet(), nullptr);

    w.model->setDialog(TreeDialog::newFile(w.root + "/src"));
    NameEntrySheet *sheet = w.presenter->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &w.window);
    QTest::keyClicks(sheet->nameField(), "  fresh.txt ");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(fs::exists(w.root + "/src/fresh.txt"));
    EXPECT_FALSE(w.model->dialog()) << "the dismissal clears the request";
    EXPECT_EQ(w.presenter->sheet(), nullptr);

    w.model->setDialog(TreeDialog::newFolder(w.root));
    ASSERT_TRUE(w.presenter->sheet());
    w.presenter->sheet()->nameField()->setText("made");
    w.presenter->sheet()->confirmButton()->click();
    EXPECT_TRUE(fs::is_directory(w.root + "/made"));

    w.model->beginMove(w.root + "/src/old.txt");
    ASSERT_TRUE(w.model->dialog());
    sheet = w.presenter->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(text(sheet->nameField()->text()), "./src/old.txt");
    EXPECT_EQ(sheet->width(), 480);
    sheet->nameField()->setText("./made/old.txt");
    sheet->confirmButton()->click();
    EXPECT_TRUE(fs::exists(w.root + "/made/old.txt"));
    EXPECT_FALSE(fs::exists(w.root + "/src/old.txt"));

    // A failing operation still closes the sheet; the operation reports.
    w.model->setDialog(TreeDialog::newFile(w.root + "/src"));
    w.presenter->sheet()->nameField()->setText("fresh.txt");
    w.presenter->sheet()->confirmButton()->click();
    EXPECT_FALSE(w.model->dialog());
    EXPECT_EQ(w.presenter->sheet(), nullptr);
}

TEST(TreeDialogPresenter, ReplacedAndClearedRequestsAndCancels)
{
    PresentedWorkspace w;
    w.model->setDialog(TreeDialog::newFile(w.root));
    QPointer<NameEntrySheet> sheet = w.presenter->sheet();
    ASSERT_TRUE(sheet);
    sheet->nameField()->setText("typed");

    w.model->setDialog(TreeDialog::newFile(w.root)); // the same identity: nothing changes
    EXPECT_EQ(text(sheet->nameField()->text()), "typed");
    w.model->setDialog(TreeDialog::newFolder(w.root));
    EXPECT_EQ(w.presenter->sheet(), sheet.data()) << "another request takes over the open sheet";
    EXPECT_EQ(text(sheet->titleLabel()->text()), "New Folder");
    EXPECT_EQ(text(sheet->nameField()->text()), "");

    w.model->setDialog(std::nullopt);
    EXPECT_EQ(w.presenter->sheet(), nullptr);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(runUntil([&] { return sheet.isNull(); })) << "a cleared request closes the sheet";

    w.model->setDialog(TreeDialog::newFolder(w.root));
    ASSERT_TRUE(w.presenter->sheet());
    w.presenter->sheet()->nameField()->setText("never");
    QTest::keyClick(w.presenter->sheet()->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(w.model->dialog());
    EXPECT_FALSE(fs::exists(w.root + "/never"));
}

} // namespace
} // namespace tamb
