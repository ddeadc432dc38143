// A chat tab in a real window, made with the application's content
// factories, driven by the pointer and the keyboard as the window system
// delivers them (clicks and keys go to the window, which finds their
// widget): text under the pill row takes its clicks, a click in the
// transcript leaves the keyboard where it is useful, every answered card
// hands the keyboard on, and Tab, Space and Return reach and work every
// control of the cards. The agent is the stand-in on the real Claude
// back-end.

#include "shell/tests/EditorWindowFixture.h"
#include "shell/tests/WindowChatAgent.h"
#include "shell/tests/WindowDrag.h"
#include "shell/tests/CollapsedPane.h"

#include "agents/AgentCLI.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/config/CLIVersion.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/ProsePressRecords.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/cards/CardBandView.h"
#include "assistant/ui/cards/CardChrome.h"
#include "assistant/ui/cards/CardViews.h"
#include "assistant/ui/cards/NoticeCards.h"
#include "assistant/ui/cards/PermissionCard.h"
#include "assistant/ui/cards/QuestionCard.h"
#include "assistant/ui/cards/TaskSuggestionCard.h"
#include "editor/find/view/FindBar.h"
#include "editor/find/view/PaneFindOverlay.h"
#include "editor/model/EditorTab.h"
#include "foundation/panes/TabTransfer.h"
#include "look/palette/EditorPalette.h"
#include "foundation/JSONValue.h"
#include "shell/tests/ApplicationKeysFilter.h"
#include "shell/WindowChats.h"
#include "shell/WindowWiring.h"
#include "window/view/root/PaneHostView.h"
#include "workspace-tools/search/view/SearchResultsView.h"
#include "foundation/testing/TestNames.h"
#include "foundation/testing/ShownText.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QStyleHints>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace tamb::shell {
namespace chat_focus {

using tamb::testing::runUntil;
using namespace claude_testing;

int accentPixels(QWidget *widget);

struct ChatFocusWindowTest : EditorWindowFixture {
    // A test here sets the account's default mode, as a pick from the
    // pill does; the next test's chats begin in the default as it was.
    AccountPermissionModesScope permissionModes;

    ChatFocusWindowTest() : EditorWindowFixture("chat-focus-window") { installStandin(); }

    AssistantChatView *screen = nullptr;
    std::shared_ptr<AssistantState> chat;

    // A chat tab in the window, wired as the application wires it, its
    // composer holding the keyboard.
    void openChat()
    {
        // The marks of clicks an earlier test's transcript took are the
        // process's: none holds back this test's clicks.
        ProsePressRecords::consumedPressTime().reset();
        ProsePressRecords::selectionClaimedAt().reset();
        ASSERT_NO_FATAL_FAILURE(openChatWindow(screen, chat, "notes\n"));
        ASSERT_TRUE(runUntil([&] { return field()->hasFocus(); })) << "the new chat's composer takes the keyboard";
    }

    ComposerTextView *field() const { return screen->composer()->textView(); }
    CardBandView *band() const { return screen->cardBand(); }

    // A question and a reply of `lines` lines of prose, shown in the transcript.
    TranscriptCanvasView *showExchange(int lines)
    {
        ChatMessage::Init asked;
        asked.role = Role::User;
        asked.content = {ContentBlock::text("tell me")};
        chat->appendMessage(std::make_shared<ChatMessage>(std::move(asked)));
        std::string text;
        for (int line = 0; line < lines; ++line)
            text += "Paragraph " + std::to_string(line) + " holds several plain words to click and select.\n\n";
        ChatMessage::Init reply;
        reply.role = Role::Assistant;
        reply.content = {ContentBlock::text(text)};
        chat->appendMessage(std::make_shared<ChatMessage>(std::move(reply)));
        TranscriptCanvasView *canvas = nullptr;
        EXPECT_TRUE(runUntil([&] {
            canvas = screen->transcript() ? screen->transcript()->canvas() : nullptr;
            if (!canvas) return false;
            for (const CanvasRow &row : canvas->feed())
                if (std::holds_alternative<CanvasRow::Prose>(row.kind)) return canvas->isVisible();
            return false;
        })) << "the reply shows";
        QTest::qWait(50);
        return canvas;
    }

    // A point of the window on a letter of the reply's prose for which
    // `wanted` holds, and the letter's row and offset.
    struct Letter {
        QPoint point;
        std::string row;
        int offset = 0;
    };
    std::optional<Letter> letterWhere(TranscriptCanvasView *canvas, const std::function<bool(QPoint)> &wanted)
    {
        for (size_t index = 0; index < canvas->feed().size(); ++index) {
            const CanvasRow &row = canvas->feed()[index];
            if (!std::holds_alternative<CanvasRow::Prose>(row.kind)) continue;
            const std::optional<QString> text = canvas->rowText(index);
            for (int offset = 0; text && offset < text->size(); ++offset) {
                if (!text->at(offset).isLetter()) continue;
                const std::optional<QRectF> box = canvas->rangeRect(row.key, offset, 1);
                if (!box || box->isEmpty()) continue;
                const QPoint point = canvas->mapTo(window, box->center().toPoint());
                if (wanted(point)) return Letter{point, row.key, offset};
            }
        }
        return std::nullopt;
    }

    // A click as the window system delivers it: to the window, at a point.
    void clickAt(QPoint point, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(window->windowHandle(), button, {}, point);
        QApplication::processEvents();
    }
    // Two clicks at a point, in time for a double click; after a pause, so
    // that no click before counts with them.
    void doubleClickAt(QPoint point)
    {
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        clickAt(point);
        clickAt(point);
    }
    // Keys as the window system delivers them, to whatever holds the keyboard.
    void type(const std::string &text)
    {
        for (char character : text) QTest::keyClick(window->windowHandle(), character);
        QApplication::processEvents();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window->windowHandle(), key, modifiers);
        QApplication::processEvents();
    }
    // Return pressed and held: the press, the repeats the keyboard sends
    // while the key stays down, then the release, as the window system
    // delivers them.
    void holdReturn(int repeats)
    {
        QWindow *handle = window->windowHandle();
        QTest::simulateEvent(handle, true, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), false);
        for (int repeat = 0; repeat < repeats; ++repeat)
            QTest::simulateEvent(handle, true, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QTest::simulateEvent(handle, false, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), false);
        QApplication::processEvents();
    }
    // Tab until the widget `target` names has the keyboard; false when
    // twenty presses do not get there. It is asked again at each press: a
    // card may be built again while the keys go (its rows are new ones).
    bool tabTo(const std::function<QWidget *()> &target)
    {
        for (int press = 0; press < 20; ++press) {
            if (QWidget *now = target(); now && now->hasFocus()) return true;
            key(Qt::Key_Tab);
        }
        QWidget *now = target();
        return now && now->hasFocus();
    }
    bool tabTo(QWidget *target)
    {
        const QPointer<QWidget> kept(target);
        return tabTo([kept]() -> QWidget * { return kept.data(); });
    }
    // Tab reaches `control`, which shows its focus ring then: more than
    // `ring` pixels near the accent over what it had before.
    ::testing::AssertionResult tabToItsRing(QWidget *control, int ring)
    {
        const int before = accentPixels(control);
        if (!tabTo(control)) return ::testing::AssertionFailure() << "Tab does not reach it";
        if (const int after = accentPixels(control); after <= before + ring)
            return ::testing::AssertionFailure() << "no ring: " << before << " accent pixels before, " << after << " with the keyboard";
        return ::testing::AssertionSuccess();
    }
    // The composer has the keyboard: what is typed next lands in the draft.
    void expectTypingLandsInTheComposer(const std::string &what)
    {
        ASSERT_TRUE(runUntil([&] { return field()->hasFocus(); })) << what << ": the composer has the keyboard";
        const std::string before = chat->draft();
        type("k");
        EXPECT_EQ(chat->draft(), before + "k") << what;
        key(Qt::Key_Backspace);
    }

    // What the agent got in answer to its control request `id`.
    std::optional<JSONValue> answerTo(const std::string &id) { return shell::answerTo(*chat, id); }

    void endSession()
    {
        if (auto provider = chat->provider()) provider->endSession(chat->conversationID);
    }
};

