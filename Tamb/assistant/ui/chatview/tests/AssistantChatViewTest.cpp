// The chat screen offscreen, over a real chat state: its measures, its
// pills and their menus, the usage popover, the empty state, the pane hooks
// and the transcript width held through a resize burst.

#include "foundation/ChildSearch.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/ui/transcript/ProsePressRecords.h"
#include "assistant/chat/tests/ChatTestSupport.h"
#include "git/GitBlame.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "foundation/Clock.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "foundation/Uuid.h"
#include "assistant/ui/chatview/ChatEmptyState.h"
#include "assistant/ui/chatview/ChatMenus.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "assistant/ui/background/view/BackgroundTasksPopover.h"
#include "assistant/ui/background/LiveInk.h"
#include "foundation/view/LiveInkClock.h"
#include "assistant/ui/transcript/ShortTime.h"
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include "assistant/ui/chatview/ChatScreenLayout.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/chatview/StatusStripViews.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "look/palette/EditorPalette.h"
#include "assistant/ui/chatview/TurnStatusStrip.h"
#include "assistant/ui/chatview/UsagePopover.h"
#include "foundation/view/SpokeSpinner.h"
#include "assistant/ui/chatview/UsageResetSection.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/config/SlashCommandCatalog.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/config/CLIVersion.h"
#include "agents/AgentCLI.h"
#include "assistant/ui/cards/CardBand.h"
#include "look/palette/EditorPalette.h"
#include "foundation/DefaultsStore.h"
#include "look/glass/ChromeFade.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

#include <set>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScroller>
#include "richtext/RichTextFonts.h"
#include "look/fades/FadingBandEffect.h"
#include <QtTest/QTest>

#include <QtGui/QEnterEvent>
#include <QtWidgets/QLabel>

#include "foundation/view/PopoverAdjusters.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamb {
namespace {

using chat_testing::ChatFixture;
namespace layout = chat_screen;

// --- Measures ---------------------------------------------------------------

struct ReadingWidthCase {
    const char *name;
    double transcriptWidth, liveWidth, bodySize;
    bool fullWidth;
    std::optional<double> expected;
};

TEST(ChatScreenLayout, ReadingWidth)
{
    const ReadingWidthCase cases[] = {
        {"unmeasured", 0, 0, 12, false, std::nullopt},
        {"wide window at size 12", 1600, 1600, 12, false, 830},
        {"narrow window", 600, 600, 12, false, 600},
        {"the live width before the first layout", 0, 1400, 12, false, 830},
        {"full width", 1600, 1400, 12, true, 1600},
        {"size 14 grows the column", 2000, 2000, 14, false, 942},
        {"size 13 rounds half away from zero", 2000, 2000, 13, false, 886},
    };
    for (const ReadingWidthCase &c : cases)
        EXPECT_EQ(layout::readingWidth(c.transcriptWidth, c.liveWidth, c.bodySize, c.fullWidth), c.expected) << c.name;
}

TEST(ChatScreenLayout, BandAndComposerBudgets)
{
    struct Band {
        double available, topInset;
        bool plan;
        double expected;
    };
    for (const Band &c : std::initializer_list<Band>{
             {0, 0, false, 190}, {0, 0, true, 246}, {800, 40, false, 660}, {800, 40, true, 716}, {100, 40, false, 0}, {100, 40, true, 56}})
        EXPECT_EQ(cardBandMaximum(c.available, c.topInset, c.plan), c.expected) << c.available << " " << c.plan;

    EXPECT_EQ(layout::composerFieldMaximum(0, 40, false, 17), std::nullopt) << "unbounded before the screen is measured";
    EXPECT_EQ(layout::composerFieldMaximum(700, 40, false, 17), 700 - (40 + 28 + 22));
    EXPECT_EQ(layout::composerFieldMaximum(700, 40, true, 17), 700 - (40 + 28 + 22 + 41));
    EXPECT_EQ(layout::composerFieldMaximum(80, 40, false, 17), 17 + 14) << "never less than a line";

    // The error card shares what the fixed cards leave with the prompt
    // cards shown, less its chrome, at most 120.
    EXPECT_EQ(errorTextMaximum(190, {}, false, false), 120);
    EXPECT_EQ(errorTextMaximum(190, {{BandCard::signIn(), 40}}, true, true), 50 - 26);
    EXPECT_EQ(errorTextMaximum(190, {{BandCard::signIn(), 60}, {BandCard::permission("p"), 80}, {BandCard::outdatedCLI(), 40}}, true, false), 45 - 26);
    EXPECT_EQ(errorTextMaximum(20, {{BandCard::staleCLI(), 40}}, false, false), 0);
}

TEST(ChatScreenLayout, NoticePlacement)
{
    using P = layout::NoticePlacement;
    EXPECT_EQ(layout::noticePlacement(std::nullopt, 300, false), (P{20, std::nullopt, 0})) << "unknown width: lifted, no room";
    EXPECT_EQ(layout::noticePlacement(830, 300, false), (P{42, 319, 810})) << "inline beside the pills";
    EXPECT_EQ(layout::noticePlacement(830, 0, false), (P{42, 830, 810})) << "pills not measured yet";
    EXPECT_EQ(layout::noticePlacement(830, 300, true), (P{42, std::nullopt, 810})) << "a streaming reply lifts it";
    EXPECT_EQ(layout::noticePlacement(10, 300, true).liftedMaxWidth, 0);
}

TEST(ChatScreenLayout, LabelsAndModesPerProvider)
{
    EXPECT_EQ(layout::providerLabel(ProviderKind::Claude), "Claude API");
    EXPECT_EQ(layout::providerLabel(ProviderKind::ClaudeCodeStreaming), "Claude");
    EXPECT_EQ(layout::providerLabel(ProviderKind::Codex), "Codex");
    EXPECT_EQ(layout::offeredTranscriptModes(ProviderKind::ClaudeCodeStreaming).size(), 4u);
    EXPECT_EQ(layout::shownTranscriptMode(TranscriptMode::Summary, ProviderKind::Codex), TranscriptMode::Normal);
    EXPECT_EQ(layout::shownTranscriptMode(TranscriptMode::Summary, ProviderKind::Claude), TranscriptMode::Normal);
    EXPECT_EQ(layout::shownTranscriptMode(TranscriptMode::Summary, ProviderKind::ClaudeCodeStreaming), TranscriptMode::Summary);
    EXPECT_EQ(layout::shownTranscriptMode(TranscriptMode::Thinking, ProviderKind::Codex), TranscriptMode::Thinking);
    EXPECT_EQ(layout::modelPillLabel("Opus (default)"), "Opus");
    EXPECT_EQ(layout::modelPillLabel("Opus (default) x"), "Opus (default) x");
}

// --- The screen ---------------------------------------------------------------

// The menu's actions as "title[*][-]" (checked, disabled); a section
// header reads "# title".
std::vector<std::string> menuRows(const QMenu &menu)
{
    std::vector<std::string> rows;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator() && action->text().isEmpty()) {
            rows.push_back("---");
            continue;
        }
        if (action->isSeparator()) {
            rows.push_back("# " + action->text().toStdString());
            continue;
        }
        std::string row = action->text().toStdString();
        if (action->isChecked()) row += "*";
        if (!action->isEnabled()) row += "-";
        rows.push_back(row);
    }
    return rows;
}

class ChatScreenTest : public ChatFixture {
protected:
    ChatScreenTest()
    {
        // The screen asks the shared catalog for the chat's commands; here
        // no agent is run for that, the asks are recorded.
        SlashCommandCatalog::shared().setClaudeProbe(
            [this](const SlashCommandCatalog::Context &, const std::optional<std::string> &token, const std::string &runner,
                   std::function<void(std::optional<std::vector<SlashCommand>>)> done) {
                probes.push_back({token, runner});
                done(std::nullopt);
            });
    }
    ~ChatScreenTest() override
    {
        SlashCommandCatalog::shared().setClaudeProbe(nullptr);
        // A test that set the fixture's clock on the shared ticker leaves
        // it on the system's: the views of later tests read it as they paint.
        MotionTicker::shared().setClock(nullptr);
    }
    std::vector<std::pair<std::optional<std::string>, std::string>> probes;

    void open(AssistantChatView::Host host = {})
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 700);
        screen = new AssistantChatView(chat, std::move(host), &defaults, false, window.get());
        screen->resize(1200, 700);
        window->show();
        QApplication::processEvents();
    }
    QMenu *openMenu(PillMenuButton *pill)
    {
        pill->press();
        QApplication::processEvents();
        return pill->openMenu();
    }

    DefaultsStore defaults{tamb::testing::makeTemporaryFolder("chat-screen") + "/defaults.json"};
    std::unique_ptr<QWidget> window;
    AssistantChatView *screen = nullptr;
};

TEST_F(ChatScreenTest, AnEmptyChatShowsTheEmptyStateThenTheTranscriptWithItsFirstMessage)
{
    open();
    EXPECT_FALSE(probes.empty()) << "the screen asks for the chat's slash commands when it comes up";
    ASSERT_TRUE(screen->emptyState());
    EXPECT_FALSE(screen->transcript());
    EXPECT_EQ(screen->emptyState()->title(), "Build, fix, or explore your code");
    EXPECT_EQ(screen->emptyState()->subtitle(), "Try “add tests for the parser” or “why is this view re-rendering?”");
    EXPECT_TRUE(screen->emptyState()->button()->isHidden());
    EXPECT_TRUE(screen->composer()->isVisible()) << "the bottom chrome is there without messages";
    EXPECT_TRUE(screen->pills()->isVisible());

    sendAndOpen("hello");
    QApplication::processEvents();
    EXPECT_FALSE(screen->emptyState());
    ASSERT_TRUE(screen->transcript());
    EXPECT_EQ(screen->content(), screen->transcript());
    finish();

    // "New Chat" clears the conversation: the empty state comes back.
    QMenu *menu = openMenu(screen->pills()->actionsButton());
    ASSERT_TRUE(menu);
    menu->actions().front()->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(chat->messages().empty());
    EXPECT_TRUE(screen->emptyState());
}

TEST_F(ChatScreenTest, AnAPIChatWithoutAKeyAsksForOneAndWithAKeySaysWhatItCanDo)
{
    AssistantAccount api{"api", {}, "API", {}, "", {}, std::string("claude")};
    accounts.setAccounts({api});
    open();
    ChatEmptyStateView *empty = screen->emptyState();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title(), "Build, fix, or explore your code");
    EXPECT_EQ(empty->subtitle(), "Add an API key in settings to get started.");
    EXPECT_FALSE(empty->button()->isHidden());
    EXPECT_EQ(empty->button()->text(), "Open Settings");
    std::vector<std::string> opened;
    chat->onOpenSettings = [&](const std::string &section) { opened.push_back(section); };
    empty->button()->click();
    EXPECT_EQ(opened, std::vector<std::string>{"assistant"});

    ASSERT_TRUE(settings.setAPIKey("sk-test"));
    empty->refresh();
    EXPECT_EQ(empty->subtitle(), "The assistant can read files, list folders, and search the workspace.");
    EXPECT_TRUE(empty->button()->isHidden());
    EXPECT_EQ(screen->pills()->accountPill()->text(), "Claude API");
    EXPECT_TRUE(screen->pills()->effortPill()->isHidden()) << "an API chat has no effort pill";
}

// A pill's hover fill fades in and out over 0.12 s, eased, on the chat's
// motion clock; the chat actions button on its own fills itself edge to
// edge, while a selector keeps 3 points clear above and below.
TEST_F(ChatScreenTest, APillsHoverFillFadesAndKeepsItsInsets)
{
    MotionTicker::shared().setClock(&clock);
    open();
    PillMenuButton *model = screen->pills()->modelPill();
    PillMenuButton *actions = screen->pills()->actionsButton();
    const auto lightnessAt = [](PillMenuButton *pill, int x, int y) {
        const QImage image = pill->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        return image.pixelColor(x, y);
    };
    const auto enter = [](PillMenuButton *pill) {
        QEnterEvent event(QPointF(4, 4), QPointF(4, 4), pill->mapToGlobal(QPointF(4, 4)));
        QApplication::sendEvent(pill, &event);
    };
    const auto leave = [](PillMenuButton *pill) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(pill, &event);
    };
    std::vector<bool> reported;
    model->setHoverReporting([&](bool on) { reported.push_back(on); });

    enter(model);
    EXPECT_EQ(model->hoverPresence(), 0) << "the fill fades in; nothing shows at once";
    clock.advance(std::chrono::milliseconds(60));
    EXPECT_NEAR(model->hoverPresence(), 0.5, 0.01) << "half way at half time, eased in and out";
    clock.advance(std::chrono::milliseconds(30));
    EXPECT_GT(model->hoverPresence(), 0.75);
    EXPECT_LT(model->hoverPresence(), 1);
    clock.advance(std::chrono::milliseconds(40));
    EXPECT_EQ(model->hoverPresence(), 1);
    leave(model);
    clock.advance(std::chrono::milliseconds(30));
    EXPECT_GT(model->hoverPresence(), 0.75) << "and fades out the same way";
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(model->hoverPresence(), 0);
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));

    // Full fill: a selector's starts 3 points down; the lone actions button's
    // reaches its top edge.
    const int middle = model->width() / 2;
    const QColor modelTop = lightnessAt(model, middle, 1);
    const QColor modelInside = lightnessAt(model, 3, model->height() / 2);
    // The capsule's last selector: its fill keeps 3 points clear of the capsule's end.
    PillMenuButton *last = screen->pills()->effortPill()->isVisibleTo(screen->pills()) ? screen->pills()->effortPill() : model;
    ASSERT_EQ(last->trailingPadding(), 3);
    const QColor lastEnd = lightnessAt(last, last->width() - 2, last->height() / 2);
    const QColor lastBeforeEnd = lightnessAt(last, last->width() - 5, last->height() / 2);
    const QColor actionsTop = lightnessAt(actions, actions->width() / 2, 1);
    enter(model);
    if (last != model) enter(last);
    enter(actions);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(lightnessAt(model, middle, 1), modelTop) << "3 points clear above a selector's fill";
    EXPECT_NE(lightnessAt(model, 3, model->height() / 2), modelInside) << "the fill shows";
    EXPECT_EQ(lightnessAt(last, last->width() - 2, last->height() / 2), lastEnd) << "3 points clear at the capsule's end";
    EXPECT_NE(lightnessAt(last, last->width() - 5, last->height() / 2), lastBeforeEnd);
    if (last != model) leave(last);
    EXPECT_NE(lightnessAt(actions, actions->width() / 2, 1), actionsTop) << "the lone actions button fills to its edge";
    leave(model);
    leave(actions);
}

TEST_F(ChatScreenTest, TheChatActionsMenu)
{
    open();
    PillMenuButton *button = screen->pills()->actionsButton();
    QMenu *menu = openMenu(button);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuRows(*menu), (std::vector<std::string>{"New Chat-", "New Assistant Tab", "---", "Transcript View", "Assistant Settings…"}))
        << "New Chat is disabled in an empty chat";
    // "New Chat" keeps 2 points clear below its symbol; both carry one.
    ASSERT_FALSE(menu->actions()[0]->icon().isNull());
    ASSERT_FALSE(menu->actions()[1]->icon().isNull());
    EXPECT_EQ(menu->actions()[0]->icon().availableSizes().value(0), QSize(13, 15));
    EXPECT_EQ(menu->actions()[1]->icon().availableSizes().value(0), QSize(13, 13));
    QMenu *view = menu->actions()[3]->menu();
    ASSERT_TRUE(view);
    EXPECT_EQ(menuRows(*view), (std::vector<std::string>{"Summary", "Normal*", "Thinking", "Verbose"})) << "a Claude Code chat";
    int told = 0;
    Connection telling = hub->settings().transcriptModeChanged.connect([&] { ++told; });
    view->actions()[2]->trigger();
    EXPECT_EQ(hub->settings().transcriptMode, TranscriptMode::Thinking);
    EXPECT_EQ(told, 1) << "the window's chats are told";

    // A press while the menu is open closes it.
    button->press();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(button->openMenu());
    menu = openMenu(button);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuRows(*menu->actions()[3]->menu())[2], "Thinking*") << "the next opening checks the pick";
    menu->close();
    QApplication::processEvents();

    // A Codex chat offers no summary; a stored summary shows as normal.
    hub->settings().transcriptMode = TranscriptMode::Summary;
    chat->sessionProviderKind = ProviderKind::Codex;
    QApplication::processEvents();
    menu = openMenu(button);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuRows(*menu->actions()[3]->menu()), (std::vector<std::string>{"Normal*", "Thinking", "Verbose"}));
}

TEST_F(ChatScreenTest, TheAccountMenuGroupsAccountsAndExplainsRefusals)
{
    AssistantAccount primary{"primary", {}, {}, {}, {}, {}, {}};
    AssistantAccount org{"org", std::string("/home/u/.claude-org"), "Org", {}, {}, {}, {}};
    AssistantAccount codex{"codex", std::string("/home/u/.codex"), {}, {}, {}, {}, std::string("codex")};
    AssistantAccount gone{"gone", {}, "Gone", true, {}, {}, {}};
    AssistantAccount api{"api", {}, "API", {}, "", {}, std::string("claude")};
    accounts.setAccounts({primary, org, codex, gone, api});
    ASSERT_TRUE(accounts.setToken("org", "org-token"));
    sendAndOpen("go");
    finish();
    open();
    EXPECT_EQ(screen->pills()->accountPill()->text(), "Claude");
    QMenu *menu = openMenu(screen->pills()->accountPill());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuRows(*menu), (std::vector<std::string>{"# Claude API", "API-", "# Claude Code", "Primary login*", "Org", "Gone-",
                                                         "# Codex", "New Codex account-"}));
    for (QAction *action : menu->actions()) {
        if (action->text() == "New Codex account") {
            EXPECT_EQ(action->toolTip(), "This conversation runs on Claude Code.");
        }
        if (action->text() == "Gone") {
            EXPECT_EQ(action->toolTip(), "Not signed in.");
        }
    }
    // Choosing a row switches the chat.
    for (QAction *action : menu->actions())
        if (action->text() == "Org") action->trigger();
    EXPECT_EQ(chat->accountID(), "org");
}

TEST_F(ChatScreenTest, MenusAndPopoverCloseWithTheirTabAndTheirRowsThenDoNothing)
{
    open();
    QMenu *menu = openMenu(screen->pills()->modelPill());
    ASSERT_TRUE(menu);
    QPointer<QMenu> held = menu;
    QList<QAction *> actions = menu->actions();
    screen->toggleUsage();
    QPointer<UsagePopover> popover = screen->usagePopover();
    ASSERT_TRUE(popover);
    delete screen;
    screen = nullptr;
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(held) << "the menu closed with its tab";
    EXPECT_FALSE(popover) << "the popover closed with its tab";

    // A row kept past its menu holds the chat weakly.
    std::vector<AccountMenuItem> items = accountMenuItems(chat);
    ASSERT_FALSE(items.empty());
    std::weak_ptr<AssistantState> weak = chat;
    chat.reset();
    hub.reset();
    for (AccountMenuItem &item : items)
        if (item.action) item.action();
    EXPECT_TRUE(weak.expired());
}

TEST_F(ChatScreenTest, TheUsagePopoverStaysWhileTheUserWorksElsewhereAndClosesOnAPressInItsWindow)
{
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QWidget *gauge = screen->pills()->gauge();
    const QPoint onGauge = gauge->mapTo(window.get(), gauge->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onGauge);
    QPointer<UsagePopover> popover = screen->usagePopover();
    ASSERT_TRUE(popover);
    QApplication::processEvents();
    EXPECT_TRUE(hasPopoverBehavior(popover)) << "semitransient on the next turn";
    EXPECT_EQ(popover->windowType(), Qt::Tool) << "it grabs nothing";
    EXPECT_TRUE(popover->isVisible());

    // Another window takes clicks and keys while it stays.
    QWidget other;
    other.setGeometry(1300, 0, 200, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(popover && popover->isVisible());

    // The gauge's press closes it once (it does not open again).
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onGauge);
    QApplication::processEvents();
    EXPECT_FALSE(popover && popover->isVisible());
    EXPECT_FALSE(screen->showUsage());

    // Opened again, a press on any view of its window closes it: the empty
    // area, or the composer, which takes the press and the keyboard.
    const auto openedByTheGauge = [&]() -> bool {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onGauge);
        QApplication::processEvents();
        popover = screen->usagePopover();
        return popover && popover->isVisible();
    };
    ComposerTextView *composerText = screen->composer()->textView();
    const QPoint onComposer = composerText->mapTo(window.get(), composerText->rect().center());
    for (const QPoint at : {QPoint(600, 200), onComposer}) {
        SCOPED_TRACE(::testing::Message() << "pressed at " << at.x() << "," << at.y());
        ASSERT_TRUE(openedByTheGauge());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
        EXPECT_FALSE(popover && popover->isVisible());
        EXPECT_FALSE(screen->showUsage());
    }
    ASSERT_EQ(window->focusWidget(), composerText) << "the press gave the composer its window's keyboard";

    // Escape typed where the keyboard is, in its window, closes it.
    ASSERT_TRUE(openedByTheGauge());
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(popover && popover->isVisible());
    EXPECT_FALSE(screen->showUsage());
}

