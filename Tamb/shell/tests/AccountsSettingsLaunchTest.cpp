// The real tamb under X, with stand-in `claude` and `codex` agents first on
// PATH: Settings… (Ctrl+,) › Assistant › Add Provider… › Claude Account…,
// the browser's code pasted and the account named give its row; the
// Default pill dragged onto the Codex row makes that account the default;
// a click on the Codex row's meters opens its usage popover, where its
// banked reset is confirmed and redeemed once on the account's server. A
// signed-out Codex row's "Sign In…" asks its server for a sign-in page,
// opens it in the browser and shows "Approve access in your browser";
// Cancel gives the row back. A Claude Code chat's usage gauge opens a
// popover with the plan bars its stand-in agent reported. A Codex account
// its server says is signed out shows signed out.

#include "TambOnDisplay.h"
#include "CodexOnDisplay.h"

#include "assistant/accounts/AssistantAccount.h"
#include "assistant/accounts/AssistantTokenMinter.h"
#include "assistant/accounts/PlanUsage.h"
#include "assistant/ui/chatview/UsagePopover.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Clock.h"
#include "foundation/Keychain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace tamb::shell {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

std::string accountsRawStep(const std::string &text) { return JSONValue::object({{"raw", JSONValue(text)}}).serialize(); }

// The stored defaults as tamb last wrote them.
std::optional<JSONValue> accountsStoredDefaults(const TambOnDisplay &session)
{
    JSONValue parsed = JSONValue::parse(fileText(session.config + "/org.tamb.Tamb/defaults.json"));
    if (!parsed.asObject()) return std::nullopt;
    return parsed;
}

// The object name of what holds the keyboard in any of tamb's windows.
std::optional<std::string> heldBy(const TambOnDisplay &session)
{
    const std::optional<JSONValue> reply = session.report();
    return reply ? reply->string("keyboardFocus") : std::nullopt;
}

// The bounding box of the pixels within `tolerance` of a colour; empty
// when none is.
QRect colourBox(const QImage &image, const QColor &colour, int tolerance, const QRect &within)
{
    QRect box;
    for (int y = within.top(); y <= within.bottom() && y < image.height(); ++y)
        for (int x = within.left(); x <= within.right() && x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) + std::abs(pixel.blue() - colour.blue()) <=
                tolerance)
                box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

// The stored defaults of a launch with one Codex account, `codex`: given
// its last usage reading, that reading stored, and the primary account the
// default.
void storeCodexAccount(const TambOnDisplay &session, const AssistantAccount &codex,
                       const std::optional<JSONValue::Object> &usage = std::nullopt)
{
    JSONValue defaults = JSONValue::object({{"agentReleaseHost", JSONValue("http://127.0.0.1:9")},
                                            {"assistant.accounts", JSONValue(JSONValue::Array{codex.toJSON()})}});
    if (usage) {
        defaults["assistant.activeAccount"] = JSONValue("primary");
        defaults["assistant.accountUsage"] = JSONValue(JSONValue::Object{{"cx", JSONValue(*usage)}});
    }
    std::ofstream(session.config + "/org.tamb.Tamb/defaults.json") << defaults.serialize();
}

// Launched with the stand-in agent and a chat tab opened (`window`, the
// window with the keys): the chat asks its agent for the plan's usage.
void openAChatThatAsksForItsUsage(TambOnDisplay &session, const std::string &records, const std::string &scenarios,
                                  std::string &window)
{
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"BROWSER", "TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    window = session.windowWithTheKeys();
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("\"get_usage\"") != std::string::npos; }, 30s))
        << "the chat asked its agent for the plan's usage";
}

// Settings… by its key, then the Assistant section, the last one of the
// sidebar, which holds the keyboard: the Settings window's id, or empty
// (a failure recorded) when a step did not come.
std::string openAssistantSettings(TambOnDisplay &session)
{
    const std::string opened = session.openSettings(20s);
    if (opened.empty()) {
        ADD_FAILURE() << "the Settings window shows";
        return {};
    }
    if (!waitFor([&] { return heldBy(session) == "sections"; }, 10s)) {
        ADD_FAILURE() << "the sections hold the keyboard: [" << heldBy(session).value_or("none") << "]";
        return {};
    }
    session.pressKeys({"End"});
    if (!waitFor([&] { return !session.windowsNamed("^Assistant$").empty(); }, 10s)) {
        ADD_FAILURE() << "the Assistant section shows";
        return {};
    }
    return opened;
}

// Settings › Assistant holding the keyboard: Tab to the `nth` row's
// actions, Space opens them, and "Set as Default", their first row, is
// chosen by Down and Return; then the stored default is `id`.
void setAsDefaultByKeys(TambOnDisplay &session, int nth, const std::string &id)
{
    int actions = 0;
    for (int press = 0; press < 20 * nth && actions < nth; ++press) {
        session.pressKeys({"Tab"});
        if (heldBy(session) == "accountActions") ++actions;
    }
    ASSERT_EQ(actions, nth) << "the row's actions are reachable by Tab";
    session.pressKeys({"space"});
    ASSERT_TRUE(session.popupsReach(1)) << "the row's actions opened";
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> reply = session.report();
        const JSONValue *rows = reply ? reply->find("menuRows") : nullptr;
        return rows && rows->asArray() && !rows->asArray()->empty() && rows->asArray()->front().asString() == std::optional<std::string>("Set as Default");
    }, 10s)) << "Set as Default comes first";
    session.pressKeys({"Down", "Return"});
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> stored = accountsStoredDefaults(session);
        return stored && stored->string("assistant.activeAccount") == std::optional<std::string>(id);
    }, 15s)) << id << " is the stored default";
}

