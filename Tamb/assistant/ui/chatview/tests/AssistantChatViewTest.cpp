// The chat screen offscreen, over a real chat state: its measures, the empty
// state, the pane hooks, focus, the transcript's width held through a resize
// burst and what the screen hands its transcript.

#include "assistant/ui/chatview/tests/AssistantChatViewTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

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
}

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
    chat->links().onOpenSettings = [&](const std::string &section) { opened.push_back(section); };
    empty->button()->click();
    EXPECT_EQ(opened, std::vector<std::string>{"assistant"});

    ASSERT_TRUE(settings.setAPIKey("sk-test"));
    empty->refresh();
    EXPECT_EQ(empty->subtitle(), "The assistant can read files, list folders, and search the workspace.");
    EXPECT_TRUE(empty->button()->isHidden());
    EXPECT_EQ(screen->pills()->accountPill()->text(), "Claude API");
    EXPECT_TRUE(screen->pills()->effortPill()->isHidden()) << "an API chat has no effort pill";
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
    AssistantChatView second(chat, AssistantChatView::Host{}, &defaults, false);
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

TEST_F(ChatScreenTest, ATapOnTheContentFocusesTheComposerUnlessTheContentJustHandledAClick)
{
    open();
    sendAndOpen("hello");
    finish();
    QApplication::processEvents();
    ASSERT_TRUE(screen->transcript());
    int focused = 0;
    chat->composerFocus().handler = [&](bool) { ++focused; };
    QWidget *viewport = screen->transcript()->viewport();
    const QPoint below(viewport->width() / 2, viewport->height() - 5);
    // The mark is the process's: a click an earlier test's content took
    // less than a second ago must not hold this first tap back.
    ProsePressRecords::consumedPressTime() = ProsePressRecords::uptime() - 2;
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
    chat->composerFocus().handler = [&](bool) { heard.push_back("focus"); };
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

TEST_F(ChatScreenTest, TheRowActionsFoldBubblesPassOtherLinksOnAndHoldTheChatWeakly)
{
    std::vector<std::string> opened;
    std::vector<OpenLanding> landings;
    std::vector<std::string> resolved;
    chat->links().onOpenLink = [&](const std::string &link, OpenLanding landing) {
        opened.push_back(link);
        landings.push_back(landing);
    };
    chat->links().onResolveLinkFile = [&](const std::string &link) -> std::optional<AssistantState::LinkedFile> {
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

// The bottom of the transcript's last row, in the screen's coordinates.
double lastRowBottom(AssistantChatView &screen)
{
    TranscriptView *transcript = screen.transcript();
    return transcript->viewport()->mapTo(&screen, QPoint(0, 0)).y() + transcript->lastRowBottom().value_or(1e9);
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
    chat->backendSession().sessionProviderKind = ProviderKind::ClaudeCodeStreaming;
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
    chat->backendSession().sessionProviderKind = ProviderKind::Codex;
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

// A host whose window's files the test moves: paths resolve at
// `generation`, and `windowChanged` is what the screen asked to hear when
// the files move (none once it stops listening).
AssistantChatView::Host movingWindowHost(const std::shared_ptr<int> &generation, const std::shared_ptr<std::function<void()>> &windowChanged)
{
    AssistantChatView::Host host;
    host.resolveGeneration = [generation] { return *generation; };
    host.observeWindow = [windowChanged](std::function<void()> changed) {
        *windowChanged = std::move(changed);
        return Connection([windowChanged] { *windowChanged = nullptr; });
    };
    return host;
}

// When the window's files come or go, the rows get actions of the new
// link-resolution generation, and the render token says so.
TEST_F(ChatScreenTest, TheRowsResolvePathsAgainWhenTheWindowsFilesMove)
{
    const auto generation = std::make_shared<int>(0);
    const auto windowChanged = std::make_shared<std::function<void()>>();
    AssistantChatView::Host host = movingWindowHost(generation, windowChanged);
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
    const auto generation = std::make_shared<int>(0);
    const auto windowChanged = std::make_shared<std::function<void()>>();
    AssistantChatView::Host host = movingWindowHost(generation, windowChanged);
    auto exists = std::make_shared<bool>(false);
    chat->links().onResolvePath = [exists](const std::string &path) { return *exists && path == "src/parser.c"; };
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("where?")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("It is in `src/parser.c` now.")})});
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
    chat->links().workspace = workspace;
    open(host);
    const std::shared_ptr<const AssistantOpenActions> actions = screen->openActions();
    ASSERT_TRUE(actions->commitHover);
    EXPECT_EQ(actions->commitHover->base, "/work/repo");
    BlameCommit commit;
    commit.sha = "0123456789abcdef0123456789abcdef01234567";
    actions->commitHover->open(commit);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{commit.sha, "/work/repo"}}));
}