// Pixels of `widget` as it paints now that are near the accent: its
// focus ring.
int accentPixels(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    const QColor accent = EditorPalette::accentColor(false);
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            found += std::abs(colour.red() - accent.red()) + std::abs(colour.green() - accent.green()) + std::abs(colour.blue() - accent.blue()) < 60;
        }
    return found;
}

// A stop of Tab, for the messages: its class and its name.
std::string named(const QWidget *widget)
{
    if (!widget) return "nothing";
    return std::string(widget->metaObject()->className()) + " \"" + widget->objectName().toStdString() + "\"";
}

// A request of the agent's, as the chat holds it, whose answers are noted
// in `answers` ("id:verdict").
AssistantPermissionRequest toolRequest(const std::string &id, std::vector<std::string> &answers)
{
    AssistantPermissionRequest request;
    request.id = id;
    request.toolName = "Bash";
    request.detail = "rm -rf build";
    request.hasAlwaysOption = true;
    request.respond = [id, &answers](PermissionVerdict verdict) {
        answers.push_back(id + ":" + (verdict == PermissionVerdict::Deny ? "deny" : verdict == PermissionVerdict::Allow ? "allow" : "always"));
    };
    return request;
}

AssistantPermissionRequest planRequest(const std::string &id, std::vector<std::string> &answers)
{
    AssistantPermissionRequest request;
    request.id = id;
    request.toolName = "ExitPlanMode";
    request.isPlanApproval = true;
    request.detail = "# Plan\n1. Add the card\n";
    request.respond = [id, &answers](PermissionVerdict) { answers.push_back(id + ":verdict"); };
    request.respondToPlan = [id, &answers](PlanDecision) { answers.push_back(id + ":decision"); };
    return request;
}

AssistantQuestionRequest questionRequest(const std::string &id, int pages, std::vector<std::string> &answers)
{
    AssistantQuestionRequest request;
    request.id = id;
    for (int page = 0; page < pages; ++page) {
        const std::string n = std::to_string(page + 1);
        request.questions.push_back(AssistantQuestion{"q" + n, "Question " + n + "?", "Page " + n, false,
                                                      {{"a" + n, "First " + n, std::nullopt}, {"b" + n, "Second " + n, std::nullopt}}});
    }
    request.respond = [id, &answers](std::map<std::string, AssistantAnswer>) { answers.push_back(id + ":answered"); };
    return request;
}

std::string permissionStep(const std::string &id, const std::string &tool, const std::string &input)
{
    return R"({"send":{"type":"control_request","request_id":")" + id + R"(","request":{"subtype":"can_use_tool","tool_name":")" +
           tool + R"(","input":)" + input + "}}}";
}

TEST_F(ChatFocusWindowTest, TextUnderThePillRowsEmptyPartTakesItsClicksAndThePillsTakeTheirs)
{
    openChat();
    TranscriptCanvasView *canvas = showExchange(40);
    ASSERT_TRUE(canvas);
    ChatPillRow *pills = screen->pills();
    const QPoint rowAt = pills->mapTo(window, QPoint(0, 0));
    const QRect band(rowAt, pills->size());
    const QRect pillsArea = pills->pillsRect().translated(rowAt);
    ASSERT_GT(pillsArea.left() - band.left(), 100) << "the row has an empty part before its pills";

    // The transcript scrolled up a little at a time until a letter of the
    // reply lies under the row's empty part.
    QScrollBar *scroll = screen->transcript()->verticalScrollBar();
    std::optional<Letter> under;
    for (int step = 0; step < 60 && !under; ++step) {
        under = letterWhere(canvas, [&](QPoint point) {
            return band.adjusted(0, 3, 0, -3).contains(point) && point.x() < pillsArea.left() - 10;
        });
        if (!under) {
            scroll->setValue(scroll->value() - 5);
            QApplication::processEvents();
        }
    }
    ASSERT_TRUE(under) << "a letter of the reply under the pill row";
    QWidget *hit = window->childAt(under->point);
    EXPECT_TRUE(hit == canvas || canvas->isAncestorOf(hit)) << "the window finds the transcript there, not "
                                                            << (hit ? hit->metaObject()->className() : "nothing");

    // A double click there selects the word under the pointer.
    doubleClickAt(under->point);
    ASSERT_TRUE(runUntil([&] { return canvas->hasSelectedRange(); })) << "the double click reached the text";
    const std::optional<QString> word = canvas->selectedText();
    ASSERT_TRUE(word);
    const std::optional<QString> text = canvas->rowText([&] {
        for (size_t index = 0; index < canvas->feed().size(); ++index)
            if (canvas->feed()[index].key == under->row) return index;
        return size_t(0);
    }());
    ASSERT_TRUE(text);
    EXPECT_FALSE(word->contains(QLatin1Char(' '))) << word->toStdString();
    EXPECT_TRUE(text->mid(std::max(0, under->offset - int(word->size())), 2 * int(word->size()) + 1).contains(*word)) << word->toStdString();
    EXPECT_TRUE(canvas->hasFocus()) << "the selection keeps the keyboard in the transcript";

    // The pills still take their own clicks.
    for (QWidget *pill : {static_cast<QWidget *>(pills->modelPill()), static_cast<QWidget *>(pills->accountPill()),
                          static_cast<QWidget *>(pills->gauge())}) {
        const QPoint centre = pill->mapTo(window, pill->rect().center());
        QWidget *found = window->childAt(centre);
        EXPECT_TRUE(found == pill || pill->isAncestorOf(found)) << pill->objectName().toStdString();
    }
}

TEST_F(ChatFocusWindowTest, AClickInTheTranscriptLeavesTheKeyboardInTheComposerUnlessTheContentTookIt)
{
    openChat();
    TranscriptCanvasView *canvas = showExchange(3);
    ASSERT_TRUE(canvas);
    ASSERT_GT(canvas->feed().front().y + canvas->bottomOffset(), 60) << "a short chat stands at the foot of its view";

    // A first click on the background above the rows: the composer keeps
    // the keyboard, and what is typed next is the draft's.
    clickAt(canvas->mapTo(window, QPoint(canvas->width() / 2, 20)));
    expectTypingLandsInTheComposer("after a click on the background");

    // A click that only puts a caret in the reply's text.
    const std::optional<Letter> letter = letterWhere(canvas, [&](QPoint point) { return window->childAt(point) == canvas; });
    ASSERT_TRUE(letter);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    clickAt(letter->point);
    expectTypingLandsInTheComposer("after a click on the text");

    // A double click that selects a word keeps the keyboard in the
    // transcript: Ctrl+C copies the word.
    doubleClickAt(letter->point);
    ASSERT_TRUE(runUntil([&] { return canvas->hasSelectedRange() && canvas->hasFocus(); }));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    EXPECT_TRUE(canvas->hasFocus()) << "the composer did not take the keyboard back";
    QGuiApplication::clipboard()->clear();
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), canvas->selectedText().value_or(QString()));
    EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());

    // A queued message edited by a click: what is typed next goes into it.
    chat->setQueued({PendingMessage{"q1", "queued words", {}, std::nullopt}});
    std::vector<QueuedBubbleView *> bubbles;
    ASSERT_TRUE(runUntil([&] {
        bubbles = screen->transcript()->queuedBubbles();
        return bubbles.size() == 1 && bubbles[0]->isVisible() && bubbles[0]->height() > 0;
    }));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    clickAt(bubbles[0]->mapTo(window, bubbles[0]->bubbleRect().center()));
    ASSERT_TRUE(runUntil([&] { return chat->editingQueuedID() == std::optional<std::string>("q1"); })) << "the click edits";
    ASSERT_TRUE(runUntil([&] { return field()->hasFocus(); })) << "the composer has the keyboard";
    key(Qt::Key_End, Qt::ControlModifier);
    type("!");
    EXPECT_EQ(chat->draft(), "queued words!");
}