TEST(AccountsSettingsOnDisplay, AddAClaudeAccountThenMoveTheDefaultToTheCodexRowAndOpenItsUsage)
{
    TambOnDisplay session("accounts-on-display");
    // The stand-in agents (the codex one with its account, below).
    const auto [records, scenarios] = session.installStandInAgent();
    const std::string token = std::string(AssistantTokenMinter::tokenPrefix) + "OnDisplayToken_0123456789abcdefghijklmnopq";
    std::ofstream(scenarios + "/setup-token.ndjson")
        << accountsRawStep("Browser didn't open? Use the url below to sign in:\r\n\r\n" + std::string(AssistantTokenMinter::signInPrefix) +
                   "code=true&state=xyz\r\n\r\n")
        << '\n'
        << accountsRawStep("Paste code here if prompted > ") << '\n'
        << R"({"readLine": true})" << '\n'
        << accountsRawStep("\r\nYour OAuth token (valid for 1 year):\r\n\r\n" + token + "\r\n\r\nStore this token securely.") << '\n'
        << R"({"hang": true})" << '\n';

    // A Codex account with a stored reading and one banked reset; its
    // server answers its probes and redeems the reset.
    const AssistantAccount codex = codexAccountOnStandIn(
        session,
        {R"({"answer":{"method":"account/read","result":{"account":{"type":"chatgpt","email":"me@example.com","planType":"plus"},"requiresOpenaiAuth":true}}})",
         R"({"answer":{"method":"account/rateLimits/read","result":{"rateLimits":{"primary":{"usedPercent":40,"windowDurationMins":300,"resetsAt":4102444800},"secondary":{"usedPercent":10,"windowDurationMins":10080,"resetsAt":4102444800}},"rateLimitResetCredits":{"availableCount":1,"credits":[{"id":"c1","grantedAt":1700000000,"resetType":"weekly","status":"available","title":"Weekly reset"}]}}}})",
         R"({"answer":{"method":"account/rateLimitResetCredit/consume","result":{"outcome":"reset"}}})"});
    const std::string codexHome = *codex.configDir;
    const double now = Clock::system().secondsSinceReferenceDate();
    PlanUsage plan{UsageWindow{0.4, Date{now + 3600}, false}, UsageWindow{0.1, Date{now + 400000}, false}, {}, Date{now}};
    UsageResetCredit credit{"c1", std::string("Weekly reset"), std::nullopt, Date{now - 86400}, std::nullopt, "weekly", "available"};
    storeCodexAccount(session, codex,
                      JSONValue::Object{{"plan", plan.toJSON()},
                                        {"fetchedAt", JSONValue(now)},
                                        {"resetCredits", UsageResetCredits{1, std::vector<UsageResetCredit>{credit}}.toJSON()},
                                        {"resetsFetchedAt", JSONValue(now)}});
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}, {"SHELL", "/bin/bash"}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "BROWSER"}));
    ASSERT_FALSE(session.windowWithTheKeys().empty());

    const std::string settings = openAssistantSettings(session);
    ASSERT_FALSE(settings.empty());

    // Add Provider… › Claude Account…, from the keyboard: the menu comes
    // after both sections' rows.
    for (int press = 0; press < 30 && heldBy(session) != "addProvider"; ++press) session.pressKeys({"Tab"});
    ASSERT_EQ(heldBy(session), std::optional<std::string>("addProvider"));
    session.pressKeys({"space"});
    ASSERT_TRUE(session.popupsReach(1)) << "the Add Provider menu opened";
    session.pressKeys({"Down", "Return"});

    // The sign-in step: the code disclosure takes the keyboard; the code
    // field opens under it; the code goes to the agent.
    ASSERT_TRUE(waitFor([&] { return heldBy(session) == "codeDisclosure"; }, 20s)) << heldBy(session).value_or("none");
    session.pressKeys({"space"});
    ASSERT_TRUE(waitFor([&] { return heldBy(session) == "code"; }, 10s)) << heldBy(session).value_or("none");
    session.xdotool({"type", "--delay", "20", "pasted#code"});
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("pasted#code") != std::string::npos; }, 20s)) << "the agent read the code";

    // The naming step, then the row.
    ASSERT_TRUE(waitFor([&] { return heldBy(session) == "name"; }, 20s)) << heldBy(session).value_or("none");
    session.xdotool({"type", "--delay", "20", "Work"});
    session.pressKeys({"Return"});
    std::string created;
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> stored = accountsStoredDefaults(session);
        const JSONValue *list = stored ? stored->find("assistant.accounts") : nullptr;
        if (!list || !list->asArray()) return false;
        for (const JSONValue &account : *list->asArray())
            if (account.string("nickname") == std::optional<std::string>("Work")) created = account.string("id").value_or("");
        return !created.empty();
    }, 20s)) << "the named account is stored";
    EXPECT_EQ(keychainRead("oauth-token." + created), token) << "its token is in the keyring";
    std::this_thread::sleep_for(800ms);
    const QImage page = session.grab(settings);
    ASSERT_FALSE(page.isNull());
    page.save(QString::fromStdString(session.root + "/page.png"));

    // The Default pill: its 16 % accent wash. The Codex row's meters: the
    // accent-tinted fill of its 40 % session bar, below the Claude rows.
    const QColor ground = page.pixelColor(page.width() - 4, page.height() - 4);
    const QColor accent = EditorPalette::resolvedAccentColor(false);
    const QColor wash((accent.red() * 16 + ground.red() * 84) / 100, (accent.green() * 16 + ground.green() * 84) / 100,
                      (accent.blue() * 16 + ground.blue() * 84) / 100);
    const QRect pill = colourBox(page, wash, 18, QRect(160, 0, page.width() - 160, page.height()));
    ASSERT_FALSE(pill.isEmpty()) << "the Default pill shows; see " << session.root << "/page.png";
    EXPECT_NEAR(pill.height(), 17, 3);
    // The Codex row's meters: the fill of its 40 % session bar, in the
    // usage tint over the window's ground.
    const QColor tint = usageTint(false, false, 0.4, false);
    const QColor fill(int(tint.red() * tint.alphaF() + ground.red() * (1 - tint.alphaF())),
                      int(tint.green() * tint.alphaF() + ground.green() * (1 - tint.alphaF())),
                      int(tint.blue() * tint.alphaF() + ground.blue() * (1 - tint.alphaF())));
    const QRect meters = colourBox(page, fill, 24, QRect(page.width() / 2, pill.bottom() + 10, page.width() / 2 - 10, page.height() - pill.bottom() - 10));
    ASSERT_FALSE(meters.isEmpty()) << "the Codex row's meters show; see " << session.root << "/page.png";

    // Drag the pill onto the Codex row.
    const QPoint from = pill.center(), to = meters.center();
    session.xdotool({"mousemove", "--window", settings, std::to_string(from.x()), std::to_string(from.y())});
    session.xdotool({"mousedown", "1"});
    for (int step = 1; step <= 8; ++step) {
        const QPoint at = from + (to - from) * step / 8;
        session.xdotool({"mousemove", "--window", settings, std::to_string(at.x()), std::to_string(at.y())});
        std::this_thread::sleep_for(60ms);
    }
    session.xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> stored = accountsStoredDefaults(session);
        return stored && stored->string("assistant.activeAccount") == std::optional<std::string>("cx");
    }, 15s)) << "the Codex account is the default";

    // The meters open the account's usage popover; its banked reset is
    // used: the heading opens the list, "Use reset" asks, "Use Reset" goes.
    std::this_thread::sleep_for(500ms);
    const std::set<std::string> before = [&] {
        std::istringstream ids(session.xdotool({"search", "--onlyvisible", "--class", "tamb"}));
        std::set<std::string> all;
        for (std::string id; std::getline(ids, id);)
            if (!id.empty()) all.insert(id);
        return all;
    }();
    session.click(settings, to.x(), to.y());
    std::string popover;
    ASSERT_TRUE(waitFor([&] {
        std::istringstream ids(session.xdotool({"search", "--onlyvisible", "--class", "tamb"}));
        for (std::string id; std::getline(ids, id);)
            if (!id.empty() && !before.contains(id)) popover = id;
        return !popover.empty();
    }, 10s)) << "the usage popover opened";
    const auto size = [&] {
        std::istringstream lines(session.xdotool({"getwindowgeometry", "--shell", popover}));
        QSize got;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("WIDTH=")) got.setWidth(std::stoi(line.substr(6)));
            if (line.starts_with("HEIGHT=")) got.setHeight(std::stoi(line.substr(7)));
        }
        return got;
    };
    std::this_thread::sleep_for(300ms);
    QSize shown = size();
    ASSERT_EQ(shown.width(), 260);
    const int collapsed = shown.height();
    session.click(popover, 60, shown.height() - 22);
    ASSERT_TRUE(waitFor([&] { return size().height() > collapsed; }, 10s)) << "the list of resets opened";
    std::this_thread::sleep_for(300ms);
    shown = size();
    session.click(popover, shown.width() - 44, shown.height() - 26);
    std::this_thread::sleep_for(500ms);
    shown = size();
    session.click(popover, shown.width() - 44, shown.height() - 24);
    const auto consumed = [&] {
        const std::string sent = fileText(codexHome + "/stdin.log");
        size_t count = 0;
        for (size_t at = sent.find("account/rateLimitResetCredit/consume"); at != std::string::npos;
             at = sent.find("account/rateLimitResetCredit/consume", at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(waitFor([&] { return consumed() == 1; }, 20s)) << "the reset went to the account's server";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(consumed(), 1u) << "one confirmation, one redemption";
    EXPECT_TRUE(session.end());
}

// The instance's report of the settings' Codex rows: name → title.
std::map<std::string, std::string> codexRows(const TambOnDisplay &session)
{
    std::map<std::string, std::string> rows;
    const std::optional<JSONValue> reply = session.report();
    const JSONValue *list = reply ? reply->find("codexAccounts") : nullptr;
    if (list && list->asArray())
        for (const JSONValue &row : *list->asArray()) rows[row.string("row").value_or("")] = row.string("title").value_or("");
    return rows;
}

TEST(AccountsSettingsOnDisplay, ACodexRowsSignInShowsItsPageAndCancelGivesTheRowBack)
{
    TambOnDisplay session("codex-sign-in-on-display");
    // The desktop's browser: a recorder of the pages it is handed.
    const std::string opened = session.installRecordingHandler("record-browser", "Record Browser", {"https", "http"});

    // A Codex account that was signed out; its server hands out a page.
    const std::string page = "https://auth.example.com/oauth/authorize?state=on-display";
    AssistantAccount codex = codexAccountOnStandIn(
        session, {R"({"answer":{"method":"account/login/start","result":{"type":"chatgpt","loginId":"L1","authUrl":")" + page + R"("}}})",
                  R"({"answer":{"method":"account/login/cancel","result":{}}})"});
    const std::string codexHome = *codex.configDir;
    codex.label = std::nullopt;
    // Named, so that a cancelled sign-in keeps it.
    codex.nickname = "Work";
    codex.signedOut = true;
    storeCodexAccount(session, codex);
    ASSERT_TRUE(session.start({{"XDG_CURRENT_DESKTOP", "X-Generic"}, {"SHELL", "/bin/bash"}},
                              {"GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "BROWSER", "TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    ASSERT_FALSE(session.windowWithTheKeys().empty());

    // Settings… › Assistant, then the row's Sign In… from the keyboard.
    ASSERT_FALSE(openAssistantSettings(session).empty());
    ASSERT_TRUE(waitFor([&] { return codexRows(session).contains("account:cx"); }, 20s)) << "the Codex row shows";
    for (int press = 0; press < 40 && heldBy(session) != "signIn"; ++press) session.pressKeys({"Tab"});
    ASSERT_EQ(heldBy(session), std::optional<std::string>("signIn")) << "Sign In… is reachable by Tab";
    session.pressKeys({"space"});

    // The server's page: shown as the step, opened once in the browser.
    ASSERT_TRUE(waitFor([&] { return codexRows(session)["signIn:cx"] == "Approve access in your browser"; }, 30s))
        << ::testing::PrintToString(codexRows(session));
    EXPECT_FALSE(codexRows(session).contains("account:cx")) << "the step takes the row's place";
    EXPECT_TRUE(waitFor([&] { return heldBy(session) == "openPage"; }, 10s)) << "the keyboard is on the page's link: "
                                                                             << heldBy(session).value_or("none");
    ASSERT_TRUE(waitFor([&] { return fs::exists(opened) && !fileText(opened).empty(); }, 20s)) << "the browser got the page";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(fileText(opened), page + "\n");
    EXPECT_NE(fileText(codexHome + "/stdin.log").find("account/login/start"), std::string::npos);

    // Cancel: the server is told, the row comes back with its Sign In….
    session.pressKeys({"Tab"});
    ASSERT_EQ(heldBy(session), std::optional<std::string>("cancel"));
    session.pressKeys({"space"});
    ASSERT_TRUE(waitFor([&] { return codexRows(session).contains("account:cx") && !codexRows(session).contains("signIn:cx"); }, 20s))
        << ::testing::PrintToString(codexRows(session));
    EXPECT_TRUE(waitFor([&] { return heldBy(session) == "signIn"; }, 10s)) << "the keyboard is back on Sign In…: "
                                                                           << heldBy(session).value_or("none");
    EXPECT_TRUE(waitFor([&] { return fileText(codexHome + "/stdin.log").find("account/login/cancel") != std::string::npos; }, 20s))
        << "the server was told";
    const std::optional<JSONValue> stored = accountsStoredDefaults(session);
    const JSONValue *list = stored ? stored->find("assistant.accounts") : nullptr;
    ASSERT_TRUE(list && list->asArray());
    EXPECT_TRUE(std::any_of(list->asArray()->begin(), list->asArray()->end(),
                            [](const JSONValue &account) { return account.string("id") == std::optional<std::string>("cx"); }))
        << "a named account stays";
    EXPECT_EQ(fileText(opened), page + "\n") << "nothing else was opened";
    EXPECT_TRUE(session.end());
}

// Add Provider… › Codex Account… on a new account home the application
// makes itself: its server (the stand-in, playing the script the session
// names) hands out a page, the browser gets it, the server says the login
// completed, and the naming step takes a name: the row and the stored
// account carry it, signed in, with the models its server listed.
TEST(AccountsSettingsOnDisplay, AddingACodexAccountSignsItInAndNamesIt)
{
    TambOnDisplay session("codex-add-on-display");
    const std::string opened = session.installRecordingHandler("record-browser", "Record Browser", {"https", "http"});
    fs::copy_file(testing::sourceDir() + "/Tamb/assistant/codex/tests/standin/codex", session.bin + "/codex");
    fs::permissions(session.bin + "/codex", fs::perms::owner_all, fs::perm_options::replace);
    const std::string page = "https://auth.example.com/oauth/authorize?state=add-on-display";
    const std::string script = session.root + "/codex-scenario.ndjson";
    {
        std::ofstream file(script);
        // The login completes once the browser has the page.
        file << JSONValue::object({{"answer", JSONValue::object({{"method", JSONValue("account/login/start")},
                                                                  {"result", JSONValue::parse(R"({"type":"chatgpt","loginId":"L1","authUrl":")" + page + R"("})")},
                                                                  {"then", JSONValue::array({JSONValue::object({{"waitFor", JSONValue(opened)}}),
                                                                                             JSONValue::parse(R"({"send":{"method":"account/login/completed","params":{"loginId":"L1","success":true,"error":null}}})")})}})}})
                    .serialize()
             << '\n'
             << R"({"answer":{"method":"account/read","result":{"account":{"type":"chatgpt","email":"new@example.com","planType":"pro"},"requiresOpenaiAuth":true}}})" << '\n'
             << R"({"answer":{"method":"model/list","result":{"data":[{"id":"gpt-x-codex","displayName":"GPT-X-Codex","isDefault":true,"supportedReasoningEfforts":[{"reasoningEffort":"low"}]}]}}})" << '\n'
             << R"({"answer":{"method":"account/rateLimits/read","result":{"rateLimits":{"primary":{"usedPercent":30,"windowDurationMins":300}}}}})" << '\n';
    }
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_CODEX_SCENARIO", script}, {"XDG_CURRENT_DESKTOP", "X-Generic"}, {"SHELL", "/bin/bash"}},
                              {"GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "BROWSER", "TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    ASSERT_FALSE(session.windowWithTheKeys().empty());

    // Settings… › Assistant, then Add Provider… › Codex Account…, its last
    // entry, from the keyboard.
    ASSERT_FALSE(openAssistantSettings(session).empty());
    for (int press = 0; press < 30 && heldBy(session) != "addProvider"; ++press) session.pressKeys({"Tab"});
    ASSERT_EQ(heldBy(session), std::optional<std::string>("addProvider"));
    session.pressKeys({"space"});
    ASSERT_TRUE(session.popupsReach(1)) << "the Add Provider menu opened";
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> reply = session.report();
        const JSONValue *rows = reply ? reply->find("menuRows") : nullptr;
        return rows && rows->asArray() && !rows->asArray()->empty() &&
               rows->asArray()->back().asString() == std::optional<std::string>("Codex Account\u2026");
    }, 10s)) << "Codex Account… comes last";
    session.pressKeys({"Up", "Return"});

    // The page goes to the browser; the completed login brings the naming
    // step, named after the account the server reads.
    ASSERT_TRUE(waitFor([&] { return fs::exists(opened) && !fileText(opened).empty(); }, 30s)) << "the browser got the page";
    const auto namingRow = [&]() -> std::optional<std::pair<std::string, std::string>> {
        for (const auto &[row, title] : codexRows(session))
            if (row.starts_with("naming:")) return std::pair(row.substr(7), title);
        return std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return namingRow().has_value(); }, 30s)) << ::testing::PrintToString(codexRows(session));
    const std::string id = namingRow()->first;
    EXPECT_TRUE(waitFor([&] { return namingRow() && namingRow()->second == "Signed in as new@example.com (Pro)"; }, 20s))
        << ::testing::PrintToString(codexRows(session));
    ASSERT_TRUE(waitFor([&] { return heldBy(session) == "name"; }, 10s)) << heldBy(session).value_or("none");
    session.xdotool({"type", "--delay", "20", "Home"});
    session.pressKeys({"Return"});

    ASSERT_TRUE(waitFor([&] { return codexRows(session).contains("account:" + id); }, 20s)) << ::testing::PrintToString(codexRows(session));
    const auto storedAccount = [&]() -> std::optional<JSONValue> {
        const std::optional<JSONValue> stored = accountsStoredDefaults(session);
        const JSONValue *list = stored ? stored->find("assistant.accounts") : nullptr;
        if (list && list->asArray())
            for (const JSONValue &account : *list->asArray())
                if (account.string("id") == std::optional<std::string>(id)) return account;
        return std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return storedAccount() && storedAccount()->string("nickname") == std::optional<std::string>("Home"); }, 15s));
    const JSONValue account = *storedAccount();
    EXPECT_EQ(account.string("kindRawValue"), std::optional<std::string>("codex"));
    const JSONValue *signedOut = account.find("signedOut");
    EXPECT_TRUE(!signedOut || signedOut->asBool() == std::optional<bool>(false)) << account.serialize();
    const std::optional<std::string> home = account.string("configDir");
    ASSERT_TRUE(home) << account.serialize();
    EXPECT_NE(fileText(*home + "/stdin.log").find("\"account/login/start\""), std::string::npos) << "the account's own server signed it in";
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> stored = accountsStoredDefaults(session);
        const JSONValue *lineups = stored ? stored->find("assistant.codexCatalog.lineups") : nullptr;
        const JSONValue *lineup = lineups ? lineups->find(id) : nullptr;
        return lineup && lineup->string("defaultModel") == std::optional<std::string>("gpt-x-codex");
    }, 20s)) << "the models its server listed are stored";
    EXPECT_EQ(fileText(opened), page + "\n") << "the page was opened once";
    EXPECT_TRUE(session.end());
}

