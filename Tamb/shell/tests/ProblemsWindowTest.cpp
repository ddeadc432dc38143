// The Problems panel in a real window of the application, by keys and
// clicks, with the real shellcheck: typing an unquoted `$1` gives SC2086
// 0.7 s after the typing stops; Ctrl+Shift+M opens the list holding the
// keyboard; the arrows reveal each problem in the editor while the list
// keeps the keyboard; a click on an unfocused list only focuses it; the
// row's "Fix" quotes the word as one undo step and "Ignore" writes the
// directive, each followed by a lint that clears the problem; closed by the
// pill, by Escape or by Ctrl+Shift+M, the list gives the keyboard back to
// the editor, with no activation of the test's own.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"

#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "editor/model/EditorPane.h"
#include "foundation/ChildSearch.h"
#include "foundation/Utf8.h"
#include "language/diagnostics/DiagnosticsState.h"
#include "language/view/ProblemsListView.h"
#include "language/view/ProblemsPillView.h"
#include "shell/Application.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/selection/TextSelectionManager.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <chrono>

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;
using tamb::testing::runUntil;

struct ProblemsWindow : WiredWindowFixture {
    ApplicationKeysFilter keyFilter{delegate};

    ProblemsWindow() : WiredWindowFixture("problems-window") {}
    std::u16string editorText() const { return editor->textView()->textStorage()->string(); }
    std::u16string selectedText() const
    {
        const auto range = editor->textView()->selectionManager()->selectedRanges().front();
        return editor->textView()->textStorage()->substring(range);
    }
    void post(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {}) const
    {
        postKey(key, modifiers, text);
        QCoreApplication::processEvents();
    }
    void postText(const QString &text) const
    {
        for (const QChar c : text) {
            if (c == QLatin1Char('\n')) post(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            else post(Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
        }
    }
    std::vector<Diagnostic> results() const
    {
        const auto tab = pane->activeTab();
        return tab && tab->diagnostics() ? tab->diagnostics()->results : std::vector<Diagnostic>{};
    }
    ProblemsPillView *pill() const
    {
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
            if (auto *found = dynamic_cast<ProblemsPillView *>(button); found && found->isVisible()) return found;
        return nullptr;
    }
    ProblemsListView *list() const { return pill() ? pill()->list() : nullptr; }
    // The window holds the keyboard (as the application reports it, with
    // no activation of the test's own) and the editor holds it there.
    bool editorHasTheKeyboard() const
    {
        return runUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle() && editor->textView()->hasFocus(); });
    }
    DiagnosticsState &state() const { return *window->model()->diagnostics(); }
    // A row's menu as the window system asks for it, and a click on one of
    // its items.
    void openRowMenu(int row)
    {
        ProblemRowsArea *rows = list()->rowsArea();
        const QPoint at = rows->rowRect(row).center();
        QContextMenuEvent ask(QContextMenuEvent::Mouse, at, rows->viewport()->mapToGlobal(at));
        QApplication::sendEvent(rows->viewport(), &ask);
    }
    void chooseFromRowMenu(int row, const QString &title)
    {
        openRowMenu(row);
        pickFromOpenMenu(title);
    }
    void pickFromOpenMenu(const QString &title)
    {
        QMenu *menu = nullptr;
        ASSERT_TRUE(runUntil([&] { return (menu = list()->contextMenu()) && menu->isVisible(); }));
        QAction *chosen = actionTitled(menu, title);
        ASSERT_TRUE(chosen) << title.toStdString();
        ASSERT_TRUE(chosen->isEnabled()) << title.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    }
};