// Every answer, by a key or a click, leaves the keyboard with the
// composer, never with the card that asks next (a plan that stands in the
// composer's place holds it on itself); the keys alone reach every card and
// answer it.
// Bypass Permissions picked from the composer's mode pill asks first: the
// alert shows its question as its heading and what bypassing means under it.
TEST_F(ChatFocusWindowTest, BypassFromTheModePillAsksUnderItsOwnHeading)
{
    openChat();
    QAbstractButton *pill = screen->composer()->modeButton();
    ASSERT_TRUE(pill && pill->isVisible());
    // The menu runs until it closes: its row is clicked from within, once it shows.
    bool picked = false;
    QTimer::singleShot(0, window, [&] {
        QMenu *menu = nullptr;
        if (!runUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) && menu->isVisible(); })) return;
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Bypass Permissions")) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                picked = true;
            }
        if (!picked) menu->close();
    });
    clickAt(pill->mapTo(window, pill->rect().center()));
    ASSERT_TRUE(runUntil([&] { return picked && !QApplication::activePopupWidget(); })) << "Bypass Permissions picked from the menu";
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(runUntil([&] { return (alert = qobject_cast<QMessageBox *>(screen->composer()->bypassAlert())) && alert->isVisible(); }));
    auto *heading = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    auto *message = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(heading && message) << "a heading and a message";
    EXPECT_TRUE(heading->isVisible() && message->isVisible());
    EXPECT_EQ(testing::shownText(*heading).toStdString(), "Bypass Permissions?");
    EXPECT_EQ(testing::shownText(*message).toStdString(), "The assistant will edit files and run shell commands in this workspace without asking.");
    ASSERT_TRUE(alert->defaultButton());
    EXPECT_EQ(alert->defaultButton()->text().toStdString(), "Cancel");
    const AssistantPermissionMode before = chat->effectivePermissionMode();
    QTest::mouseClick(alert->defaultButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !screen->composer()->bypassAlert(); }));
    EXPECT_EQ(chat->effectivePermissionMode(), before) << "Cancel leaves the mode";
}

TEST_F(ChatFocusWindowTest, EachAnswerHandsTheKeyboardBackToTheComposerAndTabReachesTheNextCard)
{
    openChat();
    JSONValue plan = JSONValue::object();
    plan["plan"] = "# Plan\n1. Add the card\n";
    const std::string question = R"({"questions":[{"question":"Which database?","header":"Database","multiSelect":false,)"
                                 R"("options":[{"label":"Postgres"},{"label":"SQLite"}]}]})";
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        permissionStep("perm-1", "Bash", R"({"command":"ls"})"),
        R"({"expect":{"type":"control_response","request_id":"perm-1"}})",
        permissionStep("perm-2", "Bash", R"({"command":"rm -rf build"})"),
        permissionStep("perm-3", "Write", R"({"file_path":"a.txt"})"),
        R"({"expect":{"type":"control_response","request_id":"perm-2"}})",
        R"({"expect":{"type":"control_response","request_id":"perm-3"}})",
        permissionStep("ask-1", "AskUserQuestion", question),
        R"({"expect":{"type":"control_response","request_id":"ask-1"}})",
        permissionStep("plan-1", "ExitPlanMode", plan.serialize()),
        R"({"expect":{"type":"control_response","request_id":"plan-1"}})",
        R"({"defaultTurn":true})",
    });
    type("go");
    key(Qt::Key_Return);

    // A permission: Tab from the composer into the card, to Deny and on
    // to Allow; Return allows.
    ASSERT_TRUE(runUntil([&] { return band()->permissionCard() && band()->permissionCard()->isVisible(); }));
    EXPECT_TRUE(field()->hasFocus()) << "a card that comes leaves the keyboard where it is";
    key(Qt::Key_Tab);
    ASSERT_TRUE(band()->permissionCard()->denyButton()->hasFocus()) << "Tab goes from the composer to the card's first button";
    key(Qt::Key_Tab);
    ASSERT_TRUE(band()->permissionCard()->allowButton()->hasFocus());
    key(Qt::Key_Return);
    std::optional<JSONValue> answer = answerTo("perm-1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");
    expectTypingLandsInTheComposer("after Allow by Return");

    // Two permissions at once: Deny by a click hands the keyboard back to
    // the composer, not to the next card, so that a Return meant for the
    // composer answers nothing; Tab reaches the next card, whose Allow
    // answers Return.
    ASSERT_TRUE(runUntil([&] { return band()->permissionCard() && band()->permissionCard()->request().id == "perm-2"; }));
    QPushButton *deny = band()->permissionCard()->denyButton();
    ASSERT_TRUE(runUntil([&] { return window->childAt(deny->mapTo(window, deny->rect().center())) == deny; }));
    clickAt(deny->mapTo(window, deny->rect().center()));
    answer = answerTo("perm-2");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "deny");
    ASSERT_TRUE(runUntil([&] { return band()->permissionCard() && band()->permissionCard()->request().id == "perm-3"; }));
    expectTypingLandsInTheComposer("after Deny, with the next card shown");
    key(Qt::Key_Return);
    EXPECT_EQ(chat->pendingPermissions().size(), 1u) << "Return in the composer answers nothing";
    ASSERT_TRUE(tabTo(band()->permissionCard()->allowButton())) << "Tab reaches the next card's Allow";
    key(Qt::Key_Return);
    answer = answerTo("perm-3");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");
    expectTypingLandsInTheComposer("after the last permission");

    // A question: Tab reaches its second option, which shows that it has
    // the keyboard; Space picks it, which answers.
    ASSERT_TRUE(runUntil([&] { return band()->questionCard() && band()->questionCard()->optionRows().size() == 2; }));
    QuestionOptionRow *second = band()->questionCard()->optionRows()[1];
    ASSERT_TRUE(tabToItsRing(second, 40)) << "Tab reaches the second option, which shows its ring";
    key(Qt::Key_Space);
    answer = answerTo("ask-1");
    ASSERT_TRUE(answer);
    const JSONValue *answers = answer->find("updatedInput") ? answer->find("updatedInput")->find("answers") : nullptr;
    ASSERT_TRUE(answers);
    EXPECT_EQ(answers->string("Which database?"), "SQLite");
    // The composer has the keyboard again, or the plan the agent asks next,
    // once it has taken the composer's place, holds it.
    ASSERT_TRUE(runUntil([&] {
        PermissionCard *plan = band()->permissionCard();
        return field()->hasFocus() || (plan && plan->holdsKeyboard());
    })) << "after the question the keyboard is with " << named(QApplication::focusWidget());

    // A plan takes the composer's place and its keyboard, which it holds
    // on the card itself: what is typed next answers nothing. Tab reaches
    // "Revise…"; the notes open and close by keys, and the reject button,
    // reached by Tab, rejects on Return: the composer comes back with the
    // keyboard.
    ASSERT_TRUE(runUntil([&] { return band()->permissionCard() && band()->permissionCard()->reviseButton(); }));
    PermissionCard *card = band()->permissionCard();
    ASSERT_TRUE(runUntil([&] { return !screen->composer()->isVisible(); }));
    ASSERT_TRUE(runUntil([&] { return card->holdsKeyboard(); })) << "the plan card took the keyboard";
    type("x ");
    key(Qt::Key_Return);
    EXPECT_FALSE(card->feedbackField()) << "no key typed opened the notes";
    EXPECT_EQ(chat->pendingPermissions().size(), 1u) << "nor answered the plan";
    key(Qt::Key_Tab);
    ASSERT_TRUE(card->reviseButton() && card->reviseButton()->hasFocus()) << "Tab goes from the card to its first control";
    key(Qt::Key_Space);
    ASSERT_TRUE(runUntil([&] { return card->feedbackField() && card->feedbackField()->hasFocus(); })) << "Revise… opened the notes";
    key(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !card->feedbackField() && card->reviseButton() && card->reviseButton()->hasFocus(); }))
        << "Back gives the keyboard to Revise…";
    QAbstractButton *reject = card->planButtons()->dismissButton();
    ASSERT_TRUE(reject);
    ASSERT_TRUE(tabToItsRing(reject, 20)) << "Tab reaches the reject button, which shows its ring";
    key(Qt::Key_Return);
    answer = answerTo("plan-1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "deny");
    ASSERT_TRUE(runUntil([&] { return screen->composer()->isVisible(); }));
    expectTypingLandsInTheComposer("after the plan");
    EXPECT_TRUE(runUntil([&] { return !chat->isResponding(); }));
    endSession();
}