// A Codex account signed out elsewhere (its server answers that it has no
// account) shows signed out once Settings › Assistant is open: its row
// offers "Sign In…" where it showed the account's usage.
TEST(AccountsSettingsOnDisplay, ACodexAccountSignedOutElsewhereShowsSignedOut)
{
    TambOnDisplay session("codex-signed-out-on-display");
    const AssistantAccount codex =
        codexAccountOnStandIn(session, {R"({"answer":{"method":"account/read","result":{"account":null,"requiresOpenaiAuth":true}}})"});
    const std::string codexHome = *codex.configDir;
    storeCodexAccount(session, codex);
    ASSERT_TRUE(session.start({{"SHELL", "/bin/bash"}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "BROWSER"}));
    ASSERT_FALSE(session.windowWithTheKeys().empty());

    ASSERT_FALSE(openAssistantSettings(session).empty());
    ASSERT_TRUE(waitFor([&] { return codexRows(session).contains("account:cx"); }, 20s)) << "the Codex row shows";
    ASSERT_TRUE(waitFor([&] { return fileText(codexHome + "/stdin.log").find("account/read") != std::string::npos; }, 30s))
        << "the account's server was asked";
    const auto storedSignedOut = [&] {
        const std::optional<JSONValue> stored = accountsStoredDefaults(session);
        const JSONValue *list = stored ? stored->find("assistant.accounts") : nullptr;
        if (!list || !list->asArray()) return false;
        for (const JSONValue &account : *list->asArray())
            if (account.string("id") == std::optional<std::string>("cx")) return account.boolean("signedOut") == std::optional<bool>(true);
        return false;
    };
    ASSERT_TRUE(waitFor(storedSignedOut, 30s)) << "the account is stored signed out";
    // Its row offers the sign-in, reached from the keyboard.
    for (int press = 0; press < 40 && heldBy(session) != "signIn"; ++press) session.pressKeys({"Tab"});
    EXPECT_EQ(heldBy(session), std::optional<std::string>("signIn")) << "the row offers Sign In…";
    EXPECT_TRUE(codexRows(session).contains("account:cx"));
    session.screen("codex-signed-out");
    EXPECT_TRUE(session.end());
}

