// Opening a file in a real window after a selection in another one, by
// each way a user opens a file: quick open, a click in the file tree, a
// search result, a recent file, a drop on the pane and a second `tamb FILE`
// handed over on the instance channel. The file shows its own top with the
// caret at its start (or the place the way names), never the other file's
// selection: one letter and Ctrl+S change the file by that letter alone.

#include "ApplicationKeysFilter.h"
#include "CollapsedPane.h"
#include "EditorWindowFixture.h"
#include "WindowDrag.h"
#include "WindowTestGit.h"

#include "editor/host/EditorWarningPill.h"
#include "editor/host/PaneCornerPills.h"
#include "window/view/root/TambMarkView.h"
#include "foundation/AtomicFile.h"
#include "look/palette/SyntaxTheme.h"
#include "foundation/testing/PixelsNear.h"
#include "foundation/testing/RecordingPaintDevice.h"
#include "foundation/testing/TestNames.h"
#include "git/view/BlameGutterView.h"
#include "shell/InstanceChannel.h"
#include "shell/MenuBarView.h"
#include "sidebar/FileOutlineRules.h"
#include "sidebar/view/FileOutlineView.h"
#include "sidebar/view/FileTreeView.h"
#include "sidebar/view/SidebarPane.h"
#include "window/view/root/SidebarView.h"
#include "workspace-tools/RecentLists.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "shell/tests/QuickOpenOf.h"
#include "workspace-tools/quick-open/view/QuickOpenView.h"
#include "workspace-tools/search/WorkspaceSearchState.h"
#include "workspace-tools/search/view/SearchResultsView.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/textview/TextView.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <fstream>
#include <future>

#include <sys/stat.h>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

enum class Way { QuickOpen, FileTree, FileTreeNewTab, SearchResult, RecentFile, DropOnPane, SecondTamb };

std::string wayName(Way way)
{
    switch (way) {
    case Way::QuickOpen: return "QuickOpen";
    case Way::FileTree: return "FileTree";
    case Way::FileTreeNewTab: return "FileTreeNewTab";
    case Way::SearchResult: return "SearchResult";
    case Way::RecentFile: return "RecentFile";
    case Way::DropOnPane: return "DropOnPane";
    case Way::SecondTamb: return "SecondTamb";
    }
    return "?";
}

std::string numberedLines(const std::string &word, int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i) text += word + " " + std::to_string(i) + "\n";
    return text;
}

struct DocumentWindow : EditorWindowFixture {
    ApplicationKeysFilter keyFilter{delegate};

    DocumentWindow() : EditorWindowFixture("document-open")
    {
        // The application's key monitors (Ctrl+P and the others).
        qApp->installEventFilter(&delegate);
    }
    ~DocumentWindow() override { qApp->removeEventFilter(&delegate); }