TEST_F(ProblemsWindow, ShellcheckProblemsAreListedRevealedFixedAndIgnoredByKeysAndClicks)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/shellcheck")) << "shellcheck is part of the test setup";
    openEditorWindow("run.sh", "#!/bin/sh\n");
    const std::shared_ptr<AppModel> &model = window->model();
    ASSERT_TRUE(model->diagnostics());

    // Typing: the lint waits for 0.7 s without a key.
    post(Qt::Key_End, Qt::ControlModifier);
    postText("echo $1\necho $2");
    const auto typed = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] { return results().size() == 2; }, 20s)) << "shellcheck's two SC2086";
    EXPECT_GE(std::chrono::steady_clock::now() - typed, 650ms) << "not before the typing paused";
    EXPECT_EQ(results()[0].ruleId, "SC2086");
    EXPECT_EQ(results()[0].line, 2);
    EXPECT_EQ(results()[0].column, 6);
    EXPECT_EQ(results()[1].line, 3);
    EXPECT_EQ(results()[0].message, "Double quote to prevent globbing and word splitting.");
    ASSERT_TRUE(pill());
    EXPECT_EQ(pill()->toolTip(), "2 warnings");

    // A click on the pill opens the panel; another closes it, focused or
    // not; the editor keeps what it had.
    QTest::mouseClick(pill(), Qt::LeftButton, {}, pill()->rect().center());
    ASSERT_TRUE(runUntil([&] { return list() && list()->isVisible() && state().listFocused(); })) << "the pill opens the list";
    const QRect panel = list()->geometry();
    EXPECT_LE(panel.bottom(), pill()->mapToGlobal(QPoint(0, 0)).y()) << "above the pill";
    QTest::mouseClick(pill(), Qt::LeftButton, {}, pill()->rect().center());
    ASSERT_TRUE(runUntil([&] { return !state().panelOpen() && !list(); })) << "the pill closes it";
    // The keyboard the list took is back in the window, in the editor.
    ASSERT_TRUE(editorHasTheKeyboard()) << "the closed list gives the keyboard back";

    // Ctrl+Shift+M: the panel opens above the pill, the list holding the
    // keyboard, two rows high (estimated, then kept).
    post(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return list() && list()->isVisible(); })) << "the panel opens";
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == list()->rowsArea(); })) << "the list has the keyboard";
    EXPECT_TRUE(state().panelOpen());
    EXPECT_TRUE(state().listFocused());
    EXPECT_EQ(list()->height(), 120);
    EXPECT_EQ(list()->width(), 360);
    ASSERT_TRUE(runUntil([&] { return state().runningTabID() == std::nullopt && list()->results().size() == 2; }));

    // Down: the second problem is selected and revealed; the list keeps
    // the keyboard, so the next arrow moves on.
    post(Qt::Key_Down);
    EXPECT_EQ(state().selectedIndex(), 1);
    ASSERT_TRUE(runUntil([&] { return selectedText() == u"$2"; })) << utf8FromUtf16(selectedText());
    EXPECT_EQ(QApplication::focusWidget(), list()->rowsArea());
    post(Qt::Key_Up);
    EXPECT_EQ(state().selectedIndex(), 0);
    ASSERT_TRUE(runUntil([&] { return selectedText() == u"$1"; })) << utf8FromUtf16(selectedText());
    post(Qt::Key_Up);
    EXPECT_EQ(state().selectedIndex(), 0) << "stays at the first row";
    EXPECT_EQ(QApplication::focusWidget(), list()->rowsArea());

    // Another window takes the keyboard (the user turns to it); the panel
    // stays open, its list without the keyboard. A click on a row then
    // focuses the list without moving the editor; a second click, once the
    // focus is older than 0.2 s, reveals.
    QWidget elsewhere;
    elsewhere.setGeometry(1000, 100, 200, 100);
    elsewhere.show();
    ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == elsewhere.windowHandle() && !state().listFocused(); }));
    editor->textView()->selectionManager()->setSelectedRange(wordloom::TextRange(0, 0));
    ASSERT_TRUE(list()->isVisible());
    QTest::mouseClick(list()->rowsArea()->viewport(), Qt::LeftButton, {}, list()->rowsArea()->rowRect(1).center());
    EXPECT_EQ(state().selectedIndex(), 1);
    ASSERT_TRUE(runUntil([&] { return state().listFocused(); })) << "the click focuses the list";
    EXPECT_EQ(selectedText(), u"") << "and does not reveal";
    elsewhere.hide();
    QTest::qWait(300);
    QTest::mouseClick(list()->rowsArea()->viewport(), Qt::LeftButton, {}, list()->rowsArea()->rowRect(1).center());
    ASSERT_TRUE(runUntil([&] { return selectedText() == u"$2"; })) << utf8FromUtf16(selectedText());

    // "Fix" on the first row quotes `$1`; one undo takes it back; the lint
    // that follows the fix clears the problem.
    chooseFromRowMenu(0, QStringLiteral("Fix"));
    ASSERT_TRUE(runUntil([&] { return editorText() == u"#!/bin/sh\necho \"$1\"\necho $2"; })) << utf8FromUtf16(editorText());
    ASSERT_TRUE(runUntil([&] { return results().size() == 1 && results()[0].line == 3; }, 20s)) << "the re-lint";
    // A click on the pill closes the panel; the editor has the keyboard again.
    QTest::mouseClick(pill(), Qt::LeftButton, {}, pill()->rect().center());
    ASSERT_TRUE(runUntil([&] { return !state().panelOpen() && !list(); })) << "the pill closes it";
    ASSERT_TRUE(editorHasTheKeyboard()) << "the closed list gives the keyboard back";
    post(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return editorText() == u"#!/bin/sh\necho $1\necho $2"; })) << utf8FromUtf16(editorText());
    post(Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return editorText() == u"#!/bin/sh\necho \"$1\"\necho $2"; })) << utf8FromUtf16(editorText());

    // Ctrl+Shift+M and Escape: the panel opens and closes, and the editor
    // has the keyboard again.
    post(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return list() && QApplication::focusWidget() == list()->rowsArea(); }));
    post(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !state().panelOpen() && !list(); })) << "Escape closes it";
    ASSERT_TRUE(editorHasTheKeyboard()) << "Escape gives the keyboard back";

    // "Ignore" on the remaining problem writes shellcheck's directive above
    // its line, and the lint after it finds nothing: the open panel's pill
    // shows the check.
    post(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return list() && state().listFocused() && list()->results().size() == 1; }, 20s));
    chooseFromRowMenu(0, QStringLiteral("Ignore"));
    ASSERT_TRUE(runUntil([&] { return editorText() == u"#!/bin/sh\necho \"$1\"\n# shellcheck disable=SC2086\necho $2"; }))
        << utf8FromUtf16(editorText());
    // The edit's own live lint, 0.7 s after it.
    ASSERT_TRUE(runUntil([&] { return results().empty() && pane->activeTab()->diagnostics()->outcome == DocumentDiagnostics::Outcome::Completed; }, 20s));
    ASSERT_TRUE(runUntil([&] { return pill() && pill()->counts().empty() && pill()->panelOpen(); }));
    EXPECT_EQ(pill()->toolTip(), "No problems found");
    EXPECT_EQ(list()->messageLabel()->text(), "No problems found.");

    // Ctrl+Shift+M on the focused list closes the panel: the row menu gave
    // the list the keyboard back as it closed, and the edit it made kept it
    // there.
    ASSERT_TRUE(runUntil([&] { return state().listFocused() && QApplication::focusWidget() == list()->rowsArea(); }))
        << "the keyboard is in " << keyboardHolder() << " after Ignore";
    post(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return !state().panelOpen() && !list(); }));
    EXPECT_FALSE(state().listFocusedSince());
    EXPECT_TRUE(editorHasTheKeyboard()) << "Ctrl+Shift+M gives the keyboard back";
}