TEST_F(ChatScreenTest, ThePopoverSectionsFollowTheProvider)
{
    open();
    screen->toggleUsage();
    UsagePopover *popover = screen->usagePopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags() & Qt::Popup);
    EXPECT_EQ(popover->width(), UsagePopover::popoverWidth);
    EXPECT_TRUE(popover->texts().contains("Context"));
    ASSERT_TRUE(popover->contextButton()) << "a Claude Code chat can show its context";
    EXPECT_EQ(popover->contextButton()->toolTip(), "Show context breakdown");
    EXPECT_FALSE(popover->compactButton()) << "no ratio, no Compact";
    EXPECT_FALSE(popover->spentButton());
    // The plan section's divider is a faint hairline, not a line of text colour.
    {
        auto *divider = popover->findChild<QFrame *>(QStringLiteral("planDivider"));
        ASSERT_TRUE(divider);
        const QImage picture = popover->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect line(divider->mapTo(popover, QPoint(0, 0)), divider->size());
        int darkest = 255;
        for (int y = line.top(); y <= line.bottom(); ++y) darkest = std::min(darkest, picture.pixelColor(line.center().x(), y).lightness());
        const int ground = picture.pixelColor(line.center().x(), line.top() - 3).lightness();
        EXPECT_GE(ground - darkest, 5) << "the divider shows";
        EXPECT_LE(ground - darkest, 40) << "in the separator style";
    }
    popover->contextButton()->click();
    EXPECT_TRUE(popover->showContextBreakdown());
    EXPECT_TRUE(popover->texts().contains("Send a message to see usage.") || popover->texts().contains("Reading context usage…"));
    screen->toggleUsage();
    QApplication::processEvents();
    EXPECT_FALSE(screen->showUsage());

    // A Codex chat shows what it spent; the breakdown opens on a click.
    sendAndOpen("go");
    feed({assistant_event::TokenBreakdownEvent{TokenBreakdown{12000, 2000, 0, 3000, 1500, 15000}}});
    TurnStats stats;
    stats.inputTokens = 50000;
    stats.contextWindow = 200000;
    feed({chat_testing::complete("done", StopReason::endTurn(), stats)});
    finish();
    chat->sessionProviderKind = ProviderKind::Codex;
    screen->toggleUsage();
    popover = screen->usagePopover();
    ASSERT_TRUE(popover);
    EXPECT_FALSE(popover->contextButton()) << "only a Claude Code chat can show its context";
    EXPECT_TRUE(popover->texts().contains("50k / 200k"));
    ASSERT_TRUE(popover->compactButton());
    EXPECT_TRUE(popover->compactButton()->isEnabled());
    ASSERT_TRUE(popover->spentButton());
    EXPECT_EQ(popover->spentButton()->text().toStdString().substr(0, 16), "12k in · 3k out");
    popover->spentButton()->click();
    const QStringList texts = popover->texts();
    for (const char *row : {"New input", "10k", "Cached input", "2k", "Output", "of which reasoning", "2k · 50%"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(row))) << row;
    // The rows in the secondary colour; the reasoning row fainter.
    for (QLabel *label : popover->findChildren<QLabel *>()) {
        if (!label->isVisible()) continue;
        const QColor ink = label->palette().color(QPalette::WindowText);
        if (label->text() == "New input" || label->text() == "10k") {
            EXPECT_EQ(ink, EditorPalette::secondaryLabelColor(false)) << label->text().toStdString();
        }
        if (label->text() == "of which reasoning" || label->text() == QString::fromUtf8("2k · 50%")) {
            EXPECT_EQ(ink, EditorPalette::tertiaryLabelColor(false)) << label->text().toStdString();
        }
    }

    // Compact's capsule deepens under the pointer.
    QPushButton *compact = popover->compactButton();
    ASSERT_TRUE(compact);
    const auto capsuleAt = [&] {
        const QImage image = compact->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return image.pixelColor(image.width() / 2, 1).lightness();
    };
    const int resting = capsuleAt();
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), compact->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(compact, &enter);
    EXPECT_LT(capsuleAt(), resting) << "a deeper capsule while hovered";
}

// The plan section reads the shown account's entry in the usage store and
// follows it while the popover is open: nothing read, placeholders while
// the first reading runs, a failure with "Try again", then one bar per
// window, the limits the bars do not show, and the own account's warning.
TEST_F(ChatScreenTest, ThePopoverPlanSectionFollowsTheShownAccountsUsage)
{
    open();
    const std::string own = chat->usage().accountID();
    std::vector<bool> forcedReads;
    chat->usage().read = [&](bool force, double) { forcedReads.push_back(force); };
    screen->toggleUsage();
    UsagePopover *popover = screen->usagePopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->texts().contains("Plan usage isn't available."));
    EXPECT_TRUE(popover->planBars().isEmpty());

    usageStore.canRead = [] { return true; };
    AccountUsageStore::ReadDone pending;
    usageStore.refresh(own, true, 0, [&](AccountUsageStore::ReadDone done) { pending = std::move(done); });
    QList<UsageBar *> bars = popover->planBars();
    ASSERT_EQ(bars.size(), 2) << "placeholders while the first reading runs";
    EXPECT_EQ(bars[0]->inputs().title, "Session (5h)");
    EXPECT_EQ(bars[1]->inputs().title, "Weekly");
    for (UsageBar *bar : bars) {
        EXPECT_TRUE(bar->inputs().placeholder);
        EXPECT_EQ(bar->inputs().placeholderNote, "Refreshing…");
        EXPECT_TRUE(bar->inputs().placeholderBusy);
        ASSERT_TRUE(bar->spinner()) << "a spinner while the reading runs";
        EXPECT_TRUE(bar->spinner()->isVisibleTo(bar));
        EXPECT_GT(bar->spinner()->x(), 20) << "after the title";
        EXPECT_LE(bar->spinner()->geometry().bottom(), 16) << "on the title's line";
    }

    std::exchange(pending, {})(std::nullopt);
    EXPECT_TRUE(popover->planBars().isEmpty());
    EXPECT_TRUE(popover->texts().contains("Couldn't read plan usage."));
    ASSERT_TRUE(popover->tryAgainButton());
    forcedReads.clear();
    popover->tryAgainButton()->click();
    EXPECT_EQ(forcedReads, std::vector<bool>{true}) << "Try again forces a reading";

    const Date now{clock.secondsSinceReferenceDate()};
    PlanUsage plan;
    plan.session = UsageWindow{0.42, now.addingSeconds(3600), false};
    plan.weekly = UsageWindow{0.5, now.addingSeconds(3 * 86400), false};
    plan.models = {ModelUsageWindow{"Opus", UsageWindow{0.3, std::nullopt, false}}};
    plan.fetchedAt = now;
    usageStore.ingestPlan(plan, PlanUsage::Quota::unknown(), own);
    UsageActiveLimit spend;
    spend.label = "Spend limit";
    spend.resetsAt = now.addingSeconds(7200);
    spend.resetKnown = true;
    usageStore.block(spend, own);
    RateLimitStatus warning;
    warning.status = "allowed_warning";
    warning.utilization = 0.9;
    usageStore.recordSignal(warning, PlanUsage::Bucket::session(), own);

    bars = popover->planBars();
    ASSERT_EQ(bars.size(), 3);
    EXPECT_EQ(bars[0]->inputs().title, "Session (5h)");
    EXPECT_EQ(bars[0]->inputs().detail, "42%");
    EXPECT_EQ(bars[0]->inputs().reset, plan.session->resetsAt);
    EXPECT_TRUE(bars[0]->inputs().warned) << "the own account warns about its session";
    EXPECT_EQ(bars[0]->fillColour(), QColor(255, 149, 0));
    EXPECT_FALSE(bars[1]->inputs().warned);
    EXPECT_EQ(bars[2]->inputs().title, "Weekly (Opus)");
    EXPECT_EQ(bars[2]->inputs().detail, "30%");
    EXPECT_FALSE(bars[2]->inputs().placeholder);
    EXPECT_TRUE(popover->texts().contains("Spend limit")) << "a limit no bar stands for is listed";
    EXPECT_TRUE(popover->texts().contains("Limit reached"));

    // A full bar shows the limit; the list goes.
    plan.weekly = UsageWindow{1.0, now.addingSeconds(3 * 86400), true};
    usageStore.ingestPlan(plan, PlanUsage::Quota::unknown(), own);
    bars = popover->planBars();
    ASSERT_EQ(bars.size(), 3);
    EXPECT_EQ(bars[1]->inputs().detail, "Limit reached");
    EXPECT_TRUE(bars[1]->inputs().atLimit);
    EXPECT_EQ(bars[1]->fillColour(), QColor(255, 59, 48));
    EXPECT_FALSE(popover->texts().contains("Spend limit"));

    // Another account's plan, opened from a row: its name, its bars, the
    // own warning.
    accounts.setAccounts({AssistantAccount{"primary", {}, {}, {}, {}, {}, {}},
                          AssistantAccount{"other", std::string("/home/u/.claude-other"), "<b>Other</b>", {}, {}, {}, {}}});
    usageStore.ingestPlan(PlanUsage{UsageWindow{0.1, std::nullopt, false}, std::nullopt, {}, now}, PlanUsage::Quota::unknown(), "other");
    chat->openUsagePopover(false, std::string("other"));
    QApplication::processEvents();
    popover = screen->usagePopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->texts().contains("<b>Other</b>")) << "the shown account's name";
    // A name is the user's or the agent's text, never markup; nor is any
    // other line of the popover.
    for (QLabel *label : popover->findChildren<QLabel *>()) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    bars = popover->planBars();
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars[0]->inputs().detail, "10%");
    EXPECT_TRUE(bars[0]->inputs().warned) << "the warning stays the chat's own account's";
    EXPECT_TRUE(bars[1]->inputs().placeholder);
    EXPECT_EQ(bars[1]->inputs().placeholderNote, "Not read yet");
    EXPECT_FALSE(bars[1]->spinner()) << "nothing is being read";
}

// The shown account's banked resets: a heading with the usable count that
// opens the list, a confirmation before a reset is handed over, and the
// redemption's progress and outcome, kept open through the popover's
// rebuilds. Only a Codex account redeems.
TEST_F(ChatScreenTest, ThePopoverOffersTheShownAccountsBankedResets)
{
    std::vector<std::pair<std::string, std::optional<std::string>>> redeemed;
    AssistantHub::installCodexResetRedeemer([&](const AssistantAccount &account, const std::optional<std::string> &creditID) {
        redeemed.push_back({account.id, creditID});
    });
    struct Uninstall {
        ~Uninstall() { AssistantHub::installCodexResetRedeemer(nullptr); }
    } uninstall;
    accounts.setAccounts({AssistantAccount{"primary", {}, {}, {}, {}, {}, {}},
                          AssistantAccount{"cx", std::string("/home/u/.codex-cx"), "Work", {}, {}, {}, std::string("codex")}});
    const Date now{clock.secondsSinceReferenceDate()};
    const UsageResetCredit weekly{"c1", std::string("Weekly reset"), std::nullopt, now, now.addingSeconds(86400), "weekly", "available"};
    usageStore.recordResetCredits(UsageResetCredits{3, std::vector<UsageResetCredit>{weekly}}, "cx");
    open();
    screen->toggleUsage();
    ASSERT_TRUE(screen->usagePopover());
    EXPECT_FALSE(screen->usagePopover()->resetSection()) << "the own account has no banked resets";
    screen->toggleUsage();
    chat->openUsagePopover(false, std::string("cx"));
    QApplication::processEvents();
    UsagePopover *popover = screen->usagePopover();
    ASSERT_TRUE(popover);
    UsageResetSection *section = popover->resetSection();
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->texts().contains("3 available"));
    EXPECT_TRUE(section->useButtons().isEmpty()) << "the list starts closed";
    EXPECT_EQ(section->headingButton()->toolTip(), "Show available resets");
    // The heading's chevron points down while closed and is turned over
    // while open: the open one is the closed one rotated half a turn.
    const auto chevron = [&] {
        QWidget *mark = popover->resetSection()->headingButton()->findChild<QWidget *>(QStringLiteral("resetChevron"));
        return mark ? mark->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    };
    const auto difference = [](const QImage &a, const QImage &b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) most = std::max(most, std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))));
        return most;
    };
    const QImage closed = chevron();
    ASSERT_FALSE(closed.isNull());

    section->headingButton()->click();
    const QImage open = chevron();
    ASSERT_EQ(open.size(), closed.size());
    EXPECT_GT(difference(open, closed), 60) << "the chevron turns";
    EXPECT_LT(difference(open, closed.mirrored(true, true)), 60) << "by half a turn";
    QStringList texts = section->texts();
    EXPECT_TRUE(texts.contains("Use a reset to restore your eligible 5-hour limit, weekly limit, or both."));
    EXPECT_TRUE(texts.contains("Weekly reset"));
    EXPECT_TRUE(texts.contains("Expires " + UsageResetSection::expiryText(weekly.expiresAt.value())));
    EXPECT_TRUE(texts.contains("Another available reset")) << "the count holds resets the list does not name";
    ASSERT_EQ(section->useButtons().size(), 2);

    // Choosing asks first; Back returns to the list.
    section->useButtons().front()->click();
    EXPECT_TRUE(section->texts().contains("Restores every currently eligible Codex usage window and consumes one banked reset."));
    ASSERT_TRUE(section->backButton());
    section->backButton()->click();
    ASSERT_EQ(section->useButtons().size(), 2);
    section->useButtons().back()->click();
    ASSERT_TRUE(section->confirmButton());
    section->confirmButton()->click();
    EXPECT_EQ(redeemed, (std::vector<std::pair<std::string, std::optional<std::string>>>{{"cx", std::nullopt}}))
        << "the generic row redeems no named credit";

    // The redemption runs: the section, built anew, stays open and says so.
    ASSERT_TRUE(usageStore.beginRedeem("cx"));
    section = popover->resetSection();
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->texts().contains("Using reset…"));
    ASSERT_EQ(section->useButtons().size(), 2);
    for (QPushButton *use : section->useButtons()) EXPECT_FALSE(use->isEnabled()) << "no second choice while one is redeemed";
    usageStore.setResetMessage(std::string("Usage limits reset."), "cx");
    section = popover->resetSection();
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->texts().contains("Usage limits reset."));
    section->useButtons().front()->click();
    section->confirmButton()->click();
    EXPECT_EQ(redeemed.back(), (std::pair<std::string, std::optional<std::string>>{"cx", std::string("c1")}));

    // Closing the list drops a half-finished confirmation.
    section->useButtons().front()->click();
    section->headingButton()->click();
    section->headingButton()->click();
    EXPECT_FALSE(section->confirmButton());
    EXPECT_EQ(section->useButtons().size(), 2);

    // Only a Codex account redeems; with none left the section goes.
    const size_t before = redeemed.size();
    chat->useResetCredit(std::string("c1"), "primary");
    EXPECT_EQ(redeemed.size(), before);
    usageStore.recordResetCredits(UsageResetCredits{0, std::vector<UsageResetCredit>()}, "cx");
    EXPECT_FALSE(popover->resetSection());
    QApplication::processEvents();
}

TEST(ChatScreenLayout, StreamingTickAndAwaitedCard)
{
    const std::vector<ContentBlock> none;
    const std::vector<ContentBlock> growing = {ContentBlock::text("Hello")};
    const std::vector<ContentBlock> more = {ContentBlock::text("Hello, w")};
    const std::vector<ContentBlock> two = {ContentBlock::text("Hello"), ContentBlock::thinking("hm")};
    const std::vector<ContentBlock> image = {ContentBlock::image("image/png", "AAAA")};
    const std::vector<ContentBlock> result = {ContentBlock::toolUse("t1", "Bash", JSONValue::object()),
                                              ContentBlock::toolResult("tool-7", "done", false)};
    EXPECT_EQ(layout::streamingTick(nullptr), 0) << "no messages";
    EXPECT_EQ(layout::streamingTick(&none), 0);
    EXPECT_EQ(layout::streamingTick(&growing), 100003 + 5);
    EXPECT_EQ(layout::streamingTick(&more), 100003 + 8) << "the text grows";
    EXPECT_EQ(layout::streamingTick(&two), 2 * 100003 + 2) << "a block is added";
    EXPECT_EQ(layout::streamingTick(&image), 100003 + 9) << "an image's leading text field";
    EXPECT_EQ(layout::streamingTick(&result), 2 * 100003 + 6) << "a tool result's leading text field";
    const std::vector<ContentBlock> accented = {ContentBlock::text("é")};
    EXPECT_EQ(layout::streamingTick(&accented), 100003 + 2) << "UTF-8 bytes";

    AssistantPermissionRequest first;
    first.id = "p1";
    AssistantPermissionRequest second;
    second.id = "p2";
    AssistantQuestionRequest question;
    question.id = "q1";
    EXPECT_EQ(layout::awaitingCardID({}, std::nullopt), std::nullopt);
    EXPECT_EQ(layout::awaitingCardID({}, question), "q1");
    EXPECT_EQ(layout::awaitingCardID({first, second}, question), "p1") << "a permission before the question";
}

// The screen hands the transcript its streaming tick and the card waiting
// for the user; a card that comes while the reader follows the end keeps
// the reader at the end as the band grows for it.
TEST_F(ChatScreenTest, TheTranscriptGetsTheStreamingTickAndTheAwaitedCard)
{
    open();
    sendAndOpen("hello");
    QApplication::processEvents();
    ASSERT_TRUE(screen->transcript());
    TranscriptView *transcript = screen->transcript();
    feed({chat_testing::text("Working on it")});
    EXPECT_EQ(transcript->streamingTick(), layout::streamingTick(&last().content()));
    const int64_t before = transcript->streamingTick();
    feed({chat_testing::text(", nearly done")});
    EXPECT_GT(transcript->streamingTick(), before) << "the streaming text grew";
    EXPECT_EQ(transcript->streamingTick(), layout::streamingTick(&last().content()));
    EXPECT_FALSE(transcript->awaitingCardID());

    QApplication::processEvents();
    ASSERT_TRUE(transcript->following());
    std::vector<std::string> answers;
    const double inset = transcript->bottomInset();
    feed({assistant_event::PermissionRequest{chat_testing::permission("p1", "Bash", &answers)}});
    EXPECT_EQ(transcript->awaitingCardID(), "p1");
    ASSERT_TRUE(testing::runUntil([&] { return transcript->bottomInset() > inset; })) << "the band grew for the card";
    EXPECT_FALSE(transcript->awaitingCardBottomReveal()) << "spent on the growth";
    QApplication::processEvents();
    QScrollBar *bar = transcript->verticalScrollBar();
    EXPECT_GE(bar->value(), bar->maximum() - 4) << "the reader stays at the end, clear of the card";
}

TEST(UsagePopoverFill, TheContextBarTurnsOrangeAboveFourFifthsAndRedFromNineteenTwentieths)
{
    for (const bool dark : {false, true}) {
        const QColor ink = UsagePopover::contextInk(dark);
        EXPECT_NEAR(ink.alphaF(), 0.92, 0.002);
        EXPECT_NE(ink.rgb(), EditorPalette::accentColor(dark).rgb()) << "mixed towards the text colour";
        EXPECT_EQ(ink.rgb(), EditorPalette::mixPerceptually(EditorPalette::accentColor(dark), EditorPalette::resolvedLabelColor(dark), 0.12).rgb())
            << "by 12 % in the perceptual space";
        struct Row {
            double ratio;
            QColor fill;
        };
        for (const Row &row : {Row{0, ink}, Row{0.8, ink}, Row{0.81, QColor(255, 149, 0)}, Row{0.95, QColor(Qt::red)}, Row{1.4, QColor(Qt::red)}})
            EXPECT_EQ(UsagePopover::contextFill(row.ratio, dark), row.fill) << row.ratio << " dark " << dark;
    }
}