    AppModel &model() const { return *window->model(); }
    QuickOpenView *quickOpen() const
    {
        return quickOpenOf(window);
    }
    SearchResultsView *searchPanel() const
    {
        return dynamic_cast<SearchResultsView *>(window->findChild<QWidget *>(QStringLiteral("searchResults")));
    }
    FileOutlineView *outline() const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        auto *sidebarPane = content ? dynamic_cast<SidebarPane *>(content->sidebar()->modeView()) : nullptr;
        auto *tree = sidebarPane ? dynamic_cast<FileTreeView *>(sidebarPane->content()) : nullptr;
        return tree ? tree->outline() : nullptr;
    }
    // The editor of the active pane once it shows `text`.
    NativeEditorView *editorShowing(const std::string &text) const
    {
        NativeEditorView *shown = nullptr;
        const bool ready = runUntil([&] {
            EditorColumn *active = activeColumnOf(*window);
            shown = active ? dynamic_cast<NativeEditorView *>(active->contentView()) : nullptr;
            return shown && shown->textView() && !shown->coordinator().initialRestorePending &&
                   shown->textView()->textStorage()->string() == utf16FromUtf8(text) &&
                   dynamic_cast<EditorTextView *>(QApplication::focusWidget()) == shown->textView();
        });
        if (!ready) {
            QWidget *focus = QApplication::focusWidget();
            ADD_FAILURE() << "the keyboard is in " << (focus ? focus->objectName().toStdString() + " " + focus->metaObject()->className() : "nothing")
                          << (shown && shown->textView() ? ", the editor shows " + utf8FromUtf16(shown->textView()->textStorage()->string()).substr(0, 20) : ", no editor");
            return nullptr;
        }
        return shown;
    }
    // Opens b.txt the way the row names.
    void open(Way way, const std::string &path)
    {
        switch (way) {
        case Way::QuickOpen:
            key(Qt::Key_P, Qt::ControlModifier);
            ASSERT_TRUE(runUntil([&] { return quickOpen() && quickOpen()->isVisible() && quickOpen()->field()->hasFocus(); }));
            QTest::keyClicks(quickOpen()->field(), "b.txt");
            ASSERT_TRUE(runUntil([&] {
                const auto rows = model().quickOpen().visibleResults();
                return !rows.empty() && rows.front().relativePath == "b.txt";
            }));
            key(Qt::Key_Return);
            break;
        case Way::RecentFile:
            // With nothing typed, quick open lists the recent files first.
            key(Qt::Key_P, Qt::ControlModifier);
            ASSERT_TRUE(runUntil([&] { return quickOpen() && quickOpen()->isVisible() && quickOpen()->field()->hasFocus(); }));
            ASSERT_TRUE(runUntil([&] {
                const auto rows = model().quickOpen().visibleResults();
                return !rows.empty() && rows.front().relativePath == "b.txt";
            })) << "b.txt is not the first recent file";
            key(Qt::Key_Return);
            break;
        case Way::FileTree: {
            ASSERT_TRUE(runUntil([&] { return outline() && outline()->rowFor(path, false).isValid(); }));
            const QModelIndex row = outline()->rowFor(path, false);
            // A click opens the file in place; Escape hands the keyboard
            // from the tree to it.
            QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, outline()->visualRect(row).center());
            ASSERT_TRUE(runUntil([&] { return model().activeDocumentPane()->openedURL() == path; })) << "the click opened nothing";
            key(Qt::Key_Escape);
            break;
        }
        case Way::FileTreeNewTab: {
            // Ctrl and a click: a new tab, which takes the keyboard.
            ASSERT_TRUE(runUntil([&] { return outline() && outline()->rowFor(path, false).isValid(); }));
            const QModelIndex row = outline()->rowFor(path, false);
            QTest::mouseClick(outline()->viewport(), Qt::LeftButton, Qt::ControlModifier, outline()->visualRect(row).center());
            ASSERT_TRUE(runUntil([&] { return model().activeDocumentPane()->openedURL() == path; })) << "the click opened nothing";
            // The keyboard goes from the tree to the editor.
            key(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        }
        case Way::SearchResult: {
            key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
            ASSERT_TRUE(runUntil([&] { return searchPanel() && searchPanel()->isVisible() && searchPanel()->queryField()->hasFocus(); }));
            QTest::keyClicks(searchPanel()->queryField(), "needle");
            size_t match = 0;
            // The search runs ripgrep after its pause for typing: on a
            // loaded machine its result comes late.
            ASSERT_TRUE(runUntil([&] {
                const auto rows = searchPanel()->list()->rows();
                for (size_t i = 0; i < rows.size(); ++i)
                    if (rows[i].match && rows[i].file->url == path) {
                        match = i;
                        return true;
                    }
                return false;
            }, std::chrono::seconds(90))) << "no match row for b.txt; the panel says \"" << searchPanel()->statusLabel()->text().toStdString() << "\" and \""
                << searchPanel()->emptyLabel()->text().toStdString() << "\" for \"" << searchPanel()->queryField()->text().toStdString()
                << "\", listing " << searchPanel()->list()->rows().size() << " rows";
            const QRect row(0, int(match) * SearchResultsList::rowHeight + 4, searchPanel()->list()->viewport()->width(), 10);
            QTest::mouseClick(searchPanel()->list()->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
            ASSERT_TRUE(runUntil([&] { return model().activeDocumentPane()->openedURL() == path; })) << "the click opened nothing";
            // The keyboard goes from the results to the editor.
            key(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        }
        case Way::DropOnPane: {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
            WindowDrag drag{window, nullptr};
            const QPoint middle = column->mapTo(window, QPoint(column->width() / 2, column->height() / 2));
            ASSERT_TRUE(drag.drag(data, {middle, middle + QPoint(4, 4)}, true)) << "the pane refused the drop";
            break;
        }
        case Way::SecondTamb: laterTamb({"b.txt"}); break;
        }
    }
    // A later `tamb` in the project naming `arguments`, handed over on the
    // instance channel; it waits for its answer as the real one does, while
    // this window goes on with its event loop.
    void laterTamb(std::vector<std::string> arguments)
    {
        const std::string socket = folder + "/instance.sock";
        ASSERT_TRUE(delegate.listenForInstances(socket));
        InstanceRequest request;
        request.workingDirectory = project();
        request.arguments = std::move(arguments);
        std::future<std::optional<JSONValue>> reply =
            std::async(std::launch::async, [socket, request] { return sendToRunningInstance(socket, request); });
        ASSERT_TRUE(runUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
            << "the instance did not answer";
        const std::optional<JSONValue> answer = reply.get();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->boolean("ok"), std::optional<bool>(true)) << answer->serialize();
    }
};

struct DocumentOpenWindow : DocumentWindow, ::testing::WithParamInterface<Way> {};

// a.txt shows its last three lines selected (and its end scrolled into
// view); b.txt, opened by the row's way, takes one letter at the place the
// way gives and is saved.
TEST_P(DocumentOpenWindow, AFileOpenedAfterASelectionElsewhereTakesItsOwnPlace)
{
    const Way way = GetParam();
    const std::string a = numberedLines("line", 120);
    // The search finds "needle" in b.txt only; its result selects it. It
    // lies where a.txt's end shows it, so a view left at a.txt's place
    // would show it without moving.
    const std::string b = numberedLines("bee", 110) + "needle 111\n" + numberedLines("bee", 12);
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/b.txt") << b;
    const std::string bPath = project() + "/b.txt";
    // Opened in an earlier session: quick open reads the application's
    // own list of recent files.
    if (way == Way::RecentFile) RecentLists::recordRecentFile(appDefaults(), project(), bPath);
    openEditorWindow("a.txt", a);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); })) << "a.txt's editor has no keyboard";

    key(Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return editor->textView()->scrollOrigin().y() > 100; }))
        << "a.txt's end is not in view; the caret is at "
        << int64_t(editor->textView()->selectionManager()->selectedRanges().front().location) << ", the keyboard in "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    for (int i = 0; i < 3; ++i) key(Qt::Key_Up, Qt::ShiftModifier);
    const auto selected = editor->textView()->selectionManager()->selectedRanges();
    ASSERT_EQ(selected.size(), 1u);
    ASSERT_EQ(int64_t(selected.front().length), int64_t(std::string("line 118\nline 119\nline 120\n").size()));
    if (way == Way::FileTree || way == Way::SearchResult || way == Way::DropOnPane || way == Way::SecondTamb) {
        // These ways open b.txt in place of a.txt's tab. A look at another
        // tab and back first: the pane shows a.txt as its tab kept it, the
        // selection and all, which the open in place must not hand to b.txt.
        ASSERT_TRUE(openInNewTab("c.txt", pane));
        key(Qt::Key_Tab, Qt::ControlModifier);
        NativeEditorView *back = editorShowing(a);
        ASSERT_TRUE(back) << "a.txt is not back in front with the keyboard";
        ASSERT_TRUE(runUntil([&] {
            const auto kept = back->textView()->selectionManager()->selectedRanges();
            return kept.size() == 1 && kept.front().location == selected.front().location && kept.front().length == selected.front().length;
        })) << "a.txt is back without its selection";
    }

    ASSERT_NO_FATAL_FAILURE(open(way, bPath));
    NativeEditorView *shown = editorShowing(b);
    ASSERT_TRUE(shown) << "b.txt is not shown with the keyboard in its editor";
    ASSERT_TRUE(runUntil([&] { return model().activeDocumentPane()->openedURL() == bPath; }));

    std::string expected = b;
    if (way == Way::SearchResult) {
        // The result selects its match, which the letter replaces, and
        // brings it to the middle of b.txt's own view from its top.
        expected.replace(expected.find("needle"), 6, "k");
        wordloom::TextView &view = *shown->textView();
        const std::optional<QRectF> needle = view.layoutManager()->rectForOffset(int64_t(b.find("needle")));
        ASSERT_TRUE(needle);
        EXPECT_NEAR(needle->center().y(), view.visibleRect().center().y(), needle->height() * 1.5)
            << "the match is not in the middle of the view: it shows " << needle->center().y() - view.visibleRect().top()
            << " below the view's top, the view " << view.visibleRect().height() << " high";
    } else {
        expected.insert(0, "k");
        EXPECT_LE(shown->textView()->scrollOrigin().y(), 0) << "b.txt does not show its top";
    }
    key(Qt::Key_K);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return projectFileText("b.txt") == expected; })) << projectFileText("b.txt");
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(projectFileText("a.txt"), a);
}