// The corner buttons of the notice cards and the queue's "Resume": Tab
// reaches each, it shows a ring in the accent, and Space or Return acts.
TEST_F(ChatFocusWindowTest, NoticeCardButtonsAndResumeAreReachedByTabAndActOnSpaceAndReturn)
{
    openChat();
    chat->setErrorText(std::string("The agent stopped: disk full"));
    chat->recordAuthFailure("Invalid API key \u00b7 Please run /login");
    ASSERT_TRUE(runUntil([&] { return band()->errorCard() && band()->signInCard(); }));
    QAbstractButton *dismiss = band()->errorCard()->dismissButton();
    ASSERT_TRUE(tabToItsRing(dismiss, 20)) << "Tab reaches the error card's dismiss button, with its ring";
    key(Qt::Key_Return);
    EXPECT_FALSE(chat->errorText()) << "Return dismissed the error";
    expectTypingLandsInTheComposer("after the error card");

    QAbstractButton *signIn = band()->signInCard()->header()->dismissButton();
    ASSERT_TRUE(tabTo(signIn)) << "Tab reaches the sign-in card's dismiss button";
    key(Qt::Key_Space);
    EXPECT_FALSE(chat->authFailure()) << "Space dismissed the sign-in card";
    expectTypingLandsInTheComposer("after the sign-in card");

    // A held queue with no turn running: "Resume" sends the next message.
    writeScenario(chat->conversationID, {R"({"expect":{"type":"user"}})", R"({"defaultTurn":true})"});
    chat->setQueueHeld(true);
    chat->setQueued({PendingMessage{"q1", "held message", {}, std::nullopt}});
    QWidget *resume = nullptr;
    ASSERT_TRUE(runUntil([&] {
        resume = screen->transcript() ? static_cast<QWidget *>(screen->transcript()->resumeRow()) : nullptr;
        return resume && resume->isVisible();
    }));
    ASSERT_TRUE(tabToItsRing(resume, 20)) << "Tab reaches Resume, with its ring";
    key(Qt::Key_Space);
    EXPECT_FALSE(chat->queueHeld());
    expectTypingLandsInTheComposer("after Resume");
    EXPECT_TRUE(runUntil([&] { return !chat->isResponding() && chat->queued().empty(); }));
    endSession();
}

// The whole Tab cycle of a window whose chat shows a card, for each kind
// of card: every stop shows that it has the keyboard (its pixels while it
// has it differ from its pixels once Tab has gone on), and the card's
// controls are among them. What draws no mark (the card itself, a scroll,
// the transcript) takes no Tab.
TEST_F(ChatFocusWindowTest, EveryTabStopOfAChatWithACardShowsThatItHasTheKeyboard)
{
    // A caret that blinks is in some pictures and not in others; steady,
    // a field's caret is its mark in every one (for this test only).
    struct SteadyCaret {
        int flash = QApplication::cursorFlashTime();
        SteadyCaret() { QApplication::setCursorFlashTime(0); }
        ~SteadyCaret() { QApplication::setCursorFlashTime(flash); }
    } steady;
    openChat();
    std::vector<std::string> answers;
    CLIUpdateCheck::Staleness stale;
    stale.cli = AgentCLI::claude();
    stale.installed = CLIVersion::read("1.0.0");
    stale.available = *CLIVersion::read("9.9.0");
    OutdatedCLIPrompt outdated;
    outdated.cli = AgentCLI::claude();
    outdated.required = *CLIVersion::read("2.1.0");
    outdated.installed = CLIVersion::read("1.0.3");
    AssistantTaskSuggestion task;
    task.id = "task-1";
    task.title = "Add tests";
    task.prompt = "Write tests for the parser";
    task.rationale = "Coverage is thin";
    struct Case {
        const char *name;
        std::function<void()> show;
        std::function<QWidget *()> card;
    };
    const std::vector<Case> cases{
        {"a permission", [&] { chat->setPendingPermissions({toolRequest("perm-1", answers)}); }, [&] { return band()->permissionCard(); }},
        {"a question", [&] { chat->setPendingQuestion(questionRequest("ask-1", 1, answers)); }, [&] { return band()->questionCard(); }},
        {"a plan", [&] { chat->setPendingPermissions({planRequest("plan-1", answers)}); }, [&] { return band()->permissionCard(); }},
        {"an error", [&] { chat->setErrorText(std::string("The agent stopped: disk full")); }, [&] { return band()->errorCard(); }},
        {"a sign-in", [&] { chat->recordAuthFailure("Invalid API key \u00b7 Please run /login"); }, [&] { return band()->signInCard(); }},
        {"an outdated agent", [&] { chat->setOutdatedCLI(outdated); }, [&] { return band()->outdatedCard(); }},
        {"a newer agent", [&] { chat->hub().updates().offer(stale); }, [&] { return band()->staleCard(); }},
        {"a suggested task", [&] { chat->setTaskSuggestions({task}); }, [&] { return band()->suggestionCard(); }},
    };
    const auto clearCards = [&] {
        chat->setPendingPermissions({});
        chat->setPendingQuestion(std::nullopt);
        chat->setErrorText(std::nullopt);
        chat->clearAuthFailure();
        chat->setOutdatedCLI(std::nullopt);
        chat->hub().updates().dismiss(stale.cli);
        chat->setTaskSuggestions({});
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(runUntil([&] { return field()->hasFocus(); })) << "the composer has the keyboard, not " << named(QApplication::focusWidget());
        row.show();
        QWidget *card = nullptr;
        ASSERT_TRUE(runUntil([&] {
            card = row.card();
            return card && card->isVisible() && card->height() > 0;
        })) << "the card shows";
        QTest::qWait(50);
        // From the composer, or from the plan that stands in its place,
        // round the window once.
        std::vector<QWidget *> stops;
        key(Qt::Key_Tab);
        for (int press = 0; press < 40; ++press) {
            QPointer<QWidget> stop = QApplication::focusWidget();
            ASSERT_TRUE(stop) << "Tab left the keyboard nowhere, after " << (stops.empty() ? "nothing" : named(stops.back()));
            if (!stops.empty() && stop == stops.front()) break;
            ASSERT_EQ(std::count(stops.begin(), stops.end(), stop.data()), 0) << named(stop) << " came round twice";
            stops.push_back(stop);
            const QImage marked = stop->grab().toImage();
            key(Qt::Key_Tab);
            ASSERT_TRUE(stop) << "a stop went with the keyboard";
            EXPECT_TRUE(runUntil([&] { return stop->grab().toImage() != marked; }, std::chrono::seconds(1)))
                << named(stop) << " took Tab and shows no sign of it";
        }
        EXPECT_EQ(QApplication::focusWidget(), stops.empty() ? nullptr : stops.front()) << "Tab went round the window";
        EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [&](QWidget *stop) { return card->isAncestorOf(stop); }))
            << "Tab reaches the card's controls";
        clearCards();
        ASSERT_TRUE(runUntil([&] { return !row.card(); })) << "the card went";
    }
}

