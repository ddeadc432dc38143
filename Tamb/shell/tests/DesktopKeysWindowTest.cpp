// The keys a Linux desktop gives an editor beside the menu's own, pressed
// in a real window where the keyboard is, with the application's key
// handling: Ctrl+Tab and Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp walk the
// pane's tabs (documents, a chat, a terminal at its prompt) and leave the
// keyboard in each tab shown; a terminal running a full-screen program
// keeps Ctrl+PgDn and Ctrl+PgUp for it; Ctrl+Shift+K deletes the editor's
// line and opens no palette; Ctrl+Shift+E takes the keyboard into the
// sidebar and back to whatever the active tab shows, a chat or a terminal
// as well as a document.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"
#include "TerminalScreenText.h"

#include "assistant/ui/composer/view/ComposerTextView.h"
#include "foundation/ChildSearch.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "terminal/view/LaunchTrimmedTerminalView.h"
#include "workspace-tools/quick-open/QuickOpenState.h"

#include <QtGui/QWindow>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// Whether the screen shows `text`, also across a row's wrap.
bool screenShows(const TerminalModel &terminal, const std::string &text)
{
    std::string joined;
    for (int row = 0; row < terminal.rows(); ++row) joined += terminal.emulator().lineText(terminal.firstVisibleRow() + row);
    return joined.find(text) != std::string::npos;
}

std::string describe(QWidget *widget)
{
    if (!widget) return "nothing";
    return std::string(widget->metaObject()->className()) + " \"" + widget->objectName().toStdString() + "\"";
}

struct DesktopKeysWindow : WiredWindowFixture, KeysToFocusWindow {
    DesktopKeysWindow() : WiredWindowFixture("desktop-keys") {}
    ~DesktopKeysWindow() override
    {
        if (terminal) terminal->terminate();
    }

    std::shared_ptr<TerminalSession> terminal;
    std::shared_ptr<EditorTab> terminalTab;

    AppModel &model() const { return *window->model(); }
    // What the window shows for the active tab: its column's content.
    QWidget *shownContent() const
    {
        EditorColumn *shown = activeColumnOf(*window);
        return shown ? shown->contentView() : nullptr;
    }
    // Whether the keyboard is in `view` (or a view inside it).
    static bool keyboardIn(const QWidget *view)
    {
        QWidget *focus = QApplication::focusWidget();
        return view && focus && (focus == view || view->isAncestorOf(focus)) && focus->window()->isActiveWindow();
    }
    LaunchTrimmedTerminalView *terminalView() const
    {
        for (auto *candidate : findChildrenOfType<LaunchTrimmedTerminalView>(window))
            if (&candidate->model() == &terminal->terminal() && candidate->isVisible()) return candidate;
        return nullptr;
    }
    ComposerTextView *composer() const
    {
        QWidget *content = shownContent();
        return content ? content->findChild<ComposerTextView *>() : nullptr;
    }
    // notes.txt, b.txt, a chat and a terminal at its prompt, in that order
    // in the window's one pane; the terminal shown.
    void openFourTabs()
    {
        openEditorWindow("notes.txt", "notes\n");
        ASSERT_TRUE(openInNewTab("b.txt", pane, std::string("bee\n")));
        std::shared_ptr<AssistantState> chat;
        ASSERT_TRUE(openChatTab(&chat));
        terminal = startTerminal(window->model(), &terminalTab);
        ASSERT_TRUE(terminal && terminal->started());
        ASSERT_EQ(pane->tabs().size(), 4u);
        ASSERT_TRUE(runUntil([&] { return terminalView() && keyboardIn(terminalView()); }))
            << "the new terminal has the keyboard, not " << describe(QApplication::focusWidget());
    }
    // Text a document tab's editor holds, once it is shown.
    std::string documentText() const
    {
        auto *shown = dynamic_cast<NativeEditorView *>(shownContent());
        return shown && shown->textView() ? utf8FromUtf16(shown->textView()->textStorage()->string()) : std::string("<no editor>");
    }
};