// Keys typed the moment Ctrl+Tab brings the other tab up, before the
// editor has read that tab's text in: they are the tab's the user sees come
// up, never the text the editor showed until then.
TEST_F(DocumentWindow, KeysTypedRightAfterATabSwitchLandInTheTabBroughtUp)
{
    const std::string a = numberedLines("line", 20);
    openEditorWindow("a.txt", a);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); })) << "a.txt's editor has no keyboard";
    ASSERT_TRUE(openInNewTab("c.txt", pane));
    ASSERT_TRUE(editorShowing("c.txt\n")) << "c.txt is not in front with the keyboard";
    key(Qt::Key_Tab, Qt::ControlModifier);
    key(Qt::Key_K);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return projectFileText("a.txt") == "k" + a; })) << projectFileText("a.txt").substr(0, 40);
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(projectFileText("c.txt"), "c.txt\n");
}

// A Markdown file split into a second pane (Ctrl+\), shown there as its
// page (View › Preview), and a second `tamb FILE` of a JSON file there: the
// JSON text is drawn in JSON's colours, before a key and after it. Its
// editor was once made while the pane still named the Markdown file, and
// the tab switch after kept that Markdown tree for the JSON parser: the
// colours came from the wrong tree and the key's reparse read past the
// parser's tables.
TEST_F(DocumentWindow, AJsonFileOpenedOverAMarkdownPageInASplitIsColouredAsJson)
{
    const std::string page = "# Notes\n\nSome *words* and a [link](http://example.com).\n\n- one\n- two\n";
    const std::string data = "{\n  \"name\": \"tamb\",\n  \"count\": 12345,\n  \"sizes\": [1, 22, 333]\n}\n";
    openEditorWindow("page.md", page);
    ASSERT_TRUE(editorShowing(page)) << "page.md's editor has no keyboard";
    key(Qt::Key_Backslash, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return model().panes().size() == 2 && model().activeDocumentPane() != pane; }))
        << "Ctrl+\\ made no second pane; " << keyboardHolder();
    ASSERT_TRUE(editorShowing(page)) << "page.md's editor in the new pane has no keyboard";
    key(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] {
        auto tab = model().activeDocumentPane() ? model().activeDocumentPane()->activeTab() : nullptr;
        QWidget *focus = QApplication::focusWidget();
        EditorColumn *active = activeColumnOf(*window);
        return tab && tab->previewing && focus && focus->isVisible() && active && active->isAncestorOf(focus) &&
               !dynamic_cast<EditorTextView *>(focus);
    })) << "View › Preview shows no page with the keyboard; " << keyboardHolder();
    std::ofstream(project() + "/data.json") << data;
    ASSERT_NO_FATAL_FAILURE(laterTamb({"data.json"}));
    NativeEditorView *shown = editorShowing(data);
    ASSERT_TRUE(shown) << "data.json is not in front with the keyboard";

    // Pixels of the editor's text within reach of a token's colour.
    const auto pixelsIn = [&](uint32_t SyntaxTheme::*token) {
        const QImage drawn = shown->textView()->grab().toImage();
        return tamb::testing::pixelsNear(drawn, drawn.rect(), QColor::fromRgb(QRgb(SyntaxTheme::current(false).*token & 0xFFFFFF)), 24);
    };
    EXPECT_TRUE(runUntil([&] { return pixelsIn(&SyntaxTheme::number) > 0 && pixelsIn(&SyntaxTheme::string) > 0; }))
        << "the JSON text shows no number or string in its colours";
    key(Qt::Key_Down);
    key(Qt::Key_End);
    key(Qt::Key_Space);
    ASSERT_TRUE(editorShowing("{\n  \"name\": \"tamb\", \n  \"count\": 12345,\n  \"sizes\": [1, 22, 333]\n}\n")) << "the key did not land";
    EXPECT_TRUE(runUntil([&] { return pixelsIn(&SyntaxTheme::number) > 0 && pixelsIn(&SyntaxTheme::string) > 0; }))
        << "after a key the JSON text shows no number or string in its colours";
}

// The word selected in the editor is the search's query when Ctrl+Shift+F
// brings the search up. A query typed the moment the field has the
// keyboard, at the first pass of the event loop that shows it there (as a
// key typed at once meets a busy window), replaces that word instead of
// being added to it, and the search lists the typed word's match.
TEST_F(DocumentWindow, AQueryTypedTheMomentTheSearchHasTheKeyboardReplacesTheSelectedWord)
{
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/b.txt") << "bee\nneedle\n";
    openEditorWindow("a.txt", "alpha beta\n");
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); })) << "a.txt's editor has no keyboard";
    for (int i = 0; i < 5; ++i) key(Qt::Key_Right, Qt::ShiftModifier);
    const auto selected = editor->textView()->selectionManager()->selectedRanges();
    ASSERT_EQ(selected.size(), 1u);
    ASSERT_EQ(int64_t(selected.front().length), 5) << "\"alpha\" is not selected";

    key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(tamb::testing::runPassesUntil([&] { return searchPanel() && searchPanel()->isVisible() && searchPanel()->queryField()->hasFocus(); }))
        << "the search's query field never took the keyboard; it is in "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    QLineEdit *field = searchPanel()->queryField();
    ASSERT_EQ(field->text().toStdString(), "alpha") << "the selected word is not the query";
    QTest::keyClicks(QApplication::focusWidget(), "needle");
    ASSERT_EQ(field->text().toStdString(), "needle") << "the letters typed at once met the seeded word";
    // The turns after (a late focus-in placing the caret its own way) leave
    // the typed query as it is, the caret after it.
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    EXPECT_EQ(field->text().toStdString(), "needle");
    EXPECT_FALSE(field->hasSelectedText()) << "the next letter would replace the typed query";
    const std::string bPath = project() + "/b.txt";
    EXPECT_TRUE(runUntil([&] {
        for (const auto &row : searchPanel()->list()->rows())
            if (row.match && row.file->url == bPath) return true;
        return false;
    }, std::chrono::seconds(90))) << "no match row for b.txt; the panel says \"" << searchPanel()->statusLabel()->text().toStdString() << "\" for \""
                                  << field->text().toStdString() << "\"";
}

