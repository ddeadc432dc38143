// The editor of a real window (offscreen, with the content views the
// application installs) as its user meets it: what it draws for a file's
// settings, and what the menus say of it and do to it, opened and chosen
// with the pointer.

#include "shell/tests/EditorWindowFixture.h"
#include "shell/tests/WindowTestGit.h"

#include "foundation/ChildSearch.h"
#include "git/diff/DiffDocument.h"
#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffPaneView.h"
#include "editor/gutter/GutterView.h"
#include "foundation/testing/PixelsNear.h"
#include "foundation/testing/TestNames.h"
#include "window/view/root/BinaryFileView.h"
#include "shell/MenuBarView.h"

#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QInputMethodEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
using namespace std::string_literals;

struct EditorCommandsWindow : EditorWindowFixture {
    EditorCommandsWindow() : EditorWindowFixture("editor-commands") {}

    std::string fileBytes(const std::string &name) const
    {
        std::ifstream in(project() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Opens `name` (written with `text`) in a new tab of the pane and waits
    // for the editor to show it.
    void showInNewTab(const std::string &name, const std::string &text)
    {
        ASSERT_TRUE(openInNewTab(name, pane, text)) << name;
        ASSERT_TRUE(runUntil([&] {
            editor = dynamic_cast<NativeEditorView *>(column->contentView());
            return editor && editor->textView() && !editor->coordinator().initialRestorePending &&
                   editor->textView()->textStorage()->string() == utf16FromUtf8(text);
        })) << name;
    }

    // The row of the editor's viewport that draws the line starting at
    // `offset`, as painted.
    QImage drawnLine(wordloom::TextOffset offset) const
    {
        wordloom::TextView *view = editor->textView();
        for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
        const QRectF line = view->firstRect(wordloom::TextRange(offset, 1), nullptr);
        const QPoint top = view->viewport()->mapFromGlobal(line.topLeft().toPoint());
        return view->viewport()
            ->grab(QRect(0, top.y(), view->viewport()->width(), int(std::ceil(line.height()))))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Row `row` of a diff's body, as painted, across the text's width.
    static QImage drawnDiffRow(DiffBodyView &body, size_t row)
    {
        for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
        const QTextBlock block = body.document()->findBlockByNumber(int(row));
        if (!block.isValid()) return {};
        const QRect line = body.cursorRect(QTextCursor(block));
        return body.viewport()
            ->grab(QRect(0, line.top(), body.viewport()->width(), line.height()))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The index of the row of `body` holding `text`, if one does.
    static std::optional<size_t> diffRowHolding(const DiffBodyView &body, const std::string &text)
    {
        for (size_t i = 0; i < body.rows().size(); ++i)
            if (body.rows()[i].text == text) return i;
        return std::nullopt;
    }

    // The first column of a drawn row holding text: a pixel far from the
    // row's background (its rightmost pixel, past the text), so the faint
    // indent guides do not count. -1 for a row without text.
    static int firstInkColumn(const QImage &row)
    {
        const QColor background = row.pixelColor(row.width() - 1, row.height() / 2);
        for (int x = 0; x < row.width(); ++x)
            for (int y = 0; y < row.height(); ++y)
                if (tamb::testing::colourDistance(row.pixelColor(x, y), background) > 240) return x;
        return -1;
    }

    // Escape on the open menu, and a second one on the menu bar it leaves
    // the keyboard in, until the editor has the keyboard again (the
    // offscreen platform does not give the window back its activation when
    // a pop-up closes, as a desktop does).
    bool closeMenu(QMenu *menu) const
    {
        QTest::keyClick(menu, Qt::Key_Escape);
        if (!runUntil([&] { return !menu->isVisible(); })) return false;
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) return false;
        if (QApplication::focusWidget() == window->menuBarView()->menuBar())
            QTest::keyClick(window->menuBarView()->menuBar(), Qt::Key_Escape);
        return runUntil([&] { return editor->textView()->hasFocus(); });
    }
    // The title an item shows, without the key after it.
    static QString titleOf(const QAction *action) { return action->text().section(QLatin1Char('\t'), 0, 0); }
};

// The editor, and the file's diff tab alike, draw a tab as wide as the
// file's .editorconfig says (git's own says tab_width = 8 for its C files):
// the text after a tab starts where the same text after that many spaces
// does. Each file is changed since its commit, and View › Diff is chosen
// with the pointer once it is offered.
TEST_F(EditorCommandsWindow, ATabIsDrawnAsWideAsTheFilesEditorconfigSaysInTheEditorAndItsDiff)
{
    const struct {
        const char *folder;
        const char *editorconfig; // none: no file
        int columns;
    } rows[] = {
        {"plain", nullptr, 4},
        {"width", "[*.c]\ntab_width = 8\n", 8},
        {"spaces", "root = true\n[*.c]\nindent_style = space\nindent_size = 2\ntab_width = 8\n", 8},
        {"size", "[*.{c,h}]\nindent_style = tab\nindent_size = 3\n", 3},
    };
    const std::string committed = "int z;\n", lead = "int a;\n", tabbed = "\tmark;\n";
    const auto spacedFor = [](int columns) { return std::string(size_t(columns), ' ') + "mark;\n"; };
    for (const auto &row : rows) {
        std::filesystem::create_directories(project() + "/" + row.folder);
        if (row.editorconfig) std::ofstream(project() + "/" + row.folder + "/.editorconfig") << row.editorconfig;
        std::ofstream(project() + "/" + row.folder + "/tabs.c") << committed + tabbed + spacedFor(row.columns);
    }
    commitEverythingFirst(project());
    wireModel = true;
    bool first = true;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.folder);
        const std::string name = std::string(row.folder) + "/tabs.c";
        const std::string spaced = spacedFor(row.columns);
        const std::string text = lead + tabbed + spaced;
        if (first) ASSERT_NO_FATAL_FAILURE(openEditorWindow(name, text));
        else ASSERT_NO_FATAL_FAILURE(showInNewTab(name, text));
        first = false;
        const auto tabLine = wordloom::TextOffset(lead.size());
        const auto spaceLine = wordloom::TextOffset(lead.size() + tabbed.size());
        const int afterTab = firstInkColumn(drawnLine(tabLine));
        const int afterSpaces = firstInkColumn(drawnLine(spaceLine));
        ASSERT_GT(afterSpaces, 0) << "the spaced line shows its text";
        EXPECT_NEAR(afterTab, afterSpaces, 1) << "the editor's text after a tab starts " << row.columns << " columns in";

        QAction *diffItem = offeredItem("showDiffMode");
        ASSERT_TRUE(diffItem) << "View › Diff is offered once git has told the file changed";
        QMenu *menu = openMenu("View");
        ASSERT_TRUE(menu) << "a click on View opens its menu";
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(diffItem).center());
        DiffBodyView *body = nullptr;
        std::optional<size_t> tabRow, spaceRow;
        ASSERT_TRUE(runUntil([&] {
            auto *diff = dynamic_cast<DiffPaneView *>(column->contentView());
            body = diff && diff->body()->isVisible() ? diff->body() : nullptr;
            tabRow = body ? diffRowHolding(*body, "\tmark;") : std::nullopt;
            spaceRow = body ? diffRowHolding(*body, spaced.substr(0, spaced.size() - 1)) : std::nullopt;
            return tabRow && spaceRow;
        })) << "the diff tab shows the file's rows";
        const int diffAfterTab = firstInkColumn(drawnDiffRow(*body, *tabRow));
        const int diffAfterSpaces = firstInkColumn(drawnDiffRow(*body, *spaceRow));
        ASSERT_GT(diffAfterSpaces, 0) << "the diff's spaced row shows its text";
        EXPECT_NEAR(diffAfterTab, diffAfterSpaces, 1) << "the diff's text after a tab starts " << row.columns << " columns in";
    }
}

