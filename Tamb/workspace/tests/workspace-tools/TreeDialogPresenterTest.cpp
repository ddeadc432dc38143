/*
 * Checks that a dialog request set on the model's file rows opens a name sheet, and that
 * confirming it carries out the file operation on disk. The request is the shared state: the
 * presenter shows a sheet while one is set, and confirming or cancelling clears it again. Each
 * test builds its own temporary workspace and reads results from the file system, the presenter
 * and the request.
 */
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

namespace tamb {
namespace tree_dialog_presenter_test {

namespace fs = std::filesystem;

// The condition is tested before the deadline, so one that already holds returns true without
// processing any events. The steady clock keeps the limit unaffected by changes to the system
// time.
bool runUntil(const std::function<bool()> &done, int seconds = 10)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The 20 is an upper limit in milliseconds for one pass, so a busy queue cannot keep the
        // deadline from being checked.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Outside a running event loop deferred deletions wait for this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

std::string text(const QString &value) { return value.toStdString(); }

// A window model over a temporary folder, with the presenter over a
// window widget.
struct PresentedWorkspace {
    std::string root = testing::makeTemporaryFolder("sheet");
    std::shared_ptr<AppModel> model = AppModel::make();
    QWidget window;
    // Declared after the model and window it uses, so it would also be destroyed before them.
    std::unique_ptr<TreeDialogPresenter> presenter;

    PresentedWorkspace()
    {
        fs::create_directories(root + "/src");
        // The temporary stream closes at the end of the statement, so the file is fully written
        // before the model opens the folder.
        std::ofstream(root + "/src/old.txt") << "old";
        root = fs::canonical(root).string();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(model->openFolder(root));
        window.resize(800, 600);
        window.show();
        presenter = std::make_unique<TreeDialogPresenter>(model->fileRowsFace(), &window);
    }
    ~PresentedWorkspace()
    {
        // The presenter goes first, while its window and model are still alive.
        presenter.reset();
        model->watcher().stopWatchingWorkspace();
    }
};

TEST(TreeDialogPresenter, RequestsOpenTheSheetAndEndInTheirFileOperation)
{
    PresentedWorkspace w;
    EXPECT_EQ(w.presenter->sheet(), nullptr);

    w.model->fileRows().setDialog(TreeDialog::newFile(w.root + "/src"));
    NameEntrySheet *sheet = w.presenter->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &w.window);
    // The surrounding blanks are trimmed: the file created is "fresh.txt".
    QTest::keyClicks(sheet->nameField(), "  fresh.txt ");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(fs::exists(w.root + "/src/fresh.txt"));
    EXPECT_FALSE(w.model->fileRows().dialog()) << "the dismissal clears the request";
    EXPECT_EQ(w.presenter->sheet(), nullptr);

    w.model->fileRows().setDialog(TreeDialog::newFolder(w.root));
    ASSERT_TRUE(w.presenter->sheet());
    w.presenter->sheet()->nameField()->setText("made");
    w.presenter->sheet()->confirmButton()->click();
    EXPECT_TRUE(fs::is_directory(w.root + "/made"));

    // Starting a move sets the request itself. The field is prefilled relative to the root, so
    // root + "/src/old.txt" reads "./src/old.txt", and the target is typed in the same form.
    w.model->fileRows().beginMove(w.root + "/src/old.txt");
    ASSERT_TRUE(w.model->fileRows().dialog());
    sheet = w.presenter->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(text(sheet->nameField()->text()), "./src/old.txt");
    EXPECT_EQ(sheet->width(), 480);
    sheet->nameField()->setText("./made/old.txt");
    sheet->confirmButton()->click();
    EXPECT_TRUE(fs::exists(w.root + "/made/old.txt"));
    EXPECT_FALSE(fs::exists(w.root + "/src/old.txt"));

    // A failing operation still closes the sheet; the operation reports.
    w.model->fileRows().setDialog(TreeDialog::newFile(w.root + "/src"));
    // This name was already created in src by the first step, which is what makes the operation
    // fail.
    w.presenter->sheet()->nameField()->setText("fresh.txt");
    w.presenter->sheet()->confirmButton()->click();
    EXPECT_FALSE(w.model->fileRows().dialog());
    EXPECT_EQ(w.presenter->sheet(), nullptr);
}

TEST(TreeDialogPresenter, ReplacedAndClearedRequestsAndCancels)
{
    PresentedWorkspace w;
    w.model->fileRows().setDialog(TreeDialog::newFile(w.root));
    // A QPointer turns null when its widget is deleted, so the sheet's end can be observed below
    // without a dangling pointer.
    QPointer<NameEntrySheet> sheet = w.presenter->sheet();
    ASSERT_TRUE(sheet);
    // The typed text is a marker: it survives a repeated request and is emptied when a different
    // one takes over.
    sheet->nameField()->setText("typed");

    w.model->fileRows().setDialog(TreeDialog::newFile(w.root)); // the same identity: nothing changes
    EXPECT_EQ(text(sheet->nameField()->text()), "typed");
    w.model->fileRows().setDialog(TreeDialog::newFolder(w.root));
    EXPECT_EQ(w.presenter->sheet(), sheet.data()) << "another request takes over the open sheet";
    EXPECT_EQ(text(sheet->titleLabel()->text()), "New Folder");
    EXPECT_EQ(text(sheet->nameField()->text()), "");

    w.model->fileRows().setDialog(std::nullopt);
    EXPECT_EQ(w.presenter->sheet(), nullptr);
    // The sheet is hidden at once but deleted later, so it can still be read here; only the wait
    // below runs the deferred deletion.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(runUntil([&] { return sheet.isNull(); })) << "a cleared request closes the sheet";

    w.model->fileRows().setDialog(TreeDialog::newFolder(w.root));
    ASSERT_TRUE(w.presenter->sheet());
    w.presenter->sheet()->nameField()->setText("never");
    // Escape ends the request as confirming does, but the name typed so far creates no folder.
    QTest::keyClick(w.presenter->sheet()->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(w.model->fileRows().dialog());
    EXPECT_FALSE(fs::exists(w.root + "/never"));
}

} // namespace tree_dialog_presenter_test
} // namespace tamb
