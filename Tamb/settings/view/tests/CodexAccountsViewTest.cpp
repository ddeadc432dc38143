// The Codex accounts in the settings, offscreen: which row each account
// shows, and the buttons that start, retry and cancel a sign-in and remove
// an account. The agent counts as missing, so no server is ever started.

#include "settings/view/CodexAccountsView.h"

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include "agents/AgentCLI.h"
#include "assistant/ui/markdown/AssistantImageDragSource.h"
#include "assistant/accounts/view/AccountControls.h"
#include "assistant/accounts/view/AccountRow.h"
#include "assistant/accounts/view/DefaultPill.h"
#include "foundation/view/SpinningSymbol.h"
#include "settings/view/SettingsWindowController.h"
#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/accounts/testing/CodexAccountStores.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/CodexSignIn.h"
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "settings/view/tests/AccountActionChoice.h"

namespace tamb {
namespace {

class CodexAccountsViewTest : public ::testing::Test, protected testing::CodexAccountStores {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing::runUntil([&] { return availability.status(AgentCLI::codex()).kind == AgentCLIAvailability::Status::Kind::Missing; }));
        view = std::make_unique<CodexAccountsView>([this] { return environment(); });
    }

    // The section's services: the fixture's own fakes and real stores.
    CodexAccountsSection::Environment environment() { return codexEnvironment(&accounts, &availability); }
    void TearDown() override { view.reset(); }
    // The row widget of that name, after pending redraws.
    QWidget *row(const std::string &name)
    {
        QApplication::processEvents();
        return view->findChild<QWidget *>(QString::fromStdString(name));
    }
    QPushButton *buttonIn(QWidget *row, const char *name) { return row ? row->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr; }
    // Presses the row's actions button and picks the item of that title.
    bool chooseAction(QWidget *row, const QString &title)
    {
        return testing::chooseAccountAction(
            row ? dynamic_cast<AccountActionsButton *>(row->findChild<QWidget *>(QStringLiteral("accountActions"))) : nullptr, title);
    }
    QString labelIn(QWidget *row, const char *name)
    {
        auto *label = row ? row->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
        return label ? label->text() : QString();
    }

