// The sign-in card, /login and the ways to Settings › Assistant in a chat tab
// of a real window, over the real Claude back-end and the stand-in agent.

#include "shell/tests/ChatCardsWindowFixture.h"
#include "shell/tests/EditorWindowFixture.h"
#include "shell/tests/WindowChatAgent.h"
#include "shell/tests/ApplicationKeysFilter.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/AccountAddRequest.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/ClaudeStreamJSON.h"
#include "assistant/claude/TambAgentTools.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "assistant/ui/transcript/view/CanvasRow.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/chatview/UsagePopover.h"
#include "foundation/DefaultsStore.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/config/view/SlashCommandMenuView.h"
#include "assistant/ui/cards/CardBandView.h"
#include "assistant/ui/cards/CardChrome.h"
#include "assistant/ui/cards/CardViews.h"
#include "assistant/ui/cards/NoticeCards.h"
#include "assistant/ui/cards/PermissionCard.h"
#include "assistant/ui/cards/QuestionCard.h"
#include "assistant/ui/cards/TaskSuggestionCard.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/JSONValue.h"
#include "richtext/RichTextFonts.h"
#include "agents/AgentCLI.h"
#include "assistant/config/CLIVersion.h"
#include "shell/WindowChats.h"
#include "shell/WindowWiring.h"
#include "workspace-tools/mcp/AgentTaskTools.h"
#include "settings/view/SettingsWindowController.h"
#include "settings/view/AssistantSettingsPane.h"
#include "settings/SettingsModel.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <map>
#include <set>
#include <filesystem>
#include <fstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
using namespace claude_testing;

TEST_F(ChatCardsWindowTest, TheSignInCardLeavesWhenTheAccountsVerdictMoves)
{
    openChat();
    CardBandView *band = foot->cardBand();
    int opened = 0;
    band->openSettings = [&] { ++opened; };
    const std::string account = chat->accountID();
    chat->recordAuthFailure("Invalid API key \u00b7 Please run /login");
    ASSERT_TRUE(runUntil([&] { return band->signInCard() && band->signInCard()->isVisible(); }))
        << "error instead: " << chat->errorText().value_or("none");
    AssistantSignInCard *card = band->signInCard();
    EXPECT_EQ(card->header()->title()->text().toStdString().rfind("Sign-in needed: ", 0), 0u);
    EXPECT_EQ(card->detail()->text().toStdString(), "Invalid API key \u00b7 Please run /login");
    click(card->settingsButton());
    EXPECT_EQ(opened, 1);
    QApplication::processEvents();
    EXPECT_EQ(band->signInCard(), card) << "opening the settings leaves the card";

    // Signed in again elsewhere: the store's verdict moves and the card goes.
    chat->hub().settings().accounts().markSignedIn(account);
    EXPECT_TRUE(runUntil([&] { return !band->signInCard(); }));

    chat->recordAuthFailure("expired");
    ASSERT_TRUE(runUntil([&] { return band->signInCard() != nullptr; }));
    click(band->signInCard()->header()->dismissButton());
    EXPECT_FALSE(chat->authFailure());
    EXPECT_TRUE(runUntil([&] { return !band->signInCard(); }));
}