// The chat's pills are stops of Tab, each drawing the ring while it holds
// the keyboard; Space or Return opens its menu, Escape gives the keyboard
// back to the pill, and the first Down lands on the row that is checked,
// so Down and Return keep the choice; a mode picked shows at once on the
// pill and as the checked row, also in a chat that followed the account.
TEST_F(ChatFocusWindowTest, ThePillsAreTabStopsWithARingAndOpenTheirMenusByKey)
{
    // The account's own default is Manual, whatever chats before left in
    // the application's settings; the new chat starts in it.
    AssistantAccountStore &accounts = AssistantSettings::shared().accounts();
    accounts.setPermissionMode(AssistantPermissionMode::Manual, accounts.activeAccount().id);
    openChat();
    ASSERT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::Manual);
    ChatPillRow *pills = screen->pills();
    QWidget *mode = screen->composer()->modeButton();
    ASSERT_TRUE(runUntil([&] { return mode->isVisible() && pills->modelPill()->isVisible(); }));
    struct Pill {
        const char *name;
        QWidget *widget;
    };
    const std::vector<Pill> wanted{
        {"the mode pill", mode},
        {"the model pill", pills->modelPill()},
        {"the account pill", pills->accountPill()},
        {"the chat actions pill", pills->actionsButton()},
    };
    // Round the window once from the composer: each pill is a stop, and
    // looks otherwise while it holds the keyboard.
    std::map<QWidget *, bool> marked;
    key(Qt::Key_Tab);
    for (int press = 0; press < 40 && !field()->hasFocus(); ++press) {
        QPointer<QWidget> stop = QApplication::focusWidget();
        ASSERT_TRUE(stop) << "Tab left the keyboard nowhere";
        const QImage holding = stop->grab().toImage();
        key(Qt::Key_Tab);
        ASSERT_TRUE(stop);
        marked[stop] = runUntil([&] { return stop->grab().toImage() != holding; }, std::chrono::seconds(1));
    }
    for (const Pill &pill : wanted) {
        SCOPED_TRACE(pill.name);
        ASSERT_TRUE(marked.count(pill.widget)) << "Tab reaches it";
        EXPECT_TRUE(marked[pill.widget]) << "it shows that it holds the keyboard";
    }

    // A pill's menu by Space and by Return; Escape hands the keyboard back.
    for (const Qt::Key opening : {Qt::Key_Space, Qt::Key_Return}) {
        for (PillMenuButton *pill : {pills->modelPill(), pills->actionsButton()}) {
            SCOPED_TRACE(named(pill) + (opening == Qt::Key_Space ? " by Space" : " by Return"));
            ASSERT_TRUE(tabTo(pill));
            key(opening);
            ASSERT_TRUE(runUntil([&] { return pill->openMenu() && pill->openMenu()->isVisible(); })) << "its menu opens";
            key(Qt::Key_Escape);
            ASSERT_TRUE(runUntil([&] { return !pill->openMenu(); })) << "Escape closes it";
            EXPECT_TRUE(runUntil([&] { return pill->hasFocus(); })) << "the keyboard is back on the pill, not " << named(QApplication::focusWidget());
        }
    }

    // The mode menu runs until it closes: its keys go from within, once it
    // shows. Opened by Return on the pill; `downs` Down arrows, then Return;
    // the row the first Down highlighted.
    const auto pickByKeys = [&](int downs) {
        bool shown = false;
        std::string first = "nothing";
        EXPECT_TRUE(tabTo(mode));
        QTimer::singleShot(0, window, [&] {
            QMenu *menu = nullptr;
            shown = runUntil([&] {
                menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                return menu && menu->isVisible();
            });
            if (!shown) return;
            for (int down = 0; down < downs; ++down) {
                key(Qt::Key_Down);
                if (down == 0 && menu->activeAction()) first = menu->activeAction()->text().toStdString();
            }
            key(Qt::Key_Return);
        });
        key(Qt::Key_Return);
        EXPECT_TRUE(runUntil([&] { return shown && !QApplication::activePopupWidget(); })) << "Return opens the mode menu, and it closes";
        EXPECT_TRUE(runUntil([&] { return mode->hasFocus(); })) << "the keyboard is back on the pill, not " << named(QApplication::focusWidget());
        return first;
    };
    // The first Down lands on the checked row; the next moves on from it.
    EXPECT_EQ(pickByKeys(2), "Manual") << "the first Down lands on the checked row";
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits) << "the second Down and Return pick the row under it";
    // The menu and the pill show the mode picked: Down and Return keep it.
    EXPECT_EQ(static_cast<QToolButton *>(mode)->text().toStdString(), "Accept Edits") << "the pill names the mode picked";
    EXPECT_EQ(pickByKeys(1), "Accept Edits") << "the first Down lands on the mode picked";
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits) << "Down and Return keep the mode";
}