// A usage bar's texts: the figure in the secondary label colour, the
// tertiary one when the reading is old, red at the limit (70 % when old);
// "Resets …" in the secondary colour; a placeholder's note in the tertiary
// colour, an empty note unseen in a row of the same height.
TEST(UsageBarStyles, FigureAndCaptionColoursFollowTheReading)
{
    const Date now = Date::fromReference(800000000);
    const auto bar = [&](bool atLimit, bool stale, bool placeholder, std::string note, bool dark) {
        UsageBar::Inputs inputs;
        inputs.title = "Weekly";
        inputs.fraction = placeholder ? 0 : 0.9;
        inputs.detail = placeholder ? "" : "90%";
        if (!placeholder) inputs.reset = now.addingSeconds(3600);
        inputs.atLimit = atLimit;
        inputs.stale = stale;
        inputs.placeholder = placeholder;
        inputs.placeholderNote = std::move(note);
        return std::make_unique<UsageBar>(inputs, now, dark, nullptr);
    };
    for (const bool dark : {false, true}) {
        const QColor secondary = EditorPalette::secondaryLabelColor(dark), tertiary = EditorPalette::tertiaryLabelColor(dark);
        QColor clearTertiary = tertiary;
        clearTertiary.setAlpha(0);
        struct Row {
            const char *name;
            bool atLimit, stale, placeholder;
            std::string note;
            QColor detail, caption;
        };
        const Row rows[] = {
            {"fresh", false, false, false, "", secondary, secondary},
            {"old", false, true, false, "", tertiary, secondary},
            {"at the limit", true, false, false, "", QColor(255, 59, 48), secondary},
            {"old, at the limit", true, true, false, "", QColor(255, 59, 48, 178), secondary},
            {"placeholder", false, false, true, "Not read yet", secondary, tertiary},
            {"placeholder without a note", false, false, true, "", secondary, clearTertiary},
        };
        for (const Row &row : rows) {
            const auto made = bar(row.atLimit, row.stale, row.placeholder, row.note, dark);
            EXPECT_EQ(made->detailColour(), row.detail) << row.name << " dark " << dark;
            EXPECT_EQ(made->captionColour(), row.caption) << row.name << " dark " << dark;
        }
    }

    // Drawn: the note's ink is the tertiary colour over the ground, no
    // darker; an empty note leaves its row blank and the bar as high.
    const auto captionInk = [](UsageBar &made) {
        made.resize(220, made.height());
        QImage image(made.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        made.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int darkest = 255;
        for (int y = 26; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    const auto noted = bar(false, false, true, "Not read yet", false);
    const int expected = int(std::lround(255 * (1 - EditorPalette::tertiaryLabelColor(false).alphaF())));
    EXPECT_NEAR(captionInk(*noted), expected, 4) << "the note in the tertiary label colour";
    const auto blank = bar(false, false, true, "", false);
    EXPECT_EQ(blank->height(), noted->height()) << "an empty note keeps its row";
    EXPECT_EQ(captionInk(*blank), 255) << "and shows nothing";
}

// A usage bar's fill: the whole track past the allowance, a 3-point stub
// at next to nothing, and nothing at all for a fraction that is no readable
// number.
TEST(UsageBarStyles, AFractionThatIsNoReadableNumberFillsNothing)
{
    const Date now = Date::fromReference(800000000);
    struct Row {
        const char *name;
        double fraction;
        bool stub, full; // ink at x 1, ink at three quarters of the track
    };
    const Row rows[] = {
        {"past the allowance", 1.4, true, true},
        {"half", 0.5, true, false},
        {"next to nothing", 0.001, true, false},
        {"no number", std::numeric_limits<double>::quiet_NaN(), false, false},
        {"endless", std::numeric_limits<double>::infinity(), false, false},
        {"huge", 1e300, false, false},
    };
    for (const Row &row : rows) {
        UsageBar::Inputs inputs;
        inputs.title = "Weekly";
        inputs.fraction = row.fraction;
        UsageBar bar(inputs, now, false, nullptr);
        bar.resize(220, bar.height());
        QImage image(bar.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The fill is a saturated tint; the bare track is a pale grey.
        const auto inked = [&](int x) {
            const QColor pixel = image.pixelColor(x, 21);
            return std::max({pixel.red(), pixel.green(), pixel.blue()}) - std::min({pixel.red(), pixel.green(), pixel.blue()}) > 60;
        };
        EXPECT_EQ(inked(1), row.stub) << row.name;
        EXPECT_EQ(inked(165), row.full) << row.name;
    }
}

TEST_F(ChatScreenTest, TheTranscriptKeepsItsWidthThroughAResizeBurst)
{
    ManualClock clock;
    AssistantChatView::Host host;
    host.clock = &clock;
    open(std::move(host));
    sendAndOpen("hello");
    finish();
    QApplication::processEvents();
    ASSERT_TRUE(screen->transcript());
    EXPECT_EQ(screen->transcriptWidth(), 1200);
    EXPECT_EQ(screen->readingWidth(), 830);
    EXPECT_EQ(screen->bottomChrome()->width(), 830) << "the chrome keeps to the reading width";
    EXPECT_EQ(screen->bottomChrome()->x(), (1200 - 830) / 2);
    // The window's edge dragged: a burst of resizes 100 ms apart.
    for (int width : {1100, 1000, 900}) {
        window->resize(width, 700);
        screen->resize(width, 700);
        QApplication::processEvents();
        clock.advance(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(screen->liveWidth(), 900);
    EXPECT_EQ(screen->transcriptWidth(), 1200) << "frozen while the resize goes on";
    EXPECT_EQ(screen->transcript()->width(), 1200);
    clock.advance(std::chrono::milliseconds(149));
    EXPECT_EQ(screen->transcriptWidth(), 1200) << "a quarter of a second after the last step";
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(screen->transcriptWidth(), 900);
    EXPECT_EQ(screen->transcript()->width(), 900) << "the final width, once";

    // The chat's own area changing without a live resize (a pane taking
    // the room of a closed one) takes the new width at once.
    defaults.setBool("assistantFullWidthTranscript", true);
    screen->resize(901, 700);
    QApplication::processEvents();
    EXPECT_EQ(screen->transcriptWidth(), 901);
    EXPECT_EQ(screen->bottomChrome()->width(), 901) << "full width: the chrome spans the transcript";
}

// A screen that comes up asks the accounts again when their labels are
// missing or half a minute old, and the update check for the agents'
// releases, which asks the network once a day.
TEST_F(ChatScreenTest, AScreenComingUpRefreshesTheAccountsAndAsksForTheAgentsReleases)
{
    int probes = 0;
    accounts.cliMissing = [](ProviderKind, const std::string &) { return false; };
    accounts.prober = [&](const AssistantAccountStore::ProbeJob &, std::function<void(std::optional<AuthProbe>)> done) {
        ++probes;
        done(std::nullopt);
    };
    int fetches = 0;
    CLIUpdateCheck::ReleaseChecks checks;
    checks.fetchAvailable = [&](const AgentCLI &, std::function<void(std::optional<CLIVersion>, std::optional<std::string>)> done) {
        ++fetches;
        done(std::nullopt, std::nullopt);
    };
    checks.isMissing = [](const AgentCLI &cli) { return cli.executable == AgentCLI::codex().executable; };
    checks.clock = &clock;
    updates.setReleaseChecks(std::move(checks));
    ASSERT_FALSE(accounts.lastLabelProbe());

    open();
    EXPECT_EQ(probes, 1) << "no label probe yet: the accounts are asked";
    EXPECT_EQ(fetches, 1) << "the installed agent's release is asked for";

    // Another screen right after: the labels are fresh, the day not over.
    AssistantChatView second(chat, &defaults, false);
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(fetches, 1);
}

TEST_F(ChatScreenTest, OnlyTheFrontmostScreenHoldsThePaneHooksAndViewFlags)
{
    struct Hooks {
        int focusRegistered = 0, sourceRegistered = 0, focusCleared = 0, sourceCleared = 0;
        std::function<void()> focus;
        bool paneActive = false;
        std::function<void()> windowChanged;
    };
    auto hooks = std::make_shared<Hooks>();
    AssistantChatView::Host host;
    host.registerFocus = [hooks](std::function<void()> focus) {
        ++hooks->focusRegistered;
        hooks->focus = std::move(focus);
    };
    host.unregisterFocus = [hooks] { ++hooks->focusCleared; };
    host.registerSelectionSource = [hooks](auto) { ++hooks->sourceRegistered; };
    host.unregisterSelectionSource = [hooks] { ++hooks->sourceCleared; };
    host.isPaneActive = [hooks] { return hooks->paneActive; };
    host.observeWindow = [hooks](std::function<void()> changed) {
        hooks->windowChanged = std::move(changed);
        return Connection([hooks] { hooks->windowChanged = nullptr; });
    };
    open(std::move(host));
    EXPECT_EQ(hooks->focusRegistered, 1);
    EXPECT_EQ(hooks->sourceRegistered, 1);
    EXPECT_TRUE(chat->isViewing);
    EXPECT_FALSE(chat->isPaneActive);
    EXPECT_TRUE(screen->dimmed()) << "a chat in a pane that is not active is dimmed";
    hooks->paneActive = true;
    ASSERT_TRUE(hooks->windowChanged);
    hooks->windowChanged();
    EXPECT_TRUE(chat->isPaneActive);
    EXPECT_FALSE(screen->dimmed()) << "full opacity once the pane is active";

    sendAndOpen("hello");
    finish();
    QApplication::processEvents();
    // An unread reply on screen in a pane that is not active stays unread
    // until the pane becomes the active one.
    hooks->paneActive = false;
    hooks->windowChanged();
    chat->isWindowKey = true;
    ASSERT_FALSE(chat->messages().empty());
    chat->setUnreadAnchorID(chat->messages().back()->id());
    QTest::qWait(30);
    EXPECT_TRUE(chat->unreadAnchorID()) << "unread while the pane is not active";
    hooks->paneActive = true;
    hooks->windowChanged();
    EXPECT_TRUE(tamb::testing::runUntil([&] { return !chat->unreadAnchorID(); })) << "seen once the pane is active";
    delete screen;
    screen = nullptr;
    EXPECT_EQ(hooks->focusCleared, 1);
    EXPECT_EQ(hooks->sourceCleared, 1);
    EXPECT_FALSE(chat->isViewing);
    EXPECT_FALSE(hooks->windowChanged) << "the window is no longer observed";
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

TEST_F(ChatScreenTest, ATapOnTheContentFocusesTheComposerUnlessTheContentJustHandledAClick)
{
    open();
    sendAndOpen("hello");
    finish();
    QApplication::processEvents();
    ASSERT_TRUE(screen->transcript());
    int focused = 0;
    chat->composerFocusHandler = [&](bool) { ++focused; };
    QWidget *viewport = screen->transcript()->viewport();
    const QPoint below(viewport->width() / 2, viewport->height() - 5);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    EXPECT_EQ(focused, 1) << "a tap on the transcript";

    // A click the transcript's content took for itself: the next tap only
    // consumes its mark; the one after focuses again.
    ProsePressRecords::consumedPressTime() = ProsePressRecords::uptime();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    EXPECT_EQ(focused, 1);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    EXPECT_EQ(focused, 2);
    // A mark older than a second does not hold the tap back.
    ProsePressRecords::consumedPressTime() = ProsePressRecords::uptime() - 2;
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    EXPECT_EQ(focused, 3);
}

// A press on the transcript's background, where no row takes it, first
// activates the chat's pane, then focuses the composer; a press on a row's
// text is the row's own.
TEST_F(ChatScreenTest, APressOnTheTranscriptsBackgroundActivatesThePaneThenFocusesTheComposer)
{
    std::vector<std::string> heard;
    AssistantChatView::Host host;
    host.activatePane = [&] { heard.push_back("activate"); };
    open(std::move(host));
    sendAndOpen("hello");
    finish();
    QApplication::processEvents();
    ASSERT_TRUE(screen->transcript());
    chat->composerFocusHandler = [&](bool) { heard.push_back("focus"); };
    TranscriptCanvasView *canvas = screen->transcript()->canvas();
    ASSERT_FALSE(canvas->feed().empty());
    ASSERT_GT(canvas->feed().front().y + canvas->bottomOffset(), 40) << "a short chat stands at the foot of its view";
    heard.clear();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(canvas->width() / 2, 20));
    EXPECT_EQ(heard, (std::vector<std::string>{"activate", "focus"}));

    // On the text of the question's bubble the press is the bubble's, not
    // the background's: a click that only puts a caret there gives the
    // keyboard back to the composer; a double click that selects a word
    // keeps it in the transcript.
    std::optional<QRectF> onText;
    for (const CanvasRow &row : canvas->feed())
        if (std::holds_alternative<CanvasRow::Bubble>(row.kind)) onText = canvas->rangeRect(row.key, 1, 1);
    ASSERT_TRUE(onText);
    heard.clear();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, onText->center().toPoint());
    EXPECT_EQ(heard, (std::vector<std::string>{"focus"}));
    heard.clear();
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    // Two clicks in a row at one point: the canvas counts the second as a
    // double click.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, onText->center().toPoint());
    QTest::mouseClick(canvas, Qt::LeftButton, {}, onText->center().toPoint());
    EXPECT_TRUE(canvas->hasSelectedRange());
    EXPECT_EQ(heard, (std::vector<std::string>{"focus"})) << "only the first click's tap";
}

TEST_F(ChatScreenTest, TheNoticeSitsBesideThePillsOrIsLiftedAboveThem)
{
    open();
    EXPECT_FALSE(screen->noticePill());
    chat->showNotice("Org from your next message.");
    QApplication::processEvents();
    QWidget *pill = screen->noticePill();
    ASSERT_TRUE(pill);
    EXPECT_TRUE(screen->noticeInline()) << "a short notice fits beside the pills";
    const QRect pills = screen->pills()->geometry();
    EXPECT_EQ(pill->geometry().bottom(), pills.bottom());
    EXPECT_EQ(pill->x(), screen->bottomChrome()->x() + 42);
    EXPECT_TRUE(pill->testAttribute(Qt::WA_TransparentForMouseEvents));

    chat->showNotice(std::string(300, 'x'));
    QApplication::processEvents();
    ASSERT_TRUE(screen->noticePill());
    EXPECT_FALSE(screen->noticeInline()) << "a long notice is lifted";
    EXPECT_EQ(screen->noticePill()->geometry().bottom(), pills.bottom() - 33);
    EXPECT_EQ(screen->noticePill()->width(), 830 - 20) << "truncated to the reading width less 20";

    // While a reply streams, even a short notice is lifted.
    sendAndOpen("go");
    feed({chat_testing::text("partial")});
    chat->showNotice("short");
    QApplication::processEvents();
    ASSERT_TRUE(screen->noticePill());
    EXPECT_FALSE(screen->noticeInline());

    // It fades in, and out when the notice goes, then hides.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->noticeOpacity() == 1.0; })) << "faded in";
    advance(AssistantState::noticeLifetime); // the notice expires
    QApplication::processEvents();
    EXPECT_FALSE(screen->noticePill()) << "on its way out";
    EXPECT_TRUE(pill->isVisible()) << "still fading";
    EXPECT_GT(screen->noticeOpacity(), 0.0);
    EXPECT_TRUE(tamb::testing::runUntil([&] { return pill->isHidden(); })) << "then hidden";
    EXPECT_EQ(screen->noticeOpacity(), 0.0);
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

TEST_F(ChatScreenTest, TheRowActionsFoldBubblesPassOtherLinksOnAndHoldTheChatWeakly)
{
    std::vector<std::string> opened;
    std::vector<OpenLanding> landings;
    std::vector<std::string> resolved;
    chat->onOpenLink = [&](const std::string &link, OpenLanding landing) {
        opened.push_back(link);
        landings.push_back(landing);
    };
    chat->onResolveLinkFile = [&](const std::string &link) -> std::optional<AssistantState::LinkedFile> {
        resolved.push_back(link);
        return AssistantState::LinkedFile{"/work/notes.txt", link == "notes.txt#L2" ? std::optional<int64_t>(2) : std::nullopt, std::nullopt, std::nullopt};
    };
    open();
    sendAndOpen("hello");
    std::shared_ptr<const AssistantOpenActions> actions = screen->openActions();
    const std::string id = chat->messages().front()->id();
    EXPECT_FALSE(actions->canResumeAfterLimit(chat->messages().back()->id())) << "not while a reply streams";
    finish();
    EXPECT_FALSE(actions->canResumeAfterLimit(id)) << "only the last message";

    const std::string bubble = "x-assistant-bubble:" + id;
    ASSERT_TRUE(Uuid::parse(id)) << id;
    actions->openLink(bubble, OpenLanding::here);
    EXPECT_EQ(chat->expandedUserBubbles().count(id), 1u);
    actions->openLink(bubble, OpenLanding::otherPane);
    EXPECT_EQ(chat->expandedUserBubbles().count(id), 0u) << "the same link twice folds it again";
    actions->openLink("x-assistant-bubble:not-a-uuid", OpenLanding::here);
    actions->openLink("https://example.com", OpenLanding::otherPane);
    EXPECT_EQ(opened, (std::vector<std::string>{"x-assistant-bubble:not-a-uuid", "https://example.com"}));
    EXPECT_EQ(landings, (std::vector<OpenLanding>{OpenLanding::here, OpenLanding::otherPane})) << "each link keeps its landing";
    // A bubble's fold link names no file; any other link is the window's to resolve.
    EXPECT_FALSE(actions->resolveLinkFile(bubble));
    const std::optional<AssistantLinkFile> file = actions->resolveLinkFile("notes.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, "/work/notes.txt");
    EXPECT_FALSE(file->record) << "a plain file link drags as its file alone";
    const std::optional<AssistantLinkFile> line = actions->resolveLinkFile("notes.txt#L2");
    ASSERT_TRUE(line && line->record);
    EXPECT_EQ(line->record->path, "/work/notes.txt");
    EXPECT_EQ(line->record->line, 2) << "a linked line travels with the drag";
    EXPECT_EQ(resolved, (std::vector<std::string>{"notes.txt", "notes.txt#L2"}));
    EXPECT_EQ(actions->resolveToken, "") << "no workspace, no root";
    EXPECT_EQ(actions->resolveGeneration, 0);

    // The transcript's rows get the chat's actions.
    QApplication::processEvents();
    ASSERT_TRUE(screen->transcript());
    EXPECT_NE(screen->transcript()->blocks().openActions(), AssistantOpenActions::defaults());

    // After the tab and its chat are gone, the actions do nothing.
    delete screen;
    screen = nullptr;
    std::weak_ptr<AssistantState> weak = chat;
    chat.reset();
    hub.reset();
    actions->openLink("https://example.com/after", OpenLanding::here);
    EXPECT_FALSE(actions->resolveLinkFile("notes.txt")) << "a gone chat resolves nothing";
    actions->resumeAfterLimit();
    actions->focusComposer();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_FALSE(actions->toolCall.isLive("t1"));
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

TEST_F(ChatScreenTest, TheStatusOverlayLiesOverTheScreenAndLetsClicksThroughToTheComposer)
{
    open();
    ASSERT_TRUE(screen->statusLayer());
    EXPECT_EQ(StatusGlyphLayerView::attachedTo(chat.get()), screen->statusLayer());
    EXPECT_EQ(screen->statusLayer()->geometry(), screen->rect());
    QWidget *composer = screen->composer();
    const QPoint inComposer = composer->mapTo(screen, composer->rect().center());
    QWidget *hit = screen->childAt(inComposer);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit == composer || composer->isAncestorOf(hit)) << "the composer takes the click, not the overlay";
    const QPoint onPill = screen->pills()->accountPill()->mapTo(screen, QPoint(4, 4));
    EXPECT_EQ(screen->childAt(onPill), screen->pills()->accountPill());
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

std::string longReply()
{
    std::string reply;
    for (int line = 0; line < 80; ++line) reply += "Line " + std::to_string(line) + " of a long answer.\n\n";
    return reply;
}

// The bottom of the transcript's last row, in the screen's coordinates.
double lastRowBottom(AssistantChatView &screen)
{
    TranscriptView *transcript = screen.transcript();
    return transcript->viewport()->mapTo(&screen, QPoint(0, 0)).y() + transcript->lastRowBottom().value_or(1e9);
}

// The status row's top and bottom in the screen's coordinates.
std::pair<double, double> statusRowSpan(AssistantChatView &screen)
{
    TranscriptView *transcript = screen.transcript();
    const auto &feed = transcript->canvas()->feed();
    const auto position = transcript->canvas()->rowPosition(feed.back().key);
    if (!position) return {1e9, 1e9};
    const double top = transcript->canvas()->mapTo(&screen, QPointF(0, position->first)).y();
    return {top, top + position->second};
}

// The lifted strip's glyph and the status row's resting glyph are one
// picture in one place: when the strip goes the glyph under it does not
// move or change its size.
TEST_F(ChatScreenTest, TheStripsGlyphAndTheRowsRestingGlyphCoincide)
{
    MotionTicker::shared().setClock(&clock);
    open();
    sendAndOpen("go");
    feed({chat_testing::text("A short start.")});
    QApplication::processEvents();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; }));
    // The turn ends: the strip stays over its row, its glyph still, and the
    // row keeps a resting glyph under it.
    finish();
    QApplication::processEvents();
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        const auto &feed = screen->transcript()->canvas()->feed();
        return !feed.empty() && std::holds_alternative<CanvasRow::Status>(feed.back().kind) && screen->statusStrip() != nullptr;
    }));
    ASSERT_FALSE(screen->statusStrip()->glyph()->spinning());
    StatusGlyphLayerView *layer = screen->statusLayer();
    QWidget *host = layer->host(StatusGlyphLayerView::Slot::Strip);
    ASSERT_TRUE(host->isVisible());
    TranscriptCanvasView *canvas = screen->transcript()->canvas();
    ASSERT_TRUE(canvas->statusGlyphHidden());
    // The glyph's corner of the row, short of the stats.
    const QPoint rowEdge = host->mapTo(screen, QPoint(0, 0));
    const QRect corner(rowEdge.x(), rowEdge.y(), int(statusGlyphLeading + statusGlyphBox) + 1, host->height());
    const auto inkBounds = [&](const QImage &image) {
        const QColor ground = image.pixelColor(1, 1);
        QRect bounds;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 60)
                    bounds |= QRect(x, y, 1, 1);
            }
        return bounds;
    };
    const QRect lifted = inkBounds(screen->grab(corner).toImage());
    ASSERT_FALSE(lifted.isEmpty()) << "the lifted glyph";
    layer->hideAll();
    canvas->setStatusGlyphHidden(false);
    const QRect resting = inkBounds(screen->grab(corner).toImage());
    ASSERT_FALSE(resting.isEmpty()) << "the resting glyph";
    EXPECT_LE(std::abs(lifted.left() - resting.left()), 1) << lifted.left() << " " << resting.left();
    EXPECT_LE(std::abs(lifted.top() - resting.top()), 1) << lifted.top() << " " << resting.top();
    EXPECT_LE(std::abs(lifted.width() - resting.width()), 1) << lifted.width() << " " << resting.width();
    EXPECT_LE(std::abs(lifted.height() - resting.height()), 1) << lifted.height() << " " << resting.height();
    EXPECT_GE(lifted.left(), int(statusGlyphLeading)) << "the glyph's box 15 in from the row's edge";
    EXPECT_LE(lifted.right(), int(statusGlyphLeading + statusGlyphBox));
}

