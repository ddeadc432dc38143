// A place asked for in a file that the pane beside shows, in a real window
// (offscreen, with the content views the application installs): the pane
// that shows the file brings it forward at that place, with the keyboard,
// whichever pane asked (a link in the document beside it, quick open's
// "file:line", a place dropped on a pane).

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"
#include "WindowDrag.h"

#include "assistant/ui/markdown/AssistantDrags.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace-tools/quick-open/view/QuickOpenView.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"

#include <QtCore/QMimeData>
#include <QtWidgets/QLineEdit>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

enum class Ask { LinkInTheDocumentBeside, QuickOpenWithALine, PlaceDroppedOnTheLinksPane };

std::string askName(Ask ask)
{
    switch (ask) {
    case Ask::LinkInTheDocumentBeside: return "LinkInTheDocumentBeside";
    case Ask::QuickOpenWithALine: return "QuickOpenWithALine";
    case Ask::PlaceDroppedOnTheLinksPane: return "PlaceDroppedOnTheLinksPane";
    }
    return "?";
}
void PrintTo(Ask ask, std::ostream *out) { *out << askName(ask); }

struct RevealWindow : EditorWindowFixture, ::testing::WithParamInterface<Ask> {
    ApplicationKeysFilter keyFilter{delegate};

    RevealWindow() : EditorWindowFixture("reveal-pane")
    {
        // The application's key monitors (Ctrl+P and the others).
        qApp->installEventFilter(&delegate);
    }
    ~RevealWindow() override { qApp->removeEventFilter(&delegate); }

    // The editor that shows `of`'s document; none while it shows none.
    NativeEditorView *editorOf(const std::shared_ptr<EditorPane> &of) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *shownColumn = content ? content->detail()->column(of->id) : nullptr;
        auto *shown = shownColumn ? dynamic_cast<NativeEditorView *>(shownColumn->contentView()) : nullptr;
        return shown && shown->textView() && shown->coordinator().showsPaneDocument() ? shown : nullptr;
    }
    QuickOpenView *quickOpen() const { return dynamic_cast<QuickOpenView *>(window->findChild<QWidget *>(QStringLiteral("quickOpen"))); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        if (modifiers != Qt::NoModifier) window->menuBarView()->validateAll();
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(window), key, modifiers);
    }
};

TEST_P(RevealWindow, APlaceInAFileShownBesideComesUpThereWithTheKeyboard)
{
    const std::string links = "See [the second line](target.txt#L2).\n";
    openEditorWindow("links.md", links);
    AppModel &model = *window->model();
    const std::shared_ptr<EditorPane> left = pane;
    const std::shared_ptr<EditorPane> right = model.panesAndTabs().splitPane(left, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(right);
    const std::string target = "one\nneedle two\nthree\n";
    ASSERT_TRUE(openInNewTab("target.txt", right, target));
    ASSERT_TRUE(runUntil([&] { return editorOf(right) && editorOf(right)->textView()->textStorage()->string() == utf16FromUtf8(target); }));

    // The user clicks into links.md: its pane is the one that asks.
    ASSERT_TRUE(runUntil([&] { return editorOf(left) != nullptr; }));
    EditorTextView *linksView = editorOf(left)->textView();
    QTest::mouseClick(linksView->viewport(), Qt::LeftButton, {}, QPoint(linksView->viewport()->width() - 20, 8));
    ASSERT_TRUE(runUntil([&] { return model.activePane() == left && QApplication::focusWidget() == linksView; }))
        << "the click left the keyboard out of links.md";

    switch (GetParam()) {
    case Ask::LinkInTheDocumentBeside: {
        // Alt and a click on the link's destination.
        linksView->layoutIfNeeded();
        const auto rect = linksView->layoutManager()->rectForOffset(wordloom::TextOffset(links.find("target.txt") + 2));
        ASSERT_TRUE(rect);
        const QPoint at = linksView->viewportPoint(rect->center()).toPoint();
        QTest::mouseClick(linksView->viewport(), Qt::LeftButton, Qt::AltModifier, at);
        break;
    }
    case Ask::QuickOpenWithALine:
        key(Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return quickOpen() && quickOpen()->isVisible() && quickOpen()->field()->hasFocus(); }));
        QTest::keyClicks(quickOpen()->field(), "target.txt:2");
        ASSERT_TRUE(runUntil([&] {
            const auto rows = model.quickOpen().visibleResults();
            return !rows.empty() && rows.front().relativePath == "target.txt";
        }));
        key(Qt::Key_Return);
        break;
    case Ask::PlaceDroppedOnTheLinksPane: {
        // A file link's place, dragged from a chat or a list onto links.md's
        // pane: the file shows there, at its line.
        const auto place = AssistantLinkDrag::make(AppModel::canonicalURL(project() + "/target.txt"), AssistantLinkDrag::Location{2, std::nullopt, 1});
        ASSERT_TRUE(place);
        const std::unique_ptr<QMimeData> data = place->pasteboardItem();
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *leftColumn = content->detail()->column(left->id);
        WindowDrag drag{window, nullptr};
        const QPoint middle = leftColumn->mapTo(window, QPoint(leftColumn->width() / 2, leftColumn->height() / 2));
        ASSERT_TRUE(drag.drag(*data, {middle, middle + QPoint(4, 4)}, true)) << "the pane refused the drop";
        break;
    }
    }

    // The pane that shows target.txt has it in front, with the keyboard at
    // the start of the second line: a letter and Ctrl+S put it there.
    const std::shared_ptr<EditorPane> shows = GetParam() == Ask::PlaceDroppedOnTheLinksPane ? left : right;
    ASSERT_TRUE(runUntil([&] {
        NativeEditorView *shown = editorOf(shows);
        return model.activePane() == shows && shown && shown->textView()->textStorage()->string() == utf16FromUtf8(target) &&
               QApplication::focusWidget() == shown->textView();
    })) << "target.txt did not come up with the keyboard in the pane it should show in";
    key(Qt::Key_K);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return projectFileText("target.txt") == "one\nkneedle two\nthree\n"; }))
        << "the letter landed elsewhere: " << projectFileText("target.txt");
    EXPECT_TRUE(runUntil([&] { return !model.hasSavesInFlight(); }));
    EXPECT_EQ(projectFileText("links.md"), links);
}

INSTANTIATE_TEST_SUITE_P(EachWay, RevealWindow,
                         ::testing::Values(Ask::LinkInTheDocumentBeside, Ask::QuickOpenWithALine, Ask::PlaceDroppedOnTheLinksPane),
                         [](const ::testing::TestParamInfo<Ask> &info) { return askName(info.param); });

} // namespace
} // namespace tamb::shell