// The plan's bars the chat's usage popover shows, as (title, fraction).
std::vector<std::pair<std::string, double>> popoverBars(const TambOnDisplay &session)
{
    std::vector<std::pair<std::string, double>> found;
    const std::optional<JSONValue> reply = session.report();
    const JSONValue *popover = reply ? reply->find("usagePopover") : nullptr;
    const JSONValue *list = popover && popover->isObject() ? popover->find("bars") : nullptr;
    if (list && list->asArray())
        for (const JSONValue &bar : *list->asArray())
            if (!bar.boolean("placeholder").value_or(true)) found.emplace_back(bar.string("title").value_or(""), bar.number("fraction").value_or(-1));
    return found;
}

// The shares an account row's meters show in the settings, line by line.
std::vector<std::string> meterShares(const TambOnDisplay &session, const std::string &row)
{
    std::vector<std::string> shares;
    const std::optional<JSONValue> reply = session.report();
    const JSONValue *list = reply ? reply->find("accountMeters") : nullptr;
    if (list && list->asArray())
        for (const JSONValue &meters : *list->asArray())
            if (meters.string("row") == std::optional<std::string>(row))
                if (const JSONValue *each = meters.find("shares"); each && each->asArray())
                    for (const JSONValue &share : *each->asArray()) shares.push_back(share.asString().value_or(""));
    return shares;
}