// a.txt and b.txt committed as "first"; a.txt open, and a click in its
// blame column on that commit shows the commit's patch, generated output
// that is never saved, in a tab of its own with the keyboard in it.
struct PatchWindow : DocumentWindow {
    const std::string a = numberedLines("line", 5);
    const std::string b = numberedLines("bee", 3) + "needle 4\n";
    std::shared_ptr<EditorTab> patch;

    void showCommitsPatch()
    {
        std::filesystem::create_directories(project());
        std::ofstream(project() + "/a.txt") << a;
        std::ofstream(project() + "/b.txt") << b;
        commitEverythingFirst(project());
        defaults.remove("showInlineBlame");
        openEditorWindow("a.txt", a);
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); })) << "a.txt's editor has no keyboard";
        key(Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
        BlameGutterView *blame = nullptr;
        ASSERT_TRUE(runUntil([&] {
            blame = editor->coordinator().blameGutter();
            return blame && blame->isVisible() && blame->width() > 0 && blame->blame();
        })) << "Ctrl+Alt+B showed no blame column";
        const auto line = editor->textView()->layoutManager()->textLineForIndex(0);
        ASSERT_TRUE(line);
        QTest::mouseClick(blame, Qt::LeftButton, {},
                          QPoint(blame->width() / 2, int(line->yPos + line->height / 2 - editor->textView()->scrollOrigin().y())));
        ASSERT_TRUE(runUntil([&] {
            patch = model().activeDocumentPane() ? model().activeDocumentPane()->activeTab() : nullptr;
            return patch && patch->transient && patch->url && patch->url->ends_with(" first.diff");
        })) << "the click showed no patch of the commit";
        ASSERT_TRUE(editorShowing(patch->text.str())) << "the patch is not shown with the keyboard in it";
    }
};

struct DocumentOpenOverGeneratedWindow : PatchWindow, ::testing::WithParamInterface<Way> {};

// b.txt, opened by the row's way, takes the patch's tab. The tab holds the
// file now: one letter and Ctrl+S write it.
TEST_P(DocumentOpenOverGeneratedWindow, AFileOpenedInPlaceOfACommitsPatchIsSavedAsAnyFile)
{
    const Way way = GetParam();
    const std::string bPath = project() + "/b.txt";
    ASSERT_NO_FATAL_FAILURE(showCommitsPatch());

    ASSERT_NO_FATAL_FAILURE(open(way, bPath));
    NativeEditorView *shown = editorShowing(b);
    ASSERT_TRUE(shown) << "b.txt is not shown with the keyboard in its editor";
    ASSERT_TRUE(runUntil([&] { return model().activeDocumentPane()->openedURL() == bPath; }));
    ASSERT_EQ(model().activeDocumentPane()->activeTab(), patch) << "b.txt did not take the patch's tab";

    std::string expected = b;
    if (way == Way::SearchResult) expected.replace(expected.find("needle"), 6, "k");
    else expected.insert(0, "k");
    key(Qt::Key_K);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return projectFileText("b.txt") == expected; })) << projectFileText("b.txt");
    ASSERT_TRUE(savesLanded());
}

// Ctrl+\ splits the pane with a copy of the patch: generated output too.
// A letter and Ctrl+S there write no file under the patch's name; b.txt,
// opened and saved after it, shows the save queue went past that point.
TEST_F(PatchWindow, ACopyOfACommitsPatchInANewSplitIsNeverWritten)
{
    ASSERT_NO_FATAL_FAILURE(showCommitsPatch());
    const std::shared_ptr<EditorPane> first = model().activePane();
    key(Qt::Key_Backslash, Qt::ControlModifier);
    std::shared_ptr<EditorTab> copy;
    ASSERT_TRUE(runUntil([&] {
        copy = model().activePane() != first ? model().activePane()->activeTab() : nullptr;
        return copy && copy != patch && copy->url == patch->url;
    })) << "Ctrl+\\ made no pane with a copy of the patch";
    ASSERT_TRUE(editorShowing(patch->text.str())) << "the copy is not shown with the keyboard in it";
    key(Qt::Key_K);
    key(Qt::Key_S, Qt::ControlModifier);

    ASSERT_NO_FATAL_FAILURE(open(Way::QuickOpen, project() + "/b.txt"));
    ASSERT_TRUE(editorShowing(b)) << "b.txt is not shown with the keyboard in its editor";
    key(Qt::Key_K);
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return projectFileText("b.txt") == "k" + b; })) << projectFileText("b.txt");
    ASSERT_TRUE(savesLanded());
    EXPECT_FALSE(std::filesystem::exists(*patch->url)) << "the copy of the patch was written to " << *patch->url;
}

INSTANTIATE_TEST_SUITE_P(EachWayInPlace, DocumentOpenOverGeneratedWindow,
                         ::testing::Values(Way::FileTree, Way::SearchResult, Way::DropOnPane, Way::SecondTamb),
                         [](const ::testing::TestParamInfo<Way> &info) { return wayName(info.param); });