// A Return the user meant for the composer, or one held down from an
// answer before, answers no card: typed into the composer while a card
// arrives it goes to the composer, or nowhere when a plan takes the
// composer's place; a card answered by Return hands the keyboard back to the
// composer, not to the card that asks next; the repeats of a held key
// answer nothing; and on a focused "Deny" Return denies.
TEST_F(ChatFocusWindowTest, AReturnMeantForTheComposerOrHeldDownAnswersNoCard)
{
    openChat();
    std::vector<std::string> answers;

    // Typing in the composer as a plan arrives and takes its place.
    type("fix");
    chat->setPendingPermissions({planRequest("plan-1", answers)});
    ASSERT_TRUE(runUntil([&] { return band()->permissionCard() && !screen->composer()->isVisible(); }));
    type(" it now");
    key(Qt::Key_Return);
    EXPECT_TRUE(answers.empty()) << answers.front();
    EXPECT_EQ(chat->pendingPermissions().size(), 1u) << "the plan is still asked";
    EXPECT_FALSE(band()->permissionCard()->feedbackField()) << "the space typed opened no notes";
    EXPECT_TRUE(band()->permissionCard()->holdsKeyboard()) << "the card holds the keyboard, not " << named(QApplication::focusWidget());
    chat->setPendingPermissions({});
    ASSERT_TRUE(runUntil([&] { return screen->composer()->isVisible() && field()->hasFocus(); })) << "the composer is back";
    EXPECT_EQ(chat->draft(), "fix") << "with what was typed before the plan came";
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);

    // Typing in the composer as a tool's card arrives above it.
    type("run");
    chat->setPendingPermissions({toolRequest("perm-1", answers)});
    ASSERT_TRUE(runUntil([&] { return band()->permissionCard() && band()->permissionCard()->isVisible(); }));
    type(" it");
    key(Qt::Key_Return);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(chat->pendingPermissions().size(), 1u);
    EXPECT_TRUE(field()->hasFocus());
    EXPECT_EQ(chat->draft(), "") << "the Return was the composer's: it sent the line";
    // The turn that line started ends on its own, and a turn's end closes
    // the cards still open: the cards below come once it has.
    ASSERT_TRUE(runUntil([&] { return !chat->isResponding() && !band()->permissionCard(); })) << "the turn the line started ended";
    answers.clear();

    // Two cards at once: Return held on the first's Allow allows it, and
    // its repeats reach the composer, never the second card.
    chat->setPendingPermissions({toolRequest("perm-2", answers), toolRequest("perm-3", answers)});
    ASSERT_TRUE(runUntil([&] { return band()->permissionCard() && band()->permissionCard()->request().id == "perm-2"; }));
    ASSERT_TRUE(tabTo(band()->permissionCard()->allowButton()));
    holdReturn(3);
    EXPECT_EQ(answers, (std::vector<std::string>{"perm-2:allow"}));
    ASSERT_TRUE(runUntil([&] { return band()->permissionCard() && band()->permissionCard()->request().id == "perm-3"; }));
    EXPECT_TRUE(runUntil([&] { return field()->hasFocus(); })) << "the keyboard went back to the composer, not to "
                                                                << named(QApplication::focusWidget());
    EXPECT_FALSE(QApplication::activePopupWidget()) << "nor did a repeat open anything";

    // On the focused Deny, Return denies; the repeats of a Return held
    // since before the keyboard came to Allow do nothing.
    ASSERT_TRUE(tabTo(band()->permissionCard()->denyButton()));
    key(Qt::Key_Return);
    EXPECT_EQ(answers, (std::vector<std::string>{"perm-2:allow", "perm-3:deny"}));
    answers.clear();
    chat->setPendingPermissions({toolRequest("perm-4", answers)});
    ASSERT_TRUE(runUntil([&] { return band()->permissionCard() && band()->permissionCard()->request().id == "perm-4"; }));
    ASSERT_TRUE(tabTo(band()->permissionCard()->allowButton()));
    for (int repeat = 0; repeat < 3; ++repeat)
        QTest::simulateEvent(window->windowHandle(), true, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QTest::simulateEvent(window->windowHandle(), false, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), false);
    QApplication::processEvents();
    EXPECT_TRUE(answers.empty()) << "a repeat allowed " << answers.front();
    key(Qt::Key_Return);
    EXPECT_EQ(answers, (std::vector<std::string>{"perm-4:allow"})) << "a fresh press does";
    answers.clear();

    // A question of two pages: Return held on the first page's option
    // picks it, and the second page that comes under the held key picks
    // nothing.
    ASSERT_TRUE(runUntil([&] { return field()->hasFocus(); }));
    chat->setPendingQuestion(questionRequest("ask-1", 2, answers));
    ASSERT_TRUE(runUntil([&] { return band()->questionCard() && band()->questionCard()->optionRows().size() == 2; }));
    ASSERT_TRUE(tabTo([&]() -> QWidget * {
        QuestionCard *card = band()->questionCard();
        return card && !card->optionRows().empty() ? card->optionRows()[0] : nullptr;
    }));
    holdReturn(3);
    ASSERT_TRUE(band()->questionCard());
    EXPECT_EQ(band()->questionCard()->model().index(), 1) << "the first page was answered";
    EXPECT_TRUE(answers.empty()) << "the second was not";
    for (QuestionOptionRow *option : band()->questionCard()->optionRows()) EXPECT_FALSE(option->picked());
    chat->setPendingQuestion(std::nullopt);
    endSession();
}

// The same, with the application's keys on: the menus' chords act as
// they do in the application.
struct ChatTabCommandsWindowTest : ChatFocusWindowTest {
    ApplicationKeysFilter keyFilter{delegate};
};

TEST_F(ChatTabCommandsWindowTest, ClosingTheChatsFindHandsTheKeyboardBackToTheComposer)
{
    openChat();
    TranscriptCanvasView *canvas = showExchange(3);
    ASSERT_TRUE(canvas);
    ASSERT_TRUE(field()->hasFocus());

    // Ctrl+F from the composer opens the find bar on the chat; a word of
    // the reply is found there.
    key(Qt::Key_F, Qt::ControlModifier);
    const auto bar = [&] { return column->findOverlay()->bar(); };
    ASSERT_TRUE(runUntil([&] { return bar() && bar()->queryField()->hasFocus(); })) << "the find field has the keyboard";
    type("Paragraph");
    ASSERT_TRUE(runUntil([&] { return chat->proseFindEngine->matches().size() == 3; })) << chat->proseFindEngine->matches().size() << " matches";

    // Escape closes it, and what is typed next is the draft's again.
    key(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !bar() || !bar()->isVisible(); })) << "the find bar closed";
    expectTypingLandsInTheComposer("after the find bar closed");
}

TEST_F(ChatTabCommandsWindowTest, ClosingAChatsTabWhileItWorksAsksFirstAndAnIdleChatClosesAtOnceLeavingTheKeyboardInTheNextTab)
{
    openChat();
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorTab> tab = model->activePane()->activeTab();
    ASSERT_TRUE(tab && tab->kind == TabKind::Assistant);
    const std::string turnEnds = folder + "/turn-ends";
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":"Working on it."}]}}})",
        R"({"waitFor":")" + turnEnds + R"("})",
        R"({"defaultTurn":true})",
    });
    type("go");
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return chat->isResponding() && !chat->messages().empty() && chat->messages().back()->text() == "Working on it."; }))
        << "the turn works";

    // Ctrl+W asks; Cancel keeps the tab and its turn, and the keyboard
    // goes back to the composer.
    postKey(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return alertButton("Cancel") != nullptr; })) << "closing a working chat asks first";
    EXPECT_EQ(shownAlert()->text().toStdString(), "Close \u201cgo\u201d?");
    EXPECT_EQ(shownAlert()->informativeText().toStdString(),
              "This chat is still working. Closing the tab stops the turn; the conversation stays in Recent.");
    alertButton("Cancel")->click();
    ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(model->panesAndTabs().paneContaining(*tab)) << "Cancel closed the tab";
    EXPECT_TRUE(chat->isResponding()) << "Cancel ended the turn";
    expectTypingLandsInTheComposer("after Cancel");

    // Close Chat closes the tab and ends the turn; the conversation is in Recent.
    postKey(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return alertButton("Close Chat") != nullptr; })) << "asked again";
    alertButton("Close Chat")->click();
    ASSERT_TRUE(runUntil([&] { return !model->panesAndTabs().paneContaining(*tab); })) << "Close Chat closed the tab";
    EXPECT_TRUE(runUntil([&] { return !chat->isResponding(); })) << "closing the tab ended the turn";
    const std::string conversation = chat->conversationID;
    const auto recent = model->chats->history();
    EXPECT_TRUE(std::any_of(recent.begin(), recent.end(), [&](const auto &entry) { return entry.conversationID == conversation; }))
        << "the closed chat is in Recent";

    // A chat with nothing in hand closes without asking.
    std::ofstream(turnEnds) << "";
    std::shared_ptr<AssistantState> idle;
    screen = openChatTab(&idle);
    ASSERT_TRUE(screen);
    chat = idle;
    const std::shared_ptr<EditorTab> idleTab = model->activePane()->activeTab();
    ASSERT_TRUE(runUntil([&] { return field()->hasFocus(); }));
    postKey(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return !model->panesAndTabs().paneContaining(*idleTab); })) << "an idle chat's tab closes at once";
    EXPECT_EQ(shownAlert(), nullptr) << "with no question";

    // The document shown next has the keyboard: what is typed lands in it.
    ASSERT_TRUE(runUntil([&] {
        auto *shown = dynamic_cast<NativeEditorView *>(activeColumnOf(*window)->contentView());
        return shown && shown->textView() && shown->textView()->hasFocus();
    })) << "the keyboard went with the closed chat";
    type("k");
    EXPECT_NE(model->activePane()->text().find('k'), std::string::npos) << model->activePane()->text();
}