// A turn refused for its account's sign-in leaves the sign-in card; the
// chat's tab closed (Ctrl+W) and opened again (Ctrl+Shift+T) while the
// account is still signed out shows it again, with the agent's words.
// Once the account has signed in, a reopened chat shows none.
TEST_F(ChatCardsWindowTest, TheSignInCardComesBackWithItsReopenedChatWhileStillSignedOut)
{
    // The menus' chords act as they do in the application.
    ApplicationKeysFilter keyFilter{delegate};
    openChat();
    const std::string refusal = "Invalid API key \u00b7 Please run /login";
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"result","subtype":"error_during_execution","is_error":true,"result":")" + refusal + R"("}})",
        R"({"hang":true})",
    });
    const std::string account = chat->accountID();
    AssistantAccountStore &accounts = chat->hub().settings().accounts();
    struct SignedInAgain {
        AssistantAccountStore &accounts;
        std::string account;
        ~SignedInAgain() { accounts.markSignedIn(account); }
    } signedInAgain{accounts, account};
    window->activateWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; }));
    ComposerTextView *field = foot->composer()->textView();
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); })) << "the new chat's composer has the keyboard";
    QTest::keyClicks(field, "hello");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return foot->cardBand()->signInCard() && foot->cardBand()->signInCard()->isVisible() && !chat->isResponding(); },
                         std::chrono::seconds(20)))
        << "error instead: " << chat->errorText().value_or("none");
    const std::string conversation = chat->conversationID;
    endSession();

    const std::shared_ptr<AppModel> &model = window->model();
    // The chat screen the active pane shows, once it shows that conversation.
    const auto reopened = [&]() -> AssistantChatView * {
        AssistantChatView *screen = nullptr;
        const bool shown = runUntil([&] {
            auto *content = dynamic_cast<ContentView *>(window->centralWidget());
            EditorColumn *column = content ? content->detail()->column(model->activePaneID()) : nullptr;
            screen = column ? dynamic_cast<AssistantChatView *>(column->contentView()) : nullptr;
            const std::shared_ptr<EditorTab> tab = model->activePane()->activeTab();
            chat = tab ? WindowChat::stateOf(tab->assistantState.get()) : nullptr;
            return screen && chat && chat->conversationID == conversation;
        });
        return shown ? screen : nullptr;
    };
    const auto closeAndReopen = [&] {
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() != nullptr; }));
        postKey(Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return !model->chatTabs().assistantTabShowing(conversation); })) << "Ctrl+W closed the chat's tab";
        // The closed chat goes with its tab, as in the application.
        foot = nullptr;
        chat.reset();
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() != nullptr; }));
        postKey(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        foot = reopened();
        ASSERT_TRUE(foot) << "Ctrl+Shift+T opened the chat again";
    };
    ASSERT_NO_FATAL_FAILURE(closeAndReopen());
    ASSERT_TRUE(runUntil([&] { return foot->cardBand()->signInCard() && foot->cardBand()->signInCard()->isVisible(); }))
        << "the reopened chat shows the sign-in card";
    EXPECT_EQ(foot->cardBand()->signInCard()->detail()->text().toStdString(), refusal);

    // Signed in elsewhere meanwhile: the card goes, and a reopened chat has none.
    accounts.markSignedIn(account);
    EXPECT_TRUE(runUntil([&] { return !foot->cardBand()->signInCard(); }));
    ASSERT_NO_FATAL_FAILURE(closeAndReopen());
    QApplication::processEvents();
    EXPECT_FALSE(foot->cardBand()->signInCard()) << "a signed-in account's chat shows no sign-in card";
}

// The sign-in card's settings button, as the window wires it: Settings
// comes up at Assistant and takes the keyboard; Escape gives it back to
// the chat's window.
TEST_F(ChatCardsWindowTest, TheSignInCardOpensSettingsAtAssistant)
{
    openChat();
    CardBandView *band = foot->cardBand();
    SettingsWindowController &settings = SettingsWindowController::shared();
    ASSERT_FALSE(settings.isOpen());
    chat->recordAuthFailure("Invalid API key \u00b7 Please run /login");
    ASSERT_TRUE(runUntil([&] { return band->signInCard() && band->signInCard()->isVisible(); }));
    window->activateWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; }));
    click(band->signInCard()->settingsButton());
    ASSERT_TRUE(settings.isOpen());
    EXPECT_EQ(settings.section(), SettingsSection::assistant);
    QWidget *shown = settings.window();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(runUntil([&] { return shown->windowTitle() == QStringLiteral("Assistant"); }));
    EXPECT_TRUE(shown->findChild<QWidget *>(QStringLiteral("assistantSettings"))) << "the Assistant page";
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == shown; })) << "Settings has the keyboard";
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shown, Qt::Key_Escape);
    EXPECT_FALSE(settings.isOpen());
    EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; })) << "back to the chat's window";
    chat->clearAuthFailure();
}