// Toggle Block Comment in a C file, chosen in the Editor menu with the
// pointer: enabled, it wraps the selected text in C's pair.
TEST_F(EditorCommandsWindow, ToggleBlockCommentFromTheMenuWrapsTheSelectionInACFile)
{
    openEditorWindow("block.c", "int x = 1;\n");
    wordloom::TextView *view = editor->textView();
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return view->selectionManager()->selectedRanges().front().length == 10; }));
    QMenu *menu = openMenu("Editor");
    ASSERT_TRUE(menu) << "a click on Editor opens its menu";
    QAction *toggle = window->menuBarView()->actionFor("toggleBlockComment");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(titleOf(toggle), "Toggle Block Comment");
    ASSERT_TRUE(toggle->isEnabled()) << "C has a block comment pair";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(toggle).center());
    EXPECT_TRUE(runUntil([&] { return view->textStorage()->string() == u"/* int x = 1; */\n"; }))
        << utf8FromUtf16(view->textStorage()->string());
}

// The comment toggles by their keys on the selections a user makes with
// the keyboard from the file's start: whole lines by Shift+Down end at the
// next line's start, the others at a line's end. The block pair closes on
// the selection's last line, the line toggle leaves the line after it
// alone, and the same keys again give the file back.
struct CommentKeysRow {
    const char *name;
    const char *file;
    const char *text;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> select;
    bool block;
    const char *commented;
    friend void PrintTo(const CommentKeysRow &row, std::ostream *out) { *out << row.name; }
};

