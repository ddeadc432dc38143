// The assistant's page of the Settings window, built by the application's
// factory and driven by clicks and keys offscreen: the API key field over a
// real keyring on a private D-Bus (stored, kept on leaving, cleared by an
// empty field, a failed write shown and tried again) with the accounts
// listed under it, the notice of a
// default account that cannot send, the "View" picker, the refreshes each
// showing asks for, and the lineup probes ended when the window closes.

#include "settings/view/AssistantSettingsPane.h"

#include <gtest/gtest.h>

#include <QtGui/QTextDocumentFragment>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/AssistantAccountsSection.h"
#include "assistant/accounts/testing/CodexAccountStores.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Keychain.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/PrivateKeyring.h"
#include "foundation/testing/TestEnvironment.h"
#include "settings/SettingsModel.h"
#include "settings/view/SettingsRows.h"
#include "settings/view/SettingsWindowController.h"

namespace tamb {
namespace {

using namespace std::chrono_literals;

TEST(AssistantSettingsPaneText, TheNoticeNamesTheHolderAndWhyItCannotSend)
{
    AssistantAccount primary;
    primary.id = AssistantAccount::primaryID;
    AssistantAccount runner{"r", {}, {}, {}, std::string("Box"), std::string("ssh box claude {cwd}"), {}};
    AssistantAccount blankRunner{"b", {}, {}, {}, std::string("Blank"), std::string(" \t\n"), {}};
    AssistantAccount odd{"o", {}, {}, {}, std::string("Ev\u202Eil\x07"), {}, {}};
    AgentCLI codex = AgentCLI::codex();
    struct Row {
        AssistantAccountStore::DefaultAccountFault fault;
        std::string text;
    };
    const Row rows[] = {
        {{primary, AgentCLI::claude(), runner}, "New chats open under Primary login, which needs the " + AgentCLI::claude().displayName + " CLI and can't send."},
        {{runner, std::nullopt, primary}, "New chats open under Box, which isn't answering and can't send."},
        {{blankRunner, std::nullopt, primary}, "New chats open under Blank, which isn't signed in and can't send."},
        {{primary, std::nullopt, runner}, "New chats open under Primary login, which isn't signed in and can't send."},
    };
    for (const Row &row : rows) EXPECT_EQ(defaultAccountNoticeText(row.fault), row.text);
    EXPECT_EQ(defaultAccountButtonTitle({primary, std::nullopt, runner}), "Set Box as Default");
    const std::string shown = defaultAccountNoticeText({odd, std::nullopt, primary});
    EXPECT_EQ(shown.find("\u202E"), std::string::npos) << "a bidirectional control shows as an escape";
    EXPECT_EQ(shown.find('\x07'), std::string::npos);
    EXPECT_NE(shown.find("Ev"), std::string::npos);
}

class AssistantSettingsPaneTest : public ::testing::Test, protected testing::CodexAccountStores {
protected:
    void SetUp() override
    {
        static const Result<void> keyring = testing::PrivateKeyring::shared().start();
        ASSERT_TRUE(keyring) << "no private Secret Service: " << keyring.error().message;
        folder = testing::makeTemporaryFolder("assistant-pane");
        defaults = std::make_unique<DefaultsStore>(folder + "/defaults.json");
        accounts = std::make_unique<AssistantAccountStore>(defaults.get());
        accounts->cliMissing = [](ProviderKind, const std::string &) { return false; };
        accounts->prober = [this](const AssistantAccountStore::ProbeJob &, std::function<void(std::optional<AuthProbe>)> done) {
            ++labelProbes;
            done(std::nullopt);
        };
        settings = std::make_unique<AssistantSettings>(*accounts, lineups, defaults.get(), nullptr);
        ASSERT_TRUE(settings->setAPIKey(""));
        // A page an earlier test left goes before this test's content.
        controller().close();
        SettingsModel::shared().navigate(SettingsSection::appearance);
        QApplication::processEvents();
        installAssistantSettingsContent(
            controller(),
            [this] {
                AssistantSettingsServices services;
                services.settings = settings.get();
                // The accounts page the application's pane holds, with a
                // Claude section over the fixture's stores.
                services.accounts.claude = [this] {
                    AssistantAccountsSection::Environment environment;
                    environment.settings = settings.get();
                    environment.usage = &usage;
                    return environment;
                };
                services.accounts.codex = [this] { return codexEnvironment(accounts.get(), &noAgents); };
                services.refreshAgents = [this] { ++agentRefreshes; };
                services.refreshAPIModels = [this] { ++modelRefreshes; };
                services.checkForUpdates = [this] { ++updateChecks; };
                services.now = [this] { return now ? *now : Clock::system().secondsSinceReferenceDate(); };
                return services;
            },
            &lineups);
    }
    void TearDown() override
    {
        controller().close();
        // The page goes with its section, before the settings it reads.
        SettingsModel::shared().navigate(SettingsSection::appearance);
        QApplication::processEvents();
        controller().sectionContent = nullptr;
        controller().assistantTranscriptContent = nullptr;
        controller().closed = nullptr;
        (void)settings->setAPIKey("");
    }

