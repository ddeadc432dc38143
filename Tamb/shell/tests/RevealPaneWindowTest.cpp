// A place asked for in a file that the pane beside shows, in a real window
// (offscreen, with the content views the application installs): the pane
// that shows the file brings it forward at that place, with the keyboard,
// whichever pane asked (a link in the document beside it, quick open's
// "file:line", a place dropped on a pane); and a file open in one pane,
// dropped on the pane beside or on its edge, shows there with the keyboard.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"
#include "WindowDrag.h"

#include "assistant/ui/markdown/AssistantDrags.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "shell/tests/QuickOpenOf.h"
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

struct PanesBesideWindow : EditorWindowFixture {
    ApplicationKeysFilter keyFilter{delegate};

    PanesBesideWindow() : EditorWindowFixture("reveal-pane")
    {
        // The application's key monitors (Ctrl+P and the others).
        qApp->installEventFilter(&delegate);
    }
    ~PanesBesideWindow() override { qApp->removeEventFilter(&delegate); }

    // The editor that shows `of`'s document; none while it shows none.
    NativeEditorView *editorOf(const std::shared_ptr<EditorPane> &of) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *shownColumn = content ? content->detail()->column(of->id) : nullptr;
        auto *shown = shownColumn ? dynamic_cast<NativeEditorView *>(shownColumn->contentView()) : nullptr;
        return shown && shown->textView() && shown->coordinator().showsPaneDocument() ? shown : nullptr;
    }
    QuickOpenView *quickOpen() const { return quickOpenOf(window); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        if (modifiers != Qt::NoModifier) window->menuBarView()->validateAll();
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(window), key, modifiers);
    }
    // A pane split off to the right of the window's first one (none when
    // it could not be made).
    std::shared_ptr<EditorPane> paneBeside() const
    {
        return window->model()->panesAndTabs().splitPane(pane, SplitOrientation::Horizontal, false);
    }
    // The window opened on `name` holding `text`, with a pane split off to
    // the right of its first one: the first pane and that one (none when it
    // could not be made).
    std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorPane>> openedWithAPaneBeside(const std::string &name, const std::string &text)
    {
        openEditorWindow(name, text);
        return {pane, paneBeside()};
    }
    // The user clicks into the first pane's text; true once it is the
    // active pane with the keyboard in its editor.
    bool clickIntoFirstPane() const
    {
        if (!runUntil([&] { return editorOf(pane) != nullptr; })) return false;
        EditorTextView *view = editorOf(pane)->textView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->viewport()->width() - 20, 8));
        return runUntil([&] { return window->model()->activePane() == pane && QApplication::focusWidget() == view; });
    }
};

struct RevealWindow : PanesBesideWindow, ::testing::WithParamInterface<Ask> {};

TEST_P(RevealWindow, APlaceInAFileShownBesideComesUpThereWithTheKeyboard)
{
    const std::string links = "See [the second line](target.txt#L2).\n";
    const auto [left, right] = openedWithAPaneBeside("links.md", links);
    ASSERT_TRUE(right);
    AppModel &model = *window->model();
    const std::string target = "one\nneedle two\nthree\n";
    ASSERT_TRUE(openInNewTab("target.txt", right, target));
    ASSERT_TRUE(runUntil([&] { return editorOf(right) && editorOf(right)->textView()->textStorage()->string() == utf16FromUtf8(target); }));

    // The user clicks into links.md: its pane is the one that asks.
    ASSERT_TRUE(clickIntoFirstPane()) << "the click left the keyboard out of links.md";
    EditorTextView *linksView = editorOf(left)->textView();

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
    EXPECT_TRUE(runUntil([&] { return !model.documents().hasSavesInFlight(); }));
    EXPECT_EQ(projectFileText("links.md"), links);
}

INSTANTIATE_TEST_SUITE_P(EachWay, RevealWindow,
                         ::testing::Values(Ask::LinkInTheDocumentBeside, Ask::QuickOpenWithALine, Ask::PlaceDroppedOnTheLinksPane),
                         [](const ::testing::TestParamInfo<Ask> &info) { return askName(info.param); });


// A file open in the left pane (as a press in the tree opens it), dropped on
// the pane beside: on its body (a pane showing another file), or on the edge
// of an empty one (a new pane). A copy shows there, in front, and the
// keyboard goes with it; the letter typed lands in it (and in the left copy).
enum class Drop { OnTheBody, OnTheEdgeOfAnEmptyPane };

struct DropBesideWindow : PanesBesideWindow, ::testing::WithParamInterface<Drop> {};

TEST_P(DropBesideWindow, AFileOpenHereAndDroppedOnThePaneBesideShowsThereWithTheKeyboard)
{
    const std::string one = "one\n";
    const auto [left, right] = openedWithAPaneBeside("one.txt", one);
    ASSERT_TRUE(right);
    AppModel &model = *window->model();
    const bool onTheBody = GetParam() == Drop::OnTheBody;
    if (onTheBody) ASSERT_TRUE(openInNewTab("two.txt", right, "two\n"));
    ASSERT_TRUE(runUntil([&] { return !onTheBody || editorOf(right); }));
    ASSERT_TRUE(clickIntoFirstPane()) << "the click left the keyboard out of one.txt";

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(project() + "/one.txt"))});
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    EditorColumn *rightColumn = content->detail()->column(right->id);
    const QPoint middle = rightColumn->mapTo(window, QPoint(rightColumn->width() / 2, rightColumn->height() / 2));
    const QPoint at = onTheBody ? middle : rightColumn->mapTo(window, QPoint(rightColumn->width() - 10, rightColumn->height() / 2));
    WindowDrag drag{window, nullptr};
    ASSERT_TRUE(drag.drag(data, {middle, at}, true)) << "the pane refused the drop";

    const size_t panes = onTheBody ? 2 : 3;
    std::shared_ptr<EditorPane> shows;
    ASSERT_TRUE(runUntil([&] {
        shows = model.activePane();
        NativeEditorView *shown = shows == left ? nullptr : editorOf(shows);
        return model.panes().size() == panes && shown && shown->textView()->textStorage()->string() == utf16FromUtf8(one) &&
               QApplication::focusWidget() == shown->textView();
    })) << "one.txt did not come up beside with the keyboard (" << model.panes().size() << " panes); the keyboard is in " << keyboardHolder();
    key(Qt::Key_K);
    EXPECT_TRUE(runUntil([&] { return shows->text() == "kone\n" && left->text() == "kone\n"; })) << shows->text() << " / " << left->text();
}

INSTANTIATE_TEST_SUITE_P(Ways, DropBesideWindow, ::testing::Values(Drop::OnTheBody, Drop::OnTheEdgeOfAnEmptyPane),
                         [](const ::testing::TestParamInfo<Drop> &info) {
                             return std::string(info.param == Drop::OnTheBody ? "OnTheBody" : "OnTheEdgeOfAnEmptyPane");
                         });

} // namespace
} // namespace tamb::shell