struct CommentKeysWindow : EditorCommandsWindow, ::testing::WithParamInterface<CommentKeysRow> {};

TEST_P(CommentKeysWindow, TheCommentKeysCloseOnTheSelectionsLastLine)
{
    const CommentKeysRow &row = GetParam();
    openEditorWindow(row.file, row.text);
    wordloom::TextView *view = editor->textView();
    ASSERT_TRUE(view->hasFocus());
    for (const auto &[key, modifiers] : row.select) QTest::keyClick(view, key, modifiers);
    ASSERT_TRUE(runUntil([&] { return view->selectionManager()->selectedRanges().front().length > 0; }));
    const auto toggle = [&] {
        window->menuBarView()->validateAll();
        if (row.block) QTest::keyClick(view, Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier);
        else QTest::keyClick(view, Qt::Key_Slash, Qt::ControlModifier);
    };
    toggle();
    EXPECT_TRUE(runUntil([&] { return view->textStorage()->string() == utf16FromUtf8(row.commented); }))
        << utf8FromUtf16(view->textStorage()->string());
    toggle();
    EXPECT_TRUE(runUntil([&] { return view->textStorage()->string() == utf16FromUtf8(row.text); }))
        << "toggled back: " << utf8FromUtf16(view->textStorage()->string());
}

constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

const CommentKeysRow kCommentKeysRows[] = {
    {"BlockOverTwoWholeLines", "two.c", "int a;\nint b;\nint c;\n", {{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}}, true,
     "/* int a;\nint b; */\nint c;\n"},
    {"BlockToTheLastLinesEnd", "end.c", "int a;\nint b;\nint c;\n", {{Qt::Key_Down, kShift}, {Qt::Key_End, kShift}}, true,
     "/* int a;\nint b; */\nint c;\n"},
    {"BlockOverOneWholeLine", "one.c", "int a;\nint b;\n", {{Qt::Key_Down, kShift}}, true, "/* int a; */\nint b;\n"},
    {"BlockOverCRLFLines", "crlf.c", "int a;\r\nint b;\r\nint c;\r\n", {{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}}, true,
     "/* int a;\r\nint b; */\r\nint c;\r\n"},
    {"BlockEndingOnABlankLine", "blank.c", "int a;\n\nint c;\n", {{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}}, true,
     "/* int a;\n */\nint c;\n"},
    {"BlockOverTheLastLineAndItsBreak", "last.c", "int a;\nint b;\n", {{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}}, true,
     "/* int a;\nint b; */\n"},
    {"BlockToTheEndOfAFileWithoutABreak", "open.c", "int a;\nint b;", {{Qt::Key_Down, kShift}, {Qt::Key_End, kShift}}, true,
     "/* int a;\nint b; */"},
    {"LineOverTwoWholeLines", "two.py", "a = 1\nb = 2\nc = 3\n", {{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}}, false,
     "# a = 1\n# b = 2\nc = 3\n"},
    {"LineOverCRLFLines", "crlf.py", "a = 1\r\nb = 2\r\nc = 3\r\n", {{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}}, false,
     "# a = 1\r\n# b = 2\r\nc = 3\r\n"},
    {"LineWrapsWholeCSSLines", "two.css", "a { }\nb { }\nc { }\n", {{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}}, false,
     "/* a { } */\n/* b { } */\nc { }\n"},
};