// Clicks the front window's usage gauge; false when it does not show.
bool clickUsageGauge(TambOnDisplay &session, const std::string &window)
{
    if (!waitFor([&] {
            const std::optional<JSONValue> list = session.windows();
            return list && list->asArray() && !list->asArray()->empty() && list->asArray()->front().find("usageGauge");
        }, 20s))
        return false;
    const JSONValue gauge = *session.windows()->asArray()->front().find("usageGauge");
    session.click(window, int((*gauge.asArray())[0].asNumber().value_or(0)), int((*gauge.asArray())[1].asNumber().value_or(0)));
    return true;
}

TEST(AccountsSettingsOnDisplay, AClaudeChatsUsagePopoverShowsThePlanItsAgentReported)
{
    TambOnDisplay session("chat-usage-on-display");
    const auto [records, scenarios] = session.installStandInAgent();
    // Every run of the agent answers the usage request with a plan: 40 % of
    // the session, 10 % of the week.
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"answer":{"subtype":"get_usage","response":{"rate_limits_available":true,"rate_limits":{)"
        << R"("five_hour":{"utilization":40,"resets_at":"2099-01-01T00:00:00.250Z"},"seven_day":{"utilization":10,"resets_at":4070908800}}}}})"
        << '\n';
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openAChatThatAsksForItsUsage(session, records, scenarios, window));

    // The gauge opens the popover; its bars are the agent's figures.
    const auto bars = [&] { return popoverBars(session); };
    ASSERT_TRUE(clickUsageGauge(session, window)) << "the usage gauge shows";
    ASSERT_TRUE(waitFor([&] { return bars().size() == 2; }, 30s)) << "the popover shows the plan's two bars";
    const std::vector<std::pair<std::string, double>> expected{{"Session (5h)", 0.4}, {"Weekly", 0.1}};
    EXPECT_EQ(bars(), expected);
    std::this_thread::sleep_for(300ms);
    session.screen("chat-usage-popover");
    session.pressKeys({"Escape"});
    EXPECT_TRUE(session.end());
}

// The agent refuses a turn at the five-hour limit: the chat's usage
// popover and the account's row in Settings › Assistant show the session
// at its limit, not the 42 % of the last reading.
TEST(AccountsSettingsOnDisplay, ATurnRefusedAtTheSessionLimitShowsTheLimitInThePopoverAndTheSettings)
{
    TambOnDisplay session("usage-limit-on-display");
    const auto [records, scenarios] = session.installStandInAgent();
    // The session's five hours end in three hours: the readings say 42 %
    // of them, the refusal says they are used up.
    const long long resets = (long long)(Date{Clock::system().secondsSinceReferenceDate()}.unixTime()) + 3 * 3600;
    const std::string usage = R"({"answer":{"subtype":"get_usage","response":{"rate_limits_available":true,"rate_limits":{)"
                              R"("five_hour":{"utilization":42,"resets_at":)" + std::to_string(resets) +
                              R"(},"seven_day":{"utilization":10,"resets_at":4070908800}}}}})";
    const std::string notice = "You've hit your limit \u00b7 resets 3pm";
    std::ofstream(scenarios + "/default.ndjson")
        << usage << '\n'
        << R"({"expect":{"type":"user"}})" << '\n'
        << R"({"send":{"type":"rate_limit_event","rate_limit_info":{"status":"rejected","rateLimitType":"five_hour","resetsAt":)" << resets
        << R"(}}})" << '\n'
        << R"({"send":{"type":"assistant","uuid":"limit-1","message":{"model":"claude-standin","content":[{"type":"text","text":")" << notice
        << R"("}]}}})" << '\n'
        << R"({"send":{"type":"result","subtype":"success","is_error":false,"result":")" << notice
        << R"(","user_message_uuid":"$uuid","duration_ms":5}})" << '\n'
        << R"({"hang":true})" << '\n';
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openAChatThatAsksForItsUsage(session, records, scenarios, window));
    ASSERT_TRUE(clickUsageGauge(session, window)) << "the usage gauge shows";
    const std::vector<std::pair<std::string, double>> read{{"Session (5h)", 0.42}, {"Weekly", 0.1}};
    ASSERT_TRUE(waitFor([&] { return popoverBars(session) == read; }, 30s)) << ::testing::PrintToString(popoverBars(session));
    session.pressKeys({"Escape"});
    ASSERT_TRUE(waitFor([&] { return popoverBars(session).empty(); }, 10s)) << "the popover closed";

    // The user's message; the agent refuses it at the limit.
    ASSERT_TRUE(session.composerHasTheKeyboard());
    session.xdotool({"type", "--delay", "20", "one more thing"});
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("one more thing") != std::string::npos; }, 20s)) << "the line went to the agent";
    ASSERT_TRUE(clickUsageGauge(session, window));
    const std::vector<std::pair<std::string, double>> limited{{"Session (5h)", 1.0}, {"Weekly", 0.1}};
    EXPECT_TRUE(waitFor([&] { return popoverBars(session) == limited; }, 30s)) << ::testing::PrintToString(popoverBars(session));
    session.screen("usage-limit-popover");
    session.pressKeys({"Escape"});

    // The same account in the settings.
    ASSERT_FALSE(openAssistantSettings(session).empty());
    EXPECT_TRUE(waitFor([&] { return meterShares(session, "account:primary") == std::vector<std::string>{"Limit", "10%"}; }, 30s))
        << ::testing::PrintToString(meterShares(session, "account:primary"));
    session.screen("usage-limit-settings");
    EXPECT_TRUE(session.end());
}