// The seam marks where the trailing control begins only while the pointer
// is over neither part: it goes under the pointer on the segment or on the
// chat actions, and comes back once the pointer leaves.
TEST_F(ChatScreenTest, TheSeamHidesWhileThePointerIsOverEitherPart)
{
    openOnTheClockAndSend();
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

// The rows the chat's transcript lays out, as their texts: each header's
// title, each text row's words and the text each block row draws.
QString drawnTexts(AssistantChatView &screen)
{
    QString all;
    if (!screen.transcript()) return all;
    const TranscriptCanvasView *canvas = screen.transcript()->canvas();
    const auto &feed = canvas->feed();
    for (size_t index = 0; index < feed.size(); ++index) {
        if (const auto *header = std::get_if<CanvasRow::Header>(&feed[index].kind)) all += header->text + QLatin1Char('\n');
        if (const std::optional<QString> text = canvas->rowText(index)) all += *text + QLatin1Char('\n');
        // A block view holds the text it draws (the text find and copy read).
        if (const auto *block = std::get_if<CanvasRow::Block>(&feed[index].kind)) all += block->view->plainText() + QLatin1Char('\n');
    }
    return all;
}

// An edit's row says the file was edited only once the edit's result says
// so: not while its "Allow Edit?" card waits, not after Deny, whether the
// agent answers the refusal or the turn ends without a word of it.
TEST_F(ChatScreenTest, AnEditsRowSaysEditedOnlyFromItsResult)
{
    struct Row {
        const char *name;
        PermissionVerdict verdict;
        std::optional<ContentBlock> result;
        bool edited;
    };
    const std::vector<Row> rows{
        {"denied, the agent told", PermissionVerdict::Deny,
         ContentBlock::toolResult("t1", "The user doesn't want to proceed with this tool use. The tool use was rejected.", true), false},
        {"denied, the turn ended", PermissionVerdict::Deny, std::nullopt, false},
        {"allowed", PermissionVerdict::Allow, ContentBlock::toolResult("t1", "The file help.py has been updated.", false), true},
    };
    const JSONValue input = *JSONValue::parseStrict(R"({"file_path":"/work/help.py","old_string":"a = 1\n","new_string":"a = 2\n"})");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        chat = AssistantState::make(hub);
        openAStreamingTurn();
        std::vector<std::string> answers;
        feed({assistant_event::ToolBlock{ContentBlock::toolUse("t1", "Edit", input)},
              assistant_event::PermissionRequest{chat_testing::permission("p1", "Edit", &answers)}});
        QApplication::processEvents();
        // The transcript shows a streaming reply on the ticks of its clock.
        ASSERT_TRUE(testing::runUntil([&] {
            advance(0.05);
            return drawnTexts(*screen).contains(QStringLiteral("help.py"));
        })) << drawnTexts(*screen).toStdString();
        EXPECT_FALSE(drawnTexts(*screen).contains(QStringLiteral("Edited"))) << "while the card waits:\n" << drawnTexts(*screen).toStdString();

        chat->answerPermissionVerdict("p1", row.verdict);
        if (row.result) feed({assistant_event::ToolBlock{*row.result}});
        finish();
        QApplication::processEvents();
        ASSERT_TRUE(testing::runUntil([&] { return !chat->isResponding(); }));
        const bool edited = testing::runUntil([&] {
            advance(0.05);
            return drawnTexts(*screen).contains(QStringLiteral("Edited help.py"));
        },
                                              std::chrono::milliseconds(row.edited ? 5000 : 300));
        EXPECT_EQ(edited, row.edited) << drawnTexts(*screen).toStdString();
        screen = nullptr;
        window.reset();
    }
}

} // namespace
} // namespace tamb