// A lower pane dragged too small to show its content shows a label of its
// active tab instead. Quick Open of b.txt, open behind another tab there,
// brings b.txt forward in that pane: the label names b.txt from then on.
TEST_F(DocumentWindow, ACollapsedPanesLabelNamesTheTabAnOpenBringsForward)
{
    openEditorWindow("a.txt", "a\n");
    const auto below = model().panesAndTabs().splitPane(pane, SplitOrientation::Vertical, false);
    ASSERT_TRUE(below);
    ASSERT_TRUE(openInNewTab("b.txt", below));
    ASSERT_TRUE(openInNewTab("c.txt", below));
    ASSERT_TRUE(runUntil([&] { return below->activeTab() && below->activeTab()->url == project() + "/c.txt"; }));
    TinyPaneView *tiny = collapseLowerPane(window, below);
    ASSERT_TRUE(tiny) << "the lower pane collapsed";
    ASSERT_EQ(tiny->content().title, "c.txt");

    // The keyboard in a.txt's editor, Ctrl+P, b.txt and Return.
    QTest::mouseClick(editor->textView()->viewport(), Qt::LeftButton, {}, QPoint(40, 8));
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); })) << "a.txt's editor has no keyboard";
    ASSERT_NO_FATAL_FAILURE(open(Way::QuickOpen, project() + "/b.txt"));
    ASSERT_TRUE(runUntil([&] { return below->activeTab() && below->activeTab()->url == project() + "/b.txt"; }))
        << "b.txt did not come forward in the lower pane";
    // What the label draws.
    const auto drawn = [&] {
        tamb::testing::RecordingPaintDevice device(tiny->size());
        tiny->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
        std::string text;
        for (const auto &drawing : device.drawn()) text += drawing.text.toStdString() + " ";
        return text;
    };
    EXPECT_TRUE(runUntil([&] { return drawn().find("b.txt") != std::string::npos; })) << "the label draws " << drawn();
    EXPECT_EQ(drawn().find("c.txt"), std::string::npos) << "the label draws " << drawn();
}

// How the keyboard is sent towards a pane dragged down to its label.
enum class TowardsCollapsed {
    QuickOpenOfATabInIt, // Ctrl+P of a file open behind in it: the open brings it forward there
    TabNumberFromTheTree, // Ctrl+1 with the tree holding the keys, the collapsed pane the active one
};

struct CollapsedPaneKeyboard : DocumentWindow, ::testing::WithParamInterface<TowardsCollapsed> {};

// The keyboard never goes into a pane the user sees only as its label: a
// key typed next lands in something drawn, and the text of the pane's
// tab, which nobody sees, stays as it was.
TEST_P(CollapsedPaneKeyboard, AKeyTypedNextNeverLandsInIt)
{
    openEditorWindow("a.txt", "a\n");
    const auto below = model().panesAndTabs().splitPane(pane, SplitOrientation::Vertical, false);
    ASSERT_TRUE(below);
    const std::shared_ptr<EditorTab> b = openInNewTab("b.txt", below);
    ASSERT_TRUE(b);
    ASSERT_TRUE(openInNewTab("c.txt", below));
    ASSERT_TRUE(runUntil([&] { return below->activeTab() && below->activeTab()->url == project() + "/c.txt"; }));
    if (GetParam() == TowardsCollapsed::TabNumberFromTheTree) {
        // The lower pane active, the keys in the tree's empty space.
        model().activatePane(below);
        FileOutlineView *tree = outline();
        ASSERT_TRUE(tree) << "no file tree";
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(20, tree->viewport()->height() - 10));
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == tree; })) << "the click gave the tree no keyboard";
    }
    TinyPaneView *tiny = collapseLowerPane(window, below);
    ASSERT_TRUE(tiny) << "the lower pane collapsed";
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    QWidget *lowerHost = content->detail()->container()->hostView(below->id);
    ASSERT_TRUE(lowerHost);
    const std::string bText = b->text.str();

    if (GetParam() == TowardsCollapsed::QuickOpenOfATabInIt) {
        QTest::mouseClick(editor->textView()->viewport(), Qt::LeftButton, {}, QPoint(40, 8));
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); })) << "a.txt's editor has no keyboard";
        ASSERT_NO_FATAL_FAILURE(open(Way::QuickOpen, project() + "/b.txt"));
    } else {
        ASSERT_EQ(model().activePaneID(), below->id) << "the collapsed pane is not the active one";
        key(Qt::Key_1, Qt::ControlModifier);
    }
    ASSERT_TRUE(runUntil([&] { return below->activeTab() == b; })) << "b.txt did not come forward in the lower pane";
    const auto holder = [&] {
        QWidget *focus = QApplication::focusWidget();
        return std::string(focus ? focus->metaObject()->className() : "nothing") +
               (focus && lowerHost->isAncestorOf(focus) ? " inside the collapsed pane" : "");
    };
    // Settled: the keyboard is where it stays.
    EXPECT_TRUE(runUntil([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && focus->isVisible() && !lowerHost->isAncestorOf(focus) && focus->visibleRegion().boundingRect().width() > 0;
    })) << "the keyboard is in " << holder();
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(QApplication::focusWidget() && lowerHost->isAncestorOf(QApplication::focusWidget())) << "the keyboard is in " << holder();
    // What the lower pane's editor holds, which the tab's text takes later.
    const auto lowerText = [&] {
        const auto editors = findChildrenOfType<NativeEditorView>(lowerHost);
        return editors.size() == 1 && editors.front()->textView() ? utf8FromUtf16(editors.front()->textView()->textStorage()->string())
                                                                 : std::string("(no one editor)");
    };
    ASSERT_EQ(lowerText(), bText);
    key(Qt::Key_K);
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(lowerText(), bText) << "the key went into b.txt, which shows only as the label";
    EXPECT_EQ(b->text.str(), bText) << "the key went into b.txt, which shows only as the label";
    EXPECT_TRUE(tiny->isVisible()) << "the collapsed pane was opened";
}

INSTANTIATE_TEST_SUITE_P(Towards, CollapsedPaneKeyboard,
                         ::testing::Values(TowardsCollapsed::QuickOpenOfATabInIt, TowardsCollapsed::TabNumberFromTheTree),
                         (tamb::testing::ByValueName<TowardsCollapsed>{{{TowardsCollapsed::QuickOpenOfATabInIt, "QuickOpenOfATabInIt"},
                                                                       {TowardsCollapsed::TabNumberFromTheTree, "TabNumberFromTheTree"}}}));