// A chat that follows the default account reads the new default's usage
// once another account is made the default (Settings › Assistant, the
// Codex row's "Set as Default"), and its popover shows that reading.
TEST(AccountsSettingsOnDisplay, MakingAnotherAccountTheDefaultReadsItsUsageForTheChat)
{
    TambOnDisplay session("default-account-usage-on-display");
    const auto [records, scenarios] = session.installStandInAgent();
    const AssistantAccount codex = codexAccountOnStandIn(
        session,
        {R"({"answer":{"method":"account/read","result":{"account":{"type":"chatgpt","email":"me@example.com","planType":"plus"}}}})",
         R"({"answer":{"method":"account/rateLimits/read","result":{"rateLimits":{"primary":{"usedPercent":40,"windowDurationMins":300,"resetsAt":4102444800},"secondary":{"usedPercent":30,"windowDurationMins":10080,"resetsAt":4102444800}}}}})"});
    const std::string codexHome = *codex.configDir;
    // Its last reading is fresh: showing it in the settings reads nothing.
    const double now = Clock::system().secondsSinceReferenceDate();
    PlanUsage plan{UsageWindow{0.1, Date{now + 3600}, false}, UsageWindow{0.1, Date{now + 400000}, false}, {}, Date{now}};
    storeCodexAccount(session, codex, JSONValue::Object{{"plan", plan.toJSON()}, {"fetchedAt", JSONValue(now)}});
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}, {"SHELL", "/bin/bash"}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "BROWSER"}));
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    const std::string window = session.windowWithTheKeys();
    const auto usageReads = [&] {
        const std::string sent = fileText(codexHome + "/stdin.log");
        size_t count = 0;
        for (size_t at = sent.find("account/rateLimits/read"); at != std::string::npos; at = sent.find("account/rateLimits/read", at + 1)) ++count;
        return count;
    };

    // Settings › Assistant › the Codex row's actions › Set as Default.
    ASSERT_FALSE(openAssistantSettings(session).empty());
    ASSERT_TRUE(waitFor([&] { return codexRows(session).contains("account:cx"); }, 20s)) << "the Codex row shows";
    ASSERT_TRUE(waitFor([&] { return fileText(codexHome + "/stdin.log").find("account/read") != std::string::npos; }, 30s))
        << "the row's account was asked whether it is signed in";
    EXPECT_EQ(usageReads(), 0u) << "the settings read no usage of a fresh reading";
    ASSERT_NO_FATAL_FAILURE(setAsDefaultByKeys(session, 2, "cx")) << "the Codex account is the default";
    EXPECT_TRUE(waitFor([&] { return usageReads() == 1; }, 30s)) << "the chat read the new default's usage";

    // Back in the window, the chat's popover shows that reading.
    session.pressKeys({"Escape"});
    session.xdotool({"windowfocus", "--sync", window});
    ASSERT_TRUE(clickUsageGauge(session, window)) << "the usage gauge shows";
    const std::vector<std::pair<std::string, double>> expected{{"Session (5h)", 0.4}, {"Weekly", 0.3}};
    EXPECT_TRUE(waitFor([&] { return popoverBars(session) == expected; }, 30s)) << ::testing::PrintToString(popoverBars(session));
    session.pressKeys({"Escape"});
    EXPECT_TRUE(session.end());
}