// The chat's own ways to the settings, as the window wires the chat:
// "/status" sent from the composer, and its actions menu's "Assistant
// Settings…" chosen by the keyboard, each open Settings at Assistant.
TEST_F(ChatCardsWindowTest, StatusAndTheChatMenuOpenSettingsAtAssistant)
{
    openChat();
    SettingsWindowController &settings = SettingsWindowController::shared();
    ASSERT_FALSE(settings.isOpen());
    SettingsModel::shared().navigate(SettingsSection::editor);
    const auto closeSettings = [&] {
        QWidget *shown = settings.window();
        ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == shown; })) << "Settings has the keyboard";
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shown, Qt::Key_Escape);
        EXPECT_FALSE(settings.isOpen());
        EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; })) << "back to the chat's window";
    };

    window->activateWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; }));
    ComposerTextView *field = foot->composer()->textView();
    field->setFocus();
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, "/status");
    // The first Return takes the command the slash menu offers; the next
    // sends it.
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(settings.isOpen());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return settings.isOpen(); })) << "/status opens the settings";
    EXPECT_EQ(settings.section(), SettingsSection::assistant);
    EXPECT_TRUE(chat->messages().empty()) << "the command is not sent to the agent";
    closeSettings();

    SettingsModel::shared().navigate(SettingsSection::terminal);
    PillMenuButton *actions = foot->pills()->actionsButton();
    click(actions);
    QMenu *menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = actions->openMenu()) && menu->isVisible(); })) << "the actions menu opened";
    QAction *last = menu->actions().back();
    EXPECT_EQ(last->text(), QStringLiteral("Assistant Settings\u2026"));
    // Up from the top wraps to the last entry.
    QTest::keyClick(menu, Qt::Key_Up);
    ASSERT_EQ(menu->activeAction(), last);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return settings.isOpen(); })) << "the menu's entry opens the settings";
    EXPECT_EQ(settings.section(), SettingsSection::assistant);
    closeSettings();
}

// "/login" typed in a chat signs the chat's account in through the
// application: Settings comes up at Assistant with that account's sign-in
// under way, as its "Sign In…" starts it; nothing goes to the agent.
// How /login reaches the composer: typed whole, or picked from the "/"
// menu's rows after its first letters, where the signed-out reply's
// command is the first row offered.
enum class LoginWay { TypedWhole, PickedAfterLog };

struct LoginInAChat : ChatCardsWindowTest, ::testing::WithParamInterface<LoginWay> {};