INSTANTIATE_TEST_SUITE_P(EachWay, DocumentOpenWindow,
                         ::testing::Values(Way::QuickOpen, Way::FileTree, Way::FileTreeNewTab, Way::SearchResult, Way::RecentFile, Way::DropOnPane,
                                           Way::SecondTamb),
                         [](const ::testing::TestParamInfo<Way> &info) { return wayName(info.param); });

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

// The threads of this process waiting in open(2) for a FIFO's other end:
// such a wait lasts until someone opens the FIFO for writing, for good
// when nobody does.
int threadsWaitingForAFifo()
{
    int waiting = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream wchan(task.path() / "wchan");
        const std::string where(std::istreambuf_iterator<char>(wchan), {});
        waiting += where == "wait_for_partner";
    }
    return waiting;
}

enum class Refused { FifoFromTheTree, FifoFromASecondTamb, DeviceFromASecondTamb, MemoryFromASecondTamb, SparseFromASecondTamb };

std::string refusedName(Refused way)
{
    switch (way) {
    case Refused::FifoFromTheTree: return "FifoFromTheTree";
    case Refused::FifoFromASecondTamb: return "FifoFromASecondTamb";
    case Refused::DeviceFromASecondTamb: return "DeviceFromASecondTamb";
    case Refused::MemoryFromASecondTamb: return "MemoryFromASecondTamb";
    case Refused::SparseFromASecondTamb: return "SparseFromASecondTamb";
    }
    return "?";
}

struct RefusedOpenWindow : DocumentWindow, ::testing::WithParamInterface<Refused> {};

// A FIFO, a device, process memory and a sparse file over the cap, opened
// from the tree or by `tamb PATH` handed to the running instance: each is
// refused at once with the editor's words for a file it cannot open, and
// no thread is left waiting in open(2).
TEST_P(RefusedOpenWindow, WhatIsNotAFileToEditIsRefusedWithAWord)
{
    const Refused way = GetParam();
    std::filesystem::create_directories(project());
    const std::string fifo = project() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = folder + "/outside/huge.log";
    std::filesystem::create_directories(folder + "/outside");
    std::ofstream(sparse).put('x');
    std::filesystem::resize_file(sparse, uint64_t(2) << 30); // sparse: no disk used
    openEditorWindow("a.txt", "one\n");

    std::string path, message;
    switch (way) {
    case Refused::FifoFromTheTree:
    case Refused::FifoFromASecondTamb:
        path = fifo;
        message = "Couldn't open pipe: it isn't a regular file.";
        break;
    case Refused::DeviceFromASecondTamb:
        path = "/dev/zero";
        message = "Couldn't open zero: it isn't a regular file.";
        break;
    case Refused::MemoryFromASecondTamb:
        // A regular file to stat, whose read fails at once.
        path = "/proc/self/mem";
        message = "Couldn't open mem: Input/output error.";
        break;
    case Refused::SparseFromASecondTamb:
        path = sparse;
        break;
    }
    if (way == Refused::FifoFromTheTree) {
        ASSERT_TRUE(runUntil([&] { return outline() && outline()->rowFor(path, false).isValid(); })) << "the tree lists no FIFO";
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, outline()->visualRect(outline()->rowFor(path, false)).center());
    } else {
        // A file outside every window's folder opens in a window of its
        // own, made as the application makes one.
        delegate.router().openNewWindow = [this] { QTimer::singleShot(0, &delegate, [this] { delegate.makeMainWindow(); }); };
        const std::string socket = folder + "/instance.sock";
        ASSERT_TRUE(delegate.listenForInstances(socket));
        InstanceRequest request;
        request.workingDirectory = project();
        request.arguments = {path};
        std::future<std::optional<JSONValue>> reply =
            std::async(std::launch::async, [socket, request] { return sendToRunningInstance(socket, request); });
        ASSERT_TRUE(runUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
            << "the instance did not answer";
        ASSERT_TRUE(reply.get());
    }

    if (way == Refused::SparseFromASecondTamb) {
        // Over the cap: the alert for a file too large to open.
        ASSERT_TRUE(runUntil([&] { return shownAlert() != nullptr; })) << "no alert";
        EXPECT_EQ(shownAlert()->text(), QString::fromUtf8("\u201Chuge.log\u201D is too large to open"));
        EXPECT_EQ(shownAlert()->informativeText(), QStringLiteral("The file is 2 GB. The editor opens files up to 512 MB."));
        shownAlert()->button(QMessageBox::Ok)->click();
    } else {
        // The window the request reached shows the pill with the message.
        // A window made for the file shows its empty pane's mark as the
        // pill comes, not the spinner of an open still to come until the
        // launch gives up waiting.
        std::string shown;
        std::optional<bool> markWithThePill;
        const bool said = runUntil([&] {
            for (WorkspaceWindow *each : delegate.windowsFrontFirst()) {
                EditorColumn *active = activeColumnOf(*each);
                auto *pills = active ? dynamic_cast<PaneCornerPills *>(active->cornerPills()) : nullptr;
                EditorWarningPill *pill = pills ? pills->warningPill() : nullptr;
                if (pill && pill->isVisible() && pill->shown()) {
                    shown = pill->toolTip().toStdString();
                    if (each != window) markWithThePill = active->markView() && active->markView()->isVisible();
                }
            }
            return !shown.empty();
        });
        ASSERT_TRUE(said) << "nothing said why " << path << " did not open";
        EXPECT_EQ(shown, message);
        if (way == Refused::DeviceFromASecondTamb || way == Refused::MemoryFromASecondTamb) {
            ASSERT_TRUE(markWithThePill) << "no window was made for " << path;
            EXPECT_TRUE(*markWithThePill) << "the window made for " << path << " shows a spinner beside the pill";
        }
    }
    EXPECT_EQ(threadsWaitingForAFifo(), 0) << "a thread waits in open(2) for the FIFO's writer";
    // A window made for the file shows its empty pane's mark, not the
    // spinner of an open still to come.
    for (WorkspaceWindow *each : delegate.windowsFrontFirst()) {
        if (each == window) continue;
        EXPECT_TRUE(runUntil([&] {
            EditorColumn *active = activeColumnOf(*each);
            return active && active->markView() && active->markView()->isVisible();
        })) << "the window made for " << path << " still waits for it";
    }
    for (WorkspaceWindow *each : delegate.windowsFrontFirst())
        for (const auto &eachPane : each->model()->panes())
            EXPECT_NE(eachPane->openedURL(), std::optional<std::string>(AppModel::canonicalURL(path))) << "a tab shows " << path;
}

