// The accounts on the assistant page, offscreen, with a scripted stand-in
// `claude` and a private Secret Service: adding a Claude account through
// its browser sign-in and naming it, abandoning one, a re-sign-in that
// ends by itself, a command account and renames.

#include "settings/view/AssistantAccountsPage.h"

#include <gtest/gtest.h>

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "look/glyphs/SymbolImages.h"
#include "look/palette/EditorPalette.h"

#include <csignal>
#include <filesystem>
#include <fstream>

#include "agents/AgentCLIAvailability.h"
#include "agents/ChildHandle.h"
#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/AssistantTokenMinter.h"
#include "richtext/RichTextFonts.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/ui/cards/NoticeCards.h"
#include "foundation/Dispatch.h"
#include "assistant/accounts/view/AccountControls.h"
#include "assistant/accounts/view/AccountRow.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/CodexSignIn.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/Keychain.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/PrivateKeyring.h"
#include "foundation/testing/TestEnvironment.h"
#include "assistant/accounts/testing/StandInClaude.h"
#include "settings/view/tests/AccountActionChoice.h"
#include "assistant/accounts/testing/CodexAccountStores.h"
#include "settings/view/ClaudeAccountsView.h"
#include "settings/view/CodexAccountsView.h"
#include "assistant/accounts/view/DefaultPill.h"
#include "settings/view/SettingsWindowController.h"
#include "assistant/accounts/view/AccountMeters.h"
#include "assistant/ui/chatview/UsagePopover.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using Minter = AssistantTokenMinter;

const std::string mintedToken = std::string(Minter::tokenPrefix) + "PageTestToken_0123456789abcdefghijklmnop";
const std::string signInAddress = std::string(Minter::signInPrefix) + "code=true&client_id=abc&state=xyz";

using testing::rawStep;
using testing::StandIn;

bool gone(pid_t pid)
{
    return testing::runUntil([pid] { return ::kill(pid, 0) != 0 && !fs::exists("/proc/" + std::to_string(pid)); }, std::chrono::seconds(10));
}

// The Codex section's stores come from the shared test helper; `catalog`
// is the Codex model catalog, `modelCatalog` Claude's.
class AssistantAccountsPageTest : public ::testing::Test, protected testing::CodexAccountStores {
protected:
    void SetUp() override
    {
        static const Result<void> keyring = testing::PrivateKeyring::shared().start();
        ASSERT_TRUE(keyring) << "no private Secret Service: " << keyring.error().message;
        folder = testing::makeTemporaryFolder("accounts-page");
        defaults = std::make_unique<DefaultsStore>(folder + "/defaults.json");
        // The store stamps its label probes on the test's clock.
        accounts = std::make_unique<AssistantAccountStore>(defaults.get(), AssistantAccountStore::Secrets::keychain(), AssistantAccountStore::KeyringRetry{&clock, nullptr});
        // Label probes answer nothing: no agent runs for them.
        accounts->prober = [this](const AssistantAccountStore::ProbeJob &, std::function<void(std::optional<AuthProbe>)> done) {
            ++labelProbes;
            done(std::nullopt);
        };
        settings = std::make_unique<AssistantSettings>(*accounts, modelCatalog, nullptr, nullptr, &catalog);
        fs::remove(StandIn::shared().scenarios + "/setup-token.ndjson");
        services.claude = [this] {
            AssistantAccountsSection::Environment environment = claudeSection(settings.get());
            // Reading usage needs the agent found; the minter's table knows none.
            environment.availability = readsUsage ? nullptr : &minterAvailability;
            environment.versions = &versions;
            environment.openInBrowser = [this](const std::string &url) { opened.push_back(url); };
            // The stand-in agent answers the readings, as the application's
            // agent does.
            if (readsUsage) environment.usageRead = AssistantAccountsSection::claudeUsageRead(&StandIn::shared().cli);
            if (onTestClock) environment.clock = &clock;
            return environment;
        };
        services.codex = [this] { return codexEnvironment(accounts.get(), &noAgents); };
        page = std::make_unique<AssistantAccountsPage>(services);
        page->resize(640, 480);
    }
    void TearDown() override
    {
        page.reset();
        for (const AssistantAccount &account : std::vector<AssistantAccount>(accounts->accounts()))
            if (!account.isPrimary()) accounts->remove(account);
    }

    // A Claude section's environment of the test's own: `of` its settings,
    // the fixture's usage store, the stand-in agent.
    AssistantAccountsSection::Environment claudeSection(AssistantSettings *of)
    {
        AssistantAccountsSection::Environment environment;
        environment.settings = of;
        environment.usage = &usage;
        environment.cli = &StandIn::shared().cli;
        return environment;
    }
    // The page with the fixture's Codex accounts and a Claude section in
    // `environment`, shown.
    void showPageWithClaude(const AssistantAccountsSection::Environment &environment)
    {
        AssistantAccountsPage::Services withClaude = services;
        withClaude.claude = [environment] { return environment; };
        page = std::make_unique<AssistantAccountsPage>(std::move(withClaude));
        page->show();
    }
    // The page with a Claude section told by `updates` that the agent, 2.0,
    // has 2.2 on offer on the stable channel; the notice it shows of that.
    QWidget *showOutdatedClaude(CLIUpdateCheck &updates)
    {
        updates.offer(CLIUpdateCheck::Staleness{AgentCLI::claude(), CLIVersion{{2, 0}}, CLIVersion{{2, 2}}, std::string("stable"),
                                                CLIUpdateCheck::Staleness::Phase::Offered, std::nullopt});
        AssistantAccountsSection::Environment environment = claudeSection(settings.get());
        environment.updates = &updates;
        showPageWithClaude(environment);
        return find("outdatedAgent");
    }
    QWidget *find(const std::string &name) const
    {
        QApplication::processEvents();
        return page->findChild<QWidget *>(QString::fromStdString(name));
    }
    template<class T>
    T *in(const std::string &parent, const char *name) const
    {
        QWidget *of = find(parent);
        return of ? dynamic_cast<T *>(of->findChild<QWidget *>(QString::fromLatin1(name))) : nullptr;
    }
    void add(const QString &item)
    {
        QMenu *menu = page->addButton()->menu();
        ASSERT_TRUE(menu);
        for (QAction *action : menu->actions())
            if (action->text() == item) {
                ASSERT_TRUE(action->isEnabled()) << item.toStdString();
                action->trigger();
                return;
            }
        FAIL() << "no item " << item.toStdString();
    }
    // The one account besides those named.
    std::optional<AssistantAccount> newAccount(const std::set<std::string> &known) const
    {
        for (const AssistantAccount &account : accounts->accounts())
            if (!known.contains(account.id)) return account;
        return std::nullopt;
    }
    bool chooseAction(const std::string &row, const QString &title)
    {
        return testing::chooseAccountAction(in<AccountActionsButton>(row, "accountActions"), title);
    }

