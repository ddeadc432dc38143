// The account rows of the settings: their menus and actions as tables, and
// the rows themselves offscreen — status column, editors, meters and the
// usage popover.

#include "assistant/accounts/view/AccountRow.h"

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtGui/QFontMetrics>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <limits>

#include "assistant/accounts/view/AccountControls.h"
#include "assistant/accounts/view/AccountMeters.h"
#include "assistant/ui/chatview/UsagePopover.h"
#include "assistant/ui/chatview/UsageResetSection.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/view/SpinningSymbol.h"

namespace tamb {
namespace {

using Mode = AssistantPermissionMode;
using Bucket = PlanUsage::Bucket;

// One fixed instant for the whole suite. Readings, resets and captions are given as offsets from
// it, so no result depends on the clock.
const Date now{800000000};

// A row of `in` at the top of `host`, both `width` wide.
AccountRow *rowAtTheTop(QWidget &host, const AccountRowInputs &in, int width)
{
    // The host is 20 taller than the row. It is also the row's parent and deletes it, so a test
    // must neither delete the row nor use it after the host is gone.
    host.resize(width, 80);
    auto *row = new AccountRow(in, [] { return now; }, &host);
    row->resize(width, 60);
    return row;
}

double scaleOf(const QImage &image) { return image.devicePixelRatio(); }

// Sets the id and the kind alone; command and signedOut keep their defaults, and tests that need
// them set them on the result.
AssistantAccount account(std::string id, std::optional<std::string> kind = std::nullopt)
{
    AssistantAccount made;
    made.id = std::move(id);
    made.kindRawValue = std::move(kind);
    return made;
}

// Flattens a menu to strings so that a whole menu compares in one check. A chosen row gets " *", a
// disabled one " (off)", in that order: a row that is both reads "Set as Default * (off)".
// Submenus are not entered; call it again on the children.
std::vector<std::string> titles(const std::vector<AccountMenuItem> &items)
{
    std::vector<std::string> out;
    for (const AccountMenuItem &item : items)
        out.push_back(item.kind == AccountMenuItem::Kind::Separator ? std::string("---") : item.title + (item.isOn ? " *" : "") +
                                                                                              (item.isEnabled ? "" : " (off)"));
    return out;
}

// A signed-in account with two models that differ on purpose: one has efforts and a " (default)"
// suffix to be dropped, the other has neither. The closures are left empty, so a test that runs an
// action must first set the one it needs.
AccountRowInputs inputs(AssistantAccount of)
{
    AccountRowInputs made;
    made.account = std::move(of);
    made.isSignedIn = true;
    made.models = {AssistantModel{"opus", "Opus 4.1 (default)", {AssistantEffort::Low, AssistantEffort::High}, true, false, false},
                   AssistantModel{"haiku", "Haiku", {}, false, false, false}};
    made.defaultModel = "opus";
    made.defaultEffort = AssistantEffort::High;
    return made;
}

// The title and the items are built from the same inputs but fall back differently when the model
// is not listed, so both are checked here, with and without a list.
TEST(AccountRowMenus, ModelTitlesAndItems)
{
    struct Row {
        const char *name;
        std::string defaultModel;
        std::optional<AssistantEffort> effort;
        std::string title;
    };
    // The last case sets an effort on a model that lists none. The title still shows it: the
    // effort is printed as set, not checked against the model, and XHigh reads "Extra".
    const Row rows[] = {
        {"the suffix goes, the effort follows", "opus", AssistantEffort::High, "Opus 4.1 \u00B7 High"},
        {"no effort: the name alone", "opus", std::nullopt, "Opus 4.1"},
        {"an unlisted model: its display name", "claude-sonnet-4-5-20250929", std::nullopt, modelDisplayName("claude-sonnet-4-5-20250929")},
        {"Extra", "haiku", AssistantEffort::XHigh, "Haiku \u00B7 Extra"},
    };
    for (const Row &row : rows) {
        AccountRowInputs in = inputs(account("org"));
        in.defaultModel = row.defaultModel;
        in.defaultEffort = row.effort;
        EXPECT_EQ(accountModelTitle(in), row.title) << row.name;
    }

    AccountRowInputs in = inputs(account("org"));
    // Records each choice as it reaches setDefaultModel. The closure refers to this vector, so the
    // items may only be run while it lives.
    std::vector<std::pair<std::string, std::optional<AssistantEffort>>> picked;
    in.setDefaultModel = [&](const std::string &model, std::optional<AssistantEffort> effort) { picked.emplace_back(model, effort); };
    const std::vector<AccountMenuItem> items = accountModelItems(in);
    EXPECT_EQ(titles(items), (std::vector<std::string>{"Opus 4.1 *", "Haiku"}));
    ASSERT_EQ(items[0].children.size(), 2u) << "a model with efforts opens them";
    EXPECT_FALSE(items[0].action) << "choosing the model itself only opens its submenu";
    EXPECT_EQ(titles(items[0].children), (std::vector<std::string>{"Low", "High *"}));
    // Choosing an effort sets model and effort together: "Low" under the first model must arrive
    // as opus with Low, though High was the effort before.
    items[0].children[0].action();
    ASSERT_TRUE(items[1].action);
    EXPECT_TRUE(items[1].children.empty());
    // A model without efforts is chosen directly and passes no effort, so the High set before does
    // not carry over to it.
    items[1].action();
    EXPECT_EQ(picked, (std::vector<std::pair<std::string, std::optional<AssistantEffort>>>{{"opus", AssistantEffort::Low}, {"haiku", std::nullopt}}));

    // With an empty list there is nothing to choose, but the title still names the model, from its
    // id, and keeps the effort.
    in.models.clear();
    EXPECT_TRUE(accountModelItems(in).empty());
    EXPECT_EQ(accountModelTitle(in), modelDisplayName("opus") + " \u00B7 High");
}

// Runs one table over the account kinds, because the kind, the offer of Auto and the current mode
// each change the menu in their own way.
TEST(AccountRowMenus, PermissionItemsPutPlanLastAndAutoOnlyWhenOffered)
{
    struct Row {
        std::optional<std::string> kind;
        bool offersAuto;
        Mode mode;
        std::vector<std::string> items;
        std::string title;
    };
    // The third case has Auto as its mode while Auto is not offered: the title still says "Auto",
    // and no item is marked as chosen. The fourth kind gets a title but no items at all.
    const Row rows[] = {
        {std::nullopt, true, Mode::AcceptEdits, {"Manual", "Accept Edits *", "Auto", "Bypass Permissions", "---", "Plan"}, "Accept Edits"},
        {std::string("codex"), true, Mode::Plan, {"Manual", "Accept Edits", "Auto", "Bypass Permissions", "---", "Plan *"}, "Plan"},
        {std::string("claudeCodeStreaming"), false, Mode::Auto, {"Manual", "Accept Edits", "Bypass Permissions", "---", "Plan"}, "Auto"},
        {std::string("claude"), true, Mode::Manual, {}, "Manual"},
    };
    for (const Row &row : rows) {
        AccountRowInputs in = inputs(account("org", row.kind));
        in.offersAuto = row.offersAuto;
        in.permissionMode = row.mode;
        // Empty until an action runs, so the check below also fails when the action never calls
        // setPermissionMode.
        std::optional<Mode> set;
        in.setPermissionMode = [&](Mode mode) { set = mode; };
        const std::vector<AccountMenuItem> items = accountPermissionItems(in);
        EXPECT_EQ(titles(items), row.items) << row.kind.value_or("(none)");
        EXPECT_EQ(accountPermissionTitle(in), row.title);
        // front() and back() on an empty vector are undefined, so the case without items must stop
        // here.
        if (items.empty()) continue;
        EXPECT_EQ(items.front().symbol, std::optional<std::string>("hand.raised"));
        EXPECT_EQ(items.back().symbol, std::optional<std::string>("list.clipboard"));
        // Plan is last whatever the current mode is, so the last action must set Plan in each of
        // these cases.
        items.back().action();
        EXPECT_EQ(set, Mode::Plan);
    }
}

// Checks the action menu twice: first straight from flags, then through accountRowActions, which
// has to work the flags out from a row's inputs.
TEST(AccountRowMenus, AccountActionsFollowTheRowsFlags)
{
    struct Row {
        const char *name;
        AccountMenuItem::AccountFlags flags;
        std::vector<std::string> items;
    };
    // The flags are given by position. Compare the rows to read them: the third turns "Rename…"
    // into "Edit…", the fourth adds "Sign In…" and the fifth adds "Refresh Usage".
    const Row rows[] = {
        {"the default primary login", {true, true, false, false, true}, {"Set as Default * (off)", "---", "Rename\u2026", "Refresh Usage"}},
        {"an organisation to sign in", {false, false, false, true, false},
         {"Set as Default (off)", "---", "Rename\u2026", "Sign In\u2026", "---", "Remove\u2026"}},
        {"a command account", {false, false, true, false, false}, {"Set as Default", "---", "Edit\u2026", "---", "Remove\u2026"}},
    };
    for (const Row &row : rows) {
        int removed = 0;
        AccountMenuItem::AccountActions actions;
        // Only remove is given. The loop below runs the other rows too, so a row that was built
        // without any action would show up there.
        actions.remove = [&] { ++removed; };
        const std::vector<AccountMenuItem> items = AccountMenuItem::accountActions(row.flags, actions);
        EXPECT_EQ(titles(items), row.items) << row.name;
        for (const AccountMenuItem &item : items) {
            EXPECT_FALSE(item.symbol);
            EXPECT_FALSE(item.trailing);
            EXPECT_TRUE(item.children.empty());
            // Separators are skipped, as they need no action. A plain row needs one even when it
            // is disabled, and it is run here regardless of that.
            if (item.kind == AccountMenuItem::Kind::Row) {
                ASSERT_TRUE(item.action) << "a missing action does nothing, but is there";
                item.action();
            }
        }
        // Each row ran once, so remove ran once where the menu offers it. The primary login has no
        // "Remove…" row, hence 0.
        EXPECT_EQ(removed, row.flags.isPrimary ? 0 : 1) << row.name;
    }
    // Without a retry the row never offers a usage refresh, even with usage.
    AccountRowInputs in = inputs(account("org"));
    // An entry that was never filled still counts as usage: canRefresh asks only whether there is
    // an entry and a retry, not whether there are numbers.
    in.usage = AccountUsageStore::Entry{};
    EXPECT_EQ(titles(accountRowActions(in)), (std::vector<std::string>{"Set as Default", "---", "Rename\u2026", "---", "Remove\u2026"}));
    in.retry = [] {};
    // Index 3 follows "Set as Default", the separator and "Rename…". Before the retry was set, a
    // separator stood there.
    EXPECT_EQ(titles(accountRowActions(in))[3], "Refresh Usage");
}

// setInputs redraws only when the data differ. A field that sameData failed to compare would leave
// the row showing its old state, and a closure that counted would redraw it for nothing.
TEST(AccountRowMenus, RowsCompareTheirDataNotTheirActions)
{
    AccountRowInputs a = inputs(account("org"));
    AccountRowInputs b = a;
    b.signIn = [] {};
    b.remove = [] {};
    EXPECT_TRUE(a.sameData(b));
    // The shared column width is data as well, since a row must be laid out again when it changes.
    b.trailingWidth = 250;
    EXPECT_FALSE(a.sameData(b));
    // Starts again from an equal copy, so that each comparison below rests on one difference
    // alone.
    b = a;
    b.usage = AccountUsageStore::Entry{};
    EXPECT_FALSE(a.sameData(b));
    // Here a value is taken away instead of added: High against no effort must also count as a
    // difference.
    b = a;
    b.defaultEffort.reset();
    EXPECT_FALSE(a.sameData(b));
}

// Usability and the right to take the default are separate answers. The last case is usable and
// still cannot take the default, because it has it already.
TEST(AccountRowMenus, UsabilityAndTheDefaultDrop)
{
    struct Row {
        const char *name;
        AssistantAccount account;
        bool isDefault, isSignedIn;
        bool usable, canTake;
    };
    // This account is run with isSignedIn true: its own signedOut mark must win over that.
    AssistantAccount signedOut = account("org");
    signedOut.signedOut = true;
    AssistantAccount runner = account("runner");
    // A command makes the account usable even though it is marked signed out and has no sign-in.
    runner.command = "docker exec -i box claude";
    runner.signedOut = true;
    AssistantAccount blank = account("blank");
    // Three spaces must count as no command; otherwise this account would pass as usable without a
    // sign-in.
    blank.command = "   ";
    const Row rows[] = {
        {"the primary login, not yet probed", account("primary"), false, false, true, true},
        {"an organisation without its token", account("org"), false, false, false, false},
        {"an organisation signed in", account("org"), false, true, true, true},
        {"signed out", signedOut, false, true, false, false},
        {"a signed-out command account", runner, false, false, true, true},
        {"blanks are no command", blank, false, false, false, false},
        {"the default itself", account("primary"), true, true, true, false},
    };
    for (const Row &row : rows) {
        // inputs() sets isSignedIn to true, so both flags are set again from the table for each
        // case.
        AccountRowInputs in = inputs(row.account);
        in.isDefault = row.isDefault;
        in.isSignedIn = row.isSignedIn;
        EXPECT_EQ(in.isUsable(), row.usable) << row.name;
        // The offer to sign in is the exact opposite of usability, so a row shows one or the other
        // and never neither.
        EXPECT_EQ(in.offersSignIn(), !row.usable) << row.name;
        EXPECT_EQ(in.canTakeDefault(), row.canTake) << row.name;
    }
}

// The label, the share, the reset and the fill of one meter cell, each checked apart from any
// drawing.
TEST(AccountMeters, CellsAsTheyRead)
{
    struct Row {
        const char *name;
        PlanUsage::Bar bar;
        std::string label, share, reset;
        std::optional<double> fill; // in a meter 100 wide
    };
    // NaN equals nothing, itself included, so a NaN could not be compared as a result. The cases
    // that use it expect an empty share and no fill.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The share and the fill part ways at the ends. A fraction of 1.4 reads "140%" but fills only
    // 100 of 100; 0.001 reads "0%" but is drawn 3 wide instead of 0.1, so that it can be seen. At
    // the limit the word "Limit" replaces the number. A value that is not finite, or as large as
    // 1e300, gives neither share nor fill.
    const Row rows[] = {
        {"no reading", {Bucket::session(), std::nullopt}, "5h", "", "", std::nullopt},
        {"the week", {Bucket::weekly(), UsageWindow{0.424, std::nullopt, false}}, "Week", "42%", "", 42.4},
        {"a two-word model", {Bucket::forModel("opus 4.1"), UsageWindow{1.4, std::nullopt, false}}, "Opus", "140%", "", 100},
        {"at the limit", {Bucket::forModel("Claude"), UsageWindow{1, std::nullopt, true}}, "Claude", "Limit", "", 100},
        {"next to nothing", {Bucket::session(), UsageWindow{0.001, std::nullopt, false}}, "5h", "0%", "", 3},
        {"no number", {Bucket::session(), UsageWindow{nan, std::nullopt, false}}, "5h", "", "", std::nullopt},
        {"out of range", {Bucket::session(), UsageWindow{1e300, std::nullopt, false}}, "5h", "", "", std::nullopt},
        {"a reset soon", {Bucket::session(), UsageWindow{0.5, now.addingSeconds(72000), false}}, "5h", "50%",
         formatUsageReset(now.addingSeconds(72000), now), 50},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(accountMeterLabel(row.bar.bucket), row.label) << row.name;
        EXPECT_EQ(accountMeterShare(row.bar), row.share) << row.name;
        EXPECT_EQ(accountMeterReset(row.bar, now), row.reset) << row.name;
        EXPECT_EQ(accountMeterFill(row.bar, 100), row.fill) << row.name;
    }
    // A reset 72,000 s ahead has no weekday; one second more has one.
    EXPECT_EQ(formatUsageReset(now.addingSeconds(72000), now).find(' '), formatUsageReset(now.addingSeconds(72000), now).rfind(' '));
    // When the first space is also the last, the text has at most one, as between time and AM/PM.
    // A weekday adds another, so the two positions differ from 72,001 s, just past 20 hours, on.
    EXPECT_NE(formatUsageReset(now.addingSeconds(72001), now).find(' '), formatUsageReset(now.addingSeconds(72001), now).rfind(' '));
}

// Which caption an entry gets depends on its state, on whether it has a reading and on whether
// that reading is at a limit.
TEST(AccountMeters, PopoverCaptions)
{
    using State = AccountUsageStore::State;
    // A session window at 30 percent, an hour from its reset and not at its limit; the weekly
    // window has no reading.
    PlanUsage live{UsageWindow{0.3, now.addingSeconds(3600), false}, std::nullopt, {}, now.addingSeconds(-600)};
    // The same window, full and at its limit. It is used with a failed read, where the caption
    // differs from that of the reading above.
    PlanUsage full{UsageWindow{1, now.addingSeconds(3600), true}, std::nullopt, {}, now.addingSeconds(-3600)};
    struct Row {
        const char *name;
        AccountUsageStore::Entry entry;
        std::string caption;
    };
    // A failed read normally says so, but over a reading at its limit the caption gives the age
    // instead. In the stale case the reading is dated 600 s back and the entry 7200 s back; "2
    // hours ago" shows that the entry's time is the one that counts.
    const Row rows[] = {
        {"never read", {}, ""},
        {"loading", {std::nullopt, State::Loading, std::nullopt, {}, {}, {}, {}}, "Refreshing\u2026"},
        {"failed, nothing to show", {std::nullopt, State::Failed, std::nullopt, {}, {}, {}, {}}, "Couldn\u2019t read usage."},
        {"failed over a reading", {live, State::Failed, now.addingSeconds(-600), {}, {}, {}, {}},
         "Couldn\u2019t refresh \u2014 showing the last reading."},
        {"failed at a limit", {full, State::Failed, now.addingSeconds(-3600), {}, {}, {}, {}}, "as of 1 hour ago"},
        {"fresh", {live, State::Idle, now.addingSeconds(-600), {}, {}, {}, {}}, "as of 10 minutes ago"},
        {"stale", {live, State::Idle, now.addingSeconds(-7200), {}, {}, {}, {}}, "as of 2 hours ago"},
    };
    for (const Row &row : rows) EXPECT_EQ(accountUsageCaption(row.entry, now), row.caption) << row.name;
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// The appearances the views are drawn in: the palette's window colour
// decides.
void setAppearance(QWidget &widget, bool dark)
{
    // Changes a copy of the widget's palette, so that the colours not named here stay as they
    // were.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(246, 246, 246));
    palette.setColor(QPalette::WindowText, dark ? QColor(236, 236, 236) : QColor(28, 28, 30));
    widget.setPalette(palette);
    // The window colour is really painted under the children, which gives the pixel checks a known
    // ground.
    widget.setAutoFillBackground(true);
}

// The sum of the three channel differences, from 0 for equal colours to 765 between black and
// white. Alpha is not compared, so a translucent colour has to be blended with its ground first.
int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Grabs the meters offscreen and compares a pixel of each bar with the colour that usageTint gives
// for the same fraction. Fresh and stale readings are both drawn, each in light and dark.
TEST(AccountRowViews, MeterTintsAsDrawnInBothAppearances)
{
    for (bool dark : {false, true}) {
        // One fraction for each band of the tint: up to 0.8, above 0.8, and 0.95 in the red band.
        const std::vector<PlanUsage::Bar> bars{
            {Bucket::session(), UsageWindow{0.5, std::nullopt, false}},  // the accent tint
            {Bucket::weekly(), UsageWindow{0.81, std::nullopt, false}},  // orange
            {Bucket::forModel("Opus"), UsageWindow{0.95, std::nullopt, false}}, // red
        };
        for (bool stale : {false, true}) {
            QWidget host;
            setAppearance(host, dark);
            auto *meters = new AccountMeters(bars, stale, now, &host);
            meters->setFixedWidth(240);
            // No layout is installed on the host, so the meters get their height from their own
            // size hint and the host is made to match.
            host.resize(240, meters->sizeHint().height());
            meters->resize(240, meters->sizeHint().height());
            const QImage shot = host.grab().toImage();
            for (int line = 0; line < 3; ++line) {
                const QRectF meter = meters->meterRect(line);
                const QPoint inside(int(meter.left() + 2 * scaleOf(shot)), int(meter.center().y() * scaleOf(shot)));
                const QColor drawn = shot.pixelColor(inside);
                // The second argument is the warning, which is false throughout this loop, so the
                // colour follows from the fraction and the staleness alone.
                const QColor expected = usageTint(stale, false, bars[size_t(line)].window->fraction, dark);
                // Over the window colour, at the tint's own opacity.
                const QColor ground = host.palette().color(QPalette::Window);
                // The usual blend, channel by channel: tint times alpha plus ground times the
                // rest. A channel of 1.0 at alpha 0.5 over 0.2 gives 0.6. The grabbed pixel is
                // already blended, so the expected colour has to be as well.
                const QColor over = QColor::fromRgbF(expected.redF() * expected.alphaF() + ground.redF() * (1 - expected.alphaF()),
                                                     expected.greenF() * expected.alphaF() + ground.greenF() * (1 - expected.alphaF()),
                                                     expected.blueF() * expected.alphaF() + ground.blueF() * (1 - expected.alphaF()));
                // The 40 is spread over three channels, about 13 each, which leaves room for
                // rounding in the blend.
                EXPECT_LT(distance(drawn, over), 40) << "line " << line << (dark ? " dark" : " light") << (stale ? " stale" : "");
            }
        }
    }
    // The thresholds themselves.
    EXPECT_EQ(usageTint(false, false, 0.95, false), QColor(255, 59, 48));
    // The orange band starts above 0.8, not at it: 0.81 is orange here, while 0.8 below keeps the
    // accent.
    EXPECT_EQ(usageTint(false, false, 0.81, false), QColor(255, 149, 0));
    // A warning alone is enough for orange, even at a fraction as low as 0.1.
    EXPECT_EQ(usageTint(false, true, 0.1, false), QColor(255, 149, 0)) << "warned";
    EXPECT_NE(usageTint(false, false, 0.8, false), QColor(255, 149, 0)) << "0.8 keeps the accent tint";
    EXPECT_NE(usageTint(true, false, 0.96, false), QColor(255, 59, 48)) << "stale: blended toward the secondary colour";
    EXPECT_NE(usageTint(true, false, 0.96, false), usageTint(true, false, 0.96, true)) << "the blend follows the appearance";
}

// A reset days away reads weekday, time and AM/PM in full at the
// narrowest and the widest shared column: the cell ends inside the meters,
// wide enough for its text, and the meter beside it keeps a track.
TEST(AccountRowViews, AResetTimeFitsWhollyInTheMetersAtEveryColumnWidth)
{
    // Four days and an hour is 349,200 s, far beyond the 72,000 s up to which the weekday is left
    // out, so the text is in its long form.
    const Date reset = now.addingSeconds(4 * 86400 + 3600);
    const std::vector<PlanUsage::Bar> bars{{Bucket::session(), UsageWindow{0.4, reset, false}},
                                           {Bucket::weekly(), UsageWindow{0.9, reset, false}}};
    // The two ends of the shared column and one width between them.
    for (int width : {184, 240, 296}) {
        QWidget host;
        setAppearance(host, false);
        auto *meters = new AccountMeters(bars, false, now, &host);
        meters->setFixedWidth(width);
        host.resize(width, meters->sizeHint().height());
        meters->resize(width, meters->sizeHint().height());
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        QFont small = meters->font();
        small.setPixelSize(11);
        // The measured text comes from the function that supplies the cell's text, so the check
        // follows the format if it changes.
        const QString text = QString::fromStdString(accountMeterReset(bars[0], now));
        ASSERT_NE(text.count(QLatin1Char(' ')), 0) << "a weekday and a time";
        for (int line = 0; line < 2; ++line) {
            const QRectF cell = meters->resetRect(line);
            // The rectangles may end at fractions of a pixel, so half a pixel is allowed here and
            // in the next check.
            EXPECT_LE(cell.right(), width + 0.5) << "width " << width << ": the cell ends inside the meters";
            EXPECT_GE(cell.width() + 0.5, QFontMetricsF(small).horizontalAdvance(text)) << "width " << width << ": " << text.toStdString();
            // The reset cell may not get its room by squeezing the bar away: more than 20 must be
            // left for the track.
            EXPECT_GT(meters->meterRect(line).width(), 20) << "width " << width;
            // The bar must also end before the text begins, or the two would be drawn over each
            // other.
            EXPECT_LT(meters->meterRect(line).right(), cell.left()) << "width " << width;
        }
    }
}

// Puts a default row and a row that could take the default into one host, so that one grab holds
// the real pill and the faded one under the same palette.
TEST(AccountRowViews, TheDefaultPillAndItsFortyPercentGhostInBothAppearances)
{
    for (bool dark : {false, true}) {
        AccountRowInputs defaultRow = inputs(account("primary"));
        defaultRow.isDefault = true;
        QWidget host;
        setAppearance(host, dark);
        auto *row = rowAtTheTop(host, defaultRow, 400);
        host.show();
        QApplication::processEvents();
        ASSERT_TRUE(row->pill());
        // A row that has the default already has nothing to offer, so it builds no faded pill at
        // all.
        EXPECT_FALSE(row->offeredPill());
        const QImage pill = row->pill()->grab().toImage();
        // The accent-coloured text on its 16 % wash: somewhere in the pill
        // a pixel far from the window colour.
        const QColor ground = host.palette().color(QPalette::Window);
        // Counts the pixels that differ from the ground by more than 120 of 765. More than ten of
        // them mean that the text was drawn, not just an empty shape.
        int inked = 0;
        for (int y = 0; y < pill.height(); ++y)
            for (int x = 0; x < pill.width(); ++x) inked += distance(pill.pixelColor(x, y), ground) > 120;
        EXPECT_GT(inked, 10) << (dark ? "dark" : "light");

        AccountRowInputs other = inputs(account("org"));
        auto *offered = new AccountRow(other, [] { return now; }, &host);
        offered->move(0, 60);
        offered->resize(400, 60);
        // The host is already visible, and Qt leaves a child added after that hidden until it is
        // shown itself.
        offered->show();
        ASSERT_TRUE(offered->offeredPill());
        // The faded pill exists from the start but stays hidden until a drag is over the row.
        EXPECT_FALSE(offered->offeredPill()->isVisibleTo(&host)) << "the ghost shows only while offered";
        // A marked text dragged over it offers it the default.
        QMimeData marked;
        marked.setText(QStringLiteral("tamb-default-account:primary"));
        // The event is made by hand and sent straight to the row, so no real drag has to run. The
        // row accepts it because of the marked text and shows the faded pill because this account
        // is signed in and not the default.
        QDragEnterEvent enter(QPoint(20, 10), Qt::MoveAction, &marked, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(offered, &enter);
        ASSERT_TRUE(enter.isAccepted());
        ASSERT_TRUE(offered->offeredPill()->isVisibleTo(&host));
        // Showing the faded pill changes the layout of the row. It is settled at once, since the
        // pill's position is read just below.
        offered->layout()->activate();
        QApplication::processEvents();
        const QImage whole = host.grab().toImage();
        // Mapped to the host, because the grabbed image is the host's and not the row's.
        const QRect ghost(offered->offeredPill()->mapTo(&host, QPoint(0, 0)), offered->offeredPill()->size());
        const QRect real(row->pill()->mapTo(&host, QPoint(0, 0)), row->pill()->size());
        // Finds the pixel farthest from the ground, which in a pill is its solid text. The box is
        // in widget units and the image in device pixels, hence the scale.
        const auto strongest = [&](const QRect &box) {
            int most = 0;
            const double scale = scaleOf(whole);
            for (int y = int(box.top() * scale); y < int(box.bottom() * scale); ++y)
                for (int x = int(box.left() * scale); x < int(box.right() * scale); ++x) most = std::max(most, distance(whole.pixelColor(x, y), ground));
            return most;
        };
        const int full = strongest(real), faded = strongest(ghost);
        EXPECT_GT(faded, 0) << "the ghost is drawn";
        // Fading shrinks the distance to the ground in the same proportion: if the full pill
        // reaches 300, the faded one should reach about 120. The tolerance accepts ratios from
        // 0.28 to 0.52.
        EXPECT_NEAR(double(faded) / full, 0.4, 0.12) << (dark ? "dark" : "light");
    }
}

// Account names are shown as they stand in a menu: an "&" in one is no
// mnemonic and is not dropped, in a row or a submenu's title.
TEST(AccountRowViews, AMenuShowsAnAmpersandInANameAsItStands)
{
    // The row that carries the submenu has no action of its own; it only opens its children.
    AccountMenuItem parent = AccountMenuItem::row("Q&A Team", nullptr);
    parent.children = {AccountMenuItem::row("Low & Slow", [] {})};
    const std::vector<AccountMenuItem> items{AccountMenuItem::row("R&D", [] {}), parent};
    QWidget anchor;
    QMenu *menu = makeAccountMenu(items, &anchor);
    ASSERT_EQ(menu->actions().size(), 2);
    QStringList shown;
    const auto check = [&](QAction *action) {
        // Qt reads a single "&" as marking a shortcut letter and "&&" as a plain ampersand. "R&D"
        // would yield Alt+D here, whereas "R&&D" yields nothing.
        EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << action->text().toStdString();
        // Undoes the doubling to get the text as a user sees it: "R&&D" becomes "R&D".
        shown << QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    };
    check(menu->actions()[0]);
    check(menu->actions()[1]);
    // The submenu's own title goes through the same escaping as plain rows, so it was checked
    // above and its first child is checked next.
    ASSERT_TRUE(menu->actions()[1]->menu());
    check(menu->actions()[1]->menu()->actions().front());
    EXPECT_EQ(shown, (QStringList{"R&D", "Q&A Team", "Low & Slow"}));
    delete menu;
}

// Images of different widths behind titles of different lengths must still line up at their right
// edges.
TEST(AccountRowViews, AMenusTrailingImagesEndInOneColumn)
{
    std::vector<AccountMenuItem> items;
    // No two images or titles are equally wide, so the edges cannot agree by accident.
    const int widths[] = {11, 22, 7};
    const char *names[] = {"A", "A much longer title", "Mid title"};
    for (int i = 0; i < 3; ++i) {
        AccountMenuItem item = AccountMenuItem::row(names[i], [] {});
        QImage image(widths[i], 11, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        item.trailing = image;
        // The disabled row must keep to the column too.
        if (i == 2) item.isEnabled = false;
        items.push_back(item);
    }
    // A separator has no trailing image. It is put between the rows to check that it gets an empty
    // rectangle and does not disturb the others.
    items.insert(items.begin() + 1, AccountMenuItem::separator());
    QWidget anchor;
    QMenu *menu = makeAccountMenu(items, &anchor);
    // The menu is really opened, so that its rows are laid out before their rectangles are read.
    menu->popup(QPoint(10, 10));
    QApplication::processEvents();
    std::vector<int> rights;
    for (QAction *action : menu->actions()) {
        const QRect box = accountMenuTrailingRect(menu, action);
        if (action->isSeparator()) {
            EXPECT_TRUE(box.isEmpty());
            continue;
        }
        ASSERT_FALSE(box.isEmpty()) << action->text().toStdString();
        rights.push_back(box.right());
    }
    // The menu has four actions, but the separator adds no edge. The count must hold before the
    // elements are indexed below.
    ASSERT_EQ(rights.size(), 3u);
    EXPECT_EQ(rights[0], rights[1]);
    EXPECT_EQ(rights[1], rights[2]);
    // The menu must be at least as wide as the column needs, or the images would be cut or run
    // into the titles.
    EXPECT_GE(menu->sizeHint().width(), accountMenuTrailingColumn(items, menu->font()));
    EXPECT_EQ(accountMenuTrailingColumn({AccountMenuItem::row("plain", [] {})}, menu->font()), 0) << "no images: no column";
    menu->close();
    delete menu;
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// A reading of both windows with one weekly reset banked.
AccountUsageStore::Entry usageWithAWeeklyReset()
{
    // The session stands at 40 percent and resets in an hour, the week at 20 percent and resets in
    // 25 hours. The single credit has the id "c1", which the tests expect back when the reset is
    // used.
    AccountUsageStore::Entry entry;
    entry.plan = PlanUsage{UsageWindow{0.4, now.addingSeconds(3600), false}, UsageWindow{0.2, now.addingSeconds(90000), false}, {}, now};
    entry.fetchedAt = now;
    entry.resetCredits = UsageResetCredits{1, std::vector<UsageResetCredit>{
                                                  UsageResetCredit{"c1", std::string("Weekly reset"), std::nullopt, Date{0}, std::nullopt, "weekly", "available"}}};
    return entry;
}

// A row near the foot of the screen: the popover opens above the meters,
// and its opened reset list keeps it inside the screen.
TEST(AccountRowViews, TheUsagePopoverStaysOnTheScreenNearItsFoot)
{
    // useReset and retry are both set here because they may be empty; with them the row has
    // something to call for the banked reset and the refresh.
    AccountRowInputs in = inputs(account("cx", std::string("codex")));
    in.usage = usageWithAWeeklyReset();
    in.useReset = [](const std::optional<std::string> &) {};
    in.retry = [] {};
    QWidget host;
    auto *row = rowAtTheTop(host, in, 700);
    ASSERT_TRUE(host.screen());
    const QRect room = host.screen()->availableGeometry();
    // The host starts 120 above the foot of the screen and is 80 tall, so only about 40 remain
    // under it and the popover has to open upwards.
    host.move(room.left(), room.bottom() - 120);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    host.activateWindow();
    ASSERT_TRUE(row->usageButton());
    QTest::mouseClick(row->usageButton(), Qt::LeftButton);
    AccountUsagePopover *popover = row->popover();
    ASSERT_TRUE(popover);
    // Runs the event loop until the popover is shown, since its geometry means nothing before
    // that.
    ASSERT_TRUE(testing::runUntil([&] { return popover->isVisible(); }));
    const QPoint meters = row->usageButton()->mapToGlobal(QPoint(0, 0));
    EXPECT_LE(popover->geometry().bottom(), meters.y()) << "above the meters: there is no room below";
    EXPECT_TRUE(room.contains(popover->geometry())) << "closed list";
    // The reset list opens inside the popover, which grows.
    const int closed = popover->height();
    UsageResetSection *resets = popover->resetSection();
    ASSERT_TRUE(resets && resets->headingButton());
    QTest::mouseClick(resets->headingButton(), Qt::LeftButton);
    // Opening the list is not immediate, and the section is asked for anew on each turn, so the
    // wait also holds if the popover replaces it. The greater height shows that the popover itself
    // grew.
    ASSERT_TRUE(testing::runUntil([&] { return popover->resetSection() && popover->resetSection()->useButtons().size() == 1 && popover->height() > closed; }));
    EXPECT_TRUE(room.contains(popover->geometry())) << "open list: " << popover->geometry().top() << "…" << popover->geometry().bottom()
                                                    << " in " << room.top() << "…" << room.bottom();
    // A new reading redraws the row under the open popover, which stays
    // where it is, over the meters' row, and grows or shrinks in place.
    const QRect open = popover->geometry();
    AccountRowInputs redrawn = in;
    // One changed fraction, 0.4 to 0.5, is enough for sameData to fail, so setInputs really
    // rebuilds the row.
    redrawn.usage->plan->session->fraction = 0.5;
    row->setInputs(redrawn);
    QApplication::processEvents();
    // The row's widgets are made anew, but the popover has to be the same object; otherwise it
    // would close under the user at each new reading.
    ASSERT_EQ(row->popover(), popover);
    EXPECT_EQ(popover->geometry().left(), open.left());
    EXPECT_TRUE(room.contains(popover->geometry()));
    // Only a loose bound: the popover may change its height, so its lower edge need only stay
    // within one popover height of the meters.
    EXPECT_LE(std::abs(popover->geometry().bottom() - meters.y()), open.height()) << "still by the meters";
    popover->close();
    // The row holds the popover by QPointer, which turns null when the object is destroyed. That
    // happens through the event loop, hence the wait.
    EXPECT_TRUE(testing::runUntil([&] { return !row->popover(); })) << "the closed popover goes";
}

// The keyboard alone reaches an account's usage and its banked reset:
// Tab to the meters, Space opens the popover, Tab walks its buttons, Space
// opens the list, picks the reset and confirms it, once.
TEST(AccountRowViews, TheKeyboardOpensTheUsagePopoverAndUsesAResetOnce)
{
    AccountRowInputs in = inputs(account("cx", std::string("codex")));
    in.usage = usageWithAWeeklyReset();
    // Each use is recorded, not just the last, so a second use of the same reset would be seen.
    std::vector<std::optional<std::string>> used;
    in.useReset = [&](const std::optional<std::string> &id) { used.push_back(id); };
    in.retry = [] {};
    QWidget host;
    auto *row = rowAtTheTop(host, in, 700);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    host.activateWindow();
    ASSERT_TRUE(row->usageButton());
    // The policy is a set of flags; masking it checks for Tab alone and allows others, such as
    // focus by click.
    EXPECT_EQ(row->usageButton()->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << "Tab reaches the meters";
    row->usageButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testing::runUntil([&] { return row->usageButton()->hasFocus(); }));
    QTest::keyClick(row->usageButton(), Qt::Key_Space);
    AccountUsagePopover *popover = row->popover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(testing::runUntil([&] { return popover->isVisible(); }));
    const auto focused = [] { return QApplication::focusWidget(); };
    // Presses Tab until the named widget has the focus, eight times at most, so that a missing
    // widget fails the test instead of hanging it. The name is checked before each press, so a
    // widget that already has the focus is not left.
    const auto tabTo = [&](const QString &name) {
        for (int step = 0; step < 8; ++step) {
            if (focused() && focused()->objectName() == name) return true;
            // With no focus at all the key goes to the popover, which starts the walk there.
            QTest::keyClick(focused() ? focused() : static_cast<QWidget *>(popover), Qt::Key_Tab);
        }
        return focused() && focused()->objectName() == name;
    };
    ASSERT_TRUE(tabTo(QStringLiteral("resetHeading")));
    QTest::keyClick(focused(), Qt::Key_Space);
    UsageResetSection *resets = popover->resetSection();
    ASSERT_TRUE(resets);
    ASSERT_EQ(resets->useButtons().size(), 1) << "the list opens";
    // The list opens below the heading without taking the focus from it, so a second Space could
    // close it again.
    EXPECT_EQ(focused(), resets->headingButton()) << "the heading keeps the keyboard";
    ASSERT_TRUE(tabTo(QStringLiteral("useReset")));
    QTest::keyClick(focused(), Qt::Key_Space);
    ASSERT_TRUE(resets->confirmButton());
    EXPECT_EQ(focused(), resets->confirmButton()) << "the confirmation takes the keyboard";
    QTest::keyClick(focused(), Qt::Key_Space);
    QApplication::processEvents();
    // If the confirmation still has the focus after it was used, it is pressed once more. The
    // check below then proves that this second press uses nothing.
    if (focused() && focused()->objectName() == QLatin1String("resetConfirm")) QTest::keyClick(focused(), Qt::Key_Space);
    EXPECT_EQ(used, (std::vector<std::optional<std::string>>{std::string("c1")})) << "one confirmation, one use";
    ASSERT_TRUE(focused());
    // The confirmation may vanish after use, and a focus lost with it would leave a keyboard user
    // outside the popover.
    EXPECT_TRUE(popover->isAncestorOf(focused())) << "the keyboard stays in the popover";
    // The store's answer redraws the popover: the keyboard stays in it.
    AccountRowInputs answered = in;
    // The message differs from the first entry, so setInputs finds new data and the open popover
    // is redrawn.
    answered.usage->resetState = AccountUsageStore::Entry::ResetState::showing("Usage limits reset.");
    row->setInputs(answered);
    QApplication::processEvents();
    ASSERT_EQ(row->popover(), popover);
    ASSERT_TRUE(focused());
    // The focused widget may have been replaced by the redraw; the popover itself is then also a
    // fair place for the focus.
    EXPECT_TRUE(focused() == popover || popover->isAncestorOf(focused())) << "the keyboard stays in the redrawn popover";
    QTest::keyClick(focused(), Qt::Key_Escape);
    ASSERT_TRUE(testing::runUntil([&] { return !row->showsUsage(); })) << "Escape closes it";
}

// The header's refresh arrow: the idle ink at rest, the label colour
// under the pointer; while a refresh runs a press starts nothing.
TEST(AccountRowViews, TheRefreshArrowTakesTheLabelColourUnderThePointerAndRestsWhileWorking)
{
    // In light and dark the hover changes the brightness in opposite directions, so each
    // appearance has its own comparison.
    for (const bool dark : {false, true}) {
        QWidget host;
        setAppearance(host, dark);
        host.resize(120, 60);
        int refreshes = 0;
        auto *button = new AccountsRefreshButton(QStringLiteral("Refresh accounts, usage and models"), [&] { ++refreshes; }, &host);
        button->move(40, 20);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // The darkest (light) or lightest (dark) ink of the arrow's image.
        const auto ink = [&] {
            const QImage image = host.grab(button->geometry()).toImage();
            // Starts at the far end of the scale, 0 in dark and 255 in light, so that the first
            // pixel always replaces it.
            int extreme = dark ? 0 : 255;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const int grey = qGray(image.pixel(x, y));
                    extreme = dark ? std::max(extreme, grey) : std::min(extreme, grey);
                }
            return extreme;
        };
        const int resting = ink();
        // The pointer is first put on the host, away from the button, so that the next move really
        // enters the button.
        QTest::mouseMove(&host, QPoint(5, 5));
        QTest::mouseMove(button, QPoint(12, 11));
        ASSERT_TRUE(testing::runUntil([&] { return button->isHovered(); })) << dark;
        const int hovered = ink();
        // A difference of 30 grey levels is asked for, so that small changes at the edges of the
        // arrow do not count as a change of colour.
        if (dark) EXPECT_GT(hovered, resting + 30) << "the label colour is brighter than the idle ink";
        else EXPECT_LT(hovered, resting - 30) << "the label colour is darker than the idle ink";
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, 11));
        EXPECT_EQ(refreshes, 1);
        // From here the click must be swallowed: the count of 1 from the click before has to stand
        // until the work is over.
        button->setWorking(true);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, 11));
        EXPECT_EQ(refreshes, 1) << "no second refresh while one runs";
        EXPECT_TRUE(button->symbol()->spinning());
        button->setWorking(false);
        // The pointer leaves the button, or the last comparison would see the hover colour instead
        // of the resting one.
        QTest::mouseMove(&host, QPoint(5, 5));
        ASSERT_TRUE(testing::runUntil([&] { return !button->isHovered(); })) << dark;
        // The arrow ends the turn it was in (up to a second) before it rests.
        ASSERT_TRUE(testing::runUntil([&] { return !button->symbol()->hasSpin() && !button->symbol()->hasFinish(); })) << dark;
        // An exact match is possible only once the arrow is back at its first angle; a turned
        // arrow has other edge pixels and so another extreme.
        EXPECT_EQ(ink(), resting);
    }
}

// A read that failed over a reading leaves its numbers on the row, drawn
// as old ones are (the stale tint), not as a fresh reading.
TEST(AccountRowViews, MetersKeptAfterAFailedReadAreDrawnAsOld)
{
    // The reading and its age of 600 s are the same in both cases. Only the state differs, so only
    // the state can cause the old tint.
    AccountUsageStore::Entry entry;
    entry.plan = PlanUsage{UsageWindow{0.5, now.addingSeconds(3600), false}, UsageWindow{0.3, now.addingSeconds(90000), false}, {}, now};
    entry.fetchedAt = now.addingSeconds(-600);
    struct Row {
        const char *name;
        AccountUsageStore::State state;
        bool old;
    };
    // The state is written into the shared entry on each pass, before it is copied into the row's
    // inputs.
    for (const Row &row : {Row{"read", AccountUsageStore::State::Idle, false}, Row{"failed", AccountUsageStore::State::Failed, true}}) {
        SCOPED_TRACE(row.name);
        entry.state = row.state;
        AccountRowInputs in = inputs(account("cx", std::string("codex")));
        in.usage = entry;
        in.trailingWidth = 250;
        QWidget host;
        setAppearance(host, false);
        auto *row2 = rowAtTheTop(host, in, 700);
        host.show();
        QApplication::processEvents();
        AccountMeters *meters = row2->meters();
        ASSERT_TRUE(meters);
        const QImage shot = meters->grab().toImage();
        const QRectF meter = meters->meterRect(0);
        const QColor drawn = shot.pixelColor(QPoint(int(meter.left() + 2 * scaleOf(shot)), int(meter.center().y() * scaleOf(shot))));
        const QColor fresh = usageTint(false, false, 0.5, false), old = usageTint(true, false, 0.5, false);
        // The two cases swap roles: the tint that is right for one is the wrong one for the other.
        const QColor expected = row.old ? old : fresh, other = row.old ? fresh : old;
        const QColor ground = meters->palette().color(QPalette::Window);
        // Blends a tint with the ground, as the tint may be translucent while the grabbed pixel is
        // not.
        const auto over = [&](const QColor &tint) {
            return QColor::fromRgbF(tint.redF() * tint.alphaF() + ground.redF() * (1 - tint.alphaF()),
                                    tint.greenF() * tint.alphaF() + ground.greenF() * (1 - tint.alphaF()),
                                    tint.blueF() * tint.alphaF() + ground.blueF() * (1 - tint.alphaF()));
        };
        // Asks only which of the two tints the pixel is nearer to, so no fixed tolerance is
        // needed. It does need the two tints to differ once they are blended.
        EXPECT_LT(distance(drawn, over(expected)), distance(drawn, over(other))) << (row.old ? "drawn as an old reading" : "drawn as a fresh one");
    }
}

TEST(AccountRowViews, TheMetersOpenThePopoverWhoseConfirmedResetIsUsedOnce)
{
    AccountRowInputs in = inputs(account("cx", std::string("codex")));
    // An extreme entry on purpose: the session's fraction is infinite and the week is at its
    // limit, so neither may be shown as a percentage.
    AccountUsageStore::Entry entry;
    entry.plan = PlanUsage{UsageWindow{std::numeric_limits<double>::infinity(), now.addingSeconds(3600), false},
                           UsageWindow{1, now.addingSeconds(90000), true}, {}, now};
    entry.fetchedAt = now;
    // The title holds markup, which a label that guesses its format would render in bold instead
    // of showing the tags.
    UsageResetCredit credit{"c1", std::string("<b>Weekly</b> reset"), std::nullopt, Date{0}, std::nullopt, "weekly", "available"};
    entry.resetCredits = UsageResetCredits{1, std::vector<UsageResetCredit>{credit}};
    in.usage = entry;
    std::vector<std::optional<std::string>> used;
    in.useReset = [&](const std::optional<std::string> &id) { used.push_back(id); };
    int retries = 0;
    in.retry = [&] { ++retries; };
    in.trailingWidth = 250;
    QWidget host;
    auto *row = rowAtTheTop(host, in, 700);
    host.show();
    QApplication::processEvents();
    // The width given in the inputs is taken exactly, so the status columns of several rows can
    // line up; 0 would leave the natural width.
    EXPECT_EQ(row->statusArea()->width(), 250) << "the shared status width";
    ASSERT_TRUE(row->meters());
    EXPECT_EQ(row->meters()->bars().size(), 2u);
    EXPECT_FALSE(accountMeterFill(row->meters()->bars()[0], 100)) << "an endless fraction draws an empty meter";
    // The window's limit flag decides the word, so the bar reads "Limit" and not "100%".
    EXPECT_EQ(accountMeterShare(row->meters()->bars()[1]), "Limit");

    ASSERT_TRUE(row->usageButton());
    QTest::mouseClick(row->usageButton(), Qt::LeftButton);
    AccountUsagePopover *popover = row->popover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    ASSERT_EQ(popover->bars().size(), 2);
    // The infinite fraction gives an empty detail here too, matching the empty meter on the row.
    EXPECT_EQ(popover->bars()[0]->inputs().detail, "") << "no percentage for an endless fraction";
    EXPECT_EQ(popover->bars()[1]->inputs().detail, "Limit reached");
    ASSERT_TRUE(popover->retryButton());
    EXPECT_EQ(popover->retryButton()->text(), QStringLiteral("Refresh"));
    // Called straight on the button and counted, which shows that the popover passes the refresh
    // on to the row's own retry.
    popover->retryButton()->click();
    EXPECT_EQ(retries, 1);
    UsageResetSection *resets = popover->resetSection();
    ASSERT_TRUE(resets);
    // The use buttons belong to the opened list, so the heading has to be clicked before they are
    // looked for.
    resets->headingButton()->click();
    // The credit's title is the server's text, shown as it stands.
    const auto plainTexts = [](QWidget *within) {
        QStringList texts;
        // Each label is checked for plain text as it is gathered, so calling this is itself a
        // test, even where the texts are not used.
        for (QLabel *label : within->findChildren<QLabel *>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            texts << label->text();
        }
        return texts;
    };
    EXPECT_TRUE(plainTexts(resets).contains(QStringLiteral("<b>Weekly</b> reset")));
    ASSERT_EQ(resets->useButtons().size(), 1);
    // This only asks for the confirmation. The reset is not used until that is clicked as well.
    resets->useButtons().front()->click();
    ASSERT_TRUE(resets->confirmButton());
    QPushButton *confirm = resets->confirmButton();
    QTest::mouseClick(confirm, Qt::LeftButton);
    QApplication::processEvents();
    // The button is asked for again because the first click may have removed it; the earlier
    // pointer must not be used after that.
    if (resets->confirmButton()) QTest::mouseClick(resets->confirmButton(), Qt::LeftButton);
    // One entry with the credit's id, not an empty optional: the reset that was picked is the one
    // that was used.
    EXPECT_EQ(used, (std::vector<std::optional<std::string>>{std::string("c1")})) << "one confirmation, one use";

    // The store moves on; the popover stays open over the new entry.
    entry.resetState = AccountUsageStore::Entry::ResetState::showing("Usage limits reset.");
    // The inputs hold their own copy of the entry, so the changed entry has to be put in again
    // before setInputs.
    in.usage = entry;
    row->setInputs(in);
    ASSERT_EQ(row->popover(), popover);
    // The section is fetched anew from the popover, as the pointer from before the redraw may no
    // longer be valid.
    ASSERT_TRUE(popover->resetSection());
    EXPECT_TRUE(popover->resetSection()->texts().contains(QStringLiteral("Usage limits reset.")));
    (void)plainTexts(popover);
    // While the popover is open, the same button has to close it and must not open another one.
    QTest::mouseClick(row->usageButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(row->showsUsage()) << "a second click closes it";
}

} // namespace
} // namespace tamb