INSTANTIATE_TEST_SUITE_P(EachKind, RefusedOpenWindow,
                         ::testing::Values(Refused::FifoFromTheTree, Refused::FifoFromASecondTamb, Refused::DeviceFromASecondTamb,
                                           Refused::MemoryFromASecondTamb, Refused::SparseFromASecondTamb),
                         [](const ::testing::TestParamInfo<Refused> &info) { return refusedName(info.param); });

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

enum class OpenedBy { QuickOpen, SecondTamb };

std::string openedByName(OpenedBy way)
{
    switch (way) {
    case OpenedBy::QuickOpen: return "QuickOpen";
    case OpenedBy::SecondTamb: return "SecondTamb";
    }
    return "?";
}

struct KeyAtOnceWindow : DocumentWindow, ::testing::WithParamInterface<OpenedBy> {};

// A file opened by the row's way into the editor that holds the keyboard
// (quick open, a second `tamb FILE`), and Ctrl+End pressed at the first
// turn of the event loop that shows its text there, as a key typed at once
// reaches a busy application right behind the load: its end comes into
// view and stays there once the load has placed all it places, and a
// letter typed then lands at the end.
TEST_P(KeyAtOnceWindow, CtrlEndPressedAsAFileOpensShowsItsEnd)
{
    const OpenedBy way = GetParam();
    const std::string a = numberedLines("line", 120);
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/a.txt") << a;
    openEditorWindow("start.txt", "start\n");
    if (way == OpenedBy::QuickOpen) {
        key(Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return quickOpen() && quickOpen()->isVisible() && quickOpen()->field()->hasFocus(); }));
        QTest::keyClicks(quickOpen()->field(), "a.txt");
        ASSERT_TRUE(runUntil([&] {
            const auto rows = model().quickOpen().visibleResults();
            return !rows.empty() && rows.front().relativePath == "a.txt";
        }));
        key(Qt::Key_Return);
    } else {
        const std::string socket = folder + "/instance.sock";
        ASSERT_TRUE(delegate.listenForInstances(socket));
        InstanceRequest request;
        request.workingDirectory = project();
        request.arguments = {"a.txt"};
        std::future<std::optional<JSONValue>> reply =
            std::async(std::launch::async, [socket, request] { return sendToRunningInstance(socket, request); });
        ASSERT_TRUE(tamb::testing::runPassesUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
            << "the instance did not answer";
    }
    NativeEditorView *shown = nullptr;
    ASSERT_TRUE(tamb::testing::runPassesUntil([&] {
        EditorColumn *active = activeColumnOf(*window);
        shown = active ? dynamic_cast<NativeEditorView *>(active->contentView()) : nullptr;
        return shown && shown->textView() && shown->textView()->textStorage()->string() == utf16FromUtf8(a) &&
               QApplication::focusWidget() == shown->textView();
    })) << "a.txt is not shown with the keyboard in its editor";
    wordloom::TextView &view = *shown->textView();

    key(Qt::Key_End, Qt::ControlModifier);
    const auto endInView = [&] {
        const std::optional<QRectF> end = view.layoutManager()->rectForOffset(view.textStorage()->length());
        return end && view.visibleRect().contains(end->center()) && view.scrollOrigin().y() > 100;
    };
    ASSERT_TRUE(runUntil(endInView)) << "a.txt's end is not in view; the view is scrolled to " << view.scrollOrigin().y()
                                     << ", the caret at " << int64_t(view.selectionManager()->selectedRanges().front().location);
    // The load's own placing is over once the editor shows fully and a
    // restore of its place waits no more.
    ASSERT_TRUE(runUntil([&] { return !view.graphicsEffect() && !shown->coordinator().initialRestorePending; }))
        << "a.txt never showed fully";
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    EXPECT_TRUE(endInView()) << "the view went back to " << view.scrollOrigin().y();
    key(Qt::Key_K);
    EXPECT_EQ(utf8FromUtf16(view.textStorage()->string()), a + "k");
}

INSTANTIATE_TEST_SUITE_P(OpenedByEachWay, KeyAtOnceWindow,
                         ::testing::Values(OpenedBy::QuickOpen, OpenedBy::SecondTamb),
                         [](const ::testing::TestParamInfo<OpenedBy> &info) { return openedByName(info.param); });

// A letter typed right behind Ctrl+Tab, while the tab switched to waits
// for its text's first colouring before the editor takes it in: it lands
// in that tab's text at its caret, and the tab left keeps its own text.
// The switch waits when the tab keeps no parse of its text: a.c, whose
// whole parse is in, is left in the turn a letter was typed into it,
// before a parse has the letter (left as it was, its parse kept whole
// would bring it back at once, with nothing to wait for).
TEST_F(DocumentWindow, ALetterTypedWhileATabSwitchWaitsLandsInTheTabSwitchedTo)
{
    const std::string a = numberedLines("int line", 3000);
    openEditorWindow("a.c", a);
    ASSERT_TRUE(openInNewTab("b.txt", pane, std::string("bee\n")));
    const auto shows = [&](const std::string &text) {
        return editor->textView()->textStorage()->string() == utf16FromUtf8(text) && QApplication::focusWidget() == editor->textView() &&
               !editor->coordinator().swapInFlight;
    };
    ASSERT_TRUE(runUntil([&] { return shows("bee\n"); })) << "b.txt is not shown with the keyboard";
    key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return shows(a); })) << "a.c is not shown with the keyboard";
    // Its whole parse is in: left now, the tab would keep it.
    ASSERT_TRUE(runUntil([&] {
        const auto &highlighting = editor->coordinator().highlighting;
        return highlighting && highlighting->highlighter().tree() && !highlighting->highlighter().pendingPrepareGen();
    })) << "a.c's parse never landed";
    // A letter and Ctrl+Tab come together, as a fast typist's keys do.
    key(Qt::Key_Y);
    key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return shows("bee\n"); })) << "b.txt is not shown again with the keyboard";
    key(Qt::Key_Tab, Qt::ControlModifier);
    // The key comes while the editor still shows b.txt, the switch begun.
    ASSERT_TRUE(tamb::testing::runPassesUntil([&] { return editor->coordinator().swapInFlight || shows("y" + a); }))
        << "the switch to a.c never began";
    ASSERT_TRUE(editor->coordinator().swapInFlight) << "a.c came back at once, with nothing to wait for";
    ASSERT_EQ(editor->textView()->textStorage()->string(), u"bee\n");
    key(Qt::Key_Z);
    EXPECT_TRUE(runUntil([&] { return shows("yz" + a); })) << "the letter is not at a.c's caret: "
                                                           << utf8FromUtf16(editor->textView()->textStorage()->string()).substr(0, 40);
    key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return shows("bee\n"); })) << "b.txt does not read as it did: "
                                                          << utf8FromUtf16(editor->textView()->textStorage()->string()).substr(0, 40);
}