    // Settings › Assistant in the one settings window, its page made by
    // the window from the fixture's services.
    QWidget *openSettingsWindow()
    {
        page.reset();
        // Away from the assistant first: its page is made afresh for this test.
        SettingsModel::shared().navigate(SettingsSection::appearance);
        SettingsWindowController &controller = SettingsWindowController::shared();
        controller.sectionContent = [this](SettingsSection section, QWidget *parent) -> QWidget * {
            if (section != SettingsSection::assistant) return nullptr;
            return new AssistantAccountsPage(services, parent);
        };
        controller.show(SettingsSection::assistant);
        QWidget *window = controller.window();
        EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window));
        return window;
    }
    AssistantAccountsPage *windowPage() const
    {
        QWidget *window = SettingsWindowController::shared().window();
        // The page has no meta-object of its own: found by its name.
        return window ? dynamic_cast<AssistantAccountsPage *>(window->findChild<QWidget *>(QStringLiteral("assistantAccounts"))) : nullptr;
    }
    // Closes the window and takes its page (and the sections over this
    // fixture's stores) with it.
    void closeSettingsWindow()
    {
        SettingsWindowController &controller = SettingsWindowController::shared();
        controller.sectionContent = nullptr;
        // Another section takes the page's place (a page is made at each
        // visit), then the window closes.
        SettingsModel::shared().navigate(SettingsSection::appearance);
        QApplication::processEvents();
        EXPECT_FALSE(windowPage());
        controller.close();
    }

    std::string folder;
    AssistantAccountsPage::Services services;
    bool readsUsage = false;
    bool onTestClock = false;
    int labelProbes = 0;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AssistantAccountStore> accounts;
    AssistantModelCatalog modelCatalog;
    AgentCLIAvailability minterAvailability{"/nonexistent", false};
    AgentCLIAvailability noAgents{testing::makeTemporaryFolder("no-agents")};
    std::unique_ptr<AssistantSettings> settings;
    std::unique_ptr<AssistantAccountsPage> page;
    std::vector<std::string> opened;
};

TEST_F(AssistantAccountsPageTest, AddingAClaudeAccountSignsItInWithAPastedCodeAndNamesIt)
{
    StandIn::shared().play("setup-token.ndjson", {rawStep("Browser didn't open? Use the url below to sign in:\r\n\r\n" + signInAddress + "\r\n\r\n"),
                                    rawStep("Paste code here if prompted > "), R"({"readLine": true})",
                                    rawStep("\r\nYour OAuth token (valid for 1 year):\r\n\r\n" + mintedToken + "\r\n\r\nStore this token securely."),
                                    R"({"hang": true})"});
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    ASSERT_TRUE(find("account:primary"));
    add(QStringLiteral("Claude Account\u2026"));
    const std::optional<AssistantAccount> created = newAccount({"primary"});
    ASSERT_TRUE(created);
    EXPECT_EQ(created->kindRawValue, std::optional<std::string>("claudeCodeStreaming"));
    const std::string step = "signIn:" + created->id;
    ASSERT_TRUE(find(step));
    EXPECT_FALSE(page->addButton()->isEnabled()) << "no second add while one signs in";
    EXPECT_FALSE(find("account:" + created->id)) << "the step takes the row's place";
    ASSERT_TRUE(testing::runUntil([&] { return in<QToolButton>(step, "codeDisclosure") != nullptr; }, std::chrono::seconds(15)));
    EXPECT_EQ(in<QLabel>(step, "title")->text(), QStringLiteral("Approve access in your browser"));
    ASSERT_TRUE(in<QPushButton>(step, "openPage"));
    {
        // The page's step is drawn as a link, in the accent colour, and a
        // click on it opens the sign-in page.
        QPushButton *link = in<QPushButton>(step, "openPage");
        const QColor accent = EditorPalette::resolvedAccentColor(accountsAreDark(link));
        const QImage drawn = link->grab().toImage();
        int accentPixels = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) + std::abs(pixel.blue() - accent.blue()) < 40)
                    ++accentPixels;
            }
        EXPECT_GT(accentPixels, 10) << "the link's text is drawn in the accent colour " << accent.name().toStdString();
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        opened.clear();
        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_EQ(opened, std::vector<std::string>{signInAddress});
    }
    // The disclosure draws the set's chevron, right while folded and down
    // once Space opens it.
    const auto chevron = [&] {
        QToolButton *disclosure = in<QToolButton>(step, "codeDisclosure");
        EXPECT_EQ(disclosure->arrowType(), Qt::NoArrow);
        return disclosure->icon().pixmap(QSize(14, 14), 2.0).toImage();
    };
    const auto expected = [&](const char *symbol) {
        return symbolImage(symbol, 9, FileIcon::Weight::Semibold,
                           in<QToolButton>(step, "codeDisclosure")->palette().color(QPalette::Active, QPalette::ButtonText))
            .toImage();
    };
    EXPECT_EQ(chevron(), expected("chevron.right"));
    QTest::keyClick(in<QToolButton>(step, "codeDisclosure"), Qt::Key_Space);
    ASSERT_TRUE(testing::runUntil([&] { return in<QLineEdit>(step, "code") != nullptr; }));
    ASSERT_TRUE(in<QToolButton>(step, "codeDisclosure"));
    EXPECT_EQ(chevron(), expected("chevron.down"));
    QLineEdit *code = in<QLineEdit>(step, "code");
    EXPECT_FALSE(in<QPushButton>(step, "send")->isEnabled()) << "nothing to send yet";
    QTest::keyClicks(code, QStringLiteral(" pasted#code "));
    EXPECT_TRUE(in<QPushButton>(step, "send")->isEnabled());
    QTest::keyClick(code, Qt::Key_Return);

    const std::string naming = "naming:" + created->id;
    ASSERT_TRUE(testing::runUntil([&] { return find(naming) != nullptr; }, std::chrono::seconds(15)));
    EXPECT_EQ(keychainRead("oauth-token." + created->id), mintedToken) << "the token went to the keyring";
    QLineEdit *name = in<QLineEdit>(naming, "name");
    ASSERT_TRUE(name);
    ASSERT_TRUE(testing::runUntil([&] { return name->hasFocus(); }));
    EXPECT_FALSE(in<QPushButton>(naming, "confirm")->isEnabled()) << "no empty name";
    QTest::keyClicks(name, QStringLiteral("  Work  "));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(testing::runUntil([&] { return find("account:" + created->id) != nullptr; }));
    EXPECT_EQ(accounts->account(created->id)->nickname, std::optional<std::string>("Work"));
    EXPECT_EQ(in<QLabel>("account:" + created->id, "name")->text(), QStringLiteral("Work"));
    EXPECT_TRUE(in<QWidget>("account:" + created->id, "modelMenu"));
    EXPECT_TRUE(in<QWidget>("account:" + created->id, "permissionMenu"));
    EXPECT_FALSE(in<QPushButton>("account:" + created->id, "signIn")) << "signed in: no sign-in offer";
    EXPECT_TRUE(page->addButton()->isEnabled());
    EXPECT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget() == in<QWidget>("account:" + created->id, "accountActions"); }))
        << "the keyboard goes on to the named row, not to "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
}

// The sign-in step's code field sets what is pasted in the fixed-pitch
// face at 10.5 pixels, under the 12-pixel disclosure that opened it: in
// points it stood a third taller than the words above it.
TEST_F(AssistantAccountsPageTest, ThePastedCodeStandsBelowTheDisclosureThatOpenedIt)
{
    StandIn::shared().play("setup-token.ndjson", {rawStep("Browser didn't open? Use the url below to sign in:\r\n\r\n" + signInAddress + "\r\n\r\n"),
                                    rawStep("Paste code here if prompted > "), R"({"readLine": true})", R"({"hang": true})"});
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    add(QStringLiteral("Claude Account\u2026"));
    const std::optional<AssistantAccount> created = newAccount({"primary"});
    ASSERT_TRUE(created);
    const std::string step = "signIn:" + created->id;
    ASSERT_TRUE(testing::runUntil([&] { return in<QToolButton>(step, "codeDisclosure") != nullptr; }, std::chrono::seconds(15)));
    QTest::keyClick(in<QToolButton>(step, "codeDisclosure"), Qt::Key_Space);
    ASSERT_TRUE(testing::runUntil([&] { return in<QLineEdit>(step, "code") != nullptr; }));
    QLineEdit *code = in<QLineEdit>(step, "code");
    QTest::keyClicks(code, QStringLiteral("pasted#code"));
    ASSERT_EQ(code->text(), QStringLiteral("pasted#code"));
    const QFontInfo pasted(code->font());
    const QFontInfo disclosure(in<QToolButton>(step, "codeDisclosure")->font());
    EXPECT_TRUE(pasted.fixedPitch()) << pasted.family().toStdString();
    EXPECT_LT(pasted.pixelSize(), disclosure.pixelSize()) << "the code " << pasted.pixelSize() << " pixels, the disclosure " << disclosure.pixelSize();
    EXPECT_NEAR(QFontMetricsF(code->font()).height(), QFontMetricsF(withTextSize(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10.5)).height(), 0.01)
        << "the fixed-pitch face at 10.5 pixels";
    QTest::mouseClick(in<QPushButton>(step, "cancel"), Qt::LeftButton);
}