    AssistantAccountStore accounts{nullptr, MemorySecrets().secrets()};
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
    // Signed out since: the label it had stays, and Sign In… is offered.
    AssistantAccount left{"left", std::string("/nowhere/left"), std::string("you@example.com"), true, std::nullopt, std::nullopt, std::string("codex")};
    accounts.setAccounts({fresh, kept, left});
    view->show();
    ASSERT_TRUE(row("account:left"));
    EXPECT_TRUE(buttonIn(row("account:left"), "signIn")) << "a signed-out account can sign in again";
    EXPECT_FALSE(buttonIn(row("account:kept"), "signIn"));
    ASSERT_TRUE(row("codexHeader"));
    ASSERT_TRUE(row("missingAgent"));
    EXPECT_EQ(labelIn(row("missingAgent"), "noticeTitle").toStdString(), AgentCLI::codex().displayName + " CLI not found");
    EXPECT_EQ(labelIn(row("missingAgent"), "noticeCommand").toStdString(), AgentCLI::codex().installCommand);
    ASSERT_TRUE(buttonIn(row("missingAgent"), "checkAgain"));
    buttonIn(row("missingAgent"), "checkAgain")->click();
    EXPECT_TRUE(availability.refreshing()) << "Check Again asks for the agents again";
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

// The sign-in row: its title turns while the sign-in runs and stops when
// it fails; the keyboard moves from "Sign In…" to the row that replaced it
// and back. A completed sign-in asks for a name, with the caption that fits
// whether the account has a label yet.
TEST_F(CodexAccountsViewTest, TheSignInRowTurnsUntilItEndsAndTheNamingStepExplainsItself)
{
    struct Row {
        const char *name;
        std::optional<std::string> label;
        const char *title, *caption, *prompt;
    };
    const Row rows[] = {
        {"no label yet", std::nullopt, "Signed in \u2014 name this account", "A name is what tells this account apart from another Codex one.",
         "New Codex account"},
        {"a label", std::string("me@example.com"), "Signed in as me@example.com",
         "Add a name if you'd rather see something other than that.", "me@example.com"},
    };
    for (const Row &each : rows) {
        SCOPED_TRACE(each.name);
        const std::string home = testing::makeTemporaryFolder("codex-sign-in");
        // Signed out, no label yet: the row offers the sign-in.
        AssistantAccount account{"cx", home, std::nullopt, true, std::nullopt, std::nullopt, std::string("codex")};
        accounts.setAccounts({account});
        // A window of its own for each case, given the keyboard.
        view = std::make_unique<CodexAccountsView>([this] { return environment(); });
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        QPushButton *start = buttonIn(row("account:cx"), "signIn");
        ASSERT_TRUE(start);
        start->setFocus(Qt::OtherFocusReason);
        start->click();
        ASSERT_TRUE(signIn.flow());
        QWidget *signing = nullptr;
        ASSERT_TRUE(testing::runUntil([&] { return (signing = row("signIn:cx")) != nullptr; }));
        // The agent cannot be started here, so the sign-in fails soon; until
        // then it is starting.
        const bool failed = labelIn(signing, "title") == QStringLiteral("Sign-in didn't finish");
        if (!failed) {
            EXPECT_EQ(labelIn(signing, "title"), QStringLiteral("Starting sign-in"));
        }
        EXPECT_EQ(signing->findChild<QWidget *>(QStringLiteral("stepSpinner")) != nullptr, !failed);
        ASSERT_TRUE(testing::runUntil([&] {
            signing = row("signIn:cx");
            return signing && labelIn(signing, "title") == QStringLiteral("Sign-in didn't finish");
        }, std::chrono::seconds(20)));
        EXPECT_FALSE(signing->findChild<QWidget *>(QStringLiteral("stepSpinner"))) << "a failed sign-in stops turning";
        EXPECT_FALSE(labelIn(signing, "error").isEmpty());
        EXPECT_EQ(signing->findChild<QLabel *>(QStringLiteral("error"))->textFormat(), Qt::PlainText) << "the server's words, never markup";
        ASSERT_TRUE(testing::runUntil([&] { return buttonIn(row("signIn:cx"), "retry") && buttonIn(row("signIn:cx"), "retry")->hasFocus(); }))
            << "the keyboard followed the sign-in to its row: "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");

        // The account probe may have learnt its label meanwhile.
        if (each.label) {
            account.label = each.label;
            accounts.setAccounts({account});
        }
        // The account's server reports the sign-in complete: the naming step.
        signIn.handleCompletion(JSONValue::object({{"success", JSONValue(true)}}), home);
        QWidget *naming = nullptr;
        ASSERT_TRUE(testing::runUntil([&] { return (naming = row("naming:cx")) != nullptr; }));
        EXPECT_EQ(labelIn(naming, "title"), QString::fromUtf8(each.title));
        EXPECT_EQ(labelIn(naming, "caption"), QString::fromUtf8(each.caption));
        auto *field = naming->findChild<QLineEdit *>(QStringLiteral("name"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->placeholderText(), QString::fromUtf8(each.prompt));
        EXPECT_EQ(buttonIn(naming, "confirm")->text(), QStringLiteral("Done"));
        EXPECT_TRUE(buttonIn(naming, "confirm")->isEnabled()) << "an empty name is fine";
        EXPECT_FALSE(buttonIn(naming, "cancel"));
        ASSERT_TRUE(testing::runUntil([&] { return field->hasFocus(); })) << "the name field takes the keyboard";
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(testing::runUntil([&] { return row("account:cx") != nullptr; }));
        ASSERT_TRUE(testing::runUntil([&] {
            QWidget *focused = QApplication::focusWidget();
            return focused && row("account:cx") && row("account:cx")->isAncestorOf(focused);
        })) << "the keyboard stays on the account's row: "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
        view->hide();
    }
}

// A name half typed into the naming step when the account's label comes in
// (as its server's answers do, each redrawing the rows, while the user
// types): the step shows the label in its title and keeps the letters typed
// so far with the keyboard, so the rest of the name follows them and Return
// names the account with all of it.
TEST_F(CodexAccountsViewTest, ANameHalfTypedStaysInTheNamingStepWhenTheAccountsLabelComesIn)
{
    const std::string home = testing::makeTemporaryFolder("codex-sign-in");
    accounts.setAccounts({AssistantAccount{"cx", home, std::nullopt, true, std::nullopt, std::nullopt, std::string("codex")}});
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QPushButton *start = buttonIn(row("account:cx"), "signIn");
    ASSERT_TRUE(start);
    start->click();
    ASSERT_TRUE(signIn.flow());
    signIn.handleCompletion(JSONValue::object({{"success", JSONValue(true)}}), home);
    QWidget *naming = nullptr;
    ASSERT_TRUE(testing::runUntil([&] { return (naming = row("naming:cx")) != nullptr; }));
    const auto typeInto = [](const QString &keys) {
        QWidget *keyboard = QApplication::focusWidget();
        ASSERT_TRUE(keyboard) << "nothing has the keyboard";
        QTest::keyClicks(keyboard, keys);
    };
    const auto field = [&] {
        QWidget *step = row("naming:cx");
        return step ? step->findChild<QLineEdit *>(QStringLiteral("name")) : nullptr;
    };
    ASSERT_TRUE(testing::runUntil([&] { return field() && field()->hasFocus(); })) << "the name field takes the keyboard";
    typeInto(QStringLiteral("Ho"));

    AssistantAccount learnt = *accounts.account("cx");
    learnt.label = "new@example.com";
    accounts.setAccounts({learnt});
    ASSERT_TRUE(testing::runUntil([&] { return labelIn(row("naming:cx"), "title") == QStringLiteral("Signed in as new@example.com"); }));
    QApplication::processEvents();
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->text(), QStringLiteral("Ho")) << "the letters typed so far";
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("new@example.com"));
    EXPECT_TRUE(field()->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing")
                                     << " has the keyboard";
    typeInto(QStringLiteral("me"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(testing::runUntil([&] { return row("account:cx") != nullptr; }));
    ASSERT_TRUE(accounts.account("cx"));
    EXPECT_EQ(accounts.account("cx")->nickname, std::optional<std::string>("Home"));
}

TEST_F(CodexAccountsViewTest, TheRefreshSymbolTurnsWhileUsageLoadsAndFinishesItsTurn)
{
    AssistantAccount kept{"kept", std::string("/nowhere/kept"), std::string("me@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    accounts.setAccounts({kept});
    view->show();
    ASSERT_TRUE(row("codexHeader"));
    SpinningSymbol *symbol = view->refreshSymbol();
    ASSERT_TRUE(symbol);
    AccountsRefreshButton *refresh = view->refreshButton();
    EXPECT_EQ(symbol->parentWidget(), refresh);
    EXPECT_EQ(refresh->parentWidget(), row("codexHeader")->parentWidget()) << "in the header";
    EXPECT_EQ(refresh->toolTip(), QStringLiteral("Refresh accounts, usage and models"));
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_FALSE(symbol->image().isNull()) << "the arrow.clockwise symbol is drawn";
    EXPECT_FALSE(symbol->spinning());
    double now = 50.5;
    symbol->setTimeSource([&now] { return now; });
    // A usage read that has not answered yet: the section works.
    AccountUsageStore::ReadDone pending;
    usage.canRead = [] { return true; };
    usage.refresh("kept", true, 0, [&pending](AccountUsageStore::ReadDone done) { pending = std::move(done); });
    ASSERT_TRUE(pending);
    view->rebuild();
    EXPECT_EQ(view->refreshSymbol(), symbol) << "the same symbol across rebuilds";
    EXPECT_TRUE(symbol->spinning());
    ASSERT_TRUE(row("codexHeader"));
    EXPECT_TRUE(symbol->isVisible());
    EXPECT_EQ(view->refreshButton(), refresh) << "the same button across rebuilds";
    EXPECT_FALSE(refresh->isEnabled()) << "no second refresh while one runs";
    now = 51.25;
    pending(std::nullopt);
    view->rebuild();
    EXPECT_FALSE(symbol->spinning());
    ASSERT_TRUE(symbol->finish()) << "it finishes its turn instead of jumping back";
    EXPECT_NEAR(symbol->finish()->duration, 0.75, 1e-9);
}

TEST_F(CodexAccountsViewTest, RemovalAsksFirstAndHidingEndsASignIn)
{
    // The first account was signed out: its row offers the sign-in.
    AssistantAccount first{"first", std::nullopt, std::string("a@example.com"), true, std::nullopt, std::nullopt, std::string("codex")};
    AssistantAccount second{"second", std::string("/nowhere/second"), std::string("b@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    accounts.setAccounts({first, second});
    view->show();
    ASSERT_TRUE(view->row("first") && view->row("second"));
    EXPECT_FALSE(view->row("first")->inputs().retry) << "a signed-out account reads no usage";
    EXPECT_FALSE(view->row("first")->inputs().useReset) << "nor redeems a reset";
    EXPECT_TRUE(view->row("second")->inputs().retry);
    // An alert over the window asks; Cancel keeps the account, Remove removes it.
    const auto alert = [&]() -> QMessageBox * {
        QApplication::processEvents();
        for (auto *box : view->findChildren<QMessageBox *>(QStringLiteral("removeConfirm:second")))
            if (box->isVisible()) return box;
        return nullptr;
    };
    ASSERT_TRUE(chooseAction(row("account:second"), QStringLiteral("Remove\u2026")));
    ASSERT_TRUE(testing::runUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->text(), QStringLiteral("Remove this Codex account?"));
    EXPECT_EQ(alert()->informativeText(),
              QStringLiteral("Its sign-in and its Codex session history are deleted from this computer. Your ChatGPT account isn't affected."));
    buttonIn(alert(), "cancelRemove")->click();
    ASSERT_TRUE(testing::runUntil([&] { return alert() == nullptr; }));
    EXPECT_TRUE(accounts.account("second"));
    ASSERT_TRUE(chooseAction(row("account:second"), QStringLiteral("Remove\u2026")));
    ASSERT_TRUE(testing::runUntil([&] { return alert() != nullptr; }));
    buttonIn(alert(), "confirmRemove")->click();
    ASSERT_TRUE(testing::runUntil([&] { return alert() == nullptr; }));
    EXPECT_FALSE(accounts.account("second"));
    EXPECT_FALSE(row("account:second"));
    // The keyboard goes on to the row now in its place.
    EXPECT_TRUE(testing::runUntil([&] {
        QWidget *actions = row("account:first") ? row("account:first")->findChild<QWidget *>(QStringLiteral("accountActions")) : nullptr;
        return actions && view->focusWidget() == actions;
    }));

    ASSERT_TRUE(buttonIn(row("account:first"), "signIn"));
    buttonIn(row("account:first"), "signIn")->click();
    EXPECT_TRUE(signIn.flow());
    view->hide();
    EXPECT_FALSE(signIn.flow());
    EXPECT_FALSE(view->section());
    EXPECT_TRUE(accounts.account("first")); // it has a label: it stays
}

TEST_F(CodexAccountsViewTest, TheDefaultPillDragsTheDefaultOntoAnotherRow)
{
    AssistantAccount first{"first", std::string("/nowhere/first"), std::string("a@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    AssistantAccount second{"second", std::string("/nowhere/second"), std::string("b@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    AssistantAccount away{"away", std::string("/nowhere/away"), std::string("c@example.com"), true, std::nullopt, std::nullopt, std::string("codex")};
    accounts.setAccounts({first, second, away});
    accounts.setActiveID("first");
    view->show();
    const auto pillOf = [&](const std::string &id, const char *name) {
        QWidget *of = row("account:" + id);
        return of ? of->findChild<DefaultPill *>(QString::fromLatin1(name)) : nullptr;
    };
    DefaultPill *pill = pillOf("first", "defaultPill");
    ASSERT_TRUE(pill);
    EXPECT_TRUE(pill->isVisibleTo(view.get()));
    EXPECT_EQ(pill->accessibleName(), QStringLiteral("Default account"));
    EXPECT_EQ(pill->height(), 17);
    EXPECT_FALSE(pillOf("second", "defaultPill")) << "one default";
    ASSERT_TRUE(pillOf("second", "offeredDefault"));
    EXPECT_FALSE(pillOf("second", "offeredDefault")->isVisibleTo(view.get())) << "faded only while offered";

    struct Started {
        QString text;
        QSizeF picture;
        QRectF frame;
        Qt::DropActions operation;
    };
    std::vector<Started> started;
    AssistantImageDragSource::setStartObserver([&](const QMimeData &data, const QPixmap &picture, const QRectF &frame, Qt::DropActions operation) {
        started.push_back({data.text(), picture.deviceIndependentSize(), frame, operation});
    });
    struct Reset {
        ~Reset() { AssistantImageDragSource::setStartObserver(nullptr); }
    } reset;
    const auto moveTo = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, pill->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pill, &move);
    };
    const QPoint press(5, 8);
    // A release without a move ends the press: a later move drags nothing.
    QTest::mousePress(pill, Qt::LeftButton, {}, press);
    QTest::mouseRelease(pill, Qt::LeftButton, {}, press);
    moveTo(press + QPointF(10, 0));
    EXPECT_TRUE(started.empty());
    QTest::mousePress(pill, Qt::LeftButton, {}, press);
    moveTo(press + QPointF(3, 0));
    EXPECT_TRUE(started.empty()) << "3 points start nothing";
    EXPECT_TRUE(pill->pressPending());
    moveTo(press + QPointF(3, 1));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].text, QStringLiteral("tamb-default-account:first"));
    EXPECT_EQ(started[0].operation, Qt::DropActions(Qt::MoveAction)) << "the pill only moves";
    EXPECT_EQ(started[0].frame, QRectF(pill->rect())) << "the pill lifts off where it lies";
    EXPECT_EQ(started[0].picture, QSizeF(pill->size()));
    moveTo(press + QPointF(20, 0));
    EXPECT_EQ(started.size(), 1u) << "no second drag until a new press";
    QTest::mouseRelease(pill, Qt::LeftButton, {}, press);

    // Drops, as the platform delivers them to a row.
    QMimeData marked, plain;
    marked.setText(QStringLiteral("tamb-default-account:nobody"));
    plain.setText(QStringLiteral("hello"));
    const auto enter = [&](const std::string &id, const QMimeData &data) {
        QDragEnterEvent event(QPoint(4, 4), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        QApplication::sendEvent(row("account:" + id), &event);
        return event.isAccepted();
    };
    const auto drop = [&](const std::string &id, const QMimeData &data) {
        QDropEvent event(QPointF(4, 4), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row("account:" + id), &event);
        QApplication::processEvents();
        return event.isAccepted();
    };
    EXPECT_FALSE(enter("first", marked)) << "the default row cannot take the default";
    EXPECT_FALSE(pillOf("first", "offeredDefault"));
    EXPECT_FALSE(enter("away", marked)) << "nor a signed-out account";
    EXPECT_FALSE(pillOf("away", "offeredDefault")->isVisibleTo(view.get()));
    ASSERT_TRUE(enter("second", marked));
    EXPECT_TRUE(pillOf("second", "offeredDefault")->isVisibleTo(view.get())) << "the row offered the default shows the faded pill";
    QDragLeaveEvent leave;
    QApplication::sendEvent(row("account:second"), &leave);
    EXPECT_FALSE(pillOf("second", "offeredDefault")->isVisibleTo(view.get()));
    // Plain text is taken and changes nothing.
    ASSERT_TRUE(enter("second", plain));
    EXPECT_TRUE(drop("second", plain));
    EXPECT_EQ(accounts.activeID(), "first");
    // A marked text makes the row's own account the default, whatever id
    // it names; the pill moves there.
    ASSERT_TRUE(enter("second", marked));
    EXPECT_TRUE(drop("second", marked));
    EXPECT_TRUE(testing::runUntil([&] { return accounts.activeID() == "second"; }));
    EXPECT_TRUE(testing::runUntil([&] { return pillOf("second", "defaultPill") != nullptr; }));
    EXPECT_FALSE(pillOf("first", "defaultPill"));
    EXPECT_TRUE(enter("first", marked)) << "the old default row takes drops now";
}

TEST_F(CodexAccountsViewTest, TheSettingsWindowsAssistantPageMovesTheDefaultByItsPill)
{
    AssistantAccount first{"first", std::string("/nowhere/first"), std::string("a@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    AssistantAccount second{"second", std::string("/nowhere/second"), std::string("b@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    accounts.setAccounts({first, second});
    accounts.setActiveID("first");
    // The assistant page holds the accounts view, as the application
    // installs it, over this test's stores.
    SettingsWindowController &settings = SettingsWindowController::shared();
    settings.sectionContent = [this](SettingsSection section, QWidget *page) -> QWidget * {
        if (section != SettingsSection::assistant) return nullptr;
        return new CodexAccountsView([this] { return environment(); }, page);
    };
    settings.show(SettingsSection::assistant);
    ASSERT_TRUE(settings.window());
    struct Close {
        ~Close()
        {
            // The page over this test's stores goes with the section.
            SettingsWindowController::shared().sectionContent = nullptr;
            SettingsModel::shared().navigate(SettingsSection::appearance);
            QApplication::processEvents();
            SettingsWindowController::shared().close();
        }
    } close;
    QApplication::processEvents();
    const auto rowOf = [&](const std::string &id) { return settings.window()->findChild<QWidget *>(QString::fromStdString("account:" + id)); };
    const auto pillOf = [&](const std::string &id) {
        QWidget *row = rowOf(id);
        return row ? row->findChild<DefaultPill *>(QStringLiteral("defaultPill")) : nullptr;
    };
    DefaultPill *pill = pillOf("first");
    ASSERT_TRUE(pill);
    ASSERT_TRUE(pill->isVisible()) << "shown on the assistant page";

    std::vector<QString> carried;
    AssistantImageDragSource::setStartObserver([&](const QMimeData &data, const QPixmap &, const QRectF &, Qt::DropActions operation) {
        EXPECT_EQ(operation, Qt::DropActions(Qt::MoveAction));
        carried.push_back(data.text());
    });
    struct Reset {
        ~Reset() { AssistantImageDragSource::setStartObserver(nullptr); }
    } reset;
    QTest::mousePress(pill, Qt::LeftButton, {}, QPoint(4, 8));
    QMouseEvent move(QEvent::MouseMove, QPointF(12, 8), pill->mapToGlobal(QPointF(12, 8)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pill, &move);
    QTest::mouseRelease(pill, Qt::LeftButton, {}, QPoint(12, 8));
    ASSERT_EQ(carried, std::vector<QString>{QStringLiteral("tamb-default-account:first")});

    // What it carried, dropped on the other row, makes that row the default.
    QMimeData data;
    data.setText(carried.front());
    QDragEnterEvent enter(QPoint(4, 4), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rowOf("second"), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(4, 4), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rowOf("second"), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(testing::runUntil([&] { return accounts.activeID() == "second" && pillOf("second") != nullptr; }));
}

} // namespace
} // namespace tamb