// The ways a file comes from outside the window: a later `tamb` naming it
// (an existing file, a new one in a folder, the folder and the file, two
// files), the desktop's Open with a file URI, and a drop of the file from
// a file manager on the pane.
enum class FromOutside { SecondTamb, SecondTambNewFile, SecondTambFolderAndFile, SecondTambTwoFiles, DesktopOpen, Drop };

std::string fromOutsideName(FromOutside way)
{
    switch (way) {
    case FromOutside::SecondTamb: return "SecondTamb";
    case FromOutside::SecondTambNewFile: return "SecondTambNewFile";
    case FromOutside::SecondTambFolderAndFile: return "SecondTambFolderAndFile";
    case FromOutside::SecondTambTwoFiles: return "SecondTambTwoFiles";
    case FromOutside::DesktopOpen: return "DesktopOpen";
    case FromOutside::Drop: return "Drop";
    }
    return "?";
}

struct OutsideOpenWindow : DocumentWindow, ::testing::WithParamInterface<FromOutside> {};

// A click on a folder's disclosure glyph puts the keyboard in the file
// tree; a file then opened from outside the window takes it, as one opened
// from inside does: a typed letter and Ctrl+S land in that file on disk
// (a new file is written with the letter), and the tree stays as it was.
TEST_P(OutsideOpenWindow, AFileOpenedFromOutsideTakesTheKeyboardFromTheTree)
{
    const FromOutside way = GetParam();
    std::filesystem::create_directories(project() + "/dir");
    std::ofstream(project() + "/dir/kept.txt") << "kept\n";
    std::ofstream(project() + "/b.txt") << "bee\n";
    std::ofstream(project() + "/c.txt") << "sea\n";
    openEditorWindow("a.txt", "a\n");
    const std::string folderPath = AppModel::canonicalURL(project() + "/dir");
    ASSERT_TRUE(runUntil([&] { return outline() && outline()->rowFor(folderPath, false).isValid(); }));
    const QModelIndex folderRow = outline()->rowFor(folderPath, false);
    ASSERT_FALSE(outline()->isExpanded(folderRow));
    const QRect rowRect = outline()->visualRect(folderRow);
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, QPoint(int(FileOutlineRules::glyphCentre), rowRect.center().y()));
    ASSERT_TRUE(runUntil([&] { return outline()->isExpanded(folderRow) && outline()->hasFocus(); }))
        << "the glyph's click opens the folder and gives the tree the keyboard";

    // The file the keys go to, and what it holds before.
    std::string name = "b.txt", before = "bee\n";
    switch (way) {
    case FromOutside::SecondTamb: ASSERT_NO_FATAL_FAILURE(laterTamb({"b.txt"})); break;
    case FromOutside::SecondTambNewFile:
        name = "dir/new.md", before = "";
        ASSERT_NO_FATAL_FAILURE(laterTamb({"dir/new.md"}));
        break;
    case FromOutside::SecondTambFolderAndFile: ASSERT_NO_FATAL_FAILURE(laterTamb({project(), "b.txt"})); break;
    case FromOutside::SecondTambTwoFiles:
        // The last one named is the one in front.
        name = "c.txt", before = "sea\n";
        ASSERT_NO_FATAL_FAILURE(laterTamb({"b.txt", "c.txt"}));
        break;
    case FromOutside::DesktopOpen:
        ASSERT_NO_FATAL_FAILURE(laterTamb({QUrl::fromLocalFile(QString::fromStdString(project() + "/b.txt")).toString().toStdString()}));
        break;
    case FromOutside::Drop: {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(project() + "/b.txt"))});
        WindowDrag drag{window, nullptr};
        const QPoint middle = column->mapTo(window, QPoint(column->width() / 2, column->height() / 2));
        ASSERT_TRUE(drag.drag(data, {middle, middle + QPoint(4, 4)}, true)) << "the pane refused the drop";
        break;
    }
    }
    const std::string path = AppModel::canonicalURL(project() + "/" + name);
    ASSERT_TRUE(runUntil([&] { return model().activeDocumentPane()->openedURL() == path; })) << name << " is not in front";
    NativeEditorView *shown = editorShowing(before);
    EXPECT_TRUE(shown) << name << " does not hold the keyboard";
    key(Qt::Key_K);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return projectFileText(name) == "k" + before; })) << name << " holds \"" << projectFileText(name) << "\"";
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(projectFileText("a.txt"), "a\n");
    EXPECT_TRUE(outline()->isExpanded(folderRow)) << "the tree stays as the click left it";
}

INSTANTIATE_TEST_SUITE_P(EachWay, OutsideOpenWindow,
                         ::testing::Values(FromOutside::SecondTamb, FromOutside::SecondTambNewFile, FromOutside::SecondTambFolderAndFile,
                                           FromOutside::SecondTambTwoFiles, FromOutside::DesktopOpen, FromOutside::Drop),
                         [](const ::testing::TestParamInfo<FromOutside> &info) { return fromOutsideName(info.param); });

} // namespace
} // namespace tamb::shell