// A row's menu opened just before a lint of the document lands (the one
// the panel's opening asks for): the lint reports the same problem again,
// under a new identity, while the menu is open. Ignore picked then acts on
// that problem: its directive is written above its line, and the keyboard
// is back in the list.
TEST_F(ProblemsWindow, IgnorePickedWhileALintReportsTheProblemAgainSilencesIt)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/shellcheck")) << "shellcheck is part of the test setup";
    openEditorWindow("run.sh", "#!/bin/sh\n");
    post(Qt::Key_End, Qt::ControlModifier);
    postText("echo \"$1\"\necho $2");
    ASSERT_TRUE(runUntil([&] { return results().size() == 1 && !state().runningTabID(); }, 20s)) << "shellcheck's SC2086";
    const Uuid reported = results()[0].id;

    // The panel: the list shows the problem as reported, and its opening
    // lints the document again.
    post(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return list() && state().listFocused() && list()->results().size() == 1; }, 20s));
    ASSERT_EQ(list()->results()[0].id, reported) << "the lint landed before the menu opened: the step is not reached";
    openRowMenu(0);
    ASSERT_TRUE(runUntil([&] { return results().size() == 1 && results()[0].id != reported && !state().runningTabID(); }, 20s))
        << "the lint lands while the menu is open";
    ASSERT_NO_FATAL_FAILURE(pickFromOpenMenu(QStringLiteral("Ignore")));
    EXPECT_TRUE(runUntil([&] { return editorText() == u"#!/bin/sh\necho \"$1\"\n# shellcheck disable=SC2086\necho $2"; }))
        << utf8FromUtf16(editorText());
    EXPECT_TRUE(runUntil([&] { return list() && state().listFocused() && QApplication::focusWidget() == list()->rowsArea(); }))
        << "the keyboard is in " << keyboardHolder() << " after Ignore";
}

