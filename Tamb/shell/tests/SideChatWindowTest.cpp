// The side chat in a real window, with the content factories the
// application installs: "/btw" in a chat opens its panel, questions and
// answers (rendered as the chat's prose, with their links, commit hashes,
// lists and selection), the panel following its chat, the appearance and
// the editor's font size.

#include "shell/tests/ApplicationKeysFilter.h"
#include "shell/tests/EditorWindowFixture.h"

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/model/AssistantTranscripts.h"
#include "assistant/ui/chatlist/view/AssistantPaneView.h"
#include "assistant/ui/chatlist/view/AssistantSessionsListView.h"
#include "assistant/ui/chatlist/view/SideChatAnswerView.h"
#include "assistant/ui/chatlist/view/SideChatPanel.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/background/LiveInk.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "git/view/CommitHover.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/ChildSearch.h"
#include "foundation/Clock.h"
#include "foundation/testing/PaintedArea.h"
#include "foundation/testing/ShownAsFresh.h"
#include "foundation/view/LiveInkClock.h"
#include "foundation/DefaultsStore.h"
#include "shell/WindowChats.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "sidebar/SidebarItemDrag.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/WindowCanvas.h"
#include "window/view/chrome/SidebarCanvasView.h"
#include "sidebar/view/SidebarFilterField.h"
#include "sidebar/view/SidebarPane.h"
#include "sidebar/view/SidebarSectionHeaderCell.h"
#include "look/lists/SidebarStyle.h"
#include "window/view/root/EditorColumn.h"
#include "window/view/root/SidebarView.h"
#include "window/view/root/WorkspaceAlerts.h"
#include "window/view/tabs/TabBarView.h"

#include <QtCore/QPointer>
#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QWindow>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <QtGui/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// A chat whose agent answers side questions when the test says so.
// A window with a new chat tab whose composer ran `command` ("/btw …"),
// which opened the side chat's panel.
struct SideChatWindowFixture : EditorWindowFixture {
    SideChatWindowFixture() : EditorWindowFixture("side-chat-window") { wireModel = true; }

    std::shared_ptr<EditorTab> tab;
    std::shared_ptr<AssistantState> chat;
    SideChatPanel *panel = nullptr;

    void openSideChatFromANewChat(const std::string &command)
    {
        openEditorWindow("notes.txt", "text\n");
        const std::shared_ptr<AppModel> &model = window->model();
        tab = model->panesAndTabs().newAssistantTab(model->activePane());
        chat = WindowChat::stateOf(tab->assistantState.get());
        ASSERT_TRUE(chat);
        EXPECT_TRUE(chat->runSlashCommand(command));
        ASSERT_TRUE(runUntil([&] { return (panel = SideChatPanel::of(window)) && panel->isVisible(); }));
    }
};

class AnsweringChat final : public SideChatTarget {
public:
    std::string sideChatTitle() const override { return "Parser work"; }
    std::optional<std::string> sideQuestionBlocker() const override { return std::nullopt; }
    void askSideQuestion(const std::string &question, const std::vector<Earlier> &, std::function<void(std::optional<Answer>)> done) override
    {
        questions.push_back(question);
        pending = std::move(done);
    }
    std::vector<std::string> questions;
    std::function<void(std::optional<Answer>)> pending;
};