TEST_F(ChatScreenTest, TheTurnStatusStripStandsOverItsRowOrKeepsItsGlyphAtTheFootWhileTheReaderIsAway)
{
    MotionTicker::shared().setClock(&clock);
    open();
    EXPECT_FALSE(screen->statusStrip()) << "no strip without a turn";
    sendAndOpen("go");
    feed({chat_testing::text("A short start.")});
    QApplication::processEvents();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; })) << "the strip shows while the turn runs";
    TranscriptView *transcript = screen->transcript();
    TurnStatusContent *strip = screen->statusStrip();
    EXPECT_TRUE(strip->glyphShown());
    EXPECT_TRUE(strip->glyph()->isVisible());
    {
        // The glyph lets the mouse through, so a tooltip asked over it is
        // the strip's to give: "Scroll to bottom".
        const QPoint onGlyph = strip->glyph()->geometry().center();
        EXPECT_NE(strip->childAt(onGlyph), strip->glyph()) << "the glyph takes no mouse events";
        QHelpEvent help(QEvent::ToolTip, onGlyph, strip->mapToGlobal(onGlyph));
        QApplication::sendEvent(strip, &help);
        EXPECT_EQ(QToolTip::text(), "Scroll to bottom");
        QToolTip::hideText();
        EXPECT_FALSE(strip->toolTipAt(QPoint(strip->width() - 2, strip->height() / 2))) << "beside the glyph, none";
    }
    StatusGlyphLayerView *layer = screen->statusLayer();
    QWidget *host = layer->host(StatusGlyphLayerView::Slot::Strip);
    QWidget *glyphHost = layer->host(StatusGlyphLayerView::Slot::Glyph);
    // In place: exactly over the status row, at the text column's edge; the
    // canvas leaves the row's glyph to it.
    const auto [rowTop, rowBottom] = statusRowSpan(*screen);
    EXPECT_NEAR(host->y(), rowTop, 1);
    EXPECT_NEAR(host->height(), rowBottom - rowTop, 1);
    EXPECT_EQ(rowBottom - rowTop, 48) << "20 of padding and the strip's 28";
    const int column = int(transcript->canvas()->columnLeft());
    EXPECT_EQ(host->x(), transcript->canvas()->mapTo(screen, QPoint(column, 0)).x());
    EXPECT_FALSE(transcript->statusHeld());
    // The strip and its row belong to the status message: the chat's last.
    ASSERT_TRUE(transcript->statusMessageID());
    EXPECT_EQ(*transcript->statusMessageID(), chat->messages().back()->id());
    EXPECT_EQ(transcript->canvas()->feed().back().key, "s" + chat->messages().back()->id());
    // Chrome over the transcript's top that covers the row's top: the strip
    // does not stand under it, and the canvas draws its own glyph again.
    const double chromeOver = transcript->topInset();
    transcript->setTopInset(transcript->viewport()->mapFrom(screen, QPoint(0, int(rowTop))).y() + 10);
    EXPECT_TRUE(tamb::testing::runUntil([&] { return !host->isVisible(); })) << "no strip under the chrome";
    EXPECT_FALSE(transcript->canvas()->statusGlyphHidden());
    transcript->setTopInset(chromeOver);
    EXPECT_TRUE(host->isVisible());
    EXPECT_NEAR(host->y(), rowTop, 1);
    // The views made before the lower go now, so only the new ones are found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(transcript->canvas()->statusGlyphHidden());
    EXPECT_TRUE(chat->statusGlyphLifted());
    EXPECT_TRUE(chat->statusStatsLifted());
    EXPECT_FALSE(glyphHost->isVisible());

    // The reply grows past the screen; a reader at the end keeps the strip over its row, clear of the pills.
    feed({chat_testing::text(longReply())});
    ASSERT_TRUE(tamb::testing::runUntil([&] { return transcript->verticalScrollBar()->maximum() > 0; }));
    QApplication::processEvents();
    ASSERT_TRUE(screen->statusStrip());
    EXPECT_NEAR(host->y(), statusRowSpan(*screen).first, 1);
    EXPECT_GT(host->geometry().bottom(), screen->pills()->y()) << "the pills float over the status row's room";

    // The reader scrolls up: only the glyph stays, at the visible foot, on
    // its wash; the stats are no longer lifted.
    transcript->verticalScrollBar()->setValue(transcript->verticalScrollBar()->maximum() - 300);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return glyphHost->isVisible(); }));
    EXPECT_FALSE(host->isVisible());
    EXPECT_FALSE(screen->statusStrip());
    EXPECT_TRUE(transcript->statusHeld());
    EXPECT_TRUE(chat->statusGlyphLifted());
    EXPECT_FALSE(chat->statusStatsLifted());
    const double visibleFoot = transcript->viewport()->mapTo(screen, QPoint(0, 0)).y() + transcript->viewport()->height() - transcript->bottomInset();
    EXPECT_NEAR(glyphHost->y() + glyphHost->height(), visibleFoot, 1);
    auto *sticky = findChildOfType<StickyStatusView>(glyphHost);
    ASSERT_TRUE(sticky);
    EXPECT_EQ(sticky->toolTip(), "Scroll to bottom");
    // The wash is 1.4 times the glyph, in the editor's background, soft to its rim.
    StatusWashView *wash = sticky->wash();
    EXPECT_NEAR(wash->width(), sticky->glyphSide() * 1.4, 1);
    const QImage &washPixels = wash->washImage();
    ASSERT_FALSE(washPixels.isNull());
    const QColor centre = washPixels.pixelColor(washPixels.width() / 2, washPixels.height() / 2);
    EXPECT_NEAR(centre.alphaF(), 0.92, 0.03);
    EXPECT_NEAR(centre.redF(), EditorPalette::background(false).redF(), 0.03);
    EXPECT_NEAR(washPixels.pixelColor(washPixels.width() / 2, washPixels.height() / 4).alphaF(), 0.75, 0.05) << "halfway out";
    EXPECT_EQ(washPixels.pixelColor(0, 0).alpha(), 0) << "nothing beyond the rim";
    // The layer's wash gives way by the share of the glyph's circle that
    // the rows beneath ink.
    const double side = sticky->glyphSide();
    const QPointF glyphCentre = transcript->canvas()->mapFromGlobal(sticky->glyph()->mapToGlobal(QPointF(side / 2, side / 2)));
    const double r = 1.4 * side / 2;
    const double expected = 1 - transcript->canvas()->inkFraction(QRectF(glyphCentre.x() - r, glyphCentre.y() - r, 2 * r, 2 * r));
    EXPECT_NEAR(layer->washOpacity(), expected, 0.1);
    const int draws = wash->drawCount();
    transcript->verticalScrollBar()->setValue(transcript->verticalScrollBar()->value() - 40);
    QApplication::processEvents();
    EXPECT_EQ(wash->drawCount(), draws) << "a scroll only moves the glyph";

    // A tap on the glyph takes the reader back to the end, gliding.
    double now = 0;
    transcript->setClock([&] { return now; });
    QTest::mouseClick(sticky, Qt::LeftButton, {}, QPoint(int(sticky->glyph()->geometry().center().x()), int(sticky->glyph()->geometry().center().y())));
    EXPECT_TRUE(transcript->following());
    EXPECT_TRUE(transcript->gliding()) << "a glide, not a jump";
    EXPECT_LT(transcript->verticalScrollBar()->value(), transcript->verticalScrollBar()->maximum());
    now = 0.31;
    transcript->glideTick();
    EXPECT_EQ(transcript->verticalScrollBar()->value(), transcript->verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(host->isVisible());
    EXPECT_FALSE(glyphHost->isVisible());

    // After the turn the row rests in place under its strip, whose stats fade.
    // (The reader looks at the chat, so the reply does not become an unread one.)
    chat->isViewing = true;
    chat->isWindowKey = true;
    finish();
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_TRUE(screen->statusStrip()) << "the stats stay a while after the turn";
    EXPECT_TRUE(screen->statusStrip()->stats()->isVisible());
    EXPECT_EQ(screen->statusStrip()->stats()->opacity(), 1);
    EXPECT_TRUE(std::holds_alternative<CanvasRow::Status>(transcript->canvas()->feed().back().kind));
    clock.advance(std::chrono::milliseconds(5000));
    EXPECT_TRUE(tamb::testing::runUntil([&] { return !screen->statusStrip() || screen->statusStrip()->stats()->opacity() == 0; },
                                        std::chrono::seconds(3)))
        << "the stats fade";
    // Scrolled away from a finished turn, nothing is lifted: the canvas draws its resting glyph.
    transcript->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !host->isVisible() && !glyphHost->isVisible(); }));
    EXPECT_FALSE(transcript->canvas()->statusGlyphHidden());
    EXPECT_FALSE(chat->statusGlyphLifted());
    EXPECT_FALSE(chat->statusStatsLifted());
}

// The pane of a chat whose turn streams is closed: its screen goes with the
// overlay that lifted the status glyph, and the glyph is back in the chat's
// row for whatever shows the chat next; the chat has no overlay. The
// overlay lets go of the chat in its own destructor, while it is whole (a
// sanitizer build stops at a look at it once it is only a QWidget).
TEST_F(ChatScreenTest, AScreenClosedWhileItsTurnStreamsPutsTheLiftedGlyphBackInTheRow)
{
    MotionTicker::shared().setClock(&clock);
    open();
    sendAndOpen("go");
    feed({chat_testing::text("A short start.")});
    QApplication::processEvents();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; })) << "the strip shows while the turn runs";
    ASSERT_TRUE(chat->statusGlyphLifted());
    ASSERT_TRUE(chat->statusStatsLifted());
    ASSERT_EQ(StatusGlyphLayerView::attachedTo(chat.get()), screen->statusLayer());

    screen = nullptr;
    window.reset();
    EXPECT_FALSE(chat->statusGlyphLifted()) << "the row shows its glyph again";
    EXPECT_FALSE(chat->statusStatsLifted());
    EXPECT_EQ(StatusGlyphLayerView::attachedTo(chat.get()), nullptr);

    // The turn goes on, and the chat shown again lifts its strip anew.
    feed({chat_testing::text(" More of it.")});
    open();
    EXPECT_EQ(StatusGlyphLayerView::attachedTo(chat.get()), screen->statusLayer());
    EXPECT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr && chat->statusGlyphLifted(); }));
}

TEST_F(ChatScreenTest, TheEndOfTheTranscriptScrollsClearOfThePills)
{
    open();
    sendAndOpen("go");
    feed({chat_testing::text(longReply())});
    finish();
    QApplication::processEvents();
    ASSERT_TRUE(screen->transcript());
    QScrollBar *bar = screen->transcript()->verticalScrollBar();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // The pills take no room of their own: the end scrolls clear of the
    // chrome and the 2 under them, and they float over the status row's
    // room, never over the reply's text above it.
    const QRect chromeFrame = screen->bottomChrome()->geometry();
    EXPECT_EQ(screen->transcript()->bottomInset(), chromeFrame.height() + AssistantChatView::pillsGap);
    EXPECT_EQ(screen->pills()->geometry().bottom() + 1, chromeFrame.top() - AssistantChatView::pillsGap);
    EXPECT_GT(lastRowBottom(*screen), screen->pills()->y()) << "the status row's room lies under the pills";
    EXPECT_LE(statusRowSpan(*screen).first + 20, screen->pills()->y()) << "its padding and the text above it end over the pills";
    EXPECT_GT(screen->transcript()->geometry().bottom(), screen->pills()->y());

    // The chrome's fade lies behind it, from 16 points above it down,
    // across the screen, in the editor's canvas colour; it takes no
    // clicks, and the transcript scrolls under the chrome it fades.
    QWidget *fade = screen->chromeFadeView();
    ASSERT_TRUE(fade);
    const QRect chrome = screen->bottomChrome()->geometry();
    EXPECT_EQ(fade->geometry(), QRect(0, chrome.top() - AssistantChatView::chromeFadeReach, screen->width(),
                                      chrome.height() + AssistantChatView::chromeFadeReach));
    EXPECT_TRUE(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
    const ChromeFade light = AssistantChatView::chromeFade(false);
    EXPECT_EQ(light.edge, ChromeFade::Edge::Bottom);
    EXPECT_EQ(light.peak, 0.94);
    EXPECT_EQ(light.rampHeight, 56);
    EXPECT_EQ(light.canvas, EditorPalette::background(false));
    EXPECT_EQ(AssistantChatView::chromeFade(true).canvas, EditorPalette::background(true));
    // Over the chrome a click reaches the chrome, not the fade.
    QWidget *hit = screen->childAt(chrome.center());
    EXPECT_TRUE(hit && (hit == screen->bottomChrome() || screen->bottomChrome()->isAncestorOf(hit)));

    EXPECT_EQ(screen->transcript()->geometry().bottom(), screen->height() - 1) << "the transcript reaches under the chrome";
    EXPECT_EQ(layout::transcriptBottomInset(std::nullopt), 56) << "before the chrome is measured";
    EXPECT_EQ(layout::transcriptBottomInset(120.0), 120);

    // A short chat's text ends above the pills too.
    chat->setMessages({chat->messages().front()});
    QApplication::processEvents();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return bar->maximum() == 0; }));
    EXPECT_LE(statusRowSpan(*screen).first + 20, screen->pills()->y());
}

// The turn's strip at the foot lies on the line of the floating pills: it
// fades out where they begin, and a screen narrow enough that they begin
// over it cuts it there.
TEST_F(ChatScreenTest, TheStripAtTheFootFadesOutWhereThePillsBegin)
{
    open();
    sendAndOpen("go");
    feed({chat_testing::text(longReply())});
    QApplication::processEvents();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; }));
    QScrollBar *bar = screen->transcript()->verticalScrollBar();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    QWidget *host = screen->statusLayer()->host(StatusGlyphLayerView::Slot::Strip);
    const auto stripView = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return findChildOfType<LiftedStatusStripView>(host, Qt::FindDirectChildrenOnly);
    };
    // Where the pills begin, from the strip's left edge.
    const auto pillsStart = [&] {
        ChatPillRow *pills = screen->pills();
        return double(pills->pillsRect().translated(pills->mapTo(window.get(), QPoint())).x() - host->mapTo(window.get(), QPoint()).x());
    };
    LiftedStatusStripView *strip = stripView();
    ASSERT_TRUE(strip);
    EXPECT_FALSE(strip->fadeAt()) << "in a wide screen the pills begin beyond the strip";
    EXPECT_GT(host->geometry().bottom(), screen->pills()->y()) << "on the pills' line";
    const int whole = host->width();
    EXPECT_LT(whole, pillsStart());

    // Narrower and narrower, until the pills begin over the strip.
    bool cut = false;
    for (int width = 1160; width >= 300 && !cut; width -= 40) {
        window->resize(width, 700);
        screen->resize(width, 700);
        QApplication::processEvents();
        ASSERT_TRUE(tamb::testing::runUntil([&] { return bar->value() == bar->maximum(); }));
        strip = stripView();
        if (!strip || !strip->fadeAt() || host->isHidden() || host->width() >= whole || *strip->fadeAt() <= 1) continue;
        cut = true;
        EXPECT_NEAR(*strip->fadeAt(), pillsStart(), 1) << width;
        EXPECT_NEAR(host->width(), *strip->fadeAt(), 1) << "cut where the pills begin, at " << width;
    }
    EXPECT_TRUE(cut) << "some width cuts the strip at the pills";
}

// The screen gives the transcript what it shows the chat by: the text size
// of the screen's settings as it changes (the rows set again at once, with
// no change of the chat), the queue without the message the composer
// edits, and a send from the composer drops the transcript's selection.
TEST_F(ChatScreenTest, TheScreenGivesTheTranscriptItsSizeQueueAndSelectionDrops)
{
    open();
    sendAndOpen("go");
    feed({chat_testing::text("hello")});
    finish();
    QApplication::processEvents();
    TranscriptView *transcript = screen->transcript();
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->canvas()->bodySize(), 14);
    defaults.setDouble("editorFontSize", 16);
    EXPECT_TRUE(tamb::testing::runUntil([&] { return transcript->canvas()->bodySize() == 18; })) << "prose at the new size + 2";
    EXPECT_NEAR(transcript->unreadTopContext(), 18 * 2.6, 1e-9);
    defaults.remove("editorFontSize");
    EXPECT_TRUE(tamb::testing::runUntil([&] { return transcript->canvas()->bodySize() == 14; }));
    // The full width: the column leaves its reading measure for the screen's width.
    const double measure = transcript->canvas()->columnWidth();
    EXPECT_LT(measure, screen->width() - 100);
    defaults.setBool("assistantFullWidthTranscript", true);
    EXPECT_TRUE(tamb::testing::runUntil([&] { return transcript->canvas()->columnWidth() > screen->width() - 100; }));
    defaults.remove("assistantFullWidthTranscript");
    EXPECT_TRUE(tamb::testing::runUntil([&] { return transcript->canvas()->columnWidth() == measure; }));

    // A queued message's bubble is drawn at the screen's size as well.
    const auto bubbleHeight = [&] {
        for (QueuedBubbleView *bubble : findChildrenOfType<QueuedBubbleView>(transcript))
            if (bubble->isVisible() && bubble->id() == "q") return bubble->bubbleRect().height();
        return 0;
    };
    defaults.setDouble("editorFontSize", 16);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return transcript->canvas()->bodySize() == 18; }));
    chat->setQueued({PendingMessage{"q", "queued while the text is large", {}, std::nullopt}});
    ASSERT_TRUE(tamb::testing::runUntil([&] { return bubbleHeight() > 0; }));
    const int large = bubbleHeight();
    defaults.remove("editorFontSize");
    EXPECT_TRUE(tamb::testing::runUntil([&] { return bubbleHeight() > 0 && bubbleHeight() < large; })) << "drawn at 16, then at 12";
    chat->setQueued({});

    chat->setQueued({PendingMessage{"a", "first", {}, std::nullopt}, PendingMessage{"b", "second", {}, std::nullopt}});
    ASSERT_TRUE(transcript->queue());
    EXPECT_EQ(transcript->queue()->size(), 2u);
    chat->setEditingQueuedID(std::string("a"));
    ASSERT_TRUE(transcript->queue());
    ASSERT_EQ(transcript->queue()->size(), 1u) << "the message being edited is the composer's";
    EXPECT_EQ(transcript->queue()->front().id, "b");
    chat->setQueueHeld(true);
    EXPECT_TRUE(transcript->queueHeld());
    chat->setEditingQueuedID(std::nullopt);
    chat->setQueued({});
    EXPECT_FALSE(transcript->queue());

    transcript->canvas()->selectAll();
    ASSERT_TRUE(transcript->canvas()->selectedText());
    chat->send("next");
    drain();
    EXPECT_FALSE(transcript->canvas()->selectedText()) << "a send drops the selection";
}

// The lifted strip's stats and the sticky glyph are drawn at the screen's
// text size, which its own store gives, not at the application's.
TEST_F(ChatScreenTest, TheStripAndItsGlyphAreDrawnAtTheScreensTextSize)
{
    MotionTicker::shared().setClock(&clock);
    open();
    sendAndOpen("go");
    feed({chat_testing::text("A short start.")});
    ASSERT_TRUE(tamb::testing::runUntil([&] { return screen->statusStrip() != nullptr; }));
    EXPECT_EQ(screen->statusStrip()->stats()->bodySize(), 12);
    QWidget *glyphHost = screen->statusLayer()->host(StatusGlyphLayerView::Slot::Glyph);
    const auto glyphSides = [&] {
        std::set<double> sides;
        for (StickyStatusView *sticky : findChildrenOfType<StickyStatusView>(glyphHost)) sides.insert(sticky->glyphSide());
        return sides;
    };
    EXPECT_TRUE(glyphSides().count(20)) << "the body size and 8";
    defaults.setDouble("editorFontSize", 16);
    EXPECT_TRUE(tamb::testing::runUntil([&] { return glyphSides().count(24) == 1; }));
    // The views made before go now, so only the new ones are found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(screen->statusStrip());
    EXPECT_EQ(screen->statusStrip()->stats()->bodySize(), 16);
    EXPECT_EQ(glyphSides(), std::set<double>{24});
    defaults.remove("editorFontSize");
    finish();
}

// A mode the chat's provider does not offer shows as normal.
TEST_F(ChatScreenTest, TheTranscriptShowsTheStoredModeOnlyWhereTheProviderOffersIt)
{
    open();
    sendAndOpen("go");
    feed({chat_testing::text("hello")});
    finish();
    QApplication::processEvents();
    ASSERT_TRUE(screen->transcript());
    // The stored mode reaches the transcript through the screen as it is stored.
    chat->sessionProviderKind = ProviderKind::ClaudeCodeStreaming;
    chat->hub().settings().setTranscriptMode(TranscriptMode::Summary);
    EXPECT_EQ(screen->transcript()->mode(), TranscriptMode::Summary);
    // The user's bubble: its own view in summary mode, the canvas's bubble in the others.
    const auto bubbleRow = [&]() -> std::string {
        for (const CanvasRow &row : screen->transcript()->canvas()->feed()) {
            if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind); block && block->view->describe().rfind("bubble ", 0) == 0)
                return "view " + block->view->describe();
            if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind)) return "canvas " + bubble->text.toStdString();
        }
        return "none";
    };
    EXPECT_EQ(bubbleRow(), "view bubble go");
    chat->sessionProviderKind = ProviderKind::Codex;
    chat->hub().settings().setTranscriptMode(TranscriptMode::Normal);
    chat->hub().settings().setTranscriptMode(TranscriptMode::Summary);
    EXPECT_EQ(screen->transcript()->mode(), TranscriptMode::Normal) << "summary stored, on an agent without it";
    EXPECT_EQ(bubbleRow(), "canvas go");
    chat->hub().settings().setTranscriptMode(TranscriptMode::Verbose);
    EXPECT_EQ(screen->transcript()->mode(), TranscriptMode::Verbose);

    // Chosen from the chat actions menu, the mode shows at once.
    QMenu *menu = openMenu(screen->pills()->actionsButton());
    ASSERT_TRUE(menu);
    QMenu *view = menu->actions()[3]->menu();
    ASSERT_TRUE(view);
    for (QAction *item : view->actions())
        if (item->text() == "Thinking") item->trigger();
    EXPECT_EQ(screen->transcript()->mode(), TranscriptMode::Thinking) << "the transcript took the new mode without another reload";
    chat->hub().settings().transcriptMode = TranscriptMode::Normal;
}

