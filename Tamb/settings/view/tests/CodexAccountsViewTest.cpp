// The Codex accounts in the settings, offscreen: which row each account
// shows, and the buttons that start, retry and cancel a sign-in and remove
// an account. The agent counts as missing, so no server is ever started.

#include "settings/view/CodexAccountsView.h"

#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/CodexSignIn.h"
#include "foundation/Clock.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

class CodexAccountsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing::runUntil([&] { return availability.status(AgentCLI::codex()).kind == AgentCLIAvailability::Status::Kind::Missing; }));
        view = std::make_unique<CodexAccountsView>([this] {
            CodexAccountsSection::Environment environment;
            environment.accounts = &accounts;
            environment.usage = &usage;
            environment.catalog = &catalog;
            environment.signIn = &signIn;
            environment.pool = &pool;
            environment.versions = &versions;
            environment.availability = &availability;
            return environment;
        });
    }
    void TearDown() override { view.reset(); }
    // The row widget of that name, after pending redraws.
    QWidget *row(const std::string &name)
    {
        QApplication::processEvents();
        return view->findChild<QWidget *>(QString::fromStdString(name));
    }
    QPushButton *buttonIn(QWidget *row, const char *name) { return row ? row->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr; }
    QString labelIn(QWidget *row, const char *name)
    {
        auto *label = row ? row->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
        return label ? label->text() : QString();
    }

    AssistantAccountStore accounts{nullptr, MemorySecrets().secrets()};
    ManualClock clock;
    AccountUsageStore usage{&clock};
    CodexModelCatalog catalog{nullptr, &clock};
    CodexServerPool pool{Clock::system()};
    CodexSignIn signIn{pool, &clock};
    AgentCLIVersions versions{&catalog};
    AgentCLIAvailability availability{testing::makeTemporaryFolder("no-agents")};
    std::unique_ptr<CodexAccountsView> view;
};

TEST_F(CodexAccountsViewTest, WithoutACodexAccountNothingIsDrawn)
{
    accounts.setAccounts({AssistantAccount{"primary", {}, {}, {}, {}, {}, {}}});
    view->show();
    EXPECT_FALSE(row("codexHeader"));
    EXPECT_FALSE(row("missingAgent"));
}

TEST_F(CodexAccountsViewTest, ASignInThatCannotStartShowsItsFailureWithRetryAndCancel)
{
    // Without a home the sign-in fails at once.
    AssistantAccount fresh{"fresh", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::string("codex")};
    AssistantAccount kept{"kept", std::string("/nowhere/kept"), std::string("me@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    accounts.setAccounts({fresh, kept});
    view->show();
    ASSERT_TRUE(row("codexHeader"));
    ASSERT_TRUE(row("missingAgent"));
    EXPECT_EQ(static_cast<QLabel *>(row("missingAgent"))->text().toStdString(), AgentCLI::codex().notFoundMessage());
    ASSERT_TRUE(buttonIn(row("account:fresh"), "signIn"));
    buttonIn(row("account:fresh"), "signIn")->click();

    QWidget *signing = row("signIn:fresh");
    ASSERT_TRUE(signing);
    EXPECT_EQ(labelIn(signing, "title"), QStringLiteral("Sign-in didn't finish"));
    EXPECT_EQ(labelIn(signing, "error"), QString::fromLatin1(CodexSignIn::noHomeText));
    EXPECT_FALSE(buttonIn(signing, "openPage"));
    ASSERT_TRUE(buttonIn(signing, "retry"));
    buttonIn(signing, "retry")->click();
    EXPECT_EQ(signIn.attempts(), 0); // refused again, at once
    ASSERT_TRUE(buttonIn(row("signIn:fresh"), "cancel"));
    buttonIn(row("signIn:fresh"), "cancel")->click();
    // Never signed in, never named: the account goes with its sign-in.
    EXPECT_FALSE(accounts.account("fresh"));
    EXPECT_FALSE(row("signIn:fresh"));
    EXPECT_TRUE(row("account:kept"));
}

TEST_F(CodexAccountsViewTest, RemovalAsksFirstAndHidingEndsASignIn)
{
    AssistantAccount first{"first", std::nullopt, std::string("a@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    AssistantAccount second{"second", std::string("/nowhere/second"), std::string("b@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    accounts.setAccounts({first, second});
    view->show();
    buttonIn(row("account:second"), "remove")->click();
    ASSERT_TRUE(buttonIn(row("account:second"), "cancelRemove"));
    buttonIn(row("account:second"), "cancelRemove")->click();
    EXPECT_TRUE(accounts.account("second"));
    buttonIn(row("account:second"), "remove")->click();
    buttonIn(row("account:second"), "confirmRemove")->click();
    EXPECT_FALSE(accounts.account("second"));
    EXPECT_FALSE(row("account:second"));

    buttonIn(row("account:first"), "signIn")->click();
    EXPECT_TRUE(signIn.flow());
    view->hide();
    EXPECT_FALSE(signIn.flow());
    EXPECT_FALSE(view->section());
    EXPECT_TRUE(accounts.account("first")); // it has a label: it stays
}

} // namespace
} // namespace tamb