// The keyboard in a chat in the pane beside the document: the list shows
// the document's problems, and its Fix and Ignore act on the document's
// own pane, not on the chat's.
TEST_F(ProblemsWindow, FixAndIgnoreActOnTheDocumentsPaneWhileAChatBesideItHoldsTheKeyboard)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/shellcheck")) << "shellcheck is part of the test setup";
    openEditorWindow("run.sh", "#!/bin/sh\n");
    const std::shared_ptr<AppModel> &model = window->model();
    post(Qt::Key_End, Qt::ControlModifier);
    postText("echo $1\necho $2");
    ASSERT_TRUE(runUntil([&] { return results().size() == 2; }, 20s)) << "shellcheck's two SC2086";

    const std::shared_ptr<EditorPane> side = model->panesAndTabs().splitPane(pane, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(side);
    model->panesAndTabs().newAssistantTab(side);
    AssistantChatView *chat = nullptr;
    ASSERT_TRUE(runUntil([&] {
        for (AssistantChatView *each : findChildrenOfType<AssistantChatView>(window))
            if (each->isVisible() && each->composer() && each->composer()->textView() && each->composer()->textView()->isVisible()) chat = each;
        return chat != nullptr;
    }));
    // The user turns to the chat.
    ComposerTextView *field = chat->composer()->textView();
    QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, field->viewport()->rect().center());
    ASSERT_TRUE(runUntil([&] { return model->activePaneID() == side->id && field->hasFocus(); })) << "the chat has the keyboard";

    ASSERT_TRUE(pill()) << "the document's pill";
    QTest::mouseClick(pill(), Qt::LeftButton, {}, pill()->rect().center());
    ASSERT_TRUE(runUntil([&] { return list() && list()->isVisible() && list()->results().size() == 2; })) << "the pill opens the list";
    chooseFromRowMenu(0, QStringLiteral("Fix"));
    ASSERT_TRUE(runUntil([&] { return editorText() == u"#!/bin/sh\necho \"$1\"\necho $2"; })) << utf8FromUtf16(editorText());
    ASSERT_TRUE(runUntil([&] { return list() && list()->results().size() == 1 && list()->results()[0].line == 3; }, 20s)) << "the re-lint";
    chooseFromRowMenu(0, QStringLiteral("Ignore"));
    ASSERT_TRUE(runUntil([&] { return editorText() == u"#!/bin/sh\necho \"$1\"\n# shellcheck disable=SC2086\necho $2"; }))
        << utf8FromUtf16(editorText());
}