INSTANTIATE_TEST_SUITE_P(Rows, CommentKeysWindow, ::testing::ValuesIn(kCommentKeysRows), tamb::testing::ByRowName());

// The Edit menu names what Undo and Redo would take back, from the editor
// with the keyboard, and disables them with nothing to undo or redo.
TEST_F(EditorCommandsWindow, TheEditMenuNamesTheEditorsUndoAndRedo)
{
    openEditorWindow("cut.txt", "first line\nsecond\n");
    wordloom::TextView *view = editor->textView();
    QAction *undo = window->menuBarView()->actionFor("undo");
    QAction *redo = window->menuBarView()->actionFor("redo");
    ASSERT_TRUE(undo && redo);
    // The Edit menu as the pointer opens it: each item's title and whether
    // it is enabled, then closed again.
    const auto shown = [&] {
        QMenu *menu = openMenu("Edit");
        EXPECT_TRUE(menu) << "a click on Edit opens its menu";
        const std::string state = titleOf(undo).toStdString() + (undo->isEnabled() ? " on, " : " off, ") +
                                  titleOf(redo).toStdString() + (redo->isEnabled() ? " on" : " off");
        if (menu) {
            EXPECT_TRUE(closeMenu(menu));
        }
        return state;
    };
    EXPECT_EQ(shown(), "Undo off, Redo off") << "nothing to undo in a file just opened";

    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return view->textStorage()->string() == u"\nsecond\n"; }));
    EXPECT_EQ(shown(), "Undo Cut on, Redo off");

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return view->textStorage()->string() == u"first line\nsecond\n"; }));
    EXPECT_EQ(shown(), "Undo off, Redo Cut on");

    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClicks(view, "y");
    ASSERT_TRUE(runUntil([&] { return view->textStorage()->string() == u"yfirst line\nsecond\n"; }));
    EXPECT_EQ(shown(), "Undo Typing on, Redo off");
}