// With a Messages API account the default (its credential in the keyring),
// Settings › Assistant shows the API key row over the accounts, which stay:
// the Codex row's "Set as Default" makes that one the default.
TEST(AccountsSettingsOnDisplay, AMessagesAPIDefaultLeavesTheAccountsToChooseAnotherDefault)
{
    TambOnDisplay session("api-default-accounts-on-display");
    AssistantAccount codex = codexAccountOnStandIn(
        session, {R"({"answer":{"method":"account/read","result":{"account":{"type":"chatgpt","email":"me@example.com","planType":"plus"}}}})"});
    AssistantAccount api;
    api.id = "api";
    api.label = "API";
    api.kindRawValue = "claude";
    JSONValue defaults = JSONValue::object({{"agentReleaseHost", JSONValue("http://127.0.0.1:9")},
                                            {"assistant.accounts", JSONValue(JSONValue::Array{api.toJSON(), codex.toJSON()})},
                                            {"assistant.activeAccount", JSONValue("api")}});
    std::ofstream(session.config + "/org.tamb.Tamb/defaults.json") << defaults.serialize();
    // On the session's own keyring, which tamb reads.
    ASSERT_TRUE(testing::PrivateKeyring::shared().start());
    ASSERT_TRUE(keychainWrite("sk-ant-api03-walk", "oauth-token.api"));
    const std::shared_ptr<void> forget(nullptr, [](void *) { (void)keychainWrite("", "oauth-token.api"); });
    ASSERT_TRUE(session.start({{"SHELL", "/bin/bash"}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "BROWSER"}));
    ASSERT_FALSE(session.windowWithTheKeys().empty());
    ASSERT_FALSE(openAssistantSettings(session).empty());
    EXPECT_TRUE(waitFor([&] { return codexRows(session).contains("account:cx"); }, 20s)) << "the Codex row shows under the key row";

    // The rows' actions in order: the primary login's, the API's, the
    // Codex account's.
    EXPECT_NO_FATAL_FAILURE(setAsDefaultByKeys(session, 3, "cx")) << "the Codex account is the default";
    EXPECT_TRUE(session.end());
}

} // namespace
} // namespace tamb::shell