// From each kind of tab and by each key: the next (or previous) tab is
// shown, the keyboard is in it and a typed key lands there.
TEST_F(DesktopKeysWindow, CtrlTabAndCtrlPageKeysWalkTheTabsWithTheKeyboardInEach)
{
    ASSERT_NO_FATAL_FAILURE(openFourTabs());
    ApplicationKeysAndMonitors keys{delegate};
    const std::vector<std::shared_ptr<EditorTab>> tabs = pane->tabs();
    enum Tab { notes, b, chat, shell };
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Tab to;
        const char *keyName;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const Step steps[] = {
        {Qt::Key_PageDown, ctrl, notes, "Ctrl+PgDn from the terminal at its prompt"},
        {Qt::Key_Tab, ctrl, b, "Ctrl+Tab from an editor"},
        {Qt::Key_PageDown, ctrl, chat, "Ctrl+PgDn from an editor"},
        {Qt::Key_Tab, ctrl, shell, "Ctrl+Tab from the chat's composer"},
        {Qt::Key_Backtab, ctrlShift, chat, "Ctrl+Shift+Tab from the terminal"},
        {Qt::Key_PageUp, ctrl, b, "Ctrl+PgUp from the chat's composer"},
        {Qt::Key_Backtab, ctrlShift, notes, "Ctrl+Shift+Tab from an editor"},
        {Qt::Key_PageUp, ctrl, shell, "Ctrl+PgUp from an editor"},
        {Qt::Key_Tab, ctrl, notes, "Ctrl+Tab from the terminal"},
        {Qt::Key_Backtab, ctrlShift, shell, "Ctrl+Shift+Tab from an editor"},
    };
    int typed = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.keyName);
        press(step.key, step.modifiers);
        ASSERT_TRUE(runUntil([&] { return pane->activeTabID() == tabs[step.to]->id; }))
            << "the tab shown is " << pane->tabTitle(*model().panesAndTabs().activeTab());
        const std::string mark = std::to_string(typed++ % 10);
        switch (step.to) {
        case notes:
        case b: {
            ASSERT_TRUE(runUntil([&] {
                auto *shown = dynamic_cast<NativeEditorView *>(shownContent());
                return shown && keyboardIn(shown->textView());
            })) << "the keyboard is in " << describe(QApplication::focusWidget());
            const std::string before = documentText();
            type(mark);
            EXPECT_TRUE(documentText().size() == before.size() + 1 && documentText().find(mark) != std::string::npos)
                << "the key landed in the document: " << documentText();
            break;
        }
        case chat: {
            ASSERT_TRUE(runUntil([&] { return composer() && keyboardIn(composer()); }))
                << "the keyboard is in " << describe(QApplication::focusWidget());
            const std::u16string before = composer()->textStorage()->string();
            type(mark);
            EXPECT_EQ(composer()->textStorage()->string(), before + utf16FromUtf8(mark)) << "the key landed in the composer";
            break;
        }
        case shell: {
            ASSERT_TRUE(runUntil([&] { return terminalView() && keyboardIn(terminalView()); }))
                << "the keyboard is in " << describe(QApplication::focusWidget());
            const std::string word = "k" + mark + "z";
            type(word);
            EXPECT_TRUE(runUntil([&] { return screenShows(terminal->terminal(), word); }))
                << "the keys reached the shell\n" << screenText(terminal->terminal());
            press(Qt::Key_U, ctrl); // the shell's own: the typed line goes
            break;
        }
        }
    }

    // A full-screen program gets Ctrl+PgDn and Ctrl+PgUp, as the terminal
    // sends them; Ctrl+Tab still switches tabs.
    type("printf '\\033[?1049h'; cat -v");
    press(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return terminal->terminal().emulator().alternateScreen(); })) << screenText(terminal->terminal());
    press(Qt::Key_PageDown, ctrl);
    press(Qt::Key_PageUp, ctrl);
    press(Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return screenShows(terminal->terminal(), "^[[6;5~^[[5;5~"); }))
        << "the program read both keys\n" << screenText(terminal->terminal());
    EXPECT_EQ(pane->activeTabID(), tabs[shell]->id) << "and no tab was switched";
    press(Qt::Key_Tab, ctrl);
    EXPECT_TRUE(runUntil([&] { return pane->activeTabID() == tabs[notes]->id; }));
}

// Ctrl+Shift+K in the editor deletes the caret's line, leaves the keyboard
// there and opens no palette; Ctrl+Shift+P still opens it.
TEST_F(DesktopKeysWindow, CtrlShiftKDeletesTheLineAndOpensNoPalette)
{
    openEditorWindow("lines.txt", "one\ntwo\nthree\n");
    ApplicationKeysAndMonitors keys{delegate};
    press(Qt::Key_Down);
    press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(runUntil([&] { return documentText() == "one\nthree\n"; })) << documentText();
    EXPECT_FALSE(model().quickOpen().isPresented()) << "no palette came up";
    ASSERT_TRUE(runUntil([&] { return keyboardIn(editor->textView()); })) << describe(QApplication::focusWidget());
    type("x");
    EXPECT_EQ(documentText(), "one\nxthree\n");
    press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(runUntil([&] { return model().quickOpen().isPresented(); })) << "Ctrl+Shift+P opens the palette";
}

// Ctrl+Shift+E takes the keyboard to the file tree, and from there back to
// what the active tab shows: a chat's composer, a terminal, a document.
TEST_F(DesktopKeysWindow, CtrlShiftEComesBackFromTheSidebarToTheChatOrTerminalShown)
{
    ASSERT_NO_FATAL_FAILURE(openFourTabs());
    ApplicationKeysAndMonitors keys{delegate};
    const std::vector<std::shared_ptr<EditorTab>> tabs = pane->tabs();
    const auto there = [&](int index) -> QWidget * {
        if (index == 2) return composer();
        if (index == 3) return terminalView();
        auto *shown = dynamic_cast<NativeEditorView *>(shownContent());
        return shown ? shown->textView() : nullptr;
    };
    for (int index : {3, 2, 0}) {
        SCOPED_TRACE(pane->tabTitle(*tabs[size_t(index)]));
        press(Qt::Key(Qt::Key_1 + index), Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return there(index) && keyboardIn(there(index)); })) << describe(QApplication::focusWidget());
        press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return model().sidebar().sidebarHasFocus(); })) << "the sidebar has the keyboard, not "
                                                                         << describe(QApplication::focusWidget());
        press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return there(index) && keyboardIn(there(index)); }))
            << "back in the tab shown, not in " << describe(QApplication::focusWidget());
        if (index == 2) {
            type("q");
            EXPECT_EQ(composer()->textStorage()->string(), u"q") << "the key landed in the composer";
        } else if (index == 3) {
            type("echo back");
            EXPECT_TRUE(runUntil([&] { return screenShows(terminal->terminal(), "echo back"); }))
                << screenText(terminal->terminal());
            press(Qt::Key_U, Qt::ControlModifier);
        } else {
            type("w");
            EXPECT_EQ(documentText(), "wnotes\n");
        }
    }
}

} // namespace
} // namespace tamb::shell