// A click that takes the selection out of an input method's composition
// (a Shift+click, a Shift+Meta click that adds a caret, a double or triple
// click on the composed word or another, a click) ends the composition and
// keeps the composed text.
TEST_F(EditorCommandsWindow, AClickOutOfACompositionKeepsTheComposedText)
{
    openEditorWindow("compose.txt", "alpha beta\ngamma delta\n");
    wordloom::TextView *view = editor->textView();
    // Where the text at `offset` is drawn, in the window.
    const auto at = [&](wordloom::TextOffset offset) {
        const QRectF rect = view->firstRect(wordloom::TextRange(offset, 0), nullptr);
        return window->mapFromGlobal(QPoint(int(rect.left()) + 3, int(rect.center().y())));
    };
    const auto selected = [&] {
        const wordloom::TextRange range = view->selectionManager()->selectedRanges().front();
        return utf8FromUtf16(view->textStorage()->string().substr(size_t(range.location), size_t(range.length)));
    };
    enum class Where { composed, delta };
    const struct {
        const char *name;
        int clicks;
        Qt::KeyboardModifiers modifiers;
        Where where;
        const char *selects; // "%" stands for the first line's text
    } rows[] = {
        {"a double click on the composed word", 2, Qt::NoModifier, Where::composed, "beta%"},
        {"a triple click on the composed word", 3, Qt::NoModifier, Where::composed, "alpha beta%\n"},
        {"a double click on another word", 2, Qt::NoModifier, Where::delta, "delta"},
        {"a Shift+click", 1, Qt::ShiftModifier, Where::delta, "\ngamma de"},
        {"a Shift+Meta click that adds a caret", 1, Qt::ShiftModifier | Qt::MetaModifier, Where::delta, ""},
        {"a click", 1, Qt::NoModifier, Where::delta, ""},
    };
    std::u16string composed;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The caret at the end of the first line, clicked there, and a
        // composition typed at it.
        const auto firstLineEnd = wordloom::TextOffset(u"alpha beta"s.size() + composed.size());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at(firstLineEnd) + QPoint(40, 0));
        ASSERT_TRUE(runUntil([&] { return view->selectionManager()->selectedRanges().front() == wordloom::TextRange(firstLineEnd, 0); }));
        QInputMethodEvent preedit(QStringLiteral("ka"), {});
        QApplication::sendEvent(view, &preedit);
        ASSERT_TRUE(view->hasMarkedText());
        composed += u"ka";
        const std::u16string expected = u"alpha beta" + composed + u"\ngamma delta\n";
        ASSERT_EQ(view->textStorage()->string(), expected);

        const QPoint point = row.where == Where::composed ? at(firstLineEnd + 1)
                                                          : at(wordloom::TextOffset(expected.find(u"delta")) + 2);
        QWindow *handle = window->windowHandle();
        if (row.clicks >= 2) QTest::mouseDClick(handle, Qt::LeftButton, row.modifiers, point);
        else QTest::mouseClick(handle, Qt::LeftButton, row.modifiers, point);
        if (row.clicks == 3) QTest::mouseClick(handle, Qt::LeftButton, row.modifiers, point);
        EXPECT_TRUE(runUntil([&] { return !view->hasMarkedText(); })) << "the composition ends";
        EXPECT_EQ(utf8FromUtf16(view->textStorage()->string()), utf8FromUtf16(expected)) << "the composed text stays";
        std::string selects = row.selects;
        if (const size_t mark = selects.find('%'); mark != std::string::npos) selects.replace(mark, 1, utf8FromUtf16(composed));
        EXPECT_EQ(selected(), selects);
    }
}