// The transcript's text menus carry the window's entries: asking about the
// selection at the top, and a link's own entries in place of the plain
// ones; without a window the plain entries stay.
TEST_F(ChatScreenTest, TheTextMenusCarryTheWindowsAskAndLinkEntries)
{
    std::vector<std::string> linksAsked;
    AssistantChatView::Host host;
    host.selectionAskItems = [] {
        return QList<QAction *>{new QAction(QStringLiteral("Ask Assistant")), new QAction(QStringLiteral("Ask Assistant in New Tab"))};
    };
    host.linkMenuItems = [&](const std::string &link) {
        linksAsked.push_back(link);
        return QList<QAction *>{new QAction(QStringLiteral("Open")), new QAction(QStringLiteral("Open in Other Pane"))};
    };
    open(std::move(host));
    sendAndOpen("hello");
    feed({chat_testing::text("a reply to read")});
    finish();
    QApplication::processEvents();
    ASSERT_TRUE(screen->transcript());
    TranscriptCanvasView *canvas = screen->transcript()->canvas();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return canvas->rowAt(2).has_value(); }));
    const std::string row = canvas->rowAt(2)->first;
    ASSERT_TRUE(canvas->onRowMenu);

    // The menu runs its own loop while it shows: it is read, then closed.
    const auto rowsOfMenu = [&](const std::optional<QString> &selection, const std::optional<QString> &link) {
        std::vector<std::string> rows;
        QTimer::singleShot(50, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                rows = menuRows(*menu);
                menu->close();
            }
        });
        canvas->onRowMenu(row, QPoint(20, 20), selection, link, {});
        return rows;
    };
    std::vector<std::string> rows = rowsOfMenu(QStringLiteral("reply"), std::nullopt);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0], "Ask Assistant");
    EXPECT_EQ(rows[1], "Ask Assistant in New Tab");
    EXPECT_EQ(rows[2], "---");
    EXPECT_EQ(rows[3], "Copy");
    rows = rowsOfMenu(std::nullopt, QStringLiteral("https://example.org/a"));
    // The block's own entries merge in; the link's stay together.
    const auto open = std::find(rows.begin(), rows.end(), "Open");
    ASSERT_NE(open, rows.end()) << "the window's link entries are in the menu";
    ASSERT_NE(open + 1, rows.end());
    EXPECT_EQ(*(open + 1), "Open in Other Pane");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Copy Link"), 0) << "the window's entries replace the plain ones";
    EXPECT_EQ(linksAsked, std::vector<std::string>{"https://example.org/a"});

    // The actions the screen hands its rows carry the same entries.
    const std::shared_ptr<const AssistantOpenActions> actions = screen->openActions();
    const QList<QAction *> ask = actions->selectionAskItems();
    EXPECT_EQ(ask.size(), 2);
    qDeleteAll(ask);
    EXPECT_TRUE(AssistantOpenActions::defaults()->selectionAskItems().isEmpty());
    EXPECT_TRUE(AssistantOpenActions::defaults()->linkMenuItems("https://example.org").isEmpty());
}

// When the window's files come or go, the rows get actions of the new
// link-resolution generation, and the render token says so.
TEST_F(ChatScreenTest, TheRowsResolvePathsAgainWhenTheWindowsFilesMove)
{
    auto generation = std::make_shared<int>(0);
    auto windowChanged = std::make_shared<std::function<void()>>();
    AssistantChatView::Host host;
    host.resolveGeneration = [generation] { return *generation; };
    host.observeWindow = [windowChanged](std::function<void()> changed) {
        *windowChanged = std::move(changed);
        return Connection([windowChanged] { *windowChanged = nullptr; });
    };
    open(std::move(host));
    sendAndOpen("hello");
    finish();
    QApplication::processEvents();
    ASSERT_TRUE(screen->transcript());
    EXPECT_EQ(screen->transcript()->blocks().openActions()->resolveGeneration, 0);
    EXPECT_EQ(screen->transcript()->blocks().openActions()->renderToken(), screen->transcript()->blocks().openActions()->resolveToken);
    *generation = 3;
    ASSERT_TRUE(*windowChanged);
    (*windowChanged)();
    const std::shared_ptr<const AssistantOpenActions> &actions = screen->transcript()->blocks().openActions();
    EXPECT_EQ(actions->resolveGeneration, 3);
    EXPECT_EQ(actions->renderToken(), actions->resolveToken + "#3");
}

// A path in a reply becomes a file link once the file exists: the window's
// new generation makes the canvas's prose resolve its paths again.
TEST_F(ChatScreenTest, AReplysPathBecomesAFileLinkWhenTheFileComes)
{
    auto generation = std::make_shared<int>(0);
    auto windowChanged = std::make_shared<std::function<void()>>();
    AssistantChatView::Host host;
    host.resolveGeneration = [generation] { return *generation; };
    host.observeWindow = [windowChanged](std::function<void()> changed) {
        *windowChanged = std::move(changed);
        return Connection([windowChanged] { *windowChanged = nullptr; });
    };
    auto exists = std::make_shared<bool>(false);
    chat->onResolvePath = [exists](const std::string &path) { return *exists && path == "src/parser.c"; };
    const auto message = [](Role role, std::string text) {
        ChatMessage::Init init;
        init.role = role;
        init.content = {ContentBlock::text(std::move(text))};
        return std::make_shared<ChatMessage>(std::move(init));
    };
    chat->setMessages({message(Role::User, "where?"), message(Role::Assistant, "It is in `src/parser.c` now.")});
    open(std::move(host));
    QApplication::processEvents();
    ASSERT_TRUE(screen->transcript());
    const auto links = [&] {
        std::set<std::string> found;
        for (const CanvasRow &row : screen->transcript()->canvas()->feed())
            if (const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind); prose && prose->rich)
                prose->rich->forEachRun([&](AttrString::Range, const TextAttributes &attributes) {
                    if (attributes.link) found.insert(*attributes.link);
                });
        return found;
    };
    EXPECT_TRUE(links().empty()) << "no such file yet";
    *exists = true;
    ASSERT_TRUE(*windowChanged);
    (*windowChanged)();
    EXPECT_TRUE(links().empty()) << "the same generation keeps what was resolved";
    *generation = 1;
    (*windowChanged)();
    QApplication::processEvents();
    EXPECT_EQ(links(), std::set<std::string>{"src/parser.c"});
}

// A workspace with a folder and nothing else.
class FolderWorkspace final : public WorkspaceContext {
public:
    explicit FolderWorkspace(std::string root) : m_root(std::move(root)) {}
    std::optional<std::string> rootFolder() const override { return m_root; }
    void editorContextBlock(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
    void runWorkspaceTool(const std::string &, const JSONValue &, const std::string &, std::function<void(ToolOutcome)> done) override
    {
        done({"", true});
    }

private:
    std::string m_root;
};

// Commit hashes in the rows resolve in the workspace's repository and open
// in the window; without a workspace folder there is nothing to look in.
TEST_F(ChatScreenTest, TheRowsCommitHoverOpensCommitsInTheWorkspacesRepository)
{
    std::vector<std::pair<std::string, std::string>> shown;
    AssistantChatView::Host host;
    host.showCommit = [&](const BlameCommit &commit, const std::string &url) { shown.push_back({commit.sha, url}); };
    open(host);
    EXPECT_FALSE(screen->openActions()->commitHover) << "no workspace, no repository";
    delete screen;
    screen = nullptr;

    auto workspace = std::make_shared<FolderWorkspace>("/work/repo");
    chat->workspace = workspace;
    open(host);
    const std::shared_ptr<const AssistantOpenActions> actions = screen->openActions();
    ASSERT_TRUE(actions->commitHover);
    EXPECT_EQ(actions->commitHover->base, "/work/repo");
    BlameCommit commit;
    commit.sha = "0123456789abcdef0123456789abcdef01234567";
    actions->commitHover->open(commit);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{commit.sha, "/work/repo"}}));
}

// A newer release of the chat's agent shows in the model menu: what is
// installed and why the update matters, and a row that starts the update
// (disabled while it runs), or the failure of the last update.
// The model pill carries the bolt only while fast mode is on for a model
// that has it; the effort pill goes for a model without levels, and its
// overlap with it, so the capsule ends at the model pill. The capsule's
// last selector owns the 3 points after its label: a press there opens its
// menu, and its hover fill keeps clear of them.
TEST_F(ChatScreenTest, TheModelPillShowsTheBoltOnlyWhileFastModeIsOnForAModelWithIt)
{
    AssistantModel fast{"fast", "Fast", {AssistantEffort::Low, AssistantEffort::High}, true, true, false};
    AssistantModel plain{"plain", "Plain", {}, true, false, false};
    catalog.setLineup("primary", {{fast, plain}, std::string("fast"), {}});
    chat->chooseModel("fast");
    open();
    ChatPillRow *pills = screen->pills();
    EXPECT_FALSE(pills->modelPill()->showsBolt()) << "fast mode is off";
    const int plainWidth = pills->modelPill()->sizeHint().width();
    chat->setFastMode(true);
    QApplication::processEvents();
    EXPECT_TRUE(pills->modelPill()->showsBolt());
    EXPECT_EQ(pills->modelPill()->sizeHint().width(), plainWidth + 3 + 9) << "the bolt, 3 after the label";
    {
        // Drawn: ink right of the label where the bolt stands.
        PillMenuButton *pill = pills->modelPill();
        const QImage image = pill->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const double scale = image.width() / double(pill->width());
        const QColor background = image.pixelColor(1, 1);
        int ink = 0;
        for (int x = int((pill->width() - 5 - 9) * scale); x < int((pill->width() - 5) * scale); ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                ink += std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) > 80;
            }
        EXPECT_GT(ink, 6) << "the bolt is drawn at the pill's trailing end";
    }
    ASSERT_TRUE(pills->effortPill()->isVisibleTo(pills));
    // A press in the capsule's last 3 points is the last selector's.
    const auto pressAtTheEnd = [&](PillMenuButton *last) {
        pills->resize(pills->sizeHint());
        QApplication::processEvents();
        const QRect capsule = pills->capsuleRect();
        EXPECT_EQ(last->trailingPadding(), 3);
        EXPECT_EQ(last->geometry().right() + 1, capsule.width()) << "the last selector reaches the capsule's edge";
        const QPoint end(capsule.right() - 1, capsule.center().y());
        QWidget *hit = pills->childAt(end);
        EXPECT_EQ(hit, last);
        if (!hit) return;
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(pills, end));
        QApplication::processEvents();
        QMenu *menu = last->openMenu();
        EXPECT_TRUE(menu) << "its menu opens";
        if (menu) menu->close();
        QApplication::processEvents();
    };
    pressAtTheEnd(pills->effortPill());
    EXPECT_EQ(pills->modelPill()->trailingPadding(), 0) << "a selector before another keeps none";
    chat->chooseModel("plain");
    QApplication::processEvents();
    EXPECT_FALSE(pills->modelPill()->showsBolt()) << "the model has no fast mode";
    EXPECT_FALSE(pills->effortPill()->isVisibleTo(pills)) << "no levels, no effort pill";
    pills->resize(pills->sizeHint());
    QApplication::processEvents();
    const QRect capsule = pills->capsuleRect();
    const QRect model = pills->modelPill()->geometry();
    EXPECT_EQ(capsule.width() - (model.right() + 1), 0) << "the capsule ends with the model pill, with no overlap left over";
    pressAtTheEnd(pills->modelPill());
}

// The model menu checks the model in use: without a pick, the account's
// default model from the settings.
TEST_F(ChatScreenTest, TheModelMenuChecksTheAccountsDefaultUntilAModelIsPicked)
{
    AssistantModel opus{"opus", "Opus", {AssistantEffort::High}, true, false, false};
    AssistantModel haiku{"haiku", "Haiku", {AssistantEffort::High}, true, false, false};
    catalog.setLineup("primary", {{opus, haiku}, std::string("opus"), {}});
    accounts.setDefaultModel(std::string("haiku"), std::nullopt, "primary");
    open();
    QMenu *menu = openMenu(screen->pills()->modelPill());
    ASSERT_TRUE(menu);
    std::vector<std::string> rows = menuRows(*menu);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Haiku*"), rows.end()) << ::testing::PrintToString(rows);
    menu->close();
    QApplication::processEvents();
    chat->chooseModel("opus");
    menu = openMenu(screen->pills()->modelPill());
    ASSERT_TRUE(menu);
    rows = menuRows(*menu);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Opus*"), rows.end()) << ::testing::PrintToString(rows);
}

// With nothing to offer (a Messages API account, whose models are not
// learned here), the Model pill's menu says so in a disabled row and shows
// as any menu does, closed again by Escape, rather than open as an empty
// popup that takes the next click. A Claude Code account always offers at
// least the built-in list.
TEST_F(ChatScreenTest, AModelMenuWithNothingToOfferSaysSo)
{
    AssistantAccount api{"api", {}, "API", {}, "", {}, std::string("claude")};
    accounts.setAccounts({api});
    open();
    ASSERT_TRUE(chat->availableModels().empty());
    PillMenuButton *pill = screen->pills()->modelPill();
    ASSERT_TRUE(testing::runUntil([&] { return pill->isVisible() && pill->width() > 0; }));
    QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
    QMenu *menu = nullptr;
    ASSERT_TRUE(testing::runUntil([&] { return (menu = pill->openMenu()) && menu->isVisible(); }));
    EXPECT_EQ(menuRows(*menu), (std::vector<std::string>{"# Model", "No models offered-"}));
    EXPECT_GT(menu->sizeHint().height(), 10);
    EXPECT_GT(menu->height(), 10) << "a menu to see, not an empty popup";
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(testing::runUntil([&] { return !pill->openMenu(); })) << "Escape closes it";
}

TEST_F(ChatScreenTest, AClaudeCodeChatWithoutALineupOffersTheBuiltInList)
{
    open();
    QMenu *menu = openMenu(screen->pills()->modelPill());
    ASSERT_TRUE(menu);
    const std::vector<std::string> rows = menuRows(*menu);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + std::min<size_t>(rows.size(), 5)),
              (std::vector<std::string>{"# Model", "Default", "Opus*", "Sonnet", "Haiku"}))
        << ::testing::PrintToString(rows);
    menu->close();
    QApplication::processEvents();
    AssistantModel opus{"opus", "Opus", {AssistantEffort::High}, true, false, false};
    catalog.setLineup("primary", {{opus}, std::string("opus"), {}});
    menu = openMenu(screen->pills()->modelPill());
    ASSERT_TRUE(menu);
    const std::vector<std::string> learned = menuRows(*menu);
    EXPECT_EQ(std::vector<std::string>(learned.begin(), learned.begin() + std::min<size_t>(learned.size(), 2)),
              (std::vector<std::string>{"# Model", "Opus*"})) << "the learned lineup replaces it";
}

TEST_F(ChatScreenTest, TheModelMenuOffersTheAgentsUpdate)
{
    open();
    QMenu *menu = openMenu(screen->pills()->modelPill());
    ASSERT_TRUE(menu);
    for (const std::string &row : menuRows(*menu)) EXPECT_EQ(row.find("Update to"), std::string::npos) << "no offer, no section";
    menu->close();
    QApplication::processEvents();

    CLIUpdateCheck::Staleness stale;
    stale.cli = AgentCLI::claude();
    stale.installed = CLIVersion::read("1.0.0");
    stale.available = *CLIVersion::read("2.3.4");
    updates.offer(stale);
    menu = openMenu(screen->pills()->modelPill());
    ASSERT_TRUE(menu);
    std::vector<std::string> rows = menuRows(*menu);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[rows.size() - 2], "# " + stale.cli.displayName + " 1.0.0 \u2192 Newer versions can offer models this one can't.");
    EXPECT_EQ(rows.back(), "Update to 2.3.4");
    menu->close();
    QApplication::processEvents();

    stale.phase = CLIUpdateCheck::Staleness::Phase::Updating;
    stale.updateFailure = "npm ERR! code EACCES";
    updates.offer(stale);
    menu = openMenu(screen->pills()->modelPill());
    ASSERT_TRUE(menu);
    rows = menuRows(*menu);
    EXPECT_EQ(rows[rows.size() - 2], "# npm ERR! code EACCES") << "a failure heads the section";
    EXPECT_EQ(rows.back(), "Updating\u2026-") << "disabled while it runs";
}