TEST_F(SideChatWindowFixture, TheSideChatAsksAboutAChatAndShowsTheAnswerAsRenderedMarkdown)
{
    // "/btw" in a chat that has said nothing yet opens the panel and says why
    // it cannot answer.
    ASSERT_NO_FATAL_FAILURE(openSideChatFromANewChat("/btw what is this?"));
    const std::shared_ptr<AppModel> &model = window->model();
    EXPECT_EQ(panel->rowTexts(), (std::vector<QString>{"what is this?", "Send a message first \u2014 a side question reads this chat's context."}));
    EXPECT_EQ(panel->rowSymbols(), (std::vector<std::string>{"", "exclamationmark.triangle"})) << "a failure is marked by its drawn symbol";
    EXPECT_FALSE(panel->blockerText().isEmpty()) << "the composer gives way to the reason";

    // A chat that answers: typed, Return, "Asking…", then the answer.
    auto answering = std::make_shared<AnsweringChat>();
    openSideChat(*model, answering, "");
    EXPECT_EQ(panel->windowTitle(), "Parser work");
    EXPECT_EQ(panel->rowTexts().size(), 2u) << "another chat starts afresh with the empty state";
    EXPECT_TRUE(panel->clearButton()->isHidden());
    QTest::keyClicks(panel->composer(), "where is <a href=\"file:///etc\">main</a>?");
    EXPECT_TRUE(panel->sendButton()->isEnabled());
    QTest::keyClick(panel->composer(), Qt::Key_Return);
    ASSERT_EQ(answering->questions, (std::vector<std::string>{"where is <a href=\"file:///etc\">main</a>?"}));
    EXPECT_EQ(panel->composerText(), "");
    EXPECT_EQ(panel->rowTexts().back(), "Asking\u2026");
    EXPECT_FALSE(panel->sendButton()->isEnabled());
    // The send button is the drawn up-arrow, dimmed while it cannot send.
    EXPECT_TRUE(panel->sendButton()->text().isEmpty());
    const auto sendInk = [&] {
        const QImage image = panel->sendButton()->grab().toImage();
        const QColor middle = image.pixelColor(image.width() / 2 - 3, image.height() / 2 + 4);
        return middle;
    };
    const QColor waiting = sendInk();
    answering->pending(SideChatTarget::Answer{"In **src/main.c**, see [the guide](https://example.com/guide) or [this](javascript:alert(1)).\n\n- one\n- two"
                                              "\n\nFixed in commit 4f2a9c1e.",
                                              false, std::nullopt});
    QApplication::processEvents();
    QTest::keyClicks(panel->composer(), "x");
    EXPECT_TRUE(panel->sendButton()->isEnabled());
    const QColor ready = sendInk();
    EXPECT_GT(ready.alpha(), 200) << "the arrow circle is drawn";
    EXPECT_NE(ready, waiting) << "in the accent once a question can go";
    QTest::keyClick(panel->composer(), Qt::Key_Backspace);
    // The answer reads as the agent's prose does in a chat: markdown rendered,
    // one point above the editor's text.
    ASSERT_EQ(panel->answerViews().size(), 1u);
    SideChatAnswerView *answer = panel->answerViews().front();
    const QString shown = panel->rowTexts().back();
    EXPECT_TRUE(shown.startsWith("In src/main.c, see the guide or this.")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("**")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("one") && shown.contains("two"));
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(label->openExternalLinks());
        EXPECT_FALSE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse) << "nothing in it opens by itself";
    }
    // Links open only when clicked, and only web, mail and file targets.
    std::vector<std::string> opened;
    model->hooks.openExternalURL = [&](const std::string &url) { opened.push_back(url); };
    // The rows are remade on every change of the side chat: the view is looked up afresh.
    ASSERT_TRUE(runUntil([&] {
        answer = panel->answerViews().empty() ? nullptr : panel->answerViews().front();
        return answer && answer->isVisible() && answer->height() > 0;
    }));
    std::map<std::string, QPoint> links;
    for (int y = 1; y < answer->height(); y += 2)
        for (int x = 1; x < answer->width(); x += 2)
            if (auto link = answer->linkAt(QPointF(x, y)); link && !links.count(*link)) links[*link] = QPoint(x, y);
    ASSERT_TRUE(links.count("https://example.com/guide"));
    EXPECT_TRUE(opened.empty()) << "nothing opened by being shown";
    // A commit hash shows its card under a resting pointer, looked up in the
    // window's folder; nothing else in the answer does.
    std::optional<QPoint> hash;
    for (int y = 1; y < answer->height() && !hash; y += 2)
        for (int x = 1; x < answer->width() && !hash; x += 2)
            if (auto commit = answer->commitAt(QPointF(x, y)); commit && commit->first == "4f2a9c1e") hash = QPoint(x, y);
    ASSERT_TRUE(hash) << "the hash is found where it is drawn";
    EXPECT_FALSE(answer->commitAt(links["https://example.com/guide"]));
    ASSERT_TRUE(model->workspaceRoot());
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(*hash), answer->mapToGlobal(QPointF(*hash)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(answer, &move);
    }
    EXPECT_EQ(CommitHover::shared().targetView(), answer) << "the commit's card is under way";
    CommitHover::shared().dismiss();
    QTest::mouseClick(answer, Qt::LeftButton, {}, links["https://example.com/guide"]);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/guide"}));
    if (links.count("javascript:alert(1)")) QTest::mouseClick(answer, Qt::LeftButton, {}, links["javascript:alert(1)"]);
    EXPECT_EQ(opened.size(), 1u) << "a script address never opens";
    EXPECT_FALSE(SideChatAnswerView::opensLink("javascript:alert(1)"));
    EXPECT_TRUE(SideChatAnswerView::opensLink("mailto:a@example.com"));
    EXPECT_TRUE(SideChatAnswerView::opensLink("src/main.c"));
    // A right click on a link offers what a document's link does; nothing
    // for a script address or for text that is no link.
    std::vector<std::string> copied;
    model->hooks.writePasteboardText = [&](const std::string &text) { copied.push_back(text); };
    {
        std::unique_ptr<QMenu> menu(answer->menuAt(links["https://example.com/guide"]));
        ASSERT_TRUE(menu);
        QStringList titles;
        for (QAction *action : menu->actions())
            if (!action->isSeparator()) titles << action->text();
        EXPECT_EQ(titles, (QStringList{"Open Link", "Copy Link"}));
        menu->actions().at(1)->trigger();
        EXPECT_EQ(copied, (std::vector<std::string>{"https://example.com/guide"}));
        menu->actions().at(0)->trigger();
        EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/guide", "https://example.com/guide"}));
    }
    if (links.count("javascript:alert(1)")) {
        EXPECT_EQ(answer->menuAt(links["javascript:alert(1)"]), nullptr);
    }
    EXPECT_EQ(answer->menuAt(QPointF(answer->width() - 2, answer->height() - 2)), nullptr);

    // A synthetic answer stays plain text, marked by the wrench; the newest
    // exchange glides to the top of the list.
    QTest::keyClicks(panel->composer(), "and then?");
    QTest::keyClick(panel->composer(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] {
        const auto *asking = panel->findChild<QWidget *>(QStringLiteral("sideChatAsking"));
        return asking && asking->isVisible();
    })) << "the pending question shows its shimmering line";
    answering->pending(SideChatTarget::Answer{"**not** markdown", true, std::string("Answered by a smaller model")});
    QApplication::processEvents();
    EXPECT_EQ(panel->rowTexts().back(), "**not** markdown");
    // The fallback notice comes first, in the tertiary ink.
    ASSERT_GE(panel->rowTexts().size(), 2u);
    EXPECT_EQ(panel->rowTexts()[panel->rowTexts().size() - 2], "Answered by a smaller model");
    const auto *notice = panel->findChild<QLabel *>(QStringLiteral("sideChatFallbackNotice"));
    ASSERT_TRUE(notice);
    const bool darkPanel = panel->palette().color(QPalette::Window).lightness() < 128;
    EXPECT_EQ(notice->palette().color(notice->foregroundRole()), EditorPalette::tertiaryLabelColor(darkPanel));
    EXPECT_EQ(panel->rowSymbols().back(), "wrench.and.screwdriver");
    QWidget *wrench = nullptr;
    for (QWidget *mark : panel->findChildren<QWidget *>(QStringLiteral("sideChatSymbol")))
        if (mark->property("symbol").toString() == "wrench.and.screwdriver") wrench = mark;
    ASSERT_TRUE(wrench);
    {
        const QImage mark = wrench->grab().toImage();
        int inked = 0;
        for (int y = 0; y < mark.height(); ++y)
            for (int x = 0; x < mark.width(); ++x) inked += mark.pixelColor(x, y).alpha() > 100;
        EXPECT_GT(inked, 10) << "the symbol is drawn";
    }
    EXPECT_FALSE(panel->clearButton()->isHidden());
    EXPECT_GE(panel->bottomFillerHeight(), 12);
    QWidget *newest = nullptr;
    for (QWidget *row : panel->findChildren<QWidget *>())
        if (row->property("exchange").isValid() && !row->property("exchange").toString().isEmpty()) newest = row;
    ASSERT_TRUE(newest);
    QScrollBar *bar = panel->scrollArea()->verticalScrollBar();
    const auto underHeader = [&] { return newest->y() - panel->contentTop(); };
    ASSERT_TRUE(runUntil([&] { return bar->value() == std::min(underHeader(), bar->maximum()) && underHeader() > 0; }))
        << bar->value() << " " << newest->y() << " of " << bar->maximum();
    EXPECT_EQ(bar->value(), underHeader()) << "the filler leaves room for the newest exchange to reach the top, under the header";
    // Clear empties the list and shows its top at once.
    panel->clearButton()->click();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(panel->rowTexts().size(), 2u);

    // The panel opened at 360 by 460 at the window's top right (48 below
    // its top, 24 inside its right edge), no smaller than 300 by 240, and
    // it travels with the window.
    EXPECT_EQ(panel->size(), QSize(SideChatPanel::defaultWidth, SideChatPanel::defaultHeight));
    EXPECT_EQ(panel->minimumSize(), QSize(300, 240));
    const QRect frame = window->frameGeometry();
    EXPECT_EQ(panel->pos(), QPoint(frame.x() + frame.width() - 360 - 24, frame.top() + 48));
    const QPoint before = panel->pos();
    window->move(window->pos() + QPoint(30, 20));
    ASSERT_TRUE(runUntil([&] { return panel->pos() == before + QPoint(30, 20); })) << "the panel moves with its window";

    // The window-close command on the panel closes it and clears the side
    // chat; shown again, it is back at the top right at the size it had.
    panel->resize(420, 500);
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    const size_t tabsBefore = model->activePane()->tabs().size();
    // From the panel's composer, where the keys go: the window's own Close
    // (of its chat tab) does not take the key.
    QTest::keySequence(panel->composer(), QKeySequence::Close);
    ASSERT_TRUE(runUntil([&] { return !panel->isVisible(); }));
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    EXPECT_EQ(model->activePane()->tabs().size(), tabsBefore) << "the window's tabs stay";
    // The keyboard is the window's again.
    EXPECT_TRUE(runUntil([&] {
        QWidget *focused = QApplication::focusWidget();
        return QGuiApplication::focusWindow() == window->windowHandle() && focused && focused->window() == window;
    })) << "the closed panel left the keyboard nowhere";
    EXPECT_TRUE(model->sideChat().exchanges().empty());
    openSideChat(*model, answering, "");
    ASSERT_TRUE(runUntil([&] { return panel->isVisible(); }));
    const QRect moved = window->frameGeometry();
    EXPECT_EQ(panel->size(), QSize(420, 500));
    EXPECT_EQ(panel->pos(), QPoint(moved.x() + moved.width() - 420 - 24, moved.top() + 48));

    // Closing the panel clears the side chat.
    QTest::keyClicks(panel->composer(), "kept?");
    panel->close();
    EXPECT_TRUE(model->sideChat().exchanges().empty());
    EXPECT_TRUE(model->sideChat().draft().empty());
}