TEST_F(ChatTabCommandsWindowTest, AChatTabMovedToTheNextPaneTakesTheKeyboardIntoItsComposer)
{
    openChat();
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorTab> tab = model->activePane()->activeTab();
    ASSERT_TRUE(tab && tab->kind == TabKind::Assistant);
    const std::shared_ptr<EditorPane> source = model->activePane();

    // Move Tab to Next Editor Pane, by its keys: with one pane, a new pane
    // on the right takes the chat.
    postKey(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return model->panes().size() == 2 && model->panesAndTabs().paneContaining(*tab) != source; }))
        << "the chat moved to a pane of its own";
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *chatColumn = content->detail()->column(model->panesAndTabs().paneContaining(*tab)->id);
        screen = chatColumn ? dynamic_cast<AssistantChatView *>(chatColumn->contentView()) : nullptr;
        return screen != nullptr;
    }));
    expectTypingLandsInTheComposer("after the move");
    type("typed");
    EXPECT_EQ(chat->draft(), "typed");
    EXPECT_EQ(source->text(), "notes\n") << "the keys went to the document left behind";
}

// How a chat tab goes to the pane beside, which shows a split copy of
// notes.txt: by Move Tab to Next Editor Pane's keys, or dragged from its
// pane onto the middle of that pane.
enum class MovedBy { Keys, Drag };

struct ChatMovedBesideWindowTest : ChatTabCommandsWindowTest, ::testing::WithParamInterface<MovedBy> {
    // The chat screen `of` shows, once it stands.
    AssistantChatView *chatScreenOf(const std::shared_ptr<EditorPane> &of) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *shown = content && of ? content->detail()->column(of->id) : nullptr;
        return shown ? dynamic_cast<AssistantChatView *>(shown->contentView()) : nullptr;
    }
    // The text editor `of` shows holds the keyboard.
    bool editorHasKeyboard(const std::shared_ptr<EditorPane> &of) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *shown = content && of ? content->detail()->column(of->id) : nullptr;
        auto *editor = shown ? dynamic_cast<NativeEditorView *>(shown->contentView()) : nullptr;
        return editor && editor->textView() && QApplication::focusWidget() == editor->textView();
    }
};

// The chat's composer has the keyboard in the left pane, the right one
// shows notes.txt; the chat moves there. Its screen is made in a pane that
// is not yet the active one, so its composer asks for no keyboard as it
// mounts: the move itself hands the keyboard to what the tab shows, and the
// next keys land in the chat's draft, not in the pane it left nor in a text
// editor.
TEST_P(ChatMovedBesideWindowTest, TakesTheKeyboardIntoItsComposer)
{
    openChat();
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> left = model->activePane();
    const std::shared_ptr<EditorTab> tab = left->activeTab();
    ASSERT_TRUE(tab && tab->kind == TabKind::Assistant);
    // Ctrl+Tab to notes.txt, Ctrl+\ splits it right, Ctrl+Alt+Left comes
    // back, Ctrl+Tab shows the chat again.
    key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return editorHasKeyboard(left); })) << "Ctrl+Tab: " << keyboardHolder();
    key(Qt::Key_Backslash, Qt::ControlModifier);
    std::shared_ptr<EditorPane> right;
    ASSERT_TRUE(runUntil([&] {
        right = model->panes().size() == 2 ? model->panes()[model->panes()[0] == left ? 1 : 0] : nullptr;
        return right && editorHasKeyboard(right);
    })) << "Ctrl+\\: " << keyboardHolder();
    key(Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return model->activePane() == left && editorHasKeyboard(left); })) << keyboardHolder();
    key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] {
        screen = chatScreenOf(left);
        return left->activeTab() == tab && screen && field()->hasFocus();
    })) << "Ctrl+Tab back to the chat: " << keyboardHolder();

    switch (GetParam()) {
    case MovedBy::Keys: key(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier); break;
    case MovedBy::Drag: {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        PaneHostView *host = content->detail()->host(right->id);
        ASSERT_TRUE(host);
        const std::unique_ptr<QMimeData> dragged = TabTransfer{tab->id, left->id, 90}.mimeData();
        WindowDrag drag{window};
        ASSERT_TRUE(drag.drag(*dragged, {host->mapTo(window, host->rect().center())}, true)) << "the pane takes the chat's tab";
        break;
    }
    }
    ASSERT_TRUE(runUntil([&] {
        screen = chatScreenOf(right);
        return model->panesAndTabs().paneContaining(*tab) == right && right->activeTab() == tab && screen;
    })) << "the chat moved into the pane beside";
    EXPECT_EQ(model->activePane(), right);
    expectTypingLandsInTheComposer("after the move");
    type("typed");
    EXPECT_EQ(chat->draft(), "typed");
    EXPECT_EQ(left->text(), "notes\n") << "the keys went to the document left behind";
    const auto notes = std::find_if(right->tabs().begin(), right->tabs().end(), [](const auto &each) { return each->kind == TabKind::Document; });
    ASSERT_NE(notes, right->tabs().end());
    key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return right->activeTab() == *notes && editorHasKeyboard(right); })) << keyboardHolder();
    EXPECT_EQ(right->text(), "notes\n") << "the keys went to the copy the chat hid";
}

INSTANTIATE_TEST_SUITE_P(Moves, ChatMovedBesideWindowTest, ::testing::Values(MovedBy::Keys, MovedBy::Drag),
                         [](const ::testing::TestParamInfo<MovedBy> &info) { return info.param == MovedBy::Keys ? "ByKeys" : "ByDrag"; });