    static SettingsWindowController &controller() { return SettingsWindowController::shared(); }
    QWidget *window() const { return controller().window(); }
    template<class T> T *find(const char *name) const
    {
        QApplication::processEvents();
        return window() ? window()->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    void open()
    {
        controller().show(SettingsSection::assistant);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        ASSERT_TRUE(find<QWidget>("assistantPane"));
    }
    void clickRow(SettingsSection section) const
    {
        auto *sidebar = find<QListWidget>("sections");
        ASSERT_TRUE(sidebar);
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(sidebar->item(int(section))).center());
    }
    // A Messages API account as the default.
    void makeAPIDefault()
    {
        AssistantAccount api{"api", {}, {}, {}, std::string("API"), {}, std::string("claude")};
        accounts->setAccounts({accounts->activeAccount(), api});
        accounts->setActiveID("api");
    }
    QString caption() const
    {
        auto *label = find<QLabel>("apiKeyCaption");
        return label ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : QString();
    }
    void typeInto(QLineEdit *field, const QString &text, bool submit)
    {
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        if (submit) QTest::keyClick(field, Qt::Key_Return);
    }
    static std::optional<std::string> storedKey() { return keychainRead(AssistantSettings::apiKeyItem); }

    std::string folder;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AssistantAccountStore> accounts;
    AssistantModelCatalog lineups;
    AgentCLIAvailability noAgents{testing::makeTemporaryFolder("no-agents")};
    std::unique_ptr<AssistantSettings> settings;
    int labelProbes = 0, agentRefreshes = 0, modelRefreshes = 0, updateChecks = 0;
    std::optional<double> now;
};

TEST_F(AssistantSettingsPaneTest, TheKeyFieldStoresKeepsClearsAndShowsAFailedWrite)
{
    makeAPIDefault();
    open();
    auto *field = find<QLineEdit>("apiKeyField");
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password) << "the key never shows in the clear";
    EXPECT_EQ(field->width(), 190);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("sk-ant-\u2026"));
    EXPECT_EQ(caption(), QStringLiteral("No key stored."));
    // The accounts stay under the key row: here alone another default is
    // chosen.
    auto *accountsPage = find<QWidget>("assistantAccounts");
    ASSERT_TRUE(accountsPage) << "the pane holds its accounts page";
    EXPECT_TRUE(accountsPage->isVisible()) << "a Messages API default keeps the accounts listed";
    QWidget *primaryRow = accountsPage->findChild<QWidget *>(QStringLiteral("account:primary"));
    ASSERT_TRUE(primaryRow);
    EXPECT_TRUE(primaryRow->isVisible());
    EXPECT_GT(primaryRow->mapTo(window(), QPoint(0, 0)).y(), field->mapTo(window(), QPoint(0, field->height())).y()) << "under the key row";
    EXPECT_FALSE(find<QWidget>("defaultAccountNotice")->isVisible());
    EXPECT_TRUE(find<QComboBox>("assistantTranscriptMode")) << "the Transcript group stays";