TEST_F(AssistantAccountsPageTest, CancellingANewSignInEndsTheAgentThenRemovesTheAccountAndItsFolder)
{
    StandIn::shared().play("setup-token.ndjson", {rawStep(signInAddress + "\r\n"), R"({"hang": true})"});
    page->show();
    add(QStringLiteral("Claude Account\u2026"));
    const std::optional<AssistantAccount> created = newAccount({"primary"});
    ASSERT_TRUE(created && created->configDir);
    ASSERT_TRUE(fs::is_directory(*created->configDir));
    const std::string step = "signIn:" + created->id;
    ASSERT_TRUE(find(step));
    ClaudeAccountsView *claude = page->claude();
    ASSERT_TRUE(claude->section());
    ASSERT_TRUE(testing::runUntil([&] { return claude->section()->minter().process() != nullptr; }));
    const pid_t agent = claude->section()->minter().process()->pid();
    in<QPushButton>(step, "cancel")->click();
    EXPECT_TRUE(gone(agent)) << "the agent is ended and reaped";
    EXPECT_FALSE(accounts->account(created->id));
    EXPECT_FALSE(fs::exists(*created->configDir)) << "the half-made account's folder goes too";
    EXPECT_FALSE(find(step));
    EXPECT_TRUE(page->addButton()->isEnabled());

    // Leaving the page ends a sign-in the same way.
    add(QStringLiteral("Claude Account\u2026"));
    const std::optional<AssistantAccount> again = newAccount({"primary"});
    ASSERT_TRUE(again);
    page->hide();
    EXPECT_FALSE(accounts->account(again->id));
}

// An agent asked to end may still write its folder on the way out: the
// folder goes only once the agent has ended, whether the sign-in is
// cancelled or the page left, so nothing brings the folder back.
TEST_F(AssistantAccountsPageTest, AnAgentSavingOnItsWayOutHasEndedBeforeItsFolderGoes)
{
    const std::string saves = JSONValue::object({{"saveOnEnd", JSONValue::object({{"ms", JSONValue(300.0)}, {"file", JSONValue("settings.json")}})}})
                                  .serialize();
    for (const bool byLeaving : {false, true}) {
        StandIn::shared().play("setup-token.ndjson", {rawStep(signInAddress + "\r\n"), saves, R"({"hang": true})"});
        page->show();
        add(QStringLiteral("Claude Account\u2026"));
        const std::optional<AssistantAccount> created = newAccount({"primary"});
        ASSERT_TRUE(created && created->configDir);
        ClaudeAccountsView *claude = page->claude();
        ASSERT_TRUE(claude->section());
        // The agent has played its script up to the saving step.
        ASSERT_TRUE(testing::runUntil([&] { return claude->section()->minter().authURL().has_value(); }));
        QTest::qWait(100);
        ASSERT_TRUE(claude->section()->minter().process());
        const pid_t agent = claude->section()->minter().process()->pid();
        if (byLeaving) page->hide();
        else in<QPushButton>("signIn:" + created->id, "cancel")->click();
        EXPECT_FALSE(accounts->account(created->id)) << byLeaving;
        EXPECT_TRUE(gone(agent)) << byLeaving;
        EXPECT_FALSE(fs::exists(*created->configDir)) << "the folder stays gone " << byLeaving;
    }
}

TEST_F(AssistantAccountsPageTest, AReSignInEndsByItselfAndATokenlessAccountOffersIt)
{
    AssistantAccount org = accounts->createAccount(ProviderKind::ClaudeCodeStreaming);
    accounts->rename(org.id, "Org");
    StandIn::shared().play("setup-token.ndjson", {rawStep("Your OAuth token:\r\n" + mintedToken + "\r\n"), R"({"hang": true})"});
    page->show();
    const std::string row = "account:" + org.id;
    ASSERT_TRUE(in<QPushButton>(row, "signIn")) << "no token: the row offers the sign-in";
    in<QPushButton>(row, "signIn")->click();
    ASSERT_TRUE(testing::runUntil([&] { return find(row) && !in<QPushButton>(row, "signIn"); }, std::chrono::seconds(15)));
    EXPECT_FALSE(find("naming:" + org.id)) << "an existing account is not named again";
    EXPECT_EQ(accounts->token(*accounts->account(org.id)), mintedToken);
    EXPECT_FALSE(page->claude()->section()->flow());
}

// Sign In… pressed from the keyboard in the Settings window leaves the
// keyboard with the sign-in that takes the row's place, through each step
// it shows, never on the window's back button.
TEST_F(AssistantAccountsPageTest, SignInFromTheKeyboardKeepsTheKeyboardInItsStep)
{
    AssistantAccount org = accounts->createAccount(ProviderKind::ClaudeCodeStreaming);
    accounts->rename(org.id, "Org");
    StandIn::shared().play("setup-token.ndjson", {rawStep("Browser didn't open? Use the url below to sign in:\r\n\r\n" + signInAddress + "\r\n\r\n"),
                                                  R"({"hang": true})"});
    QWidget *window = openSettingsWindow();
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(testing::runUntil([&] { return windowPage() && windowPage()->claude()->row(org.id); }));
    QPushButton *signIn = windowPage()->claude()->row(org.id)->findChild<QPushButton *>(QStringLiteral("signIn"));
    ASSERT_TRUE(signIn);
    for (int press = 0; press < 40 && !signIn->hasFocus(); ++press) QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(signIn->hasFocus()) << "Tab reaches the row's Sign In\u2026";
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    const QString step = QString::fromStdString("signIn:" + org.id);
    const auto holder = [] {
        QWidget *focused = QApplication::focusWidget();
        return focused ? focused->objectName().toStdString() + " (" + focused->metaObject()->className() + ")" : std::string("nobody");
    };
    const auto inStep = [&] {
        QWidget *box = windowPage() ? windowPage()->claude()->findChild<QWidget *>(step) : nullptr;
        QWidget *focused = QApplication::focusWidget();
        return box && focused && box->isAncestorOf(focused);
    };
    ASSERT_TRUE(testing::runUntil(inStep)) << "the sign-in holds the keyboard, not " << holder();
    // Once the sign-in page's address came, the step shows its link: the
    // keyboard is still in the step.
    ASSERT_TRUE(testing::runUntil([&] {
        QWidget *box = windowPage()->claude()->findChild<QWidget *>(step);
        return box && box->findChild<QPushButton *>(QStringLiteral("openPage"));
    }, std::chrono::seconds(15)));
    EXPECT_TRUE(testing::runUntil(inStep)) << "after the step changed, the keyboard is with " << holder();
    // Cancelled, the sign-in ends before the window goes.
    QPushButton *cancel = windowPage()->claude()->findChild<QWidget *>(step)->findChild<QPushButton *>(QStringLiteral("cancel"));
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(testing::runUntil([&] { return !windowPage()->claude()->section()->flow(); }));
    closeSettingsWindow();
}