// An account row with a stored plan reading carries the ring of its usage,
// and its tooltip names the window that raised the alarm; a row without a
// reading has none.
TEST_F(ChatScreenTest, AccountRowsCarryTheirUsageRing)
{
    AssistantAccount primary{"primary", {}, {}, {}, {}, {}, {}};
    AssistantAccount org{"org", std::string("/home/u/.claude-org"), "Org", {}, {}, {}, {}};
    accounts.setAccounts({primary, org});
    ASSERT_TRUE(accounts.setToken("org", "org-token"));
    const Date now{clock.secondsSinceReferenceDate()};
    usageStore.ingestPlan(PlanUsage{UsageWindow{0.9, now.addingSeconds(3600), false}, UsageWindow{0.2, std::nullopt, false}, {}, now},
                          PlanUsage::Quota::unknown(), "org");
    open();
    std::vector<AccountMenuItem> items = accountMenuItems(chat);
    const auto row = [&](const std::string &title) -> const AccountMenuItem * {
        for (const AccountMenuItem &item : items)
            if (item.title == title) return &item;
        return nullptr;
    };
    ASSERT_TRUE(row("Org") && row("Primary login"));
    ASSERT_TRUE(row("Org")->trailing) << "the ring is the row's trailing image";
    EXPECT_EQ(row("Org")->trailing->deviceIndependentSize(), QSizeF(11, 11));
    EXPECT_EQ(*row("Org")->trailing, usageRingImage(0.9, UsageGauge::Level::Warning, false, false))
        << "an orange ring at 90 %, not faded";
    EXPECT_EQ(row("Org")->toolTip, std::optional<std::string>("Session (5h) 90%"));
    EXPECT_FALSE(row("Primary login")->trailing) << "no reading, no ring";
    EXPECT_FALSE(row("Primary login")->toolTip);

    QMenu *menu = openMenu(screen->pills()->accountPill());
    ASSERT_TRUE(menu);
    for (QAction *action : menu->actions()) {
        const QRect ring = accountMenuTrailingRect(menu, action);
        if (action->text() == "Org") {
            EXPECT_TRUE(action->icon().isNull()) << "no ring before the title";
            ASSERT_EQ(ring.size(), QSize(11, 11)) << "the ring at the row's end";
            // Drawn there: orange on the arc's right, a quarter round from the top.
            const QImage shot = menu->grab().toImage();
            const QColor arc = shot.pixelColor(QPoint(ring.right(), ring.center().y()) * shot.devicePixelRatio());
            EXPECT_GT(arc.red(), 180) << arc.name().toStdString();
            EXPECT_LT(arc.blue(), 120) << arc.name().toStdString();
        }
        if (action->text() == "Primary login") {
            EXPECT_TRUE(ring.isEmpty());
        }
    }

    // The ring itself: orange at a warning, over a faint circle.
    QImage image(44, 44, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintUsageRing(painter, QRectF(0, 0, 44, 44), 0.9, UsageGauge::Level::Warning, false, false);
    painter.end();
    const QColor right = image.pixelColor(42, 22); // a quarter round from the top: on the arc
    EXPECT_GT(right.red(), 200);
    EXPECT_GT(right.green(), 100);
    EXPECT_LT(right.blue(), 80);

    // At rest the arc is the label colour moved 12 % toward the accent, at
    // 92 %: the label's colour with a touch of the accent, not the accent.
    for (const bool dark : {false, true}) {
        QImage normal(44, 44, QImage::Format_ARGB32);
        normal.fill(Qt::transparent);
        QPainter ink(&normal);
        paintUsageRing(ink, QRectF(0, 0, 44, 44), 0.9, UsageGauge::Level::Normal, false, dark);
        ink.end();
        const QColor drawn = normal.pixelColor(42, 22);
        const QColor expected = EditorPalette::mixPerceptually(EditorPalette::resolvedLabelColor(dark), EditorPalette::accentColor(dark), 0.12);
        EXPECT_NEAR(drawn.alphaF(), 0.92, 0.02) << "dark " << dark;
        EXPECT_NEAR(drawn.red(), expected.red(), 3) << drawn.name().toStdString() << " dark " << dark;
        EXPECT_NEAR(drawn.green(), expected.green(), 3) << drawn.name().toStdString() << " dark " << dark;
        EXPECT_NEAR(drawn.blue(), expected.blue(), 3) << drawn.name().toStdString() << " dark " << dark;
        EXPECT_EQ(backgroundGlyphTint(dark).rgb(), expected.rgb()) << "the background glyphs share the colour";
    }
    // A fill that is no number draws the empty ring's sliver, not a guess.
    QImage undefined(44, 44, QImage::Format_ARGB32);
    undefined.fill(Qt::transparent);
    QPainter nan(&undefined);
    paintUsageRing(nan, QRectF(0, 0, 44, 44), std::nan(""), UsageGauge::Level::Normal, false, false);
    nan.end();
    EXPECT_LT(undefined.pixelColor(42, 22).alphaF(), 0.3) << "only the track a quarter round";
}

// The chat's gauge: the larger of the context fill and the plan fill of
// the model, its colour by the thresholds, and the numbers behind it.
TEST(UsageGaugeFace, FillsLevelsAndHelpTexts)
{
    using Level = UsageGauge::Level;
    const auto stats = [](long long input, std::optional<long long> window) {
        TurnStats made;
        made.inputTokens = input;
        made.contextWindow = window;
        return std::optional<TurnStats>(made);
    };
    const auto plan = [](std::optional<double> session, std::optional<double> weekly, std::vector<ModelUsageWindow> models = {}) {
        PlanUsage made;
        if (session) made.session = UsageWindow{*session, std::nullopt, false};
        if (weekly) made.weekly = UsageWindow{*weekly, std::nullopt, false};
        made.models = std::move(models);
        return std::optional<PlanUsage>(made);
    };
    const auto status = [](std::string state, std::string type, std::optional<double> utilization) {
        RateLimitStatus made;
        made.status = std::move(state);
        made.limitType = std::move(type);
        made.utilization = utilization;
        return std::optional<RateLimitStatus>(made);
    };
    const UsageActiveLimit opusLimit{PlanUsage::Bucket{PlanUsage::Bucket::Kind::Model, "Opus"}, "Weekly (Opus)", Date{0}, false, false};
    struct Row {
        const char *name;
        std::optional<PlanUsage> plan;
        std::vector<UsageActiveLimit> limits;
        std::optional<RateLimitStatus> status;
        std::optional<TurnStats> stats;
        std::string model;
        double fill;
        Level level;
        std::string help; // empty: not compared
    };
    const std::vector<Row> rows = {
        {"nothing", std::nullopt, {}, std::nullopt, std::nullopt, "", 0, Level::Normal, "Showing Context 0%"},
        {"a context window below 1", std::nullopt, {}, std::nullopt, stats(10, 0), "", 0, Level::Normal, "Showing Context 0%"},
        {"the plan above the context", plan(0.6, 0.1), {}, std::nullopt, stats(90000, 200000), "", 0.6, Level::Normal,
         "Context 90k/200k (45%) \u2022 Showing Session 60% \u2022 Weekly 10%"},
        {"equal fills show the context", plan(0.5, std::nullopt), {}, std::nullopt, stats(100000, 200000), "", 0.5, Level::Normal,
         "Showing Context 100k/200k (50%) \u2022 Session 50%"},
        {"0.8 stays normal", plan(0.8, std::nullopt), {}, std::nullopt, std::nullopt, "", 0.8, Level::Normal, ""},
        {"0.81 warns", plan(0.81, std::nullopt), {}, std::nullopt, std::nullopt, "", 0.81, Level::Warning, ""},
        {"0.95 blocks", plan(0.95, std::nullopt), {}, std::nullopt, std::nullopt, "", 0.95, Level::Blocked, ""},
        {"a nearly full context blocks", plan(0.1, std::nullopt), {}, std::nullopt, stats(97000, 100000), "", 0.97, Level::Blocked, ""},
        {"a queued report blocks", plan(0.1, std::nullopt), {}, status("queued", "five_hour", std::nullopt), std::nullopt, "", 0.1,
         Level::Blocked, ""},
        {"an Opus limit blocks an opus model", plan(0.1, std::nullopt), {opusLimit}, std::nullopt, std::nullopt, "Claude OPUS 4", 0.1,
         Level::Blocked, ""},
        {"an Opus limit leaves sonnet", plan(0.1, std::nullopt), {opusLimit}, std::nullopt, std::nullopt, "Sonnet 4", 0.1, Level::Normal, ""},
        {"a warning at 75%", plan(0.3, std::nullopt), {}, status("allowed_warning", "five_hour", 0.75), std::nullopt, "", 0.3, Level::Warning,
         "Context 0% \u2022 Showing Session 30% \u2022 Session (5h) at 75%"},
        {"a warning used up", plan(0.3, std::nullopt), {}, status("allowed_warning", "five_hour", 0.996), std::nullopt, "", 0.3,
         Level::Warning, "Context 0% \u2022 Showing Session 30% \u2022 Session (5h) used up"},
        {"a warning without a figure", plan(0.3, std::nullopt), {}, status("allowed_warning", "five_hour", std::nullopt), std::nullopt, "",
         0.3, Level::Warning, "Context 0% \u2022 Showing Session 30% \u2022 Session (5h) running low"},
        {"half used is no warning", plan(0.3, std::nullopt), {}, status("allowed_warning", "five_hour", 0.5), std::nullopt, "", 0.3,
         Level::Normal, "Context 0% \u2022 Showing Session 30%"},
        {"a model's week when it applies", plan(0.2, 0.1, {{"Opus", UsageWindow{0.7, std::nullopt, false}}, {"Haiku", UsageWindow{1, std::nullopt, true}}}),
         {}, std::nullopt, std::nullopt, "Opus 4.1", 0.7, Level::Normal,
         "Context 0% \u2022 Session 20% \u2022 Weekly 10% \u2022 Showing Weekly (Opus) 70%"},
        {"a session that is no number has no line", plan(std::numeric_limits<double>::quiet_NaN(), 0.4), {}, std::nullopt, std::nullopt, "",
         0.4, Level::Normal, "Context 0% \u2022 Showing Weekly 40%"},
        {"a huge week has no line and fills nothing", plan(0.2, 1e300, {{"Opus", UsageWindow{1e300, std::nullopt, false}}}), {}, std::nullopt,
         std::nullopt, "Opus", 0.2, Level::Normal, "Context 0% \u2022 Showing Session 20%"},
        {"a warning whose figure is no number", plan(0.3, std::nullopt), {},
         status("allowed_warning", "five_hour", std::numeric_limits<double>::quiet_NaN()), std::nullopt, "", 0.3, Level::Warning,
         "Context 0% \u2022 Showing Session 30% \u2022 Session (5h) running low"},
    };
    for (const Row &row : rows) {
        const UsageGaugeButton::Face face = UsageGaugeButton::face(row.plan, row.limits, row.status, row.stats, row.model);
        EXPECT_NEAR(face.fill, row.fill, 1e-9) << row.name;
        EXPECT_EQ(face.level, row.level) << row.name;
        if (!row.help.empty()) {
            EXPECT_EQ(face.help, row.help) << row.name;
        }
    }
    EXPECT_DOUBLE_EQ(UsageGaugeButton::contextFill(stats(300, 200)), 1) << "capped at a full window";
}

// The gauge in the chat's pills: the tooltip says what the ring shows, and
// the ring shows the larger fill, with a 3 % sliver when nothing is used.
// It follows the usage store by itself: no one asks it to repaint.
TEST_F(ChatScreenTest, TheGaugeShowsTheLargerFillAndSaysSo)
{
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *gauge = dynamic_cast<UsageGaugeButton *>(screen->pills()->gauge());
    ASSERT_TRUE(gauge);
    EXPECT_EQ(gauge->toolTip(), QStringLiteral("Showing Context 0%"));
    // The sliver: ink just right of the top of the ring, none further round.
    // The ring's path is the 11-point circle, its 2-point stroke centred on it.
    const QImage empty = gauge->grab().toImage();
    const qreal ratio = empty.devicePixelRatio();
    const QPointF centre = UsageGaugeButton::ringBox().center();
    const auto ink = [&](const QImage &shot, double degrees) {
        const double radians = degrees * M_PI / 180;
        const QPointF at = centre + QPointF(std::sin(radians), -std::cos(radians)) * 5.5;
        return shot.pixelColor((at * ratio).toPoint());
    };
    const QColor track = ink(empty, 180);
    const QColor sliver = ink(empty, 6);
    EXPECT_GT(std::abs(sliver.lightness() - track.lightness()) + std::abs(sliver.saturation() - track.saturation()), 20)
        << "the sliver " << sliver.name().toStdString() << " over the track " << track.name().toStdString();

    // A plan at 90 % of the session: orange, and the tooltip names it.
    const Date now = chat->usage().now();
    usageStore.ingestPlan(PlanUsage{UsageWindow{0.9, std::nullopt, false}, UsageWindow{0.2, std::nullopt, false}, {}, now},
                          PlanUsage::Quota::unknown(), chat->usage().accountID());
    EXPECT_EQ(gauge->currentFace().level, UsageGauge::Level::Warning);
    EXPECT_EQ(gauge->toolTip(), QStringLiteral("Context 0% \u2022 Showing Session 90% \u2022 Weekly 20%")) << "the store's change reached it";
    const QColor arc = ink(gauge->grab().toImage(), 180);
    EXPECT_GT(arc.red(), 180) << arc.name().toStdString();
    EXPECT_GT(arc.red() - arc.blue(), 80) << "orange at 90 %, where the track was grey: " << arc.name().toStdString();

    // A limit that stops the account turns it red, again by itself.
    UsageActiveLimit limit;
    limit.label = "Spend limit";
    limit.resetsAt = now.addingSeconds(3600);
    limit.resetKnown = true;
    usageStore.block(limit, chat->usage().accountID());
    QApplication::processEvents();
    EXPECT_EQ(gauge->currentFace().level, UsageGauge::Level::Blocked);
    EXPECT_NE(gauge->toolTip().toStdString().find("Spend limit limit reached"), std::string::npos) << gauge->toolTip().toStdString();
}

// The gauge's frame: 3 points of room, then the 22 × 28 frame with the ring
// in its middle. The room takes clicks too. Its hover fill is a circle 3
// points clear of the frame's top, bottom and leading edge, fading in over
// 0.12 s; Tab reaches it, its focus mark follows the same shape, and Space
// opens and closes the usage popover.
TEST_F(ChatScreenTest, TheGaugesFrameHoverFillAndKeyboard)
{
    MotionTicker::shared().setClock(&clock);
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *gauge = dynamic_cast<UsageGaugeButton *>(screen->pills()->gauge());
    ASSERT_TRUE(gauge);
    EXPECT_EQ(gauge->size(), QSize(25, 28));
    EXPECT_EQ(UsageGaugeButton::ringBox(), QRectF(8.5, 8.5, 11, 11)) << "centred in the frame after the room";
    EXPECT_EQ(UsageGaugeButton::hoverShape().boundingRect(), QRectF(3, 3, 22, 22));
    EXPECT_EQ(gauge->x(), 0) << "at the capsule's leading end";

    const auto shot = [&] { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const auto at = [&](const QImage &image, QPointF local) {
        const QPointF point = QPointF(gauge->mapTo(window.get(), QPoint(0, 0))) + local;
        return image.pixelColor((point * image.devicePixelRatio()).toPoint());
    };
    const auto moved = [](QColor a, QColor b) { return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()); };
    // Inside the hover circle but off the ring; in the room before it; above it.
    const QPointF inFill(5.5, 14), inRoom(1.5, 14), above(14, 1.5);
    const QImage resting = shot();

    const QPoint centre = gauge->mapTo(window.get(), UsageGaugeButton::ringBox().center().toPoint());
    QTest::mouseMove(window->windowHandle(), centre);
    QApplication::processEvents();
    ASSERT_TRUE(gauge->underMouse());
    EXPECT_EQ(gauge->hoverPresence(), 0) << "the fill fades in";
    clock.advance(std::chrono::milliseconds(130));
    MotionTicker::shared().tickNow();
    EXPECT_EQ(gauge->hoverPresence(), 1);
    const QImage hovered = shot();
    EXPECT_GE(moved(at(hovered, inFill), at(resting, inFill)), 6) << "the fill shows inside its circle";
    EXPECT_LE(moved(at(hovered, inRoom), at(resting, inRoom)), 3) << "the room before the frame stays clear";
    EXPECT_LE(moved(at(hovered, above), at(resting, above)), 3) << "3 points above the frame stay clear";

    // A click in the room opens the popover; another closes it.
    const QPoint room = gauge->mapTo(window.get(), inRoom.toPoint());
    ASSERT_EQ(window->childAt(room), gauge);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, room);
    QApplication::processEvents();
    EXPECT_TRUE(screen->showUsage()) << "the room is the gauge's";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, room);
    QApplication::processEvents();
    EXPECT_FALSE(screen->showUsage());
    QTest::mouseMove(window->windowHandle(), QPoint(600, 200));
    clock.advance(std::chrono::milliseconds(130));
    MotionTicker::shared().tickNow();
    EXPECT_EQ(gauge->hoverPresence(), 0);

    // Tab from the composer reaches the gauge; it marks that it has the
    // keyboard in the accent, on the hover circle's edge.
    ASSERT_TRUE(screen->composer());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    screen->composer()->textView()->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    for (int press = 0; press < 30 && !gauge->hasFocus(); ++press) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        QApplication::processEvents();
    }
    ASSERT_TRUE(gauge->hasFocus()) << "Tab reaches the gauge";
    const QImage focused = shot();
    const QColor ring = at(focused, QPointF(14, 4));
    const QColor accent = EditorPalette::accentColor(false);
    EXPECT_LE(moved(ring, accent), 60) << "the mark " << ring.name().toStdString() << " in the accent " << accent.name().toStdString();
    EXPECT_LE(moved(at(focused, inRoom), at(resting, inRoom)), 3) << "the mark keeps to the hover shape";
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_TRUE(screen->showUsage()) << "Space opens the popover";
    gauge->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(gauge, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_FALSE(screen->showUsage()) << "and closes it";
}

// Steps the fixture's clock (on the shared ticker) and lets the pill run
// what is due.
void stepPill(ManualClock &clock, ActionsPill *pill, double seconds)
{
    clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
    MotionTicker::shared().tickNow();
    pill->advance();
}

AssistantBackgroundTask pillTask(std::string id, AssistantBackgroundTask::Kind kind, std::string description)
{
    AssistantBackgroundTask task;
    task.id = std::move(id);
    task.kind = kind;
    task.description = std::move(description);
    return task;
}

// The segment's geometry in its three states, the pixel snapping of its
// frame, its help text and its glyph counts.
TEST(ActionsPillTest, GeometrySnappingAndTexts)
{
    using G = ActionsPill::Geometry;
    const double natural = 80;
    EXPECT_EQ(ActionsPill::segmentGeometry(0, 0, natural), (G{0, 0.8, 32, 12, 16, -18}));
    EXPECT_EQ(ActionsPill::segmentGeometry(1, 0, natural), (G{1, 1, 32, natural - 32, 28, 3}));
    EXPECT_EQ(ActionsPill::segmentGeometry(1, 1, natural), (G{1, 1, 0, natural, 28, -32}));
    EXPECT_EQ(ActionsPill::segmentGeometry(1, 0, 20).width, 1) << "an open width is never below 1";
    EXPECT_EQ(ActionsPill::segmentGeometry(1, 1, 0).width, 1);
    struct Snap {
        double width, height, scale, snappedWidth, snappedHeight;
    };
    for (const Snap &row : std::vector<Snap>{{10.3, 28, 2, 10.5, 28}, {10.3, 28, 0, 10, 28}, {0.4, 0.4, 1, 1, 0}, {10.75, 16.3, 2, 11, 16.5},
                                             {-3, 28, 1, 1, 28}}) {
        EXPECT_EQ(ActionsPill::snappedFrame(row.width, row.height, row.scale), QSizeF(row.snappedWidth, row.snappedHeight))
            << row.width << " at " << row.scale;
    }
    EXPECT_EQ(ActionsPill::snap(-18.3, 2), -18.5);

    using K = AssistantBackgroundTask::Kind;
    const Date fire = Date::fromUnix(1736178300); // a time of day in the local zone
    AssistantBackgroundTask wakeup = pillTask("scheduled-wakeup", K::Scheduled, "Wake-up");
    wakeup.firesAt = fire;
    const std::vector<AssistantBackgroundTask> mixed = {pillTask("a1", K::Agent, "a"), pillTask("s1", K::Shell, "s"), pillTask("a2", K::Agent, "b"),
                                                        wakeup};
    const std::string time = shortTimeText(fire.unixTime());
    EXPECT_EQ(BackgroundTasksSegment::helpText(mixed).toStdString(),
              "2 agents, 1 shell running in the background; a wake-up scheduled for " + time);
    EXPECT_EQ(BackgroundTasksSegment::helpText({wakeup}).toStdString(), "a wake-up scheduled for " + time);
    EXPECT_EQ(BackgroundTasksSegment::helpText({pillTask("s1", K::Shell, "s")}).toStdString(), "1 shell running in the background");
    const auto entries = BackgroundTasksSegment::entries(mixed);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], std::make_pair(K::Agent, QStringLiteral("2")));
    EXPECT_EQ(entries[1], std::make_pair(K::Shell, QStringLiteral("1")));
    EXPECT_EQ(entries[2], std::make_pair(K::Scheduled, QString::fromStdString(time)));
    EXPECT_EQ(BackgroundTasksSegment::entries({pillTask("scheduled-cron-x", K::Scheduled, "x")})[0].second, QString())
        << "a schedule without a fire time shows an empty text";
}

// A glyph painted in its chat's tint, as the tab and the status glyph
// paint it: while it works, the live ink on the shared clock.
class TintedGlyph final : public QWidget {
public:
    TintedGlyph(std::optional<AssistantStateTint> tint, double seed) : m_tint(tint), m_seed(seed) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintAssistantLiveStyle(
            painter, QRectF(4, 4, 16, 16), [](QPainter &glyph, const QRectF &box) { glyph.fillRect(box, Qt::white); }, m_tint, true, m_seed,
            false, false);
    }

private:
    std::optional<AssistantStateTint> m_tint;
    double m_seed;
};

// A label in live ink: each letter pixel in the sweep's colour at its
// column (as a gradient of the frame's stops across the text would give),
// nothing outside the letters; the shared clock is told only the box the
// letters fill, not the label's whole height.
class InkedLabel final : public QWidget {
public:
    InkedLabel()
    {
        setFixedSize(200, 30);
        // Large and bold: letters with solid cores.
        QFont big = font();
        big.setPixelSize(22);
        big.setBold(true);
        setFont(big);
    }
    static constexpr double phase = 0.3;
    static constexpr double time = 12.5;
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintLiveInkText(painter, QRectF(4, 0, 192, 30), QStringLiteral("Working chat"), phase, false, 1, false, time);
    }
};