    // Return stores the trimmed key; the field keeps what was typed.
    typeInto(field, QStringLiteral("  sk-ant-api03-typed  "), true);
    EXPECT_EQ(storedKey(), std::optional<std::string>("sk-ant-api03-typed"));
    EXPECT_EQ(field->text(), QStringLiteral("  sk-ant-api03-typed  "));
    EXPECT_EQ(caption(), QStringLiteral("A key is stored in the keyring."));

    // Typed, then another section: stored on the way out.
    typeInto(field, QStringLiteral("sk-ant-api03-left"), false);
    EXPECT_EQ(storedKey(), std::optional<std::string>("sk-ant-api03-typed")) << "not before leaving";
    clickRow(SettingsSection::editor);
    EXPECT_EQ(storedKey(), std::optional<std::string>("sk-ant-api03-left"));
    clickRow(SettingsSection::assistant);
    field = find<QLineEdit>("apiKeyField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("sk-ant-api03-left")) << "the field loads the stored key";

    // Only spaces: the empty key, which removes the item.
    typeInto(field, QStringLiteral("   "), true);
    EXPECT_EQ(storedKey(), std::nullopt);
    EXPECT_EQ(caption(), QStringLiteral("No key stored."));
    EXPECT_FALSE(find<QLabel>("apiKeyError")->isVisible());

    // No keyring: the error shows under the field, the text stays; with
    // the keyring back, Return again stores it and the error goes.
    testing::PrivateKeyring::shared().stopService();
    typeInto(field, QStringLiteral("sk-ant-api03-pending"), true);
    auto *error = find<QLabel>("apiKeyError");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("The API key could not be saved to the keyring"))) << error->text().toStdString();
    EXPECT_FALSE(error->text().contains(QStringLiteral("pending"))) << "the error never repeats the key";
    const QImage drawn = error->grab().toImage();
    int red = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            red += pixel.red() > pixel.green() + 90 && pixel.red() > pixel.blue() + 60;
        }
    EXPECT_GT(red, 20) << "the error is drawn in red";
    EXPECT_EQ(field->text(), QStringLiteral("sk-ant-api03-pending"));
    EXPECT_EQ(caption(), QStringLiteral("No key stored.")) << "nothing reached the keyring";
    ASSERT_TRUE(testing::PrivateKeyring::shared().startService());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(storedKey(), std::optional<std::string>("sk-ant-api03-pending"));
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(caption(), QStringLiteral("A key is stored in the keyring."));

    // Escape closes the window; a key typed just before is kept.
    typeInto(field, QStringLiteral("sk-ant-api03-closing"), false);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(controller().isOpen());
    EXPECT_EQ(storedKey(), std::optional<std::string>("sk-ant-api03-closing"));
}