// Saved in the Settings window, a command account's row takes the
// keyboard from the form that goes: its actions button holds it, never the
// window's back button, also once the row is drawn again with the answer
// of the account's first probe.
TEST_F(AssistantAccountsPageTest, ACommandAccountSavedInTheSettingsWindowTakesTheKeyboard)
{
    // The new account's label probe answers once the keyboard is on its
    // row, as a command that does not answer does.
    std::vector<std::function<void()>> answers;
    accounts->prober = [&answers](const AssistantAccountStore::ProbeJob &job, std::function<void(std::optional<AuthProbe>)> done) {
        answers.push_back([job, done = std::move(done)] { done(AssistantAccountStore::readAuthStatus(std::nullopt, false, job.command)); });
    };
    QWidget *window = openSettingsWindow();
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(testing::runUntil([&] { return windowPage() && windowPage()->claude()->row("primary"); }));
    QMenu *menu = windowPage()->addButton()->menu();
    ASSERT_TRUE(menu);
    QAction *custom = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Custom Claude Command\u2026")) custom = action;
    ASSERT_TRUE(custom);
    custom->trigger();
    const auto formField = [&](const char *name) {
        QWidget *form = windowPage()->findChild<QWidget *>(QStringLiteral("commandForm"));
        return form ? form->findChild<QLineEdit *>(QString::fromLatin1(name)) : nullptr;
    };
    ASSERT_TRUE(testing::runUntil([&] { return formField("runnerName") && formField("runnerName")->hasFocus(); })) << "the form's name field has the keyboard";
    // Typed into the window: the keys go where the keyboard is.
    const auto type = [&](const char *text) {
        for (const char *at = text; *at; ++at) QTest::keyClick(window->windowHandle(), *at);
    };
    type("Box");
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    type("ssh box claude");
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    QWidget *form = windowPage()->findChild<QWidget *>(QStringLiteral("commandForm"));
    ASSERT_TRUE(form && QApplication::focusWidget() == form->findChild<QPushButton *>(QStringLiteral("save"))) << "Tab reaches Save";
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    const std::optional<AssistantAccount> added = newAccount({"primary"});
    ASSERT_TRUE(added);
    const auto inRow = [&](const char *name) -> QWidget * {
        QWidget *row = windowPage() ? windowPage()->findChild<QWidget *>(QString::fromStdString("account:" + added->id)) : nullptr;
        return row ? row->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
    };
    const auto holder = [] {
        QWidget *focused = QApplication::focusWidget();
        return focused ? focused->objectName().toStdString() + " (" + focused->metaObject()->className() + ")" : std::string("nobody");
    };
    ASSERT_TRUE(testing::runUntil([&] { return inRow("accountActions") && QApplication::focusWidget() == inRow("accountActions"); }))
        << "the keyboard is on " << holder();
    ASSERT_TRUE(testing::runUntil([&] { return !answers.empty(); })) << "the new account is probed";
    // Every probe answers as it comes (a full rerun may follow the first).
    ASSERT_TRUE(testing::runUntil([&] {
        for (const std::function<void()> &answer : std::exchange(answers, {})) answer();
        return accounts->account(added->id) && accounts->account(added->id)->signedOut == true;
    }));
    ASSERT_TRUE(testing::runUntil([&] {
        auto *status = dynamic_cast<QLabel *>(inRow("runnerLabel"));
        return status && status->isVisible() && status->text() == QStringLiteral("Command didn\u2019t answer");
    })) << "the row shows the answer";
    EXPECT_EQ(QApplication::focusWidget(), inRow("accountActions")) << "the row drawn again keeps the keyboard; it is on " << holder();
    closeSettingsWindow();
}

TEST_F(AssistantAccountsPageTest, ACommandAccountIsSavedOnlyWithANameAndACommand)
{
    page->show();
    add(QStringLiteral("Custom Claude Command\u2026"));
    QLineEdit *name = in<QLineEdit>("commandForm", "runnerName");
    QLineEdit *command = in<QLineEdit>("commandForm", "runnerCommand");
    ASSERT_TRUE(name && command);
    EXPECT_EQ(command->text(), QStringLiteral("docker exec -i -w {cwd} my-container claude"));
    // The caption's back-quoted words are code, not quotes.
    auto *caption = in<QLabel>("commandForm", "settingsCaption");
    ASSERT_TRUE(caption);
    EXPECT_TRUE(caption->accessibleName().startsWith(QStringLiteral("For a claude in a container"))) << caption->accessibleName().toStdString();
    EXPECT_TRUE(caption->text().contains(QStringLiteral("{cwd}")));
    QPushButton *save = in<QPushButton>("commandForm", "save");
    EXPECT_FALSE(save->isEnabled()) << "no name yet";
    QTest::keyClicks(name, QStringLiteral("   "));
    EXPECT_FALSE(save->isEnabled()) << "blanks are no name";
    QTest::keyClicks(name, QStringLiteral("Box "));
    EXPECT_TRUE(save->isEnabled());
    command->selectAll();
    QTest::keyClicks(command, QStringLiteral("  "));
    EXPECT_FALSE(save->isEnabled()) << "blanks are no command";
    QTest::keyClicks(command, QStringLiteral("ssh box claude "));
    // Saved from the keyboard: the keyboard goes on to the new row.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    save->setFocus(Qt::TabFocusReason);
    QTest::keyClick(save, Qt::Key_Space);
    const std::optional<AssistantAccount> added = newAccount({"primary"});
    ASSERT_TRUE(added);
    const auto focusedName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing"; };
    EXPECT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget() == in<QWidget>("account:" + added->id, "accountActions"); }))
        << "the keyboard is on " << focusedName();
    EXPECT_EQ(added->nickname, std::optional<std::string>("Box"));
    EXPECT_EQ(added->command, std::optional<std::string>("ssh box claude"));
    EXPECT_FALSE(find("commandForm"));
    ASSERT_TRUE(find("account:" + added->id));

    // Its row edits name and command in place; Escape keeps both.
    ASSERT_TRUE(chooseAction("account:" + added->id, QStringLiteral("Edit\u2026")));
    // The closed menu hands activation back to the page, as a window
    // manager would.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    QLineEdit *editName = in<QLineEdit>("account:" + added->id, "commandName");
    ASSERT_TRUE(editName);
    ASSERT_TRUE(testing::runUntil([&] { return editName->hasFocus(); })) << "the keyboard is on " << focusedName();
    EXPECT_EQ(editName->text(), QStringLiteral("Box"));
    QTest::keyClick(editName, Qt::Key_Tab);
    QLineEdit *editCommand = in<QLineEdit>("account:" + added->id, "commandLine");
    EXPECT_TRUE(editCommand->hasFocus());
    QTest::keyClick(editCommand, Qt::Key_End); // Tab selected the whole command
    QTest::keyClicks(editCommand, QStringLiteral(" --verbose"));
    QTest::keyClick(editCommand, Qt::Key_Return);
    EXPECT_EQ(accounts->account(added->id)->command, std::optional<std::string>("ssh box claude --verbose"));
    EXPECT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget() == in<QWidget>("account:" + added->id, "accountActions"); }))
        << "after the edit the keyboard is on " << focusedName();
}

