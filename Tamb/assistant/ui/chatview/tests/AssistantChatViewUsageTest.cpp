// The chat screen's usage offscreen: the usage popover and its sections,
// its bars and their colours, and the gauge with its fill, hover and keyboard.

#include "assistant/ui/chatview/tests/AssistantChatViewTestSupport.h"

#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A limit labelled `label` that stops the account until an hour after `now`.
UsageActiveLimit limitForAnHour(const std::string &label, const Date &now)
{
    UsageActiveLimit limit;
    limit.label = label;
    limit.resetsAt = now.addingSeconds(3600);
    limit.resetKnown = true;
    return limit;
}

// A chat in a narrow window against the screen's right edge: the usage
// popover the gauge opens lies whole on the screen, not past its edge.
TEST_F(ChatScreenTest, TheUsagePopoverStaysOnTheScreenOfAWindowAgainstItsEdge)
{
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect area = window->screen()->availableGeometry();
    window->setGeometry(area.right() + 1 - 320, area.top() + 100, 320, 600);
    screen->resize(320, 600);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return window->geometry().right() == area.right(); })) << "the window is against the edge";
    QWidget *gauge = screen->pills()->gauge();
    ASSERT_TRUE(gauge->isVisible());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, gauge->mapTo(window.get(), gauge->rect().center()));
    QPointer<UsagePopover> popover = screen->usagePopover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return popover->isVisible(); }));
    // Within the few points the offscreen platform adds to a tool
    // window's place when it turns the popup into one.
    const QRect shown = popover->frameGeometry();
    EXPECT_TRUE(area.adjusted(-6, -6, 6, 6).contains(shown)) << "the popover at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
                                      << " runs past the screen's " << area.width() << "x" << area.height();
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
    chat->backendSession().sessionProviderKind = ProviderKind::Codex;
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