TEST(LiveInkTextTest, LettersTakeTheSweepsColourAndOnlyTheirBoxRepaints)
{
    QWidget window;
    auto *label = new InkedLabel;
    label->setParent(&window);
    window.resize(220, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const std::vector<QRect> rects = LiveInkClock::shared().pendingRects(label);
    ASSERT_EQ(rects.size(), 1u);
    const QFontMetrics metrics(label->font());
    EXPECT_LT(rects[0].height(), 30) << "not the label's whole height";
    EXPECT_LE(rects[0].height(), metrics.height() + 2);
    EXPECT_LE(rects[0].width(), metrics.horizontalAdvance(QStringLiteral("Working chat")) + 4);

    // The reference: the letters in white, coloured through a gradient of
    // the frame's stops from the text's first column to its last.
    QImage drawn(label->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        painter.setFont(label->font());
        paintLiveInkText(painter, QRectF(4, 0, 192, 30), QStringLiteral("Working chat"), InkedLabel::phase, false, 1, false, InkedLabel::time);
    }
    const double width = std::ceil(QFontMetricsF(label->font()).horizontalAdvance(QStringLiteral("Working chat")));
    QImage expected(label->size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.setFont(label->font());
        painter.setPen(Qt::white);
        painter.drawText(QRectF(4, 0, width, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Working chat"));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const LiveInk::Frame frame = LiveInk::sweepAt(false, false, InkedLabel::phase, InkedLabel::time);
        QLinearGradient sweep(QPointF(4.5, 0), QPointF(4 + width - 0.5, 0));
        for (int stop = 0; stop < LiveInk::stopCount; ++stop)
            sweep.setColorAt(LiveInk::location(stop), QColor::fromRgbF(float(frame[size_t(stop)].red), float(frame[size_t(stop)].green),
                                                                       float(frame[size_t(stop)].blue)));
        painter.fillRect(QRectF(0, 0, 200, 30), sweep);
    }
    int letters = 0, matching = 0, stray = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QColor want = expected.pixelColor(x, y), got = drawn.pixelColor(x, y);
            if (want.alpha() == 0 && got.alpha() > 0) ++stray;
            if (want.alpha() < 255) continue;
            ++letters;
            if (std::abs(got.red() - want.red()) <= 4 && std::abs(got.green() - want.green()) <= 4 && std::abs(got.blue() - want.blue()) <= 4 &&
                got.alpha() >= 254)
                ++matching;
        }
    ASSERT_GT(letters, 200);
    EXPECT_GE(matching, letters * 95 / 100) << matching << " of " << letters << " letter pixels in the sweep's colours";
    EXPECT_EQ(stray, 0) << "no ink outside the letters";
}

// Two items of equal phase sweep in step however far apart they started;
// a chat that waits for the user is amber; the sweep moves on the shared
// clock, which repaints just the glyph.
TEST(LiveInkGlyphTest, EqualPhasesMatchWheneverTheyStartedAndAWaitingChatIsAmber)
{
    ManualClock clock;
    MotionTicker::shared().setClock(&clock);
    QWidget window;
    window.resize(100, 40);
    auto *early = new TintedGlyph(AssistantStateTint::Activity, 0.02);
    early->setParent(&window);
    early->move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    EXPECT_TRUE(LiveInkClock::shared().moves(early)) << "the sweep is on the shared clock";
    EXPECT_EQ(LiveInkClock::shared().pendingRects(early), std::vector<QRect>{QRect(3, 3, 18, 18)}) << "only the glyph repaints";
    clock.advance(std::chrono::seconds(7));
    auto *late = new TintedGlyph(AssistantStateTint::Activity, 0.02);
    late->setParent(&window);
    late->move(40, 0);
    late->show();
    QApplication::processEvents();
    const QImage a = early->grab().toImage();
    const QImage b = late->grab().toImage();
    EXPECT_EQ(a, b) << "the same colours at the same instant";
    clock.advance(std::chrono::seconds(3));
    EXPECT_NE(early->grab().toImage(), a) << "and they move on";

    TintedGlyph waiting(AssistantStateTint::Attention, 0.02);
    const QImage amber = waiting.grab().toImage();
    const QColor middle = amber.pixelColor(amber.width() / 2, amber.height() / 2);
    EXPECT_GT(middle.hsvSaturation(), 120);
    EXPECT_GT(middle.hueF(), 0.08);
    EXPECT_LT(middle.hueF(), 0.16) << "amber";
    MotionTicker::shared().setClock(nullptr);
}

// The popover's width: 260 for rows with nothing to say, 370 for a very long
// headline, else the widest text plus the stop glyph and 54.
TEST(BackgroundTasksPopoverTest, Widths)
{
    using K = AssistantBackgroundTask::Kind;
    const Date now = Date::fromReference(1000);
    EXPECT_EQ(BackgroundTasksPopover::popoverWidth({pillTask("a", K::Shell, "")}, {}, now), 260);
    EXPECT_EQ(BackgroundTasksPopover::popoverWidth({}, {}, now), 260);
    EXPECT_EQ(BackgroundTasksPopover::popoverWidth({pillTask("a", K::Shell, std::string(400, 'w'))}, {}, now), 370);
    const std::string middling(28, 'w');
    QFont title;
    title.setPixelSize(13);
    const int expected = int(std::ceil(QFontMetricsF(title).horizontalAdvance(QString::fromStdString(middling)))) +
                         BackgroundTasksPopover::stopGlyphWidth() + 54;
    ASSERT_GT(expected, 260);
    ASSERT_LT(expected, 370);
    EXPECT_EQ(BackgroundTasksPopover::popoverWidth({pillTask("a", K::Shell, middling)}, {}, now), expected);
    AssistantBackgroundTask remote = pillTask("r", K::Agent, middling);
    remote.type = "remote_agent";
    EXPECT_GT(BackgroundTasksPopover::popoverWidth({remote}, {}, now), expected) << "the badge counts";
}

// The popover's header: the title alone for one task; the subtitle and no
// "Stop All" for two of which one is scheduled; with three shell tasks of
// which two are stopping, "Stop All" stops the third only; with all three
// stopping it is disabled and says so.
TEST(BackgroundTasksPopoverTest, HeaderAndStopAll)
{
    using K = AssistantBackgroundTask::Kind;
    std::vector<std::string> stopped;
    const auto onStop = [&](const std::string &id) { stopped.push_back(id); };
    const auto now = [] { return Date::fromReference(1000); };
    {
        BackgroundTasksPopover one({pillTask("a", K::Shell, "npm test")}, {}, onStop, now, false, nullptr);
        one.show();
        QApplication::processEvents();
        EXPECT_FALSE(one.stopAllButton()->isVisible());
        EXPECT_FALSE(one.subtitle()->isVisible());
    }
    {
        AssistantBackgroundTask schedule = pillTask("scheduled-cron-x", K::Scheduled, "Poll");
        schedule.firesAt = Date::fromReference(1200);
        BackgroundTasksPopover two({pillTask("a", K::Shell, "npm run the whole test suite once more"), schedule}, {}, onStop, now, false,
                                   nullptr);
        ASSERT_GT(two.width(), 300);
        two.show();
        QApplication::processEvents();
        EXPECT_FALSE(two.stopAllButton()->isVisible()) << "one stoppable task";
        EXPECT_TRUE(two.subtitle()->isVisible());
        EXPECT_EQ(two.subtitle()->text().toStdString(), "1 shell, 1 scheduled task");
        EXPECT_EQ(two.stopButton("scheduled-cron-x"), nullptr) << "a schedule row has a clear space";
        QMenu *menu = two.rowMenu("scheduled-cron-x", &two);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text().toStdString(), "Copy Description") << "no Stop for a schedule";
        EXPECT_EQ(two.statusTexts()[1].toStdString(), "fires in 3m 20s");
    }
    const std::vector<AssistantBackgroundTask> three = {pillTask("a", K::Shell, "one"), pillTask("b", K::Shell, "two"),
                                                        pillTask("c", K::Shell, "three")};
    {
        BackgroundTasksPopover popover(three, {"a", "c"}, onStop, now, false, nullptr);
        popover.show();
        QApplication::processEvents();
        ASSERT_TRUE(popover.stopAllButton()->isVisible());
        EXPECT_TRUE(popover.stopAllButton()->isEnabled());
        EXPECT_EQ(popover.stopAllButton()->toolTip().toStdString(), "Stop every running task");
        EXPECT_EQ(popover.stopAllButton()->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(popover.stopAllButton(), Qt::LeftButton);
        EXPECT_EQ(stopped, std::vector<std::string>{"b"}) << "once, for the one not stopping";
        popover.setWork(three, {"a", "b", "c"});
        EXPECT_FALSE(popover.stopAllButton()->isEnabled());
        EXPECT_EQ(popover.stopAllButton()->toolTip().toStdString(), "Stopping\u2026");
        // A subtitle that does not fit goes; the title and the stop-all part stay.
        popover.setWork({pillTask("a", K::Agent, "one"), pillTask("b", K::Shell, "two"), pillTask("c", K::Workflow, "three"),
                         pillTask("d", K::Other, "four")},
                        {});
        EXPECT_EQ(popover.width(), 260);
        EXPECT_FALSE(popover.subtitle()->isVisible()) << popover.subtitle()->text().toStdString();
        EXPECT_TRUE(popover.stopAllButton()->isVisible());
    }
}

// A headline wraps to two lines at most; one that would run on keeps two,
// the second ending in an ellipsis, in the table and in a real row.
TEST(BackgroundTasksPopoverTest, HeadlinesKeepToTwoLinesAndEllipsizeTheRest)
{
    struct Case {
        QString text;
        int width;
        qsizetype lines;
        bool ellipsis;
    };
    const QString words = QStringLiteral("Survey every test of the parser and the cron search then report what fails");
    const Case cases[] = {
        {QStringLiteral("npm test"), 200, 1, false},
        {QString(), 200, 0, false},
        {QStringLiteral("npm test"), 0, 0, false},
        {words, 330, 2, false},
        {words + QStringLiteral(" and why, with a patch for each and a note on the time it took"), 200, 2, true},
        {QString(300, QLatin1Char('w')), 150, 2, true},
    };
    for (const Case &row : cases) {
        const QStringList lines = BackgroundTasksPopover::headlineLines(row.text, row.width);
        EXPECT_EQ(lines.size(), row.lines) << row.text.toStdString() << " at " << row.width;
        if (lines.isEmpty()) continue;
        EXPECT_EQ(lines.back().endsWith(QChar(0x2026)), row.ellipsis) << lines.back().toStdString();
        const QFontMetricsF metrics(BackgroundTasksPopover::titleFont());
        for (const QString &line : lines) EXPECT_LE(metrics.horizontalAdvance(line), row.width + 0.5) << line.toStdString();
        if (!row.ellipsis) {
            EXPECT_EQ(lines.join(QLatin1Char(' ')).simplified(), row.text.simplified()) << "nothing is lost";
        }
    }

    using K = AssistantBackgroundTask::Kind;
    const std::string longest = std::string(words.toStdString()) + " and why, with a patch for each and a note on the time it took";
    // Running tasks, so each row has its status line under the headline.
    AssistantBackgroundTask running = pillTask("a", K::Shell, longest), other = pillTask("b", K::Shell, "npm test");
    running.startedAt = other.startedAt = Date::fromReference(990);
    BackgroundTasksPopover popover({running, other}, {}, {}, [] { return Date::fromReference(1000); }, false, nullptr);
    popover.show();
    QApplication::processEvents();
    ASSERT_EQ(popover.statusTexts(), (QStringList{"10s", "10s"}));
    EXPECT_EQ(popover.width(), BackgroundTasksPopover::maximumWidth);
    const QStringList shown = popover.shownHeadline("a");
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].endsWith(QChar(0x2026))) << shown[1].toStdString();
    EXPECT_EQ(popover.headlines()[0].toStdString(), longest) << "the row keeps the whole headline (Copy Description copies it)";
    EXPECT_EQ(popover.shownHeadline("b"), QStringList{"npm test"});
    const double line = QFontMetricsF(BackgroundTasksPopover::titleFont()).lineSpacing();
    EXPECT_GE(popover.row("a")->height() - popover.row("b")->height(), int(line) - 1) << "the long row takes its second line";
    const QWidget *headline = popover.row("a")->findChild<QWidget *>(QStringLiteral("taskHeadline"));
    const QWidget *status = popover.row("a")->findChild<QWidget *>(QStringLiteral("taskStatus"));
    ASSERT_TRUE(headline && status);
    EXPECT_GE(headline->height(), int(2 * line)) << "both lines show";
    EXPECT_GE(status->y(), headline->geometry().bottom()) << "the status line stays below them";
}

// Counts and elapsed times keep their width as their digits change: the
// segment is as wide for 8 tasks as for 1, and the status lines use digits
// of one width.
TEST(BackgroundTasksPopoverTest, DigitsKeepOneWidth)
{
    using K = AssistantBackgroundTask::Kind;
    BackgroundTasksPopover popover({pillTask("a", K::Shell, "npm test")}, {}, {}, [] { return Date::fromReference(1000); }, false, nullptr);
    auto *status = popover.row("a")->findChild<QLabel *>(QStringLiteral("taskStatus"));
    ASSERT_TRUE(status);
    EXPECT_TRUE(hasMonospacedDigits(status->font()));
    ActionsPill pill({}, [] { return Date::fromReference(1000); }, nullptr);
    std::vector<double> widths;
    for (int count : {1, 8, 4}) {
        ActionsPill::Work work;
        for (int index = 0; index < count; ++index) work.tasks.push_back(pillTask("s" + std::to_string(index), K::Shell, "x"));
        pill.setWork(work);
        widths.push_back(pill.segment()->naturalWidth());
    }
    EXPECT_EQ(widths[0], widths[1]);
    EXPECT_EQ(widths[0], widths[2]);
}

// The header lies over the list: the rows start below its band, a list
// longer than 380 points scrolls with its indicator from the band down,
// and a row that scrolls up under the header is blurred and fades to at
// most 40 % there (the list's own pixels, grabbed with its band).
TEST(BackgroundTasksPopoverTest, RowsScrollUnderTheHeaderAndFadeThere)
{
    using K = AssistantBackgroundTask::Kind;
    std::vector<AssistantBackgroundTask> tasks;
    for (int index = 0; index < 14; ++index)
        tasks.push_back(pillTask("t" + std::to_string(index), K::Shell, "WWWWWWWW MMMMMMMM WWWWWWWW " + std::to_string(index)));
    BackgroundTasksPopover popover(tasks, {}, {}, [] { return Date::fromReference(1000); }, false, nullptr);
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    QApplication::processEvents();
    const int band = popover.headerBand();
    EXPECT_EQ(band, popover.header()->height());
    EXPECT_EQ(popover.header()->geometry().top(), 0);
    EXPECT_EQ(popover.height(), BackgroundTasksPopover::maximumListHeight) << "at most 380 points, the band included";
    EXPECT_EQ(popover.list()->geometry(), popover.rect()) << "the list runs under the header";
    const QWidget *first = popover.row("t0");
    EXPECT_EQ(first->mapTo(popover.list()->viewport(), QPoint(0, 0)).y(), band + 4) << "9 points below the band, 5 of them the row's";
    ASSERT_TRUE(popover.indicator()->isVisible());
    EXPECT_EQ(popover.indicator()->geometry().top(), band);
    EXPECT_EQ(popover.indicator()->geometry().bottom(), popover.height() - 1);
    // The band the list fades and blurs under the header.
    FadingBandEffect *effect = popover.listBand();
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->height(), band);
    ASSERT_EQ(effect->stops().size(), 2u);
    EXPECT_EQ(effect->stops()[1].opacity, 0.4);
    ASSERT_TRUE(effect->blur());
    EXPECT_EQ(effect->blur()->maxRadius, 2);
    EXPECT_EQ(effect->blur()->radiusAt(band / 2.0, band), 2) << "the whole band at the full radius";
    // A list that scrolls bounces at its ends; it alone.
    const QVariant overshoot = QScroller::scroller(popover.list()->viewport())->scrollerProperties().scrollMetric(
        QScrollerProperties::VerticalOvershootPolicy);
    EXPECT_EQ(overshoot.value<QScrollerProperties::OvershootPolicy>(), QScrollerProperties::OvershootWhenScrollable);

    const auto alphaIn = [](const QImage &image, int top, int bottom) {
        int most = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
            for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
        return most;
    };
    QWidget *viewport = popover.list()->viewport();
    const QImage resting = viewport->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(alphaIn(resting, 0, band), 0) << "nothing under the header at rest";
    // A wheel turn scrolls the first row up under the header.
    QWheelEvent wheel(QPointF(100, 200), viewport->mapToGlobal(QPointF(100, 200)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    QApplication::processEvents();
    const int scrolled = popover.list()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 20);
    EXPECT_EQ(popover.indicator()->value(), scrolled) << "the indicator moves with the list";
    const QImage under = viewport->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int inBand = alphaIn(under, 0, band);
    EXPECT_GT(inBand, 0) << "the row shows through";
    EXPECT_LE(inBand, int(0.4 * 255) + 3) << "faded to 40 % at most";
    EXPECT_LE(alphaIn(under, 0, band / 3), int(0.4 * 255 / 3) + 12) << "and less towards the top";
    EXPECT_GE(alphaIn(under, band + 12, popover.height()), 250) << "sharp below the band";
    // Blurred too: the band's letters are softer than the same letters below.
    const auto contrast = [](const QImage &image, int top, int bottom) {
        int most = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
            for (int x = 1; x < image.width(); ++x) most = std::max(most, std::abs(qAlpha(image.pixel(x, y)) - qAlpha(image.pixel(x - 1, y))));
        return most;
    };
    EXPECT_LT(contrast(under, 0, band), inBand * 3 / 4) << "no edge in the band as hard as its own opacity";
}

// One glass under the segment and the trailing control: docked, the glass
// is the same across the place where they meet (no second rim, no double
// fill); sliding out, the gap between them is bridged while it is small;
// joined, the trailing control takes clicks up to its square leading edge.
TEST(ActionsPillTest, TheSegmentAndTheTrailingControlShareOneGlass)
{
    ManualClock clock;
    MotionTicker::shared().setClock(&clock);
    using K = AssistantBackgroundTask::Kind;
    QWidget host;
    auto *trailing = new PillMenuButton(QString(), [](QWidget *) { return static_cast<QMenu *>(nullptr); });
    trailing->setFixedWidthHint(32);
    auto *pill = new ActionsPill({}, [] { return Date::fromReference(1000); }, trailing, &host);
    host.resize(200, 40);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const auto drawn = [&] {
        QImage image(pill->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        pill->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    EXPECT_FALSE(trailing->mask().contains(QPoint(0, 0))) << "alone, a capsule";
    ActionsPill::Work work;
    work.tasks = {pillTask("s1", K::Shell, "npm test")};
    pill->setWork(work);
    stepPill(clock, pill, 0.41);
    ASSERT_TRUE(pill->isOpen());
    // As it opens, before it docks, the segment stands a little apart.
    QRect segment;
    int gap = 0;
    for (int step = 0; step < 22 && !pill->isDocked(); ++step) {
        stepPill(clock, pill, 0.01);
        segment = pill->segment()->geometry();
        gap = trailing->x() - (segment.x() + segment.width());
        if (gap >= 1) break;
    }
    ASSERT_FALSE(pill->isDocked());
    ASSERT_GT(gap, 0) << "sliding out, the parts stand apart";
    ASSERT_LT(gap, ActionsPill::glassMergeReach);
    const QImage apart = drawn();
    EXPECT_GT(qAlpha(apart.pixel(segment.x() + segment.width() + gap / 2, 14)), 0) << "the glass runs across the gap";
    EXPECT_TRUE(pill->glassOutline().contains(QPointF(segment.x() + segment.width() + gap / 2.0, 14)));
    stepPill(clock, pill, 0.3);
    stepPill(clock, pill, 1.0);
    ASSERT_TRUE(pill->isDocked());
    ASSERT_EQ(pill->segment()->width(), int(pill->segment()->naturalWidth())) << "docked";
    const QImage joined = drawn();
    // Along the capsule's straight top, above the controls' hover fills.
    const QRgb onSegment = joined.pixel(20, 2);
    const QRgb whereTheyMeet = joined.pixel(trailing->x() + 16, 2);
    EXPECT_GT(qAlpha(onSegment), 0);
    EXPECT_EQ(onSegment, whereTheyMeet) << "one fill, not two";
    EXPECT_TRUE(trailing->mask().contains(QPoint(0, 0))) << "joined, its leading side is square";
    EXPECT_FALSE(trailing->mask().contains(QPoint(trailing->width() - 1, 0))) << "its trailing corners stay round";
    MotionTicker::shared().setClock(nullptr);
}

// A standalone pill as the chat's row holds it: kept to the trailing side
// of its host, its trailing control a 32-point button.
struct StandalonePill {
    ManualClock clock;
    QWidget host;
    PillMenuButton *trailing = nullptr;
    ActionsPill *pill = nullptr;
    StandalonePill()
    {
        MotionTicker::shared().setClock(&clock);
        auto *row = new QHBoxLayout(&host);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        trailing = new PillMenuButton(QString(), [](QWidget *) { return static_cast<QMenu *>(nullptr); });
        trailing->setFixedWidthHint(32);
        pill = new ActionsPill({}, [] { return Date::fromReference(1000); }, trailing, &host);
        row->addWidget(pill);
        host.resize(300, 28);
        host.show();
    }
    ~StandalonePill() { MotionTicker::shared().setClock(nullptr); }
    // In frames of 1/60 s, as the ticker would run them.
    void step(double seconds)
    {
        for (; seconds > 1e-9; seconds -= 1.0 / 60) stepPill(clock, pill, std::min(seconds, 1.0 / 60));
        QApplication::processEvents();
    }
    QImage drawn()
    {
        QImage image(host.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    int trailingLeft() const { return trailing->mapTo(&host, QPoint(0, 0)).x(); }
};

// How many pixels of two shots differ by more than a trace.
int differingPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 24) ++count;
        }
    return count;
}

// Every change of the work's signature moves the layout with the 0.44 s
// spring, also one that keeps the width: a schedule's fire time moving on
// a minute cross-fades its text, where it would otherwise jump.
TEST(ActionsPillTest, EveryChangeOfTheSignatureMovesTheLayout)
{
    StandalonePill fixture;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixture.host));
    using K = AssistantBackgroundTask::Kind;
    // Two fire times a minute apart whose texts are as wide.
    Date fires = Date::fromReference(800000000);
    const auto text = [](Date at) { return earliestFireTimeText({[&] {
                                             AssistantBackgroundTask row;
                                             row.kind = AssistantBackgroundTask::Kind::Scheduled;
                                             row.firesAt = at;
                                             return row;
                                         }()}).value_or(""); };
    while (text(fires).size() != text(fires.addingSeconds(60)).size()) fires = fires.addingSeconds(600);
    const auto work = [&](Date at) {
        ActionsPill::Work made;
        AssistantBackgroundTask row = pillTask("scheduled-wakeup", K::Scheduled, "Check the build");
        row.firesAt = at;
        made.tasks = {row};
        made.signature = "scheduled:1|wakeup " + text(at);
        return made;
    };
    fixture.pill->setWork(work(fires));
    fixture.step(0.41);
    fixture.step(1.5);
    ASSERT_TRUE(fixture.pill->isDocked());
    const int width = fixture.pill->segment()->width();
    const QImage before = fixture.drawn();

    fixture.pill->setWork(work(fires.addingSeconds(60)));
    ASSERT_NE(fixture.pill->labelEntries(), fixture.pill->layoutFrom()) << "the time moved on";
    EXPECT_EQ(fixture.pill->segment()->naturalWidth(), double(width)) << "as wide as before";
    EXPECT_EQ(fixture.pill->layoutProgress(), 0) << "the move starts where the layout stood";
    EXPECT_EQ(differingPixels(fixture.drawn(), before), 0) << "nothing jumps";
    fixture.step(0.15);
    const double part = fixture.pill->layoutProgress();
    EXPECT_GT(part, 0.1);
    EXPECT_LT(part, 0.95) << "on its way";
    const QImage midway = fixture.drawn();
    fixture.step(0.3);
    EXPECT_EQ(fixture.pill->layoutProgress(), 1) << "over in 0.44 s";
    const QImage after = fixture.drawn();
    EXPECT_EQ(fixture.pill->segment()->width(), width);
    EXPECT_GT(differingPixels(midway, before), 3) << "the new time shows through midway";
    EXPECT_GT(differingPixels(midway, after), 3) << "and the old one still does";
    EXPECT_GT(differingPixels(after, before), 3);
    fixture.step(0.5);
    EXPECT_EQ(differingPixels(fixture.drawn(), after), 0) << "at rest";

    // The same work again: no move.
    fixture.pill->setWork(work(fires.addingSeconds(60)));
    EXPECT_EQ(fixture.pill->layoutProgress(), 1);
}