TEST_F(AssistantAccountsPageTest, RenamesCommitOnReturnAndOnAClickElsewhereAndEscapeKeepsTheName)
{
    AssistantAccount org = accounts->createAccount(ProviderKind::ClaudeCodeStreaming);
    ASSERT_TRUE(accounts->setToken(org.id, "sk-ant-oat01-rename"));
    accounts->rename(org.id, "Org");
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    const std::string row = "account:" + org.id;
    struct Case {
        const char *name;
        QString typed;
        std::function<void(QLineEdit *)> end;
        std::string nickname;
        bool keyboardToActions; // the keyboard goes on to the row's actions button
    };
    const std::vector<Case> cases = {
        {"Return", QStringLiteral(" Team "), [](QLineEdit *field) { QTest::keyClick(field, Qt::Key_Return); }, "Team", true},
        {"Escape", QStringLiteral("Lost"), [](QLineEdit *field) { QTest::keyClick(field, Qt::Key_Escape); }, "Team", true},
        {"a click elsewhere", QStringLiteral("Later"),
         [this](QLineEdit *) { QTest::mouseClick(find("account:primary"), Qt::LeftButton, {}, QPoint(300, 6)); },
         "Later", false},
    };
    for (const Case &step : cases) {
        ASSERT_TRUE(chooseAction(row, QStringLiteral("Rename\u2026"))) << step.name;
        // The closed menu hands activation back to the page, as a window
        // manager would.
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        auto *field = in<QLineEdit>(row, "renameField");
        ASSERT_TRUE(field) << step.name;
        ASSERT_TRUE(testing::runUntil([&] { return field->hasFocus(); }, std::chrono::seconds(2)))
            << step.name << " focus: " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none")
            << " active: " << (QApplication::activeWindow() ? "yes" : "no") << " same: " << (in<QLineEdit>(row, "renameField") == field)
            << " popup: " << (QApplication::activePopupWidget() ? "yes" : "no");
        field->selectAll();
        QTest::keyClicks(field, step.typed);
        step.end(field);
        ASSERT_TRUE(testing::runUntil([&] { return in<QLineEdit>(row, "renameField") == nullptr; })) << step.name;
        EXPECT_EQ(accounts->account(org.id)->nickname, std::optional<std::string>(step.nickname)) << step.name;
        QWidget *actions = in<QWidget>(row, "accountActions");
        ASSERT_TRUE(actions) << step.name;
        if (step.keyboardToActions)
            EXPECT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() == in<QWidget>(row, "accountActions"); }))
                << step.name << ": the keyboard is on "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        else {
            QApplication::processEvents();
            EXPECT_NE(QApplication::focusWidget(), in<QWidget>(row, "accountActions")) << step.name << ": the click decides";
        }
    }
}