// A Codex account "cx" ("Work") beside the primary login, holding `count`
// banked resets of which one, a weekly reset expiring in a day, is named.
UsageResetCredit offerAWeeklyResetOnAWorkAccount(AssistantAccountStore &accounts, AccountUsageStore &usage, Clock &clock, int64_t count)
{
    accounts.setAccounts({AssistantAccount{"primary", {}, {}, {}, {}, {}, {}},
                          AssistantAccount{"cx", std::string("/home/u/.codex-cx"), "Work", {}, {}, {}, std::string("codex")}});
    const Date now{clock.secondsSinceReferenceDate()};
    const UsageResetCredit weekly{"c1", std::string("Weekly reset"), std::nullopt, now, now.addingSeconds(86400), "weekly", "available"};
    usage.recordResetCredits(UsageResetCredits{count, std::vector<UsageResetCredit>{weekly}}, "cx");
    return weekly;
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
    const UsageResetCredit weekly = offerAWeeklyResetOnAWorkAccount(accounts, usageStore, clock, 3);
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

// The banked resets' list opened by a click grows the popover, which keeps
// its foot by the pills: every line gets its whole height, and a credit's
// "Expires …" stands apart from its title, a clear row of pixels between.
TEST_F(ChatScreenTest, TheResetListOpenedInThePopoverGivesEachLineItsHeight)
{
    const UsageResetCredit weekly = offerAWeeklyResetOnAWorkAccount(accounts, usageStore, clock, 2);
    open();
    chat->openUsagePopover(false, std::string("cx"));
    QApplication::processEvents();
    UsagePopover *popover = screen->usagePopover();
    ASSERT_TRUE(popover && popover->resetSection());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    const QRect closed = popover->geometry();
    QTest::mouseClick(popover->resetSection()->headingButton(), Qt::LeftButton);
    const auto label = [&](const QString &text) -> QLabel * {
        UsageResetSection *section = popover->resetSection();
        if (!section) return nullptr;
        for (QLabel *each : section->findChildren<QLabel *>())
            if (each->isVisible() && each->text() == text) return each;
        return nullptr;
    };
    const QString expires = QStringLiteral("Expires ") + UsageResetSection::expiryText(weekly.expiresAt.value());
    ASSERT_TRUE(testing::runUntil([&] { return label(QStringLiteral("Weekly reset")) && label(expires); }));
    // The layout's own pass has run once the popover stops changing size.
    QSize last;
    ASSERT_TRUE(testing::runUntil([&] {
        const bool settled = popover->size() == last;
        last = popover->size();
        return settled && popover->height() > closed.height();
    })) << "the popover grows with the list: " << closed.height() << " → " << popover->height();
    EXPECT_EQ(popover->geometry().bottom(), closed.bottom()) << "its foot stays by the pills it opened above";
    for (QLabel *each : popover->resetSection()->findChildren<QLabel *>()) {
        if (!each->isVisible()) continue;
        const int needs = each->wordWrap() ? each->heightForWidth(each->width()) : each->sizeHint().height();
        EXPECT_GE(each->height(), std::min(needs, each->maximumHeight())) << "\"" << each->text().toStdString() << "\" is cut";
    }
    QLabel *title = label(QStringLiteral("Weekly reset"));
    QLabel *caption = label(expires);
    ASSERT_TRUE(title && caption);
    const QImage drawn = popover->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect titleBox(title->mapTo(popover, QPoint(0, 0)), title->size());
    const QRect captionBox(caption->mapTo(popover, QPoint(0, 0)), caption->size());
    const QRgb ground = drawn.pixel(titleBox.right(), titleBox.top());
    const auto inked = [&](int y) {
        for (int x = titleBox.left(); x < titleBox.left() + std::min(titleBox.width(), captionBox.width()); ++x)
            if (std::abs(qGray(drawn.pixel(x, y)) - qGray(ground)) > 40) return true;
        return false;
    };
    int titleInk = -1, captionInk = -1;
    for (int y = titleBox.top(); y <= titleBox.bottom(); ++y)
        if (inked(y)) titleInk = y;
    for (int y = captionBox.top(); y <= captionBox.bottom() && captionInk < 0; ++y)
        if (inked(y)) captionInk = y;
    ASSERT_GE(titleInk, 0);
    ASSERT_GE(captionInk, 0);
    EXPECT_GT(captionInk - titleInk, 1) << "the caption's letters start right under the title's";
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
    usageStore.block(limitForAnHour("Spend limit", now), chat->usage().accountID());
    QApplication::processEvents();
    EXPECT_EQ(gauge->currentFace().level, UsageGauge::Level::Blocked);
    EXPECT_NE(gauge->toolTip().toStdString().find("Spend limit limit reached"), std::string::npos) << gauge->toolTip().toStdString();
}

// The gauge's tip, the pointer resting on the ring, shows the limits'
// labels and the models' names the usage service reports as typed: a label
// that looks like markup is neither styled nor an image.
TEST_F(ChatScreenTest, TheGaugesTipShowsReportedNamesAsTyped)
{
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *gauge = dynamic_cast<UsageGaugeButton *>(screen->pills()->gauge());
    ASSERT_TRUE(gauge);
    const Date now = chat->usage().now();
    PlanUsage plan{UsageWindow{0.4, std::nullopt, false}, std::nullopt, {}, now};
    usageStore.ingestPlan(plan, PlanUsage::Quota::unknown(), chat->usage().accountID());
    usageStore.block(limitForAnHour("<b>Team</b> <img src=x>", now), chat->usage().accountID());
    QApplication::processEvents();

    // What the tip's label draws: its text read as Qt's tips read it.
    const auto shownTip = [] {
        QTextDocument shown;
        if (Qt::mightBeRichText(QToolTip::text())) shown.setHtml(QToolTip::text());
        else shown.setPlainText(QToolTip::text());
        return shown.toPlainText().toStdString();
    };
    QToolTip::hideText();
    QTest::mouseMove(window->windowHandle(), gauge->mapTo(window.get(), UsageGaugeButton::ringBox().center().toPoint()));
    ASSERT_TRUE(tamb::testing::runUntil([] { return QToolTip::isVisible(); })) << "the tip shows once the pointer rests on the gauge";
    EXPECT_NE(shownTip().find("<b>Team</b> <img src=x> limit reached"), std::string::npos) << shownTip();
    EXPECT_NE(shownTip().find("Session 40%"), std::string::npos) << shownTip();
    QToolTip::hideText();
    // The pointer leaves, so that the next window's gauge sees it come.
    QTest::mouseMove(window->windowHandle(), QPoint(600, 200));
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
    ASSERT_TRUE(tabFromTheComposerTo(gauge)) << "Tab reaches the gauge";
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

} // namespace
} // namespace tamb