TEST_P(LoginInAChat, LoginTypedInAChatStartsTheAccountsSignIn)
{
    openChat();
    SettingsWindowController &settings = SettingsWindowController::shared();
    ASSERT_FALSE(settings.isOpen());
    // The Assistant page with its accounts, as the application installs it
    // (over this window's settings), and gone again at the test's end; a
    // page an earlier test left goes first.
    SettingsModel::shared().navigate(SettingsSection::appearance);
    QApplication::processEvents();
    installAssistantSettingsContent(
        settings,
        [this] {
            AssistantSettingsServices pane;
            pane.settings = &chat->hub().settings();
            pane.accounts.claude = [this] {
                AssistantAccountsSection::Environment environment = AssistantAccountsSection::sharedEnvironment();
                environment.settings = &chat->hub().settings();
                return environment;
            };
            return pane;
        },
        nullptr);
    struct Uninstall {
        SettingsWindowController &settings;
        ~Uninstall()
        {
            settings.close();
            SettingsModel::shared().navigate(SettingsSection::appearance);
            QApplication::processEvents();
            settings.sectionContent = nullptr;
            settings.assistantTranscriptContent = nullptr;
            settings.closed = nullptr;
        }
    } uninstall{settings};
    window->activateWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; }));
    ComposerTextView *field = foot->composer()->textView();
    if (GetParam() == LoginWay::TypedWhole) {
        QTest::keyClicks(field, "/login");
        QApplication::processEvents();
        if (foot->composer()->menuView() && foot->composer()->menuView()->isVisible()) QTest::keyClick(field, Qt::Key_Escape);
        QTest::keyClick(field, Qt::Key_Return);
    } else {
        QTest::keyClicks(field, "/log");
        // The rows the menu draws, the highlighted one first.
        const auto menuRows = [&] {
            std::vector<std::string> names;
            const SlashCommandMenuView *menu = foot->composer()->menuView();
            if (!menu || !menu->isVisible()) return names;
            for (const auto &row : menu->rows()) names.push_back(row.command.name);
            if (const std::optional<int> highlighted = menu->highlightedRow(); highlighted && size_t(*highlighted) < names.size())
                names.insert(names.begin(), "highlighted:" + names[size_t(*highlighted)]);
            return names;
        };
        ASSERT_TRUE(runUntil([&] {
            const auto rows = menuRows();
            return rows.size() > 1 && rows.front() == "highlighted:login";
        })) << "the menu for \"/log\" does not offer /login first; it draws " << ::testing::PrintToString(menuRows());
        // Return takes the row into the composer, and Return again runs it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return field->text16() == u"/login"; }))
            << "the composer reads \"" << utf8FromUtf16(field->text16()) << "\"";
        ASSERT_EQ(QApplication::focusWidget(), field) << "the composer keeps the keyboard; " << keyboardHolder();
        QTest::keyClick(field, Qt::Key_Return);
    }
    ASSERT_TRUE(runUntil([&] { return settings.isOpen(); })) << "/login opens the settings";
    EXPECT_EQ(settings.section(), SettingsSection::assistant);
    EXPECT_TRUE(chat->messages().empty()) << "the command is not sent to the agent";
    QWidget *shown = settings.window();
    ASSERT_TRUE(shown);
    const QString step = QString::fromStdString("signIn:" + chat->accountID());
    ASSERT_TRUE(runUntil([&] { return shown->findChild<QWidget *>(step) != nullptr; }, std::chrono::seconds(15)))
        << "the chat's account's sign-in step shows; rows: " << [&] {
               std::string names;
               for (QWidget *child : shown->findChildren<QWidget *>())
                   if (child->objectName().contains(QLatin1Char(':'))) names += child->objectName().toStdString() + " ";
               return names + " pending " + AccountSignInRequest::shared().pending().value_or("-");
           }();
    QWidget *signIn = shown->findChild<QWidget *>(step);
    auto *cancel = signIn->findChild<QPushButton *>(QStringLiteral("cancel"));
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return shown->findChild<QWidget *>(step) == nullptr; })) << "the sign-in was cancelled";
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == shown; })) << "Settings has the keyboard";
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shown, Qt::Key_Escape);
    EXPECT_FALSE(settings.isOpen());
}

INSTANTIATE_TEST_SUITE_P(EachWay, LoginInAChat, ::testing::Values(LoginWay::TypedWhole, LoginWay::PickedAfterLog),
                         [](const ::testing::TestParamInfo<LoginWay> &info) {
                             return std::string(info.param == LoginWay::TypedWhole ? "TypedWhole" : "PickedAfterLog");
                         });

// The columns of `image` that hold ink (a pixel off its column's top
// pixel, the ground the label lies on), as [first, last]; {-1, -1} with
// none.
std::pair<int, int> inkColumns(const QImage &image)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 1; y < image.height(); ++y)
            if (const QColor here = image.pixelColor(x, y), ground = image.pixelColor(x, 0);
                std::abs(here.lightness() - ground.lightness()) + std::abs(here.alpha() - ground.alpha()) > 40) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

// The labels a control may show for `whole`: all of it, or its leading
// words and an ellipsis, or the ellipsis alone.
std::set<QString> wholeWordLabels(const QString &whole)
{
    std::set<QString> labels{whole, QStringLiteral("\u2026")};
    const QStringList words = whole.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype count = 1; count < words.size(); ++count)
        labels.insert(QStringList(words.mid(0, count)).join(QLatin1Char(' ')) + QStringLiteral("\u2026"));
    return labels;
}

struct NarrowChat : ChatCardsWindowTest, ::testing::WithParamInterface<int> {};