TEST_F(AssistantSettingsPaneTest, TheNoticeOffersTheAccountThatCanSendAndTheViewPickerStoresItsMode)
{
    AssistantAccount primary = accounts->activeAccount();
    primary.signedOut = true;
    AssistantAccount runner{"box", {}, {}, {}, std::string("Box"), std::string("ssh box claude {cwd}"), {}};
    accounts->setAccounts({primary, runner});
    accounts->setActiveID(AssistantAccount::primaryID);
    open();
    EXPECT_FALSE(find<QWidget>("apiKeySection")->isVisible()) << "no key row without a Messages API default";
    auto *notice = find<QWidget>("defaultAccountNotice");
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisible()) << "Box has no verdict yet (still signing in): it is not offered";
    // Its check finds it signed in: now it is offered.
    runner.signedOut = false;
    accounts->setAccounts({primary, runner});
    ASSERT_TRUE(testing::runUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(find<QLabel>("defaultAccountNoticeText")->text(), QStringLiteral("New chats open under Primary login, which isn't signed in and can't send."));
    auto *button = find<QPushButton>("setDefaultAccount");
    EXPECT_EQ(button->text(), QStringLiteral("Set Box as Default"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(accounts->activeID(), "box");
    EXPECT_EQ(defaults->string("assistant.activeAccount"), std::optional<std::string>("box"));
    EXPECT_FALSE(find<QWidget>("defaultAccountNotice")->isVisible()) << "the notice goes with the fault";

    // A Claude Code account is listed: all four views; keys pick Verbose.
    auto *view = find<QComboBox>("assistantTranscriptMode");
    ASSERT_TRUE(view);
    QStringList titles;
    for (int i = 0; i < view->count(); ++i) titles << view->itemText(i);
    EXPECT_EQ(titles, (QStringList{"Summary", "Normal", "Thinking", "Verbose"}));
    EXPECT_EQ(view->currentText(), QStringLiteral("Normal"));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(settings->transcriptMode, TranscriptMode::Verbose);
    EXPECT_EQ(defaults->string("assistant.transcriptMode"), std::optional<std::string>("verbose"));
    settings->setTranscriptMode(TranscriptMode::Summary);
    EXPECT_EQ(view->currentText(), QStringLiteral("Summary")) << "a change made elsewhere shows";
    settings->setTranscriptMode(TranscriptMode::Normal);
}

TEST_F(AssistantSettingsPaneTest, EachShowingAsksForTheRefreshesAndLabelsAfterThirtySeconds)
{
    makeAPIDefault();
    open();
    EXPECT_EQ(agentRefreshes, 1);
    EXPECT_EQ(modelRefreshes, 1);
    EXPECT_EQ(updateChecks, 1);
    ASSERT_TRUE(testing::runUntil([&] { return labelProbes > 0; })) << "never probed: a label probe is due";
    const std::optional<double> probed = accounts->lastLabelProbe();
    ASSERT_TRUE(probed);
    const int before = labelProbes;
    for (const auto &[age, again] : {std::pair{29.0, false}, {30.0, true}}) {
        now = *accounts->lastLabelProbe() + age;
        clickRow(SettingsSection::editor);
        clickRow(SettingsSection::assistant);
        if (again) {
            ASSERT_TRUE(testing::runUntil([&] { return labelProbes > before; })) << age;
        } else {
            QApplication::processEvents();
            EXPECT_EQ(labelProbes, before) << age << " s: not yet";
        }
    }
    EXPECT_EQ(agentRefreshes, 3) << "every showing refreshes the agents";
    EXPECT_EQ(modelRefreshes, 3);
    EXPECT_EQ(updateChecks, 3);
}

TEST_F(AssistantSettingsPaneTest, ClosingTheWindowEndsTheLineupProbes)
{
    const std::string script = folder + "/claude";
    std::ofstream(script) << "#!/bin/sh\nexec sleep 60\n";
    ::chmod(script.c_str(), 0755);
    AgentCLI agent = AgentCLI::claude();
    agent.executable = script;
    lineups.agent = agent;
    bool chatOpen = false;
    lineups.hasViewer = [&] { return chatOpen || controller().isOpen(); };
    open();
    lineups.refreshIfNeeded("slow", AssistantCredential::defaultLogin(), std::nullopt, "", true);
    ASSERT_TRUE(lineups.probing().contains("slow")) << "the open window counts as a viewer";

    // With a chat still open the probe goes on.
    chatOpen = true;
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_FALSE(controller().isOpen());
    QApplication::processEvents();
    EXPECT_TRUE(lineups.probing().contains("slow"));

    chatOpen = false;
    open();
    const auto started = std::chrono::steady_clock::now();
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(testing::runUntil([&] { return lineups.probing().empty(); }, 10s)) << "closing ended the probe";
    EXPECT_LE(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(lineups.hasLineup("slow"));
    EXPECT_TRUE(lineups.needsCheck("slow", false)) << "the next viewer asks again";
    lineups.hasViewer = nullptr;
}

} // namespace
} // namespace tamb