// Every row of both sections gives its status column the same width: the
// least room any row has, clamped to 184…296.
TEST_F(AssistantAccountsPageTest, RowsOfBothSectionsShareOneStatusColumn)
{
    AssistantAccount codex{"cx", std::string("/nowhere/cx"), std::string("me@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    std::vector<AssistantAccount> list = accounts->accounts();
    list.push_back(codex);
    accounts->setAccounts(list);
    const double now = Clock::system().secondsSinceReferenceDate();
    usage.ingestPlan(PlanUsage{UsageWindow{0.4, Date{now + 3600}, false}, std::nullopt, {}, Date{now}}, PlanUsage::Quota::unknown(), "cx");
    page->resize(900, 500);
    page->show();
    ASSERT_TRUE(testing::runUntil([&] { return page->trailingWidth() > 0; }));
    const auto widths = [&] {
        QApplication::processEvents();
        return std::make_pair(page->claude()->row("primary")->statusArea()->width(), page->codex()->row("cx")->statusArea()->width());
    };
    EXPECT_GE(page->trailingWidth(), 184);
    EXPECT_LE(page->trailingWidth(), 296);
    ASSERT_TRUE(testing::runUntil([&] { return widths().first == int(page->trailingWidth()) && widths().second == int(page->trailingWidth()); }))
        << widths().first << " " << widths().second << " " << page->trailingWidth();
    EXPECT_EQ(page->trailingWidth(), 296) << "a wide page gives the widest column";
    // A narrower page: the least room any row has, clamped, for all rows.
    page->resize(420, 500);
    const auto expected = [&] {
        return accountTrailingWidth(std::min(page->claude()->row("primary")->trailingRoom(), page->codex()->row("cx")->trailingRoom()));
    };
    ASSERT_TRUE(testing::runUntil([&] { return page->trailingWidth() < 296 && page->trailingWidth() == expected(); }))
        << page->trailingWidth() << " vs " << expected();
    EXPECT_GE(page->trailingWidth(), 184);
    EXPECT_TRUE(testing::runUntil([&] { return widths().first == widths().second; }));
}

// Without the agent the default login is not listed; the notice names the
// agent, its install command, and checks again on request.
TEST_F(AssistantAccountsPageTest, AMissingAgentsNoticeChecksAgain)
{
    AgentCLIAvailability missing{testing::makeTemporaryFolder("no-claude")};
    ASSERT_TRUE(testing::runUntil([&] { return missing.status(AgentCLI::claude()).kind == AgentCLIAvailability::Status::Kind::Missing; }));
    AssistantSettings without(*accounts, modelCatalog, nullptr, &missing, &catalog);
    // The fixture's Codex accounts; a Claude section of the test's own.
    AssistantAccountsSection::Environment environment = claudeSection(&without);
    environment.availability = &missing;
    showPageWithClaude(environment);
    EXPECT_FALSE(find("account:primary")) << "the default login needs the agent";
    QWidget *notice = find("missingAgent");
    ASSERT_TRUE(notice);
    const auto text = [&](const char *name) {
        auto *label = notice->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    };
    EXPECT_EQ(text("noticeTitle"), QString::fromStdString(AgentCLI::claude().displayName + " CLI not found"));
    EXPECT_EQ(text("noticeCommand"), QString::fromStdString(AgentCLI::claude().installCommand));
    EXPECT_TRUE(text("noticeLine").contains(QStringLiteral("<code>claude</code>"))) << "the executable in code style";
    auto *checkAgain = notice->findChild<QPushButton *>(QStringLiteral("checkAgain"));
    ASSERT_TRUE(checkAgain);
    checkAgain->click();
    EXPECT_TRUE(missing.refreshing()) << "a new probe of the agents";
    page.reset();
}

// The Codex section's missing agent notice follows the look for `codex`:
// it shows when a look that was still running at the page's opening
// answers, and Check Again after an install takes it away.
TEST_F(AssistantAccountsPageTest, TheCodexNoticeFollowsEachLookForTheAgent)
{
    const std::string folder = testing::makeTemporaryFolder("codex-later");
    AgentCLIAvailability later{folder, false};
    AssistantAccountsPage::Services services = this->services;
    services.codex = [&] {
        CodexAccountsSection::Environment environment = this->services.codex();
        environment.availability = &later;
        return environment;
    };
    AssistantAccount codex{"cx", std::string("/nowhere/cx"), std::string("me@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    std::vector<AssistantAccount> list = accounts->accounts();
    list.push_back(codex);
    accounts->setAccounts(list);
    page = std::make_unique<AssistantAccountsPage>(std::move(services));
    page->show();
    ASSERT_TRUE(testing::runUntil([&] { return page->codex()->row("cx") != nullptr; }));
    const auto noticeShown = [&] {
        QWidget *notice = page->codex()->findChild<QWidget *>(QStringLiteral("missingAgent"));
        return notice && notice->isVisibleTo(page->codex());
    };
    EXPECT_FALSE(noticeShown()) << "nothing known of the agent yet";

    // The look answers after the page opened: the agent is missing.
    later.refresh();
    ASSERT_TRUE(testing::runUntil(noticeShown)) << "the notice once the look answered";

    // Installed, then Check Again: the notice goes.
    const std::string agent = folder + "/codex";
    std::ofstream(agent) << "#!/bin/sh\nexit 0\n";
    fs::permissions(agent, fs::perms::owner_all, fs::perm_options::replace);
    auto *checkAgain = page->codex()->findChild<QPushButton *>(QStringLiteral("checkAgain"));
    ASSERT_TRUE(checkAgain);
    QTest::mouseClick(checkAgain, Qt::LeftButton);
    EXPECT_TRUE(testing::runUntil([&] { return !noticeShown() && later.status(AgentCLI::codex()).kind == AgentCLIAvailability::Status::Kind::Installed; }))
        << "Check Again found the agent";
    page.reset();
}

// Removing asks first; the primary login offers no removal.
TEST_F(AssistantAccountsPageTest, RemovingAnOrganizationAsksFirstAndTakesItsTokenAndFolder)
{
    AssistantAccount org = accounts->createAccount(ProviderKind::ClaudeCodeStreaming);
    ASSERT_TRUE(accounts->setToken(org.id, "sk-ant-oat01-removed"));
    ASSERT_TRUE(org.configDir && fs::is_directory(*org.configDir));
    page->show();
    EXPECT_FALSE(chooseAction("account:primary", QStringLiteral("Remove\u2026"))) << "the default login stays";
    const std::string row = "account:" + org.id, confirm = "removeConfirm:" + org.id;
    ASSERT_TRUE(chooseAction(row, QStringLiteral("Remove\u2026")));
    // An alert over the window asks, Cancel its default; Escape and Cancel
    // keep the account.
    const auto alert = [&]() -> QMessageBox * {
        QApplication::processEvents();
        for (auto *box : page->findChildren<QMessageBox *>(QString::fromStdString(confirm)))
            if (box->isVisible()) return box;
        return nullptr;
    };
    ASSERT_TRUE(testing::runUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->text(), QStringLiteral("Remove this organization?"));
    EXPECT_TRUE(alert()->informativeText().startsWith(QStringLiteral("Removing it deletes the token from your keyring")));
    EXPECT_EQ(alert()->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert()->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(alert()->defaultButton());
    EXPECT_EQ(alert()->defaultButton()->objectName(), QStringLiteral("cancelRemove")) << "Return keeps the account";
    QTest::keyClick(alert(), Qt::Key_Escape);
    ASSERT_TRUE(testing::runUntil([&] { return alert() == nullptr; }));
    EXPECT_TRUE(accounts->account(org.id));
    ASSERT_TRUE(chooseAction(row, QStringLiteral("Remove\u2026")));
    ASSERT_TRUE(testing::runUntil([&] { return alert() != nullptr; }));
    alert()->findChild<QPushButton *>(QStringLiteral("cancelRemove"))->click();
    ASSERT_TRUE(testing::runUntil([&] { return alert() == nullptr; }));
    EXPECT_TRUE(accounts->account(org.id));
    ASSERT_TRUE(chooseAction(row, QStringLiteral("Remove\u2026")));
    ASSERT_TRUE(testing::runUntil([&] { return alert() != nullptr; }));
    alert()->findChild<QPushButton *>(QStringLiteral("confirmRemove"))->click();
    ASSERT_TRUE(testing::runUntil([&] { return alert() == nullptr; }));
    EXPECT_FALSE(accounts->account(org.id));
    EXPECT_FALSE(keychainRead("oauth-token." + org.id)) << "its token left the keyring";
    // The keyboard goes on to the row now in its place.
    EXPECT_TRUE(testing::runUntil([&] { return page->focusWidget() && page->focusWidget() == in<QWidget>("account:primary", "accountActions"); }));
    EXPECT_FALSE(fs::exists(*org.configDir));
    EXPECT_FALSE(find(row));
}

// A newer agent is out: the notice follows the accounts with the version
// installed, and its button reads "Updating…" and rests while it runs.
TEST_F(AssistantAccountsPageTest, AnOutdatedAgentsNoticeFollowsTheUpdate)
{
    CLIUpdateCheck updates{mainQueue()};
    const AgentCLI claude = AgentCLI::claude();
    // The fixture's Codex accounts; a Claude section of the test's own.
    QWidget *notice = showOutdatedClaude(updates);
    ASSERT_TRUE(notice);
    auto *title = notice->findChild<QLabel *>(QStringLiteral("noticeTitle"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->text().endsWith(QStringLiteral(" on the stable channel"))) << title->text().toStdString();
    auto *line = notice->findChild<QLabel *>(QStringLiteral("noticeLine"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("You have 2.0."))) << line->text().toStdString();
    auto *update = notice->findChild<QPushButton *>(QStringLiteral("update"));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->text(), QStringLiteral("Update"));
    EXPECT_TRUE(update->isEnabled());
    EXPECT_EQ(update->toolTip(), QString::fromStdString(agentUpdateCommand(claude)));
    updates.offer(CLIUpdateCheck::Staleness{claude, CLIVersion{{2, 0}}, CLIVersion{{2, 2}}, std::string("stable"),
                                            CLIUpdateCheck::Staleness::Phase::Updating, std::nullopt});
    ASSERT_TRUE(testing::runUntil([&] {
        QWidget *shown = find("outdatedAgent");
        auto *button = shown ? shown->findChild<QPushButton *>(QStringLiteral("update")) : nullptr;
        return button && button->text() == QStringLiteral("Updating\u2026") && !button->isEnabled();
    }));
    page.reset();
}

// The notice says why the update matters as the chat's card does: the
// models of the lineups that need a newer agent than the installed one, or
// the general reason when none does; the channel is not named.
TEST_F(AssistantAccountsPageTest, AnOutdatedAgentsNoticeNamesTheModelsThatNeedTheUpdate)
{
    const auto version = [](const char *text) { return *CLIVersion::read(text); };
    struct Row {
        const char *name;
        std::vector<AssistantModelCatalog::BlockedModel> blocked;
        const char *line;
    };
    const std::vector<Row> rows = {
        {"a model the release offers", {{"Mythos 1", version("2.1.0")}}, "You have 2.0. Mythos 1 needs this update."},
        {"a model beyond the release", {{"Mythos 1", version("9.1.0")}}, "You have 2.0. Mythos 1 needs 9.1.0, which isn't on that channel."},
        {"none needing it", {{"Old", version("1.0")}}, "You have 2.0. Newer versions can offer models this one can't."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        AssistantModelCatalog::Lineup lineup;
        lineup.blocked = row.blocked;
        settings->modelCatalog().setLineup("primary", lineup);
        CLIUpdateCheck updates{mainQueue()};
        QWidget *notice = showOutdatedClaude(updates);
        ASSERT_TRUE(notice);
        auto *line = notice->findChild<QLabel *>(QStringLiteral("noticeLine"));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text().toStdString(), row.line);
        page.reset();
    }
}

// In the settings window: the default login's row reads its plan usage
// through the agent into its meters and popover, and its model menu offers
// the lineup the agent reports, asked again after an agent update.
TEST_F(AssistantAccountsPageTest, ClaudeRowsShowTheAgentsUsageAndModelLineup)
{
    const std::string scenario = StandIn::shared().scenarios + "/default.ndjson";
    {
        std::ofstream file(scenario);
        file << R"({"answer": {"subtype": "get_usage", "response": {"rate_limits_available": true, "rate_limits": )"
                R"({"five_hour": {"utilization": 25}, "seven_day": {"utilization": 50}}}}})"
             << '\n';
    }
    readsUsage = true;
    usage.canRead = [] { return true; };
    modelCatalog.hasViewer = [] { return true; };
    modelCatalog.agent = StandIn::shared().cli;
    const auto launches = [] {
        int count = 0;
        for (const auto &entry : fs::directory_iterator(StandIn::shared().records)) count += entry.path().extension() == ".json";
        return count;
    };
    const int before = launches();
    QWidget *window = openSettingsWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(testing::runUntil([&] { return windowPage() && windowPage()->claude()->row("primary"); }));
    const auto row = [&] { return windowPage()->claude()->row("primary"); };
    ASSERT_TRUE(testing::runUntil([&] { return row() && row()->meters() && row()->meters()->bars().size() == 2 && row()->meters()->bars()[0].window; },
                                  std::chrono::seconds(30)))
        << "the reading reaches the row's meters";
    AccountMeters *meters = row()->meters();
    EXPECT_EQ(accountMeterLabel(meters->bars()[0].bucket), "5h");
    EXPECT_EQ(accountMeterShare(meters->bars()[0]), "25%");
    EXPECT_EQ(accountMeterLabel(meters->bars()[1].bucket), "Week");
    EXPECT_EQ(accountMeterShare(meters->bars()[1]), "50%");
    // The session meter is filled a quarter of its track in its tint.
    const QImage shot = meters->grab().toImage();
    const QRectF track = meters->meterRect(0);
    const qreal ratio = shot.devicePixelRatio();
    const QColor filled = shot.pixelColor(QPointF(track.left() + track.width() * 0.12, track.center().y()).toPoint() * ratio);
    const QColor empty = shot.pixelColor(QPointF(track.left() + track.width() * 0.8, track.center().y()).toPoint() * ratio);
    const QColor tint = meters->fillColour(0);
    EXPECT_LT(std::abs(filled.hue() - tint.hue()) % 360, 20) << "fill " << filled.name().toStdString() << " tint " << tint.name().toStdString();
    EXPECT_GT(filled.saturation(), empty.saturation() + 40) << "the rest of the track is unfilled";

    // The meters open the popover; its Refresh reads again.
    QTest::mouseClick(row()->usageButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::runUntil([&] { return row()->popover() && row()->popover()->isVisible(); }));
    AccountUsagePopover *popover = row()->popover();
    ASSERT_EQ(popover->bars().size(), 2);
    EXPECT_EQ(popover->bars()[0]->inputs().title, "Session (5h)");
    EXPECT_EQ(popover->bars()[1]->inputs().title, "Weekly");
    ASSERT_TRUE(popover->retryButton());
    EXPECT_EQ(popover->retryButton()->text(), QStringLiteral("Refresh"));
    const int read = launches();
    QTest::mouseClick(popover->retryButton(), Qt::LeftButton);
    EXPECT_TRUE(testing::runUntil([&] { return launches() > read; }, std::chrono::seconds(15))) << "Refresh asks the agent again";
    EXPECT_TRUE(testing::runUntil([&] { return usage.entry("primary") && usage.entry("primary")->state != AccountUsageStore::State::Loading; },
                                  std::chrono::seconds(30)));
    if (row()->popover()) row()->popover()->close();

    // The model menu offers what the agent listed, not the built-in list.
    ASSERT_TRUE(testing::runUntil([&] { return modelCatalog.hasLineup("primary") && modelCatalog.probing().empty(); }, std::chrono::seconds(30)));
    const auto titles = [&] {
        std::vector<std::string> all;
        AccountMenuButton *models = row()->modelButton();
        QTest::mousePress(models, Qt::LeftButton, {}, QPoint(5, 5));
        QMenu *menu = models->openMenu();
        if (!menu) return all;
        for (QAction *action : menu->actions()) all.push_back(action->text().toStdString());
        menu->close();
        QTest::mouseRelease(models, Qt::LeftButton, {}, QPoint(5, 5));
        QApplication::processEvents();
        return all;
    };
    std::vector<std::string> offered;
    ASSERT_TRUE(testing::runUntil([&] {
        offered = titles();
        return std::any_of(offered.begin(), offered.end(), [](const std::string &title) { return title.find("Fable") != std::string::npos; });
    })) << "the learned lineup is in the menu";
    EXPECT_EQ(std::count_if(offered.begin(), offered.end(), [](const std::string &title) { return title.find("Sonnet") != std::string::npos; }), 0)
        << "the built-in list is gone";
    EXPECT_GT(launches(), before);

    // A newer agent asks for the lineup again.
    modelCatalog.resetChecks();
    versions.noteUpdated(AgentCLI::claude());
    EXPECT_TRUE(modelCatalog.probing().contains("primary")) << "an agent update probes the models again";
    EXPECT_TRUE(testing::runUntil([&] { return modelCatalog.probing().empty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(testing::runUntil([&] { return usage.entry("primary") && usage.entry("primary")->state != AccountUsageStore::State::Loading; },
                                  std::chrono::seconds(30)));
    closeSettingsWindow();
    fs::remove(scenario);
}

// Labels are probed when the section shows and each time the settings
// window becomes active again, at most once in 30 seconds.
TEST_F(AssistantAccountsPageTest, ActivatingTheSettingsWindowProbesLabelsAtMostEvery30Seconds)
{
    onTestClock = true;
    // The default login is probed as where the agent is installed.
    accounts->cliMissing = [](ProviderKind, const std::string &) { return false; };
    QWidget *window = openSettingsWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(testing::runUntil([&] { return windowPage() && windowPage()->claude()->section(); }));
    ASSERT_TRUE(testing::runUntil([&] { return labelProbes > 0; })) << "showing the section probes";
    const int shown = labelProbes;
    QWidget other;
    other.resize(200, 100);
    other.show();
    const auto activate = [](QWidget *made) {
        made->activateWindow();
        return testing::runUntil([made] { return made->isActiveWindow(); });
    };
    ASSERT_TRUE(activate(&other));
    ASSERT_TRUE(activate(window));
    QApplication::processEvents();
    EXPECT_EQ(labelProbes, shown) << "within 30 seconds of the last probe";
    clock.advance(std::chrono::seconds(29));
    ASSERT_TRUE(activate(&other));
    ASSERT_TRUE(activate(window));
    QApplication::processEvents();
    EXPECT_EQ(labelProbes, shown) << "29 seconds on";
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(activate(&other));
    EXPECT_EQ(labelProbes, shown) << "another window becoming active probes nothing";
    ASSERT_TRUE(activate(window));
    EXPECT_TRUE(testing::runUntil([&] { return labelProbes > shown; })) << "30 seconds on, the window's activation probes";
    const int activated = labelProbes;
    // The header's refresh probes every time.
    QTest::mouseClick(windowPage()->claude()->refreshButton(), Qt::LeftButton);
    EXPECT_TRUE(testing::runUntil([&] { return labelProbes > activated; }));
    closeSettingsWindow();
}

// Tab walks the page as it reads, also after the sections made their rows
// afresh: the Claude header's refresh, the Claude rows, the Codex header's
// refresh, the Codex rows, "Add Provider…", then on out of the page;
// Shift+Tab walks back the same way.
TEST_F(AssistantAccountsPageTest, TabWalksThePageInTheOrderItShows)
{
    QWidget *window = openSettingsWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(testing::runUntil([&] { return windowPage() && windowPage()->claude()->row("primary"); }));
    // Rows made after the page was first laid out: a Codex account with a
    // reading, and a second Claude organization.
    AssistantAccount codex{"cx", std::string("/nowhere/cx"), std::string("me@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    AssistantAccount work{"wk", std::string("/nowhere/wk"), std::string("work@example.com"), false, std::string("Work"), std::string("run-claude"),
                          std::string("claudeCodeStreaming")};
    const double now = Clock::system().secondsSinceReferenceDate();
    usage.ingestPlan(PlanUsage{UsageWindow{0.4, Date{now + 3600}, false}, std::nullopt, {}, Date{now}}, PlanUsage::Quota::unknown(), "cx");
    std::vector<AssistantAccount> list = accounts->accounts();
    list.push_back(codex);
    list.push_back(work);
    accounts->setAccounts(list);
    AssistantAccountsPage *page = windowPage();
    ASSERT_TRUE(testing::runUntil([&] { return page->codex()->row("cx") && page->claude()->row("wk"); }));
    QApplication::processEvents();

    // What Tab should reach, in order: each header's refresh, then each
    // row's controls as its lines read, then the add menu.
    const auto rowControls = [](AccountRow *row, std::vector<QWidget *> &into) {
        for (const char *name : {"modelMenu", "permissionMenu", "usage", "signIn", "accountActions"})
            for (QWidget *control : row->findChildren<QWidget *>(QString::fromLatin1(name)))
                if (control->isVisibleTo(row) && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus)) into.push_back(control);
    };
    std::vector<QWidget *> expected{page->claude()->refreshButton()};
    rowControls(page->claude()->row("primary"), expected);
    rowControls(page->claude()->row("wk"), expected);
    expected.push_back(page->codex()->refreshButton());
    rowControls(page->codex()->row("cx"), expected);
    // The missing agent's notice under the Codex rows (no agents here),
    // once the look for the agent has answered: it runs off the main thread.
    QWidget *checkAgain = nullptr;
    ASSERT_TRUE(testing::runUntil([&] {
        checkAgain = page->codex()->findChild<QWidget *>(QStringLiteral("checkAgain"));
        return checkAgain && checkAgain->isVisibleTo(page->codex());
    }));
    expected.push_back(checkAgain);
    expected.push_back(page->addButton());
    ASSERT_GE(expected.size(), size_t(10)) << "both Claude rows and the Codex row have their controls";
    const auto named = [page](QWidget *widget) {
        if (!widget) return std::string("(none)");
        std::string path = widget->objectName().toStdString();
        for (QWidget *up = widget->parentWidget(); up && up != page; up = up->parentWidget())
            if (up->objectName().startsWith(QStringLiteral("account:")) || up == page->claude() || up == page->codex())
                path = up->objectName().toStdString() + "/" + path;
        return path;
    };
    const auto walk = [&](QWidget *from, Qt::KeyboardModifiers modifiers) {
        std::vector<std::string> reached;
        from->setFocus(Qt::TabFocusReason);
        for (size_t step = 0; step < expected.size(); ++step) {
            QWidget *at = QApplication::focusWidget();
            if (!at) break;
            QTest::keyClick(at, Qt::Key_Tab, modifiers);
            QApplication::processEvents();
            reached.push_back(named(QApplication::focusWidget()));
        }
        return reached;
    };
    std::vector<std::string> forward, backward;
    for (size_t index = 1; index < expected.size(); ++index) forward.push_back(named(expected[index]));
    for (size_t index = expected.size() - 1; index-- > 0;) backward.push_back(named(expected[index]));
    // A walk reaches the controls in `order`, then a step more leaves the page.
    const auto walksInOrder = [&](QWidget *from, Qt::KeyboardModifiers modifiers, const std::vector<std::string> &order,
                                  const char *leaving) {
        std::vector<std::string> reached = walk(from, modifiers);
        ASSERT_EQ(reached.size(), expected.size());
        const std::string beyond = reached.back();
        reached.pop_back();
        EXPECT_EQ(reached, order);
        EXPECT_FALSE(page->isAncestorOf(QApplication::focusWidget())) << leaving << beyond;
    };
    ASSERT_NO_FATAL_FAILURE(walksInOrder(expected.front(), Qt::NoModifier, forward, "Tab from the add menu leaves the page: "));
    ASSERT_NO_FATAL_FAILURE(walksInOrder(expected.back(), Qt::ShiftModifier, backward, "Shift+Tab from the Claude header leaves the page: "));
    closeSettingsWindow();
}

// "Add Provider…" holds the items of the providers on offer; the Codex
// item is there but disabled while its agent is missing.
TEST_F(AssistantAccountsPageTest, AddProviderSitsUnderBothSectionsAtTheirTrailingEdge)
{
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QApplication::processEvents();
    QPushButton *add = page->addButton();
    const QRect button(add->mapTo(page.get(), QPoint(0, 0)), add->size());
    const QRect claude(page->claude()->mapTo(page.get(), QPoint(0, 0)), page->claude()->size());
    const QRect codex(page->codex()->mapTo(page.get(), QPoint(0, 0)), page->codex()->size());
    EXPECT_GE(codex.top(), claude.bottom()) << "Claude, then Codex";
    EXPECT_GE(button.top(), codex.bottom()) << "the menu comes after the Codex section";
    EXPECT_EQ(button.right(), codex.right()) << "flush with the sections' trailing edge";
    EXPECT_EQ(add->size(), add->sizeHint()) << "at its natural size";
    // The keyboard reaches it after the sections' controls, and it opens its menu.
    // The last control of the sections, in the order Tab takes (here the
    // Claude section's: there is no Codex account).
    QWidget *last = nullptr;
    for (QWidget *widget = page->nextInFocusChain(); widget && widget != page.get(); widget = widget->nextInFocusChain())
        if ((page->claude()->isAncestorOf(widget) || page->codex()->isAncestorOf(widget)) && widget->isVisibleTo(page.get()) &&
            widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            last = widget;
    ASSERT_TRUE(last) << "the sections have a control to start from";
    last->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), add) << "Tab from the sections' last control, "
                                                << last->objectName().toStdString();
    add->setFocus(Qt::TabFocusReason);
    bool shown = false;
    std::function<void()> look = [&] {
        if (!add->menu()->isVisible()) {
            QTimer::singleShot(10, add->menu(), look);
            return;
        }
        shown = true;
        add->menu()->close();
    };
    QTimer::singleShot(0, add->menu(), look);
    QTest::keyClick(add, Qt::Key_Space);
    ASSERT_TRUE(testing::runUntil([&] { return shown; }));
}

TEST_F(AssistantAccountsPageTest, TheAddMenuOffersTheProvidersOnOffer)
{
    struct Row {
        bool claude, codex, codexMissing;
        std::vector<std::string> shown; // "-": disabled
    };
    const std::vector<Row> rows = {
        {true, true, false, {"Claude Account\u2026", "Custom Claude Command\u2026", "Codex Account\u2026"}},
        {true, true, true, {"Claude Account\u2026", "Custom Claude Command\u2026", "Codex Account\u2026-"}},
        {false, true, false, {"Codex Account\u2026"}},
        {true, false, false, {"Claude Account\u2026", "Custom Claude Command\u2026"}},
    };
    for (const Row &row : rows) {
        AssistantAccountsPage::Services offered = services;
        offered.claudeOffered = [&] { return row.claude; };
        offered.codexOffered = [&] { return row.codex; };
        offered.codexMissing = [&] { return row.codexMissing; };
        page = std::make_unique<AssistantAccountsPage>(offered);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        QMenu *menu = page->addButton()->menu();
        std::vector<std::string> shown;
        bool seen = false;
        // The menu runs its own loop while it is up: read it there, then close it.
        std::function<void()> look = [&] {
            if (!menu->isVisible()) {
                QTimer::singleShot(10, menu, look);
                return;
            }
            for (QAction *action : menu->actions())
                if (action->isVisible()) shown.push_back(action->text().toStdString() + (action->isEnabled() ? "" : "-"));
            seen = true;
            menu->close();
        };
        QTimer::singleShot(0, menu, look);
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::runUntil([&] { return seen; }));
        EXPECT_EQ(shown, row.shown);
        page.reset();
    }
}

} // namespace
} // namespace tamb