// A chat in a narrow pane (four panes side by side): the pills over the
// composer and the sign-in card's button give way by whole words, each
// label drawn inside its control and every control inside the chat,
// never a word cut at both ends.
TEST_P(NarrowChat, ThePillsAndTheSignInButtonGiveWayByWholeWords)
{
    const int chatWidth = GetParam();
    openChat();
    chat->recordAuthFailure("Invalid API key \u00b7 Please run /login");
    // The chat's screen as the pane shows it now: the pane may build it
    // again as it narrows, and the band its cards.
    const auto screen = [&]() -> AssistantChatView * {
        EditorColumn *shown = activeColumnOf(*window);
        return shown ? dynamic_cast<AssistantChatView *>(shown->contentView()) : nullptr;
    };
    const auto settingsButton = [&]() -> QPushButton * {
        AssistantChatView *view = screen();
        AssistantSignInCard *card = view ? view->cardBand()->signInCard() : nullptr;
        return card && card->isVisible() ? card->settingsButton() : nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return settingsButton() != nullptr; }));
    // The window narrowed until the chat's pane is as wide as asked.
    ASSERT_TRUE(runUntil([&] {
        AssistantChatView *view = screen();
        if (view && view->width() != chatWidth) window->resize(window->width() + chatWidth - view->width(), window->height());
        return view && view->width() == chatWidth;
    })) << "the chat is " << (screen() ? screen()->width() : -1) << " wide";
    // Once the layout has settled: every pill and the button inside the chat.
    const auto inChat = [&](QWidget *control) {
        AssistantChatView *view = screen();
        if (!view || !control || !view->isAncestorOf(control)) return false;
        const QRect box(control->mapTo(view, QPoint(0, 0)), control->size());
        return control->isVisible() && view->rect().contains(box);
    };
    const auto pillRow = [&]() -> ChatPillRow * {
        return screen() ? dynamic_cast<ChatPillRow *>(screen()->findChild<QWidget *>(QStringLiteral("chatPills"))) : nullptr;
    };
    const bool settled = runUntil([&] {
        ChatPillRow *row = pillRow();
        return row && inChat(row->accountPill()) && inChat(row->modelPill()) && inChat(settingsButton());
    });
    QApplication::processEvents();
    AssistantChatView *foot = screen();
    ChatPillRow *pills = pillRow();
    QPushButton *button = settingsButton();
    ASSERT_TRUE(foot && pills && button);
    ASSERT_TRUE(settled) << "pills at " << pills->mapTo(foot, pills->capsuleRect().topLeft()).x() << "+" << pills->capsuleRect().width()
                         << ", the button at " << button->mapTo(foot, QPoint(0, 0)).x() << "+" << button->width() << " in " << chatWidth;
    std::vector<PillMenuButton *> shown{pills->accountPill(), pills->modelPill()};
    if (!pills->effortPill()->isHidden()) shown.push_back(pills->effortPill());
    for (PillMenuButton *pill : shown) {
        SCOPED_TRACE(pill->objectName().toStdString() + " \"" + pill->text().toStdString() + "\"");
        EXPECT_TRUE(wholeWordLabels(pill->text()).contains(pill->shownText())) << "drawn: " << pill->shownText().toStdString();
        const auto [first, last] = inkColumns(pill->grab().toImage());
        EXPECT_GT(first, 0) << "the label is cut at its leading end";
        EXPECT_LT(last, pill->width() - 1) << "the label is cut at its trailing end";
        EXPECT_GE(pill->width(), pill->sizeHint().width()) << "the pill is squeezed under its label";
    }
    SCOPED_TRACE("the sign-in card's button");
    EXPECT_TRUE(wholeWordLabels(QStringLiteral("Open Assistant Settings")).contains(button->text()))
        << "drawn: " << button->text().toStdString();
    EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()), button->width() - 8)
        << "\"" << button->text().toStdString() << "\" in " << button->width();
    // Wide enough, the whole labels show.
    if (chatWidth >= 400) {
        EXPECT_EQ(button->text(), QStringLiteral("Open Assistant Settings"))
            << "the button " << button->width() << " of " << button->sizeHint().width() << " in a card of " << button->window()->width()
            << "; card " << settingsButton()->parentWidget()->width();
        for (PillMenuButton *pill : shown) EXPECT_EQ(pill->shownText(), pill->text());
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, NarrowChat, ::testing::Values(210, 220, 230, 250, 280, 320, 400),
                         [](const ::testing::TestParamInfo<int> &info) { return "Chat" + std::to_string(info.param); });

} // namespace
} // namespace tamb::shell