// Two chats side by side, the sidebar hidden, the keyboard in the right
// one's composer, its pane only just wide enough for it. Ctrl+Shift+F
// brings the sidebar back for its search, and the narrower right pane shows
// only its label. The keyboard leaves that pane, and the left chat is the
// active one now; but the search field asked for the keyboard, and keeps it:
// what is typed next is the search's, not either chat's draft.
TEST_F(ChatTabCommandsWindowTest, ASearchThatCollapsesThePaneWithTheKeyboardKeepsItForItsField)
{
    openChat();
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> left = model->activePane();
    const std::shared_ptr<EditorTab> leftTab = left->activeTab();
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    // Whether the chat `of` shows holds the keyboard in its composer.
    const auto composerHasKeyboard = [&](const std::shared_ptr<EditorPane> &of) {
        EditorColumn *shown = of ? content->detail()->column(of->id) : nullptr;
        auto *chatScreen = shown ? dynamic_cast<AssistantChatView *>(shown->contentView()) : nullptr;
        return chatScreen && chatScreen->composer()->textView()->hasFocus();
    };
    std::shared_ptr<AssistantState> rightChat;
    ASSERT_TRUE(openChatTab(&rightChat) && rightChat);
    ASSERT_TRUE(runUntil([&] { return composerHasKeyboard(left); })) << keyboardHolder();
    const std::shared_ptr<EditorTab> rightTab = left->activeTab();
    key(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    std::shared_ptr<EditorPane> right;
    ASSERT_TRUE(runUntil([&] {
        right = model->panesAndTabs().paneContaining(*rightTab);
        return model->panes().size() == 2 && right && right != left && composerHasKeyboard(right);
    })) << "the second chat moved to a pane of its own: " << keyboardHolder();
    if (left->activeTab() != leftTab) clickTab(leftTab);
    ASSERT_TRUE(runUntil([&] { return left->activeTab() == leftTab && model->activePane() == right; }));
    ASSERT_TRUE(composerHasKeyboard(right)) << keyboardHolder();

    key(Qt::Key_S, Qt::ControlModifier | Qt::MetaModifier);
    ASSERT_TRUE(runUntil([&] { return model->sidebarCollapsed(); })) << "Meta+Ctrl+S hid the sidebar";
    // The divider between the chats dragged right, leaving the right pane
    // just wider than the chat's least.
    QWidget *rightHost = content->detail()->container()->hostView(right->id);
    ASSERT_TRUE(rightHost);
    DividerHandleView *divider = nullptr;
    ASSERT_TRUE(runUntil([&] {
        const auto handles = findChildrenOfType<DividerHandleView>(window);
        divider = handles.size() == 1 && handles.front()->isVisible() ? handles.front() : nullptr;
        return divider != nullptr;
    }));
    QWindow *handle = window->windowHandle();
    const QPoint start = divider->mapTo(window, divider->rect().center());
    const int end = rightHost->mapTo(window, QPoint(rightHost->width(), 0)).x() - int(right->minimumWidth()) - 12;
    ASSERT_GT(end, start.x()) << "the right pane is already that narrow";
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    for (int x = start.x(); x < end; x = std::min(end, x + 10)) QTest::mouseMove(handle, QPoint(std::min(end, x + 10), start.y()));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(end, start.y()));
    ASSERT_TRUE(runUntil([&] { return !model->panesResizing() && rightHost->width() < right->minimumWidth() + 40; }))
        << "the right pane is " << rightHost->width() << " wide";
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    TinyPaneView *label = content->detail()->placeholder(right->id);
    ASSERT_FALSE(label && label->isVisible()) << "the right pane collapsed before the search";
    ASSERT_TRUE(composerHasKeyboard(right)) << keyboardHolder();

    key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return (label = content->detail()->placeholder(right->id)) && label->isVisible(); }))
        << "the sidebar's width took the right pane down to its label";
    auto *search = dynamic_cast<SearchResultsView *>(window->findChild<QWidget *>(QStringLiteral("searchResults")));
    ASSERT_TRUE(search);
    ASSERT_TRUE(runUntil([&] { return search->isVisible() && search->queryField()->hasFocus(); })) << keyboardHolder();
    // Settled: whatever was still to come of the move has come.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(search->queryField()->hasFocus()) << "the keyboard went on to " << keyboardHolder();
    const std::string leftDraft = chat->draft(), rightDraft = rightChat->draft();
    type("zq");
    EXPECT_EQ(search->queryField()->text().toStdString(), "zq");
    EXPECT_EQ(chat->draft(), leftDraft) << "the keys went to the left chat's composer";
    EXPECT_EQ(rightChat->draft(), rightDraft) << "the keys went to the collapsed chat's composer";
}

// How the user asks to end the window's chats: closing the window while
// another stays open, closing the last window (which quits), or quitting.
enum class EndAsked { CloseWindow, CloseLastWindow, Quit };

struct WorkingChatsQuestionWindowTest : ChatTabCommandsWindowTest, ::testing::WithParamInterface<EndAsked> {
    // Sends `line` from the composer of the chat shown, whose agent answers
    // once and then works on until `turnEnds` exists.
    void startWork(const std::string &line, const std::string &turnEnds)
    {
        writeScenario(chat->conversationID, {
            R"({"expect":{"type":"user"}})",
            R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":"Working on it."}]}}})",
            R"({"waitFor":")" + turnEnds + R"("})",
            R"({"defaultTurn":true})",
        });
        type(line);
        key(Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return chat->isResponding() && !chat->messages().empty() && chat->messages().back()->text() == "Working on it."; }))
            << line << ": the turn works";
    }
};

// Two chats at work; the window's close (Ctrl+Shift+W) or the quit
// (Ctrl+Q) asks, naming them, with the keyboard on Cancel: Return keeps the
// window and both turns, which then end as their agent ends them.
TEST_P(WorkingChatsQuestionWindowTest, ReturnOnTheQuestionKeepsBothTurnsWorking)
{
    WorkspaceWindow *other = nullptr;
    if (GetParam() == EndAsked::CloseWindow) {
        const std::string otherFolder = folder + "/other";
        std::filesystem::create_directories(otherFolder);
        delegate.router().enqueueOpen({PendingOpen::Folder{otherFolder}});
        other = delegate.makeMainWindow();
        other->show();
    }
    openChat();
    const QPointer<WorkspaceWindow> guarded(window);
    const std::string turnEnds = folder + "/turns-end";
    std::shared_ptr<AssistantState> first = chat;
    ASSERT_NO_FATAL_FAILURE(startWork("first job", turnEnds));
    std::shared_ptr<AssistantState> second;
    screen = openChatTab(&second);
    ASSERT_TRUE(screen);
    chat = second;
    ASSERT_TRUE(runUntil([&] { return field()->hasFocus(); })) << "the second chat's composer takes the keyboard";
    ASSERT_NO_FATAL_FAILURE(startWork("second job", turnEnds));

    if (GetParam() == EndAsked::Quit) postKey(Qt::Key_Q, Qt::ControlModifier);
    else postKey(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return shownAlert() && shownAlert()->text() == QStringLiteral("2 chats are still working"); }))
        << "ending two working chats asks first";
    const std::string informative = shownAlert()->informativeText().toStdString();
    EXPECT_TRUE(informative.starts_with("\u201cfirst job\u201d and \u201csecond job\u201d are working. ")) << informative;
    EXPECT_TRUE(alertButton(GetParam() == EndAsked::CloseWindow ? QStringLiteral("Close Window") : QStringLiteral("Quit")));
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == shownAlert(); }))
        << "the question holds the keyboard";
    EXPECT_EQ(QApplication::focusWidget(), alertButton(QStringLiteral("Cancel"))) << "on Cancel";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; })) << "Return answered";
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    ASSERT_TRUE(guarded) << "Return closed the window";
    EXPECT_TRUE(first->isResponding()) << "Return stopped the first chat's turn";
    EXPECT_TRUE(second->isResponding()) << "Return stopped the second chat's turn";
    EXPECT_EQ(window->model()->panesAndTabs().allTabs().size(), 3u) << "the document and both chats";

    // The agents go on and end their turns with their replies.
    std::ofstream(turnEnds) << "";
    for (const auto &each : {first, second})
        EXPECT_TRUE(runUntil([&] {
            return !each->isResponding() && !each->messages().empty() && each->messages().back()->text().ends_with("Hello from the stand-in.");
        })) << "the turn ended with the agent's reply, not " << (each->messages().empty() ? std::string("nothing") : each->messages().back()->text())
            << (each->isResponding() ? " (still working)" : "");
    if (other) other->close();
}

INSTANTIATE_TEST_SUITE_P(Chats, WorkingChatsQuestionWindowTest,
                         ::testing::Values(EndAsked::CloseWindow, EndAsked::CloseLastWindow, EndAsked::Quit),
                         (tamb::testing::ByValueName<EndAsked>{{
                             {EndAsked::CloseWindow, "ClosingTheWindow"},
                             {EndAsked::CloseLastWindow, "ClosingTheLastWindow"},
                             {EndAsked::Quit, "Quitting"},
                         }}));

} // namespace chat_focus
} // namespace tamb::shell
