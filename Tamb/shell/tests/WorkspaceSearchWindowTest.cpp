// Find in workspace in a real window: Ctrl+Shift+F shows the sidebar's
// Search mode with the query field focused; typing finds the string across
// the folder and in an unsaved buffer; a click on a match opens the file
// with the caret on the match's line.

#include "EditorWindowFixture.h"

#include "editor/model/EditorTextSnapshot.h"
#include "shell/MenuBarView.h"
#include "workspace-tools/search/WorkspaceSearchState.h"
#include "workspace-tools/search/view/SearchResultsView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct SearchWindow : EditorWindowFixture {
    SearchWindow() : EditorWindowFixture("wsearchwindow")
    {
        const std::string project = folder + "/project";
        std::filesystem::create_directories(project + "/src");
        std::ofstream(project + "/src/alpha.c") << "int x;\nint needle = 1;\n";
        std::ofstream(project + "/src/gamma.c") << "nothing here\n";
    }
    AppModel &model() const { return *window->model(); }
    SearchResultsView *panel() const
    {
        return dynamic_cast<SearchResultsView *>(window->findChild<QWidget *>(QStringLiteral("searchResults")));
    }
    WorkspaceSearchState &search() const { return *std::dynamic_pointer_cast<WorkspaceSearchState>(model().features.workspaceSearch); }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto &file : search().results()) names.push_back(file.url.substr(folder.size() + 9)); // after "/project/"
        return names;
    }
    std::optional<int64_t> caretLine() const
    {
        auto pane = model().activeDocumentPane();
        if (!pane || !pane->editorTextSnapshot) return std::nullopt;
        const auto snapshot = pane->editorTextSnapshot();
        return snapshot && snapshot->cursor ? std::optional<int64_t>(snapshot->cursor->line) : std::nullopt;
    }
};

TEST_F(SearchWindow, CtrlShiftFFindsAcrossTheFolderAndInUnsavedBuffers)
{
    openEditorWindow("notes.txt", "first\nsecond\n");
    // An unsaved buffer: the word is typed into notes.txt, not saved.
    QTest::keyClicks(editor->textView(), "needle ");
    ASSERT_TRUE(runUntil([&] { return model().tabIsDirty(*model().activeTab()); }));
    // The editor holds the typed text; finding in it reads the editor's
    // snapshot on the search's worker, never written out here.
    const auto typedInto = model().activeDocumentPane();
    ASSERT_TRUE(typedInto && typedInto->isTextUnwritten());
    const size_t writeOuts = typedInto->textWriteOuts();

    window->menuBarView()->validateAll();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return panel() && panel()->isVisible() && panel()->queryField()->hasFocus(); }));
    EXPECT_EQ(model().sidebarMode(), SidebarMode::Search);
    QTest::keyClicks(panel()->queryField(), "needle");
    ASSERT_TRUE(runUntil([&] { return files() == std::vector<std::string>{"notes.txt", "src/alpha.c"}; }))
        << "the disk file and the unsaved buffer";
    EXPECT_EQ(panel()->statusLabel()->text(), QStringLiteral("2 results in 2 files"));
    EXPECT_EQ(typedInto->textWriteOuts(), writeOuts);

    // A click on alpha.c's match opens it at the match's line.
    const auto rows = panel()->list()->rows();
    size_t alphaMatch = rows.size();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].match && rows[i].file->url.ends_with("alpha.c")) alphaMatch = i;
    ASSERT_LT(alphaMatch, rows.size());
    const QRect row(0, int(alphaMatch) * SearchResultsList::rowHeight + 4, panel()->list()->viewport()->width(), 10);
    QTest::mouseClick(panel()->list()->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    ASSERT_TRUE(runUntil([&] {
        auto pane = model().activeDocumentPane();
        return pane && pane->openedURL() == folder + "/project/src/alpha.c" && caretLine() == 2;
    }));
}

} // namespace
} // namespace tamb::shell