// A binary file's tab holds no text to type into: a click on its view gives
// that view the keyboard, and keys typed then change nothing (no "Edited",
// nothing to save, the file's bytes as they were).
TEST_F(EditorCommandsWindow, KeysOnABinaryFilesTabEditNothing)
{
    openEditorWindow("notes.txt", "notes\n");
    static const char raw[] = "\x7f" "ELF\x02\x01\x01\x00\x00\x00binary\x00\xff\xfe";
    const std::string bytes(raw, sizeof raw - 1);
    std::ofstream(project() + "/blob.bin", std::ios::binary) << bytes;
    const auto notes = pane->activeTab();
    AppModel::OpenRequest request;
    request.newTab = true;
    window->model()->openFile(project() + "/blob.bin", request);
    // How the binary tab comes to the front: a click on its view, or a key
    // pressed while the editor of notes.txt holds the keyboard.
    enum class Way { click, nextTab, quickOpen };
    for (const Way way : {Way::click, Way::nextTab, Way::quickOpen}) {
        SCOPED_TRACE(way == Way::click ? "a click on the view" : way == Way::quickOpen ? "Quick Open" : "Ctrl+Tab");
        if (way != Way::click) {
            clickTab(notes);
            ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); })) << keyboardHolder();
            if (way == Way::nextTab) key(Qt::Key_Tab, Qt::ControlModifier);
            else ASSERT_NO_FATAL_FAILURE(pickInQuickOpen("blob.bin"));
        }
        BinaryFileView *binary = nullptr;
        ASSERT_TRUE(runUntil([&] {
            binary = findChildOfType<BinaryFileView>(column);
            return pane->isBinary() && binary && binary->isVisible() && binary->width() > 100;
        })) << "the pane shows the binary file's view";
        if (way == Way::click)
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, binary->mapTo(window, binary->rect().center()));
        EXPECT_TRUE(runUntil([&] { return binary->hasFocus(); })) << "the binary view has the keyboard: " << keyboardHolder();

        // Whatever the switch or the click left queued (a hand-over of the
        // keyboard) runs before the user types: two turns of the loop.
        for (int turn = 0; turn < 2; ++turn) {
            bool turned = false;
            QObject sentinel;
            QMetaObject::invokeMethod(&sentinel, [&] { turned = true; }, Qt::QueuedConnection);
            ASSERT_TRUE(runUntil([&] { return turned; }));
        }
        // Each key to what holds the keyboard when it is pressed.
        for (const Qt::Key typed : {Qt::Key_X, Qt::Key_Y, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Z}) key(typed);
        EXPECT_FALSE(pane->isDirty()) << "the tab is not edited";
        EXPECT_FALSE(pane->activeTab()->isDirty());
        EXPECT_TRUE(binary->hasFocus()) << "the keyboard stays with the binary view: " << keyboardHolder();
        // Ctrl+S then writes nothing typed over the file.
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(savesLanded());
        EXPECT_EQ(fileBytes("blob.bin"), bytes);
        EXPECT_EQ(fileBytes("notes.txt"), "notes\n") << "nothing typed reached the other tab";
    }
}


// A press on a line number dragged below the editor selects whole lines and
// scrolls the text on, as far as the pointer stays down there: the caret of
// the growing selection never pulls the view back.
TEST_F(EditorCommandsWindow, DraggingDownTheLineNumbersBelowTheEditorScrollsOn)
{
    std::string text;
    for (int line = 1; line <= 400; ++line) text += "line " + std::to_string(line) + "\n";
    openEditorWindow("long.txt", text);
    wordloom::TextView *view = editor->textView();
    editor::GutterView *gutter = editor->coordinator().gutter();
    ASSERT_TRUE(gutter && gutter->isVisible());
    // The second line's number, pressed, then the pointer dragged to below
    // the editor and held there.
    const QRectF second = view->firstRect(wordloom::TextRange(wordloom::TextOffset(text.find("line 2")), 0), nullptr);
    const QPoint press = gutter->mapFromGlobal(QPoint(0, int(second.center().y())));
    QWindow *handle = window->windowHandle();
    const QPoint start = gutter->mapTo(window, QPoint(gutter->width() / 2, press.y()));
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    const QPoint below = gutter->mapTo(window, QPoint(gutter->width() / 2, gutter->height() + 30));
    for (int step = 1; step <= 8; ++step) QTest::mouseMove(handle, start + (below - start) * step / 8);
    const double top = view->scrollOrigin().y();
    const auto lineHeight = view->firstRect(wordloom::TextRange(0, 0), nullptr).height();
    EXPECT_TRUE(runUntil([&] { return view->scrollOrigin().y() - top > 40 * lineHeight; }, std::chrono::seconds(20)))
        << "the view scrolled " << (view->scrollOrigin().y() - top) / lineHeight << " lines";
    QTest::mouseRelease(handle, Qt::LeftButton, {}, below);
    // The selection runs from the pressed line to the last one drawn.
    const wordloom::TextRange selected = view->selectionManager()->selectedRanges().front();
    EXPECT_EQ(selected.location, wordloom::TextOffset(text.find("line 2")));
    const QRectF end = view->firstRect(wordloom::TextRange(selected.end() - 1, 0), nullptr);
    EXPECT_GT(end.top(), gutter->mapToGlobal(QPoint(0, 0)).y() + gutter->height() / 2)
        << "the selection's end is in the lower half of the scrolled view";
}

} // namespace
} // namespace tamb::shell
