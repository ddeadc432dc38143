// The chat screen's pills and their menus offscreen: the hover fill, the
// chat's actions, accounts and models, and the actions pill's glass.

#include "assistant/ui/chatview/tests/AssistantChatViewTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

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
    chat->backendSession().sessionProviderKind = ProviderKind::Codex;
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

// The model and effort menus open on a click with no row highlighted; the
// first Down lands on the checked row, so Down and Return keep the choice,
// and a second Down moves on from it.
TEST_F(ChatScreenTest, TheFirstDownInAPickOneMenuLandsOnTheCheckedRow)
{
    const std::vector<AssistantEffort> efforts{AssistantEffort::Low, AssistantEffort::Medium, AssistantEffort::High};
    AssistantModel first{"first", "First", efforts, true, false, false};
    AssistantModel second{"second", "Second", efforts, true, false, false};
    AssistantModel third{"third", "Third", efforts, true, false, false};
    catalog.setLineup("primary", {{first, second, third}, std::string("first"), {}});
    chat->chooseModel("second");
    chat->setEffort(AssistantEffort::Medium);
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ChatPillRow *pills = screen->pills();
    ASSERT_TRUE(pills->effortPill()->isVisibleTo(pills));
    struct Row {
        const char *name;
        PillMenuButton *pill;
        std::string checked, next;
        std::function<std::string()> chosen;
    };
    const std::vector<Row> rows{
        {"the model menu", pills->modelPill(), "Second", "Third", [&] { return chat->modelInUse(); }},
        {"the effort menu", pills->effortPill(), "Medium", "High",
         [&] { return std::string(effortLabel(chat->effectiveEffort())); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string before = row.chosen();
        const auto openByClick = [&]() -> QMenu * {
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, row.pill->mapTo(window.get(), row.pill->rect().center()));
            QApplication::processEvents();
            return row.pill->openMenu();
        };
        const auto highlighted = [](QMenu *menu) { return menu->activeAction() ? menu->activeAction()->text().toStdString() : "nothing"; };
        QMenu *menu = openByClick();
        ASSERT_TRUE(menu) << "a click opens it";
        EXPECT_EQ(highlighted(menu), "nothing");
        QTest::keyClick(window->windowHandle(), Qt::Key_Down);
        EXPECT_EQ(highlighted(menu), row.checked) << "the first Down";
        QTest::keyClick(window->windowHandle(), Qt::Key_Down);
        EXPECT_EQ(highlighted(menu), row.next) << "the second Down";
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(tamb::testing::runUntil([&] { return !row.pill->openMenu(); }));

        menu = openByClick();
        ASSERT_TRUE(menu);
        QTest::keyClick(window->windowHandle(), Qt::Key_Down);
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        ASSERT_TRUE(tamb::testing::runUntil([&] { return !row.pill->openMenu(); })) << "Return chooses and closes it";
        EXPECT_EQ(row.chosen(), before) << "Down and Return keep the choice";
    }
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

// An effort picked in Settings for the account's default model (stored as
// no model) is the one a new chat shows on its effort pill and sends with
// its turn, for either agent.
struct DefaultEffortRow {
    const char *name;
    const char *kind; // the account's kind, none for Claude Code
    const char *sent; // the effort as the agent is told it
};

class DefaultModelEffortTest : public ChatScreenTest, public ::testing::WithParamInterface<DefaultEffortRow> {};

TEST_P(DefaultModelEffortTest, AnEffortPickedForTheDefaultModelReachesANewChat)
{
    const DefaultEffortRow &row = GetParam();
    AssistantAccount account{"account", std::string("/home/u/.agent"), "Work", {}, {}, {}, {}};
    if (row.kind) account.kindRawValue = std::string(row.kind);
    accounts.setAccounts({AssistantAccount{"primary", {}, {}, {}, {}, {}, {}}, account});
    accounts.setActiveID("account");
    accounts.setDefaultModel(std::string("default"), AssistantEffort::High, "account");
    ASSERT_EQ(accounts.defaultModel("account"), std::nullopt) << "the default model is stored as no model";
    open();
    ChatPillRow *pills = screen->pills();
    ASSERT_TRUE(testing::runUntil([&] { return pills->effortPill()->isVisible(); }));
    EXPECT_EQ(pills->effortPill()->text().toStdString(), "High") << "the pill shows the effort picked in Settings";
    sendAndOpen("go");
    ASSERT_FALSE(provider->requests.empty());
    EXPECT_EQ(provider->requests.back().effort, std::optional<std::string>(row.sent)) << "and the turn sends it";
}

INSTANTIATE_TEST_SUITE_P(BothAgents, DefaultModelEffortTest,
                         ::testing::Values(DefaultEffortRow{"ClaudeCode", nullptr, "high"}, DefaultEffortRow{"Codex", "codex", "high"}),
                         [](const ::testing::TestParamInfo<DefaultEffortRow> &info) { return std::string(info.param.name); });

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

} // namespace
} // namespace tamb