// A segment that goes while it can be seen sinks into the trailing
// control's glass as its content fades, and the control stays where it is
// on screen; one that comes back while the pill is open grows out of it.
TEST(ActionsPillTest, ASegmentComingOrGoingInSightGrowsOutOfTheTrailingGlassAndSinksBack)
{
    StandalonePill fixture;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixture.host));
    using K = AssistantBackgroundTask::Kind;
    ActionsPill::Work running;
    running.tasks = {pillTask("s1", K::Shell, "npm test")};
    running.signature = "shell:1";
    fixture.pill->setWork(running);
    fixture.step(0.41);
    fixture.step(1.5);
    ASSERT_TRUE(fixture.pill->isDocked());
    const int natural = int(fixture.pill->segment()->naturalWidth());
    const int trailingLeft = fixture.trailingLeft();
    ASSERT_EQ(fixture.pill->width(), natural);
    const QImage standing = fixture.drawn();

    // The agent drops the task with nothing to show as ended.
    fixture.pill->setWork(ActionsPill::Work{});
    EXPECT_TRUE(fixture.pill->departing());
    EXPECT_TRUE(fixture.pill->segment()->isVisible()) << "it does not vanish at once";
    EXPECT_EQ(fixture.pill->width(), natural);
    EXPECT_EQ(differingPixels(fixture.drawn(), standing), 0);
    fixture.step(0.15);
    const double presence = fixture.pill->presence();
    EXPECT_GT(presence, 0.1);
    EXPECT_LT(presence, 0.9);
    EXPECT_GT(fixture.pill->width(), 32);
    EXPECT_LT(fixture.pill->width(), natural) << "sinking";
    EXPECT_EQ(fixture.trailingLeft(), trailingLeft) << "the trailing control stays put";
    const QRect ghost = fixture.pill->segment()->geometry();
    EXPECT_TRUE(fixture.pill->glassOutline().contains(QPointF(ghost.left() + 4, 14))) << "the glass goes with it";
    EXPECT_TRUE(fixture.pill->segment()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "what goes takes no clicks";
    fixture.step(0.35);
    EXPECT_FALSE(fixture.pill->departing());
    EXPECT_TRUE(fixture.pill->segment()->isHidden());
    EXPECT_EQ(fixture.pill->width(), 32);
    EXPECT_EQ(fixture.trailingLeft(), trailingLeft);
    // Where the segment stood, the host shows through.
    EXPECT_EQ(fixture.drawn().pixel(fixture.trailing->mapTo(&fixture.host, QPoint(0, 0)).x() - 10, 14), qRgb(255, 255, 255));

    // Work again while the pill is still open: out of the trailing glass.
    ASSERT_TRUE(fixture.pill->isOpen());
    ActionsPill::Work again;
    again.tasks = {pillTask("a1", K::Agent, "Survey")};
    again.signature = "agent:1";
    fixture.pill->setWork(again);
    EXPECT_EQ(fixture.pill->presence(), 0);
    EXPECT_EQ(fixture.pill->width(), 32) << "it begins as the trailing control's glass";
    fixture.step(0.15);
    EXPECT_GT(fixture.pill->width(), 32);
    EXPECT_LT(fixture.pill->width(), int(fixture.pill->segment()->naturalWidth())) << "growing";
    EXPECT_EQ(fixture.trailingLeft(), trailingLeft);
    fixture.step(0.5);
    EXPECT_EQ(fixture.pill->presence(), 1);
    EXPECT_EQ(fixture.pill->segment()->width(), int(fixture.pill->segment()->naturalWidth()));
    EXPECT_FALSE(fixture.pill->segment()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "and takes clicks again";
}

// The pill on the chat's motion clock: work that ends within 0.4 s never
// opens it; work that stays opens it at 0.4 s, docks it 0.24 s later and
// shows the seam after 0.12 s more; the segment counts each kind with its
// glyph; its popover lists the tasks with ticking status lines, stops one
// through the chat's agent, stops the rest with "Stop All" and copies a
// headline; when the work ends it closes 1.2, 0.21 and 0.44 s apart.
TEST_F(ChatScreenTest, TheBackgroundWorkPillOpensListsStopsAndCloses)
{
    MotionTicker::shared().setClock(&clock);
    open();
    sendAndOpen("go");
    ActionsPill *pill = screen->pills()->actionsPill();
    ASSERT_TRUE(pill);
    EXPECT_TRUE(pill->isAncestorOf(screen->pills()->actionsButton())) << "the pill hosts the chat actions";
    EXPECT_TRUE(pill->segment()->isHidden()) << "no work, no segment";
    EXPECT_EQ(pill->width(), screen->pills()->actionsButton()->width());
    using K = AssistantBackgroundTask::Kind;

    // A task that ends within 0.4 s.
    chat->setBackgroundWork(chat_testing::workWith({pillTask("quick", K::Shell, "ls")}));
    stepPill(clock, pill, 0.3);
    EXPECT_FALSE(pill->isOpen());
    AssistantState::BackgroundWorkState quickEnd = chat->backgroundWork();
    (void)quickEnd.apply({}, Date{clock.secondsSinceReferenceDate()});
    chat->setBackgroundWork(quickEnd);
    stepPill(clock, pill, 1.0);
    EXPECT_FALSE(pill->isOpen()) << "a task under 0.4 s never opens the segment";
    EXPECT_TRUE(pill->isDropped());
    EXPECT_FALSE(chat->backgroundPillExpanded);
    EXPECT_TRUE(pill->segment()->isHidden());
    chat->clearBackgroundWork();

    const Date now{clock.secondsSinceReferenceDate()};
    AssistantBackgroundTask agent = pillTask("t1", K::Agent, "Survey the tests");
    agent.startedAt = now.addingSeconds(-185);
    agent.progress.tokens = 12000;
    agent.progress.toolUses = 3;
    AssistantBackgroundTask shell = pillTask("t2", K::Shell, "npm test");
    AssistantBackgroundTask second = pillTask("t3", K::Shell, "npm run lint\u202E\u0007");
    chat->setBackgroundWork(chat_testing::workWith({agent, shell, second}));
    stepPill(clock, pill, 0.39);
    EXPECT_FALSE(pill->isOpen()) << "nothing changes for 0.4 s";
    stepPill(clock, pill, 0.02);
    EXPECT_TRUE(pill->isOpen());
    EXPECT_FALSE(pill->isDocked());
    EXPECT_TRUE(chat->backgroundPillExpanded);
    stepPill(clock, pill, 0.21); // 0.62 s
    EXPECT_FALSE(pill->isDocked());
    stepPill(clock, pill, 0.04); // 0.66 s
    EXPECT_TRUE(pill->isDocked());
    EXPECT_FALSE(pill->seamShown());
    stepPill(clock, pill, 0.08); // 0.74 s
    EXPECT_FALSE(pill->seamShown());
    stepPill(clock, pill, 0.04); // 0.78 s
    EXPECT_TRUE(pill->seamShown());
    stepPill(clock, pill, 1.0);
    EXPECT_FALSE(pill->sequencePending());
    const double natural = pill->segment()->naturalWidth();
    EXPECT_EQ(pill->segment()->width(), int(natural)) << "docked: the natural width";
    EXPECT_EQ(pill->segment()->height(), 28);
    EXPECT_EQ(pill->trailing()->x(), int(natural) - 32) << "the trailing control lies over the segment's last 32 points";
    EXPECT_TRUE(pill->seamVisible());
    const auto entries = BackgroundTasksSegment::entries(pill->shownTasks());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], std::make_pair(K::Agent, QStringLiteral("1")));
    EXPECT_EQ(entries[1], std::make_pair(K::Shell, QStringLiteral("2")));
    EXPECT_EQ(pill->segment()->toolTip().toStdString(), "1 agent, 2 shells running in the background");

    // A new kind widens the segment with a spring of 0.44 s, not at once.
    chat->setBackgroundWork(chat_testing::workWith({agent, shell, second, pillTask("w1", K::Workflow, "flow")}));
    const double wider = pill->segment()->naturalWidth();
    ASSERT_GT(wider, natural);
    stepPill(clock, pill, 0.1);
    EXPECT_GT(pill->segment()->width(), int(natural));
    EXPECT_LT(pill->segment()->width(), int(wider)) << "on its way";
    stepPill(clock, pill, 0.4);
    EXPECT_EQ(pill->segment()->width(), int(wider));
    chat->setBackgroundWork(chat_testing::workWith({agent, shell, second}));
    stepPill(clock, pill, 0.5);
    EXPECT_EQ(pill->segment()->width(), int(natural));

    // The capsule: the segment's glass shows at its middle, and its corners
    // stay clear; the seam shows where the trailing control begins.
    QImage drawn(pill->size(), QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    pill->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_GT(qAlpha(drawn.pixel(10, 14)), 0) << "glass inside the capsule";
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0) << "the capsule's corner is clear";
    const QColor seam = drawn.pixelColor(pill->trailing()->x(), 14);
    const QColor beside = drawn.pixelColor(pill->trailing()->x() + 3, 14);
    EXPECT_NE(seam, beside) << "the seam line";

    // A click on the segment opens the popover; its status lines tick.
    QTest::mouseClick(pill->segment(), Qt::LeftButton, {}, QPoint(12, 14));
    BackgroundTasksPopover *popover = pill->segment()->popover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(popover->isVisible());
    const auto elapsed = [&] {
        return elapsedText((long long)std::trunc(clock.secondsSinceReferenceDate() - agent.startedAt->sinceReferenceDate));
    };
    const std::string first = elapsed();
    EXPECT_EQ(popover->statusTexts()[0].toStdString(), "12k tokens \u00B7 3 tools \u00B7 " + first);
    EXPECT_EQ(popover->headlines()[2].toStdString(), "npm run lint\\u{202E}\\u{7}") << "agent text stays plain, its controls escaped";
    clock.advance(std::chrono::seconds(1));
    popover->tick();
    EXPECT_NE(elapsed(), first);
    EXPECT_EQ(popover->statusTexts()[0].toStdString(), "12k tokens \u00B7 3 tools \u00B7 " + elapsed()) << "it ticks";
    ASSERT_TRUE(popover->stopAllButton()->isVisible());
    EXPECT_TRUE(popover->stopAllButton()->isEnabled());
    EXPECT_GE(popover->width(), 260);
    EXPECT_LE(popover->width(), 370);

    // The row's stop button reaches the agent.
    QWidget *stop = popover->stopButton("t1");
    ASSERT_TRUE(stop);
    QTest::mouseClick(stop, Qt::LeftButton, {}, stop->rect().center());
    EXPECT_EQ(provider->stoppedTasks, std::vector<std::string>{"t1"});
    EXPECT_TRUE(pill->work().stopping.contains("t1"));
    EXPECT_FALSE(stop->isEnabled()) << "a stopping task's button is disabled";
    EXPECT_EQ(stop->toolTip().toStdString(), "Stopping\u2026");
    EXPECT_NE(popover->statusTexts()[0].toStdString().find("Stopping\u2026"), std::string::npos);

    // Copy Description leaves exactly the headline on the clipboard.
    QMenu *menu = popover->rowMenu("t3", popover);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), "Stop");
    EXPECT_EQ(menu->actions()[1]->text().toStdString(), "Copy Description");
    menu->actions()[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "npm run lint\u202E\u0007");
    delete menu;

    // Stop All asks each task not yet stopping, once.
    QTest::mouseClick(popover->stopAllButton(), Qt::LeftButton);
    EXPECT_EQ(provider->stoppedTasks, (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_FALSE(popover->stopAllButton()->isEnabled()) << "every task is stopping";
    EXPECT_EQ(popover->stopAllButton()->toolTip().toStdString(), "Stopping\u2026");

    // The agent drops the tasks: the segment keeps the ended ones 1.2 s.
    AssistantState::BackgroundWorkState ended = chat->backgroundWork();
    (void)ended.apply({}, Date{clock.secondsSinceReferenceDate()});
    chat->setBackgroundWork(ended);
    EXPECT_EQ(pill->shownTasks().size(), 3u) << "the ended tasks stay on show while it closes";
    stepPill(clock, pill, 1.19);
    EXPECT_TRUE(pill->isDocked());
    stepPill(clock, pill, 0.02); // 1.21 s
    EXPECT_FALSE(pill->isDocked());
    EXPECT_FALSE(pill->seamShown());
    EXPECT_TRUE(pill->isOpen());
    stepPill(clock, pill, 0.18); // 1.39 s
    EXPECT_TRUE(pill->isOpen());
    stepPill(clock, pill, 0.04); // 1.43 s
    EXPECT_FALSE(pill->isOpen());
    EXPECT_FALSE(chat->backgroundPillExpanded);
    EXPECT_FALSE(pill->isDropped());
    stepPill(clock, pill, 0.40); // 1.83 s
    EXPECT_FALSE(pill->isDropped());
    stepPill(clock, pill, 0.04); // 1.87 s
    EXPECT_TRUE(pill->isDropped());
    EXPECT_TRUE(pill->segment()->isHidden());
    EXPECT_EQ(pill->width(), screen->pills()->actionsButton()->width());
}

// The keyboard all the way: Tab from the composer to the segment, which
// marks that it has it; Space opens the popover with its first row holding
// the keyboard; Down moves to the next row, the menu key opens that row's
// menu, whose "Copy Description" the arrows and Return choose; Escape
// closes the popover and the segment has the keyboard again.
TEST_F(ChatScreenTest, TheKeyboardReachesTheBackgroundWorkRowsAndTheirMenus)
{
    MotionTicker::shared().setClock(&clock);
    open();
    sendAndOpen("go");
    ActionsPill *pill = screen->pills()->actionsPill();
    using K = AssistantBackgroundTask::Kind;
    chat->setBackgroundWork(chat_testing::workWith({pillTask("t1", K::Shell, "npm test"), pillTask("t2", K::Agent, "Survey the tests")}));
    for (int frame = 0; frame < 120; ++frame) stepPill(clock, pill, 1.0 / 60);
    ASSERT_TRUE(pill->isDocked());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    BackgroundTasksSegment *segment = pill->segment();
    // A click on the segment opens the popover, a second one closes it.
    QApplication::processEvents();
    const auto onSegment = [&] { return segment->mapTo(window.get(), QPoint(12, segment->height() / 2)); };
    ASSERT_EQ(window->childAt(onSegment()), segment);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onSegment());
    QApplication::processEvents();
    ASSERT_TRUE(segment->popover() && segment->popover()->isVisible());
    ASSERT_TRUE(tamb::testing::runUntil([&] { return hasPopoverBehavior(segment->popover()); })) << "it stays while the user works elsewhere";
    ASSERT_EQ(window->childAt(onSegment()), segment);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onSegment());
    QApplication::processEvents();
    EXPECT_TRUE(!segment->popover() || !segment->popover()->isVisible()) << "the second click closes it, not opens it anew";
    // The offscreen platform leaves no window active after the pop-up.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    screen->composer()->textView()->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    for (int press = 0; press < 30 && !segment->hasFocus(); ++press) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        QApplication::processEvents();
    }
    ASSERT_TRUE(segment->hasFocus()) << "Tab reaches the segment";
    const QImage marked = segment->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor accent = EditorPalette::accentColor(false);
    const QColor top = marked.pixelColor(int(segment->width() - 31) / 2, 4);
    EXPECT_LE(std::abs(top.red() - accent.red()) + std::abs(top.green() - accent.green()) + std::abs(top.blue() - accent.blue()), 60)
        << "the focus mark " << top.name().toStdString();

    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    QApplication::processEvents();
    BackgroundTasksPopover *popover = segment->popover();
    ASSERT_TRUE(popover && popover->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(popover));
    EXPECT_TRUE(popover->row("t1")->hasFocus()) << "the first row has the keyboard";
    QTest::keyClick(popover->windowHandle(), Qt::Key_Down);
    EXPECT_TRUE(popover->row("t2")->hasFocus());
    QTest::keyClick(popover->windowHandle(), Qt::Key_Down);
    EXPECT_TRUE(popover->row("t2")->hasFocus()) << "the last row keeps it";
    QTest::keyClick(popover->windowHandle(), Qt::Key_Menu);
    QApplication::processEvents();
    QList<QMenu *> menus;
    for (QMenu *menu : popover->row("t2")->findChildren<QMenu *>())
        if (menu->isVisible()) menus.push_back(menu);
    ASSERT_EQ(menus.size(), 1) << "one menu, the row's";
    QMenu *menu = menus.front();
    ASSERT_EQ(menu->actions().size(), 2);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction(), menu->actions()[1]);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(menu, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Survey the tests");

    ASSERT_TRUE(QTest::qWaitForWindowActive(popover));
    QPointer<BackgroundTasksPopover> open = popover;
    QTest::keyClick(popover->windowHandle(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(!open || !open->isVisible()) << "Escape closes the popover";
    ASSERT_TRUE(tamb::testing::runUntil([&] { return segment->hasFocus(); })) << "the keyboard is back on the segment";
}

// A new task while the closing waits its 1.2 s cancels the closing; a pill
// made again for a chat whose pill was open comes back open and docked at
// once, with its seam.
TEST_F(ChatScreenTest, TheBackgroundPillRemembersItIsOpenAcrossScreens)
{
    MotionTicker::shared().setClock(&clock);
    open();
    sendAndOpen("go");
    ActionsPill *pill = screen->pills()->actionsPill();
    EXPECT_EQ(screen->pills()->actionsButton()->sizeHint().width(), 28);
    using K = AssistantBackgroundTask::Kind;
    chat->setBackgroundWork(chat_testing::workWith({pillTask("t1", K::Shell, "npm test")}));
    stepPill(clock, pill, 0.5);
    EXPECT_TRUE(pill->isOpen());
    EXPECT_TRUE(chat->backgroundPillExpanded);
    EXPECT_EQ(screen->pills()->actionsButton()->sizeHint().width(), 32);
    stepPill(clock, pill, 0.5);

    AssistantState::BackgroundWorkState ended = chat->backgroundWork();
    (void)ended.apply({}, Date{clock.secondsSinceReferenceDate()});
    chat->setBackgroundWork(ended);
    stepPill(clock, pill, 0.6);
    chat->setBackgroundWork(chat_testing::workWith({pillTask("t2", K::Agent, "again")}));
    stepPill(clock, pill, 1.5);
    EXPECT_TRUE(pill->isOpen()) << "the closing was cancelled";
    EXPECT_TRUE(pill->isDocked());

    delete screen;
    screen = nullptr;
    open();
    pill = screen->pills()->actionsPill();
    EXPECT_TRUE(pill->isOpen()) << "back open without waiting";
    EXPECT_TRUE(pill->isDocked());
    EXPECT_TRUE(pill->seamShown());
    EXPECT_EQ(pill->currentGeometry().opacity, 1.0) << "without animation";
    // The keys reach the segment too: Space opens its popover and closes it.
    pill->segment()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pill->segment(), Qt::Key_Space);
    ASSERT_TRUE(pill->segment()->popover());
    EXPECT_TRUE(pill->segment()->popover()->isVisible());
    EXPECT_EQ(pill->segment()->popover()->headlines(), QStringList{"again"});
    QTest::keyClick(pill->segment(), Qt::Key_Space);
    EXPECT_TRUE(!pill->segment()->popover() || !pill->segment()->popover()->isVisible());
    EXPECT_EQ(screen->pills()->actionsButton()->sizeHint().width(), 32);

    chat->clearBackgroundWork();
    chat->setBackgroundWork({});
    stepPill(clock, pill, 3);
    EXPECT_FALSE(chat->backgroundPillExpanded);
    EXPECT_EQ(screen->pills()->actionsButton()->sizeHint().width(), 28);
}

// The seam marks where the trailing control begins only while the pointer
// is over neither part: it goes under the pointer on the segment or on the
// chat actions, and comes back once the pointer leaves.
TEST_F(ChatScreenTest, TheSeamHidesWhileThePointerIsOverEitherPart)
{
    MotionTicker::shared().setClock(&clock);
    open();
    sendAndOpen("go");
    ActionsPill *pill = screen->pills()->actionsPill();
    ASSERT_TRUE(pill);
    chat->setBackgroundWork(chat_testing::workWith({pillTask("t1", AssistantBackgroundTask::Kind::Shell, "npm test")}));
    for (int step = 0; step < 10; ++step) stepPill(clock, pill, 0.15);
    ASSERT_TRUE(pill->seamShown());
    ASSERT_TRUE(pill->seamVisible());
    // The row lays the grown pill out.
    QApplication::processEvents();
    QWidget *window = pill->window();
    const auto pointAt = [&](QWidget *widget, QPoint at) {
        QTest::mouseMove(window, widget->mapTo(window, at));
        QApplication::processEvents();
    };
    const QPoint away = screen->mapTo(window, QPoint(screen->width() / 2, 20));
    pointAt(pill->segment(), QPoint(12, pill->segment()->height() / 2));
    EXPECT_FALSE(pill->seamVisible()) << "hidden while the pointer is over the segment";
    QTest::mouseMove(window, away);
    QApplication::processEvents();
    EXPECT_TRUE(pill->seamVisible()) << "back once it leaves";
    QWidget *actions = screen->pills()->actionsButton();
    pointAt(actions, actions->rect().center());
    EXPECT_FALSE(pill->seamVisible()) << "hidden while the pointer is over the chat actions";
    QTest::mouseMove(window, away);
    QApplication::processEvents();
    EXPECT_TRUE(pill->seamVisible());
    chat->clearBackgroundWork();
    stepPill(clock, pill, 3);
}

} // namespace
} // namespace tamb