// A file whose problems the list shows, fixed by another program: the
// document reloads and is linted again, and the list and the pill say so
// with no key or command of the user's.
TEST_F(ProblemsWindow, AFileFixedOutsideIsLintedAgainAndTheListAndPillFollow)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/shellcheck")) << "shellcheck is part of the test setup";
    openEditorWindow("run.sh", "#!/bin/sh\necho $1\necho $2\n");
    const std::shared_ptr<AppModel> &model = window->model();
    ASSERT_TRUE(runUntil([&] { return model->watcher().fileWatcher() != nullptr; }));
    post(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return list() && list()->isVisible() && list()->results().size() == 2; }, 20s))
        << "Ctrl+Shift+M lists shellcheck's two SC2086";
    EXPECT_EQ(pill()->toolTip(), "2 warnings");

    // Another program quotes the first one.
    std::ofstream(folder + "/project/run.sh") << "#!/bin/sh\necho \"$1\"\necho $2\n";
    EXPECT_TRUE(runUntil([&] { return list() && list()->results().size() == 1 && pill()->toolTip() == "1 warning"; }, 20s))
        << "the list holds " << (list() ? list()->results().size() : 0) << ", the pill says " << (pill() ? pill()->toolTip().toStdString() : "");
    ASSERT_EQ(editorText(), u"#!/bin/sh\necho \"$1\"\necho $2\n") << "the document reloaded";
    // And the second, with the list closed: the pill follows alone, and
    // with nothing left to report goes.
    post(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !state().panelOpen() && !list() && pill(); }));
    std::ofstream(folder + "/project/run.sh") << "#!/bin/sh\necho \"$1\"\necho \"$2\"\n";
    EXPECT_TRUE(runUntil([&] { return !pill(); }, 20s)) << "the pill still says " << (pill() ? pill()->toolTip().toStdString() : "");
    EXPECT_TRUE(results().empty());
}

// The pill of a pane against the window's trailing edge: its list opens
// over the window, never past its edge, though the screen has room there.
TEST_F(ProblemsWindow, TheListOfThePillAtTheWindowsEdgeOpensOverTheWindow)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/shellcheck")) << "shellcheck is part of the test setup";
    openEditorWindow("run.sh", "#!/bin/sh\n");
    const QRect screen = window->screen()->availableGeometry();
    // A small window with room on the screen to its right.
    window->setGeometry(screen.left() + 40, screen.top() + 40, std::min(560, screen.width() - 300), std::min(420, screen.height() - 80));
    ASSERT_TRUE(runUntil([&] { return window->frameGeometry().right() + 200 < screen.right(); })) << "the window leaves room to its right";
    post(Qt::Key_End, Qt::ControlModifier);
    postText("echo $1\necho $2");
    ASSERT_TRUE(runUntil([&] { return results().size() == 2 && pill(); }, 20s)) << "shellcheck's two SC2086";
    const QRect frame = window->frameGeometry();
    const int pillRight = pill()->mapToGlobal(QPoint(pill()->width(), 0)).x();
    ASSERT_GT(pillRight, frame.right() - 120) << "the pill sits against the window's trailing edge";
    QTest::mouseClick(pill(), Qt::LeftButton, {}, pill()->rect().center());
    ASSERT_TRUE(runUntil([&] { return list() && list()->isVisible(); })) << "the pill opens the list";
    const QRect panel = list()->frameGeometry();
    EXPECT_LE(panel.right(), frame.right()) << "the list reaches " << panel.right() - frame.right() << " px past the window";
    EXPECT_GE(panel.left(), frame.left());
    EXPECT_LE(panel.bottom(), pill()->mapToGlobal(QPoint(0, 0)).y()) << "above the pill";
}

} // namespace
} // namespace tamb::shell