// The side chat follows the chat it asks about: its title, the chat
// becoming ready for questions, and the chat going away.
TEST_F(SideChatWindowFixture, TheSideChatFollowsItsChatsTitleReadinessAndClosing)
{
    ASSERT_NO_FATAL_FAILURE(openSideChatFromANewChat("/btw"));
    const std::shared_ptr<AppModel> &model = window->model();
    EXPECT_EQ(panel->blockerText(), "Send a message first \u2014 a side question reads this chat's context.");
    EXPECT_FALSE(panel->composer()->isVisibleTo(panel));
    EXPECT_EQ(panel->windowTitle(), "Assistant");
    // The panel lies on the editor's background, its header nearer that
    // background still, with a hairline under it.
    {
        const QImage shown = panel->grab().toImage();
        const QColor window = panel->palette().color(QPalette::Window);
        const QColor editor = EditorPalette::background(window.lightness() < 128);
        const QColor ground = SideChatPanel::groundColor(window, editor);
        ASSERT_NE(ground, window) << "the editor's background differs from the window's here";
        const int ratio = int(shown.devicePixelRatio());
        EXPECT_EQ(shown.pixelColor(4 * ratio, (panel->headerBottom() + 30) * ratio), ground);
        const QColor header = shown.pixelColor(4 * ratio, (panel->headerBottom() - 1) * ratio);
        EXPECT_NE(header, ground) << "the header's own ground";
        EXPECT_LE(std::abs(header.red() - editor.red()), std::abs(ground.red() - editor.red()));
        EXPECT_NE(shown.pixelColor(panel->width() / 2 * ratio, (panel->headerBottom() - 1) * ratio), header) << "the hairline, inset";
    }
    // The list fills the panel and its rows scroll on under the header and
    // the composer's area, which lie over it; the first row starts 8 under
    // the header.
    EXPECT_EQ(panel->scrollArea()->geometry(), panel->rect());
    EXPECT_EQ(panel->headerHeight(), panel->headerBottom());
    EXPECT_GT(panel->composerAreaHeight(), 0);
    {
        const QWidget *top = panel->findChild<QWidget *>(QStringLiteral("side-chat-top"));
        ASSERT_TRUE(top);
        EXPECT_EQ(top->y(), panel->contentTop());
        const auto *subtitle = panel->findChild<QLabel *>(QStringLiteral("sideChatSubtitle"));
        ASSERT_TRUE(subtitle);
        const bool dark = panel->palette().color(QPalette::Window).lightness() < 128;
        EXPECT_EQ(subtitle->palette().color(subtitle->foregroundRole()),
                  EditorPalette::mixPerceptually(panel->palette().color(QPalette::WindowText), EditorPalette::background(dark), 0.6))
            << "the text's ink 60 % of the way to the background, mixed perceptually";
    }

    // The chat's first message makes it ready: the composer comes back.
    chat->send("remember the parser tables");
    ASSERT_TRUE(runUntil([&] { return panel->blockerText().isEmpty(); }));
    EXPECT_TRUE(panel->composer()->isVisibleTo(panel));
    // Shift-Return adds a line; nothing is asked. The input starts one line
    // high and grows with its lines up to six, then scrolls.
    ASSERT_TRUE(runUntil([&] { return panel->composer()->height() == panel->composerHeight(1); }));
    QTest::keyClicks(panel->composer(), "one");
    QTest::keyClick(panel->composer(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(panel->composer(), "two");
    EXPECT_EQ(model->sideChat().draft(), "one\ntwo");
    EXPECT_TRUE(model->sideChat().exchanges().empty());
    EXPECT_TRUE(runUntil([&] { return panel->composer()->height() == panel->composerHeight(2); }))
        << panel->composer()->height() << " for " << panel->composerHeight(2);
    EXPECT_GT(panel->composerHeight(2), panel->composerHeight(1));
    for (int line = 3; line <= 9; ++line) {
        QTest::keyClick(panel->composer(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(panel->composer(), "more");
    }
    EXPECT_TRUE(runUntil([&] { return panel->composer()->height() == panel->composerHeight(6); }));
    EXPECT_EQ(panel->composerHeight(9), panel->composerHeight(6));
    QTest::keyClick(panel->composer(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(panel->composer(), Qt::Key_Backspace);
    EXPECT_EQ(model->sideChat().draft(), "");
    EXPECT_TRUE(runUntil([&] { return panel->composer()->height() == panel->composerHeight(1); }))
        << panel->composer()->height() << " for " << panel->composerHeight(1);
    // With no chat's history behind it, the field undoes its own typing.
    QTest::keyClicks(panel->composer(), "undo me");
    QTest::keyClick(panel->composer(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(panel->composerText(), "undo me");
    EXPECT_EQ(model->sideChat().draft(), panel->composerText().toStdString());
    QTest::keyClick(panel->composer(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(panel->composer(), Qt::Key_Backspace);
    EXPECT_EQ(panel->windowTitle(), "remember the parser tables");
    chat->setGeneratedTitle("Parser tables");
    EXPECT_EQ(panel->windowTitle(), "Parser tables") << "a retitled chat retitles the panel";
    {
        const auto bars = findChildrenOfType<TabBarView>(window);
        ASSERT_FALSE(bars.empty());
        EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [](const TabBarView *bar) {
            return bar->rowSignature().find("Parser tables") != std::string::npos;
        })) << "the chat's tab shows its new title";
        if (window->model()->activePane() && window->model()->activePane()->activeTab() == tab) {
            EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("Parser tables"))) << window->windowTitle().toStdString();
        }
    }

    // The chat's tab closes (its turn, or the reply it left unread, asked
    // about first): the panel says so in place of the composer.
    QTest::keyClicks(panel->composer(), "still there?");
    chat.reset();
    model->documents().requestCloseTabs({tab});
    ASSERT_TRUE(runUntil([] { return alertButton("Close Chat") != nullptr; })) << "the chat's close is asked about";
    alertButton("Close Chat")->click();
    tab.reset();
    ASSERT_TRUE(runUntil([&] { return panel->blockerText() == "This chat is gone."; }));
    EXPECT_FALSE(panel->composer()->isVisibleTo(panel));
    EXPECT_EQ(panel->windowTitle(), "Assistant");
}

// The panel follows the window's appearance and the editor's font size while
// it is open: the header's mixed inks are mixed again from the new colours,
// the answers take the new appearance's ink, and they are set one point
// above the new editor font size.
TEST_F(SideChatWindowFixture, TheSideChatFollowsTheAppearanceAndTheEditorFontSize)
{
    ASSERT_NO_FATAL_FAILURE(openSideChatFromANewChat("/btw"));
    const std::shared_ptr<AppModel> &model = window->model();
    auto answering = std::make_shared<AnsweringChat>();
    openSideChat(*model, answering, "");
    QTest::keyClicks(panel->composer(), "what is it?");
    QTest::keyClick(panel->composer(), Qt::Key_Return);
    ASSERT_TRUE(answering->pending);
    answering->pending(SideChatTarget::Answer{"A plain answer, long enough to wrap over a few lines of the panel's width.", false, std::nullopt});
    QApplication::processEvents();

    const auto shownAnswer = [&]() -> SideChatAnswerView * {
        SideChatAnswerView *answer = nullptr;
        EXPECT_TRUE(runUntil([&] {
            answer = panel->answerViews().empty() ? nullptr : panel->answerViews().front();
            return answer && answer->isVisible() && answer->height() > 0;
        }));
        return answer;
    };
    // Whether the answer's letters are lighter than the ground they lie on.
    const auto lightInk = [&] {
        SideChatAnswerView *answer = shownAnswer();
        if (!answer) return false;
        const QImage image = answer->grab().toImage();
        const QColor ground = image.pixelColor(0, 0);
        QColor ink = ground;
        int farthest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (const int distance = std::abs(pixel.lightness() - ground.lightness()); distance > farthest) {
                    farthest = distance;
                    ink = pixel;
                }
            }
        EXPECT_GT(farthest, 60) << "the answer's letters are drawn: " << ink.name().toStdString() << " on " << ground.name().toStdString();
        return ink.lightness() > ground.lightness();
    };
    const auto subtitleInk = [&] {
        const auto *subtitle = panel->findChild<QLabel *>(QStringLiteral("sideChatSubtitle"));
        return subtitle ? subtitle->palette().color(subtitle->foregroundRole()) : QColor();
    };
    const auto expectedSubtitle = [&](bool dark) {
        return EditorPalette::mixPerceptually(panel->palette().color(QPalette::WindowText), EditorPalette::background(dark), 0.6);
    };
    const bool startsDark = panel->palette().color(QPalette::Window).lightness() < 128;
    EXPECT_EQ(subtitleInk(), expectedSubtitle(startsDark));
    EXPECT_EQ(lightInk(), startsDark);

    // The other appearance, as the desktop switches it under a running window.
    const QPalette before = QApplication::palette();
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{before};
    QPalette other = before;
    const QColor window(startsDark ? QColor(0xec, 0xec, 0xec) : QColor(0x2b, 0x2b, 0x2d));
    const QColor text(startsDark ? QColor(0x10, 0x10, 0x10) : QColor(0xe6, 0xe6, 0xe6));
    other.setColor(QPalette::Window, window);
    other.setColor(QPalette::WindowText, text);
    other.setColor(QPalette::Base, window);
    other.setColor(QPalette::Text, text);
    other.setColor(QPalette::ButtonText, text);
    QApplication::setPalette(other);
    EXPECT_TRUE(runUntil([&] { return subtitleInk() == expectedSubtitle(!startsDark); })) << "mixed again from the new appearance's colours";
    EXPECT_EQ(panel->palette().color(QPalette::WindowText), text);
    EXPECT_NE(subtitleInk(), expectedSubtitle(startsDark));
    EXPECT_EQ(lightInk(), !startsDark) << "the answer is drawn in the new appearance's ink";
    EXPECT_EQ(panel->rowTexts().front(), "what is it?") << "the exchange is still shown";

    // A larger editor font sets the answer larger at the same width.
    const int width = shownAnswer()->width();
    const int small = shownAnswer()->heightForWidth(width);
    appDefaults().setDouble("editorFontSize", 20);
    const int large = shownAnswer()->heightForWidth(width);
    appDefaults().remove("editorFontSize");
    EXPECT_GT(large, small * 4 / 3) << "answers follow the editor's font size at once";
    EXPECT_EQ(shownAnswer()->heightForWidth(width), small) << "and go back with it";
}

// The question reads as the smaller line above its answer, and the panel's
// title smaller still: all of them in the sizes the answer's prose is set
// in, so a question never stands taller than what answers it.
TEST_F(SideChatWindowFixture, TheQuestionIsDrawnSmallerThanItsAnswer)
{
    ASSERT_NO_FATAL_FAILURE(openSideChatFromANewChat("/btw"));
    const std::shared_ptr<AppModel> &model = window->model();
    auto answering = std::make_shared<AnsweringChat>();
    openSideChat(*model, answering, "");
    QTest::keyClicks(panel->composer(), "HHHH");
    QTest::keyClick(panel->composer(), Qt::Key_Return);
    ASSERT_TRUE(answering->pending);
    answering->pending(SideChatTarget::Answer{"HHHH", false, std::nullopt});
    SideChatAnswerView *answer = nullptr;
    ASSERT_TRUE(runUntil([&] {
        answer = panel->answerViews().empty() ? nullptr : panel->answerViews().front();
        return answer && answer->isVisible() && answer->height() > 0;
    }));
    const auto findLabel = [&](const QString &text) -> QLabel * {
        for (QLabel *label : panel->findChildren<QLabel *>())
            if (label->text() == text && label->isVisible()) return label;
        return nullptr;
    };
    QLabel *question = findLabel(QStringLiteral("HHHH"));
    QLabel *title = findLabel(QStringLiteral("Side Chat"));
    ASSERT_TRUE(question && title);
    // The height of the band of rows the letters ink, on the widget's ground.
    const auto inkHeight = [](QWidget *widget) {
        const QImage image = widget->grab().toImage();
        const QColor ground = image.pixelColor(0, 0);
        int first = -1, last = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > 60) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        return first < 0 ? 0 : last - first + 1;
    };
    const int answerInk = inkHeight(answer), questionInk = inkHeight(question), titleInk = inkHeight(title);
    ASSERT_GT(answerInk, 0);
    ASSERT_GT(questionInk, 0);
    ASSERT_GT(titleInk, 0);
    EXPECT_LE(questionInk, answerInk) << "the question is set a point below its answer";
    EXPECT_LE(titleInk, questionInk) << "the panel's title a point below the question";
}

// An answer's list shows its bullets, as the agent's prose does in the
// chat: the marker drawn beside the item, left of its first letter.
TEST_F(SideChatWindowFixture, AnAnswersListShowsItsBullets)
{
    ASSERT_NO_FATAL_FAILURE(openSideChatFromANewChat("/btw"));
    const std::shared_ptr<AppModel> &model = window->model();
    auto answering = std::make_shared<AnsweringChat>();
    openSideChat(*model, answering, "");
    QTest::keyClicks(panel->composer(), "which?");
    QTest::keyClick(panel->composer(), Qt::Key_Return);
    ASSERT_TRUE(answering->pending);
    answering->pending(SideChatTarget::Answer{"- HHHH", false, std::nullopt});
    SideChatAnswerView *answer = nullptr;
    ASSERT_TRUE(runUntil([&] {
        answer = panel->answerViews().empty() ? nullptr : panel->answerViews().front();
        return answer && answer->isVisible() && answer->height() > 0;
    }));
    const QImage image = answer->grab().toImage();
    const QColor ground = image.pixelColor(0, 0);
    // Per column, how many rows its ink covers: an H's stems cover the
    // letters' whole height, a bullet a small dot of it.
    std::vector<int> inked(std::size_t(image.width()), 0);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > 60) ++inked[std::size_t(x)];
    const int tallest = *std::max_element(inked.begin(), inked.end());
    ASSERT_GT(tallest, 4) << "the item's letters are drawn";
    int firstStem = -1;
    for (int x = 0; x < image.width() && firstStem < 0; ++x)
        if (inked[std::size_t(x)] * 10 >= tallest * 8) firstStem = x;
    bool bullet = false;
    for (int x = 0; x < firstStem; ++x)
        if (inked[std::size_t(x)] > 0 && inked[std::size_t(x)] * 2 < tallest) bullet = true;
    EXPECT_TRUE(bullet) << "a small mark stands left of the item's first letter (first stem at " << firstStem << ")";
}

// An answer's text is selected as the transcript's prose is: a drag from
// one word to another, a double click on a word, the copy key and the
// menu's Copy; a click on a link still opens it, a drag that starts on one
// does not.
TEST_F(SideChatWindowFixture, AnAnswersTextIsSelectedAndCopied)
{
    ASSERT_NO_FATAL_FAILURE(openSideChatFromANewChat("/btw"));
    const std::shared_ptr<AppModel> &model = window->model();
    auto answering = std::make_shared<AnsweringChat>();
    openSideChat(*model, answering, "");
    QTest::keyClicks(panel->composer(), "which file?");
    QTest::keyClick(panel->composer(), Qt::Key_Return);
    ASSERT_TRUE(answering->pending);
    answering->pending(SideChatTarget::Answer{"Look in parser today, or read [the guide](https://example.com/guide).", false, std::nullopt});
    SideChatAnswerView *answer = nullptr;
    ASSERT_TRUE(runUntil([&] {
        answer = panel->answerViews().empty() ? nullptr : panel->answerViews().front();
        return answer && answer->isVisible() && answer->height() > 0;
    }));
    const QString text = answer->plainText();
    ASSERT_EQ(text, "Look in parser today, or read the guide.");
    // The first point where a double click selects the word.
    const auto pointOf = [&](const QString &word) -> std::optional<QPoint> {
        for (int y = 1; y < answer->height(); ++y)
            for (int x = 1; x < answer->width(); ++x) {
                const QPoint point(x, y);
                QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(point), answer->mapToGlobal(QPointF(point)), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(answer, &press);
                if (answer->selectedText() == word) return point;
            }
        return std::nullopt;
    };
    // A double click takes the word under it.
    const std::optional<QPoint> parser = pointOf("parser");
    ASSERT_TRUE(parser) << "a double click on parser selects it";
    EXPECT_EQ(answer->selectedText(), "parser");
    answer->setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(answer, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "parser");

    // A drag from before "parser" to before "or" selects what lies between.
    const std::optional<QPoint> orWord = pointOf("or");
    ASSERT_TRUE(orWord);
    const QPoint from = *parser - QPoint(2, 0), to = *orWord - QPoint(3, 0);
    QTest::mousePress(answer, Qt::LeftButton, {}, from);
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), answer->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(answer, &move);
    }
    QTest::mouseRelease(answer, Qt::LeftButton, {}, to);
    EXPECT_TRUE(answer->selectedText().contains("parser today")) << answer->selectedText().toStdString();
    EXPECT_FALSE(answer->selectedText().contains("Look")) << answer->selectedText().toStdString();
    // The selection is drawn: the wash lies behind the selected letters.
    const QImage washed = answer->grab().toImage();
    // Copy from the menu.
    QGuiApplication::clipboard()->clear();
    QMenu *menu = nullptr;
    {
        QContextMenuEvent request(QContextMenuEvent::Mouse, *parser, answer->mapToGlobal(*parser));
        QApplication::sendEvent(answer, &request);
        ASSERT_TRUE(runUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }));
    }
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Copy");
    menu->actions().front()->trigger();
    menu->close();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), answer->selectedText());

    // A new question, and its answer, leave the earlier answer as it was,
    // its selection with it.
    const QString selected = answer->selectedText();
    const QPointer<SideChatAnswerView> kept(answer);
    QTest::keyClicks(panel->composer(), "and then?");
    QTest::keyClick(panel->composer(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return panel->rowTexts().size() == 4; }));
    ASSERT_TRUE(kept) << "the earlier answer's row was made again";
    EXPECT_EQ(panel->answerViews().front(), answer);
    EXPECT_EQ(answer->selectedText(), selected);
    ASSERT_TRUE(answering->pending);
    answering->pending(SideChatTarget::Answer{"Then the tests.", false, std::nullopt});
    ASSERT_TRUE(runUntil([&] { return panel->answerViews().size() == 2; }));
    ASSERT_TRUE(kept);
    EXPECT_EQ(answer->selectedText(), selected);

    // A plain click clears the selection; the wash goes with it.
    QTest::mouseClick(answer, Qt::LeftButton, {}, *parser);
    EXPECT_TRUE(answer->selectedText().isEmpty());
    EXPECT_NE(answer->grab().toImage(), washed);

    // A click on the link opens it; a drag that starts on it selects and opens nothing.
    std::vector<std::string> opened;
    model->hooks.openExternalURL = [&](const std::string &url) { opened.push_back(url); };
    std::optional<QPoint> link;
    for (int y = 1; y < answer->height() && !link; ++y)
        for (int x = 1; x < answer->width() && !link; ++x)
            if (answer->linkAt(QPointF(x, y)) == std::optional<std::string>("https://example.com/guide")) link = QPoint(x + 2, y + 1);
    ASSERT_TRUE(link);
    QTest::mousePress(answer, Qt::LeftButton, {}, *link);
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(*parser), answer->mapToGlobal(QPointF(*parser)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(answer, &move);
    }
    QTest::mouseRelease(answer, Qt::LeftButton, {}, *parser);
    EXPECT_FALSE(answer->selectedText().isEmpty());
    EXPECT_TRUE(opened.empty()) << "a drag from a link selects";
    QTest::mouseClick(answer, Qt::LeftButton, {}, *link);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/guide"}));
}

} // namespace
} // namespace tamb::shell
