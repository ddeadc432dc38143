/*
 * Keeps the list of Codex accounts on screen from a section object that exists only while the view
 * is shown. Showing the view builds the section from a fresh environment, and each burst of
 * changes in it leads to one redraw, which lays the rows out again from the accounts, the naming
 * step and the sign-in flow. Buttons and callbacks in the rows act on the section or the account
 * store. Because a redraw can remove the control that has the keyboard, the account that had it is
 * noted first and the focus handed on afterwards.
 */
#include "settings/view/CodexAccountsView.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/codex/CodexSignIn.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/accounts/CodexUsageRead.h"
#include "assistant/accounts/view/AccountControls.h"
#include "assistant/accounts/view/AccountMeters.h"
#include "assistant/accounts/view/AccountRow.h"
#include "foundation/view/QtString.h"
#include "look/palette/EditorPalette.h"
#include "assistant/accounts/view/DefaultPill.h"
#include "foundation/view/SpinningSymbol.h"

namespace tamb {

// Builds only the frame. The section waits for the first show, so no environment is asked for
// here, and the refresh button stays hidden until rebuild() has a header to put it in.
CodexAccountsView::CodexAccountsView(std::function<CodexAccountsSection::Environment()> makeEnvironment, QWidget *parent)
    : AgentAccountsView(parent), m_makeEnvironment(std::move(makeEnvironment))
{
    setObjectName(QStringLiteral("codexAccounts"));
    makeRefreshButton(this);
    m_refresh->hide();
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
}

CodexAccountsView::~CodexAccountsView()
{
    // m_changes belongs to the base class, so left alone it would outlive this class's members.
    // Dropping it first means nothing the section reports while it is torn down reaches a view
    // that is going away.
    m_changes.reset();
    m_section.reset();
}

void CodexAccountsView::showEvent(QShowEvent *event)
{
    AgentAccountsView::showEvent(event);
    // A second show without a hide in between keeps the section it has, and with it a sign-in
    // under way.
    if (!m_section) {
        CodexAccountsSection::Environment environment = m_makeEnvironment();
        // Both pointers are copied out before the next lines move the environment into the
        // section; after the move it can no longer be relied on to hold them.
        m_signIn = environment.signIn;
        m_store = environment.accounts;
        m_section = std::make_unique<CodexAccountsSection>(std::move(environment));
        // Changes come in bursts (a sign-in ends, its account is marked):
        // one redraw after them.
        followChanges(m_section->changed);
        // Comes after followChanges(), so that whatever changes while the section starts its work
        // is already being followed.
        m_section->appear();
    }
    rebuild();
}

void CodexAccountsView::hideEvent(QHideEvent *event)
{
    AgentAccountsView::hideEvent(event);
    // Leaving the settings ends a running sign-in.
    m_changes.reset();
    // No rebuild follows, so a row's callbacks can still be called after the section has gone.
    // That is why those that need the section test m_section first.
    m_section.reset();
}

std::optional<std::string> CodexAccountsView::accountHoldingFocus() const
{
    // Climbs from the focused widget towards this view and stops at the first parent that names an
    // account. Both name prefixes are seven characters long, so mid(7) leaves the id: "naming:abc"
    // gives "abc". Plain account rows are found by pointer instead. Focus outside the view, or in
    // it but in no account's row, such as on the refresh button, gives nothing.
    QWidget *focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused)) return std::nullopt;
    for (QWidget *at = focused; at && at != this; at = at->parentWidget()) {
        const QString name = at->objectName();
        if (name.startsWith(QLatin1String("signIn:"))) return name.mid(7).toStdString();
        if (name.startsWith(QLatin1String("naming:"))) return name.mid(7).toStdString();
        for (const auto &[id, row] : m_accountRows)
            if (row == at) return id;
    }
    return std::nullopt;
}

// The control the keyboard moves to when an account's row changes under
// it: the sign-in page's link, else Try Again, else Cancel on a sign-in
// row; the Sign In… button on an account row, else its first control.
void CodexAccountsView::carryFocus(const std::string &accountID)
{
    QPointer<CodexAccountsView> self(this);
    // Waits for the event loop to turn: a widget just added to the layout of a visible parent is
    // shown only then, and the checks below pass over what is not visible. The rows are looked up
    // by id when the timer fires, since another rebuild may have replaced them by then.
    QTimer::singleShot(0, this, [self, accountID] {
        if (!self) return;
        QWidget *target = nullptr;
        if (auto *signIn = self->findChild<QWidget *>(qt("signIn:" + accountID)); signIn && signIn->isVisible()) {
            // The first name found wins. A failed sign-in has "retry" and "cancel" and gives Try
            // Again; one still starting has only "cancel".
            for (const char *name : {"openPage", "retry", "cancel"})
                if (!target) target = signIn->findChild<QPushButton *>(QString::fromLatin1(name));
        } else if (AccountRow *row = self->row(accountID); row && row->isVisible()) {
            target = row->findChild<QPushButton *>(QStringLiteral("signIn"));
            // The focus chain is a ring through the whole window, so the walk ends when it comes
            // back to the row. It takes the first control inside the row that is visible, enabled
            // and reachable with Tab.
            for (QWidget *at = row->nextInFocusChain(); !target && at && at != row; at = at->nextInFocusChain())
                if (row->isAncestorOf(at) && at->isVisible() && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus)) target = at;
        }
        if (target && target->isVisible()) target->setFocus(Qt::OtherFocusReason);
    });
}

void CodexAccountsView::rebuild()
{
    // Where the keyboard was, before the rows it may be in go.
    const std::optional<std::string> focusedAccount = accountHoldingFocus();
    // Narrower than focusedAccount: true only inside a sign-in or naming row, or on an account
    // row's own sign-in button. With the keyboard on another control of an account row,
    // carryFocus() is not called.
    bool focusedOnSignIn = false;
    if (focusedAccount)
        if (QWidget *focused = QApplication::focusWidget())
            for (QWidget *at = focused; at && at != this; at = at->parentWidget())
                focusedOnSignIn = focusedOnSignIn || at->objectName() == qt("signIn:" + *focusedAccount) ||
                                  at->objectName() == qt("naming:" + *focusedAccount) ||
                                  (at->objectName() == QLatin1String("signIn") && qobject_cast<QPushButton *>(at));
    // Out of the old header before it goes, so its turn carries on.
    m_refresh->hide();
    m_refresh->setParent(this);
    takeRows();
    // Collects the account rows laid out in this pass, by account id. keepRows() has to be given
    // it on every way out, so the early returns hand over an empty map.
    std::map<std::string, AccountRow *> kept;
    if (!m_section) {
        keepRows(std::move(kept));
        return;
    }
    const std::vector<AssistantAccount> accounts = m_section->accounts();
    if (accounts.empty()) {
        keepRows(std::move(kept));
        return;
    }

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(accountsTitle(QStringLiteral("Codex"), header, QStringLiteral("codexHeader")), 1);
    m_refresh->setParent(header);
    m_refresh->setWorking(m_section->isWorking());
    headerRow->addWidget(m_refresh);
    m_refresh->show();
    m_rows->addWidget(header);
    // At once, so that its refresh button shows with it.
    header->show();

    // The environment must bring a sign-in, as it is used here without a test, while a missing
    // store, usage or catalog is allowed for. m_signIn is set together with m_section, so the
    // check above covers it too.
    const CodexSignIn &signIn = *m_signIn;
    for (const AssistantAccount &account : accounts) {
        // One row per account, and the order of the tests decides which: an account being named
        // shows the naming step even if the sign-in still holds a flow for it.
        if (m_section->naming() && m_section->naming()->id == account.id) m_rows->addWidget(namingRow(account));
        else if (signIn.hasFlow(account.id)) m_rows->addWidget(signInRow(account));
        else {
            AccountRow *row = accountRow(account);
            kept[account.id] = row;
            m_rows->addWidget(row);
            row->show();
        }
    }
    keepRows(std::move(kept));
    // A sign-in started, moved on or ended, or a naming step closed, on the
    // row the keyboard was in: the keyboard goes to the row that took its
    // place.
    if (focusedAccount && focusedOnSignIn) carryFocus(*focusedAccount);
    tellRoomsChanged();
    // Reached only with at least one account, because an empty list returned earlier; without
    // accounts there is no notice either.
    if (m_section->agentMissing()) {
        // The same notice as the Claude section's, for `codex`.
        const auto checkAgain = [self = QPointer<CodexAccountsView>(this)] {
            if (!self || !self->m_section) return;
            if (AgentCLIAvailability *availability = self->m_section->environment().availability) availability->refresh();
        };
        m_rows->addWidget(missingAgentNotice(AgentCLI::codex(), checkAgain, this));
    }
}

SpinningSymbol *CodexAccountsView::refreshSymbol() const { return m_refresh->symbol(); }

void CodexAccountsView::refreshAll()
{
    // While the view is hidden there is no section, and a refresh does nothing.
    if (m_section) m_section->refreshAll();
}

std::optional<AgentAccountsView::RemovalAsk> CodexAccountsView::askedRemoval()
{
    // Passes on the removal the section is waiting to have confirmed, or nothing if none is asked
    // for. Both answers go straight to m_section, so they may run only while it exists, between a
    // show and a hide.
    const std::optional<AssistantAccount> removing = m_section ? m_section->removing() : std::nullopt;
    if (!removing) return std::nullopt;
    return RemovalAsk{*removing, QString::fromLatin1(CodexAccountsSection::removalTitle), QString::fromUtf8(CodexAccountsSection::removalMessage),
                      [this] { m_section->confirmRemoval(); }, [this] { m_section->cancelRemoval(); }};
}

std::vector<std::string> CodexAccountsView::listedIDs() const
{
    std::vector<std::string> ids;
    if (m_section)
        for (const AssistantAccount &each : m_section->accounts()) ids.push_back(each.id);
    return ids;
}

AccountRow *CodexAccountsView::accountRow(const AssistantAccount &account)
{
    // Fills the inputs with the state as it is now, plus callbacks for later. The callbacks hold a
    // guarded pointer to the view and copies of the id or account, never this reference, which is
    // good only as long as the section.
    const CodexAccountsSection::Environment &environment = m_section->environment();
    QPointer<CodexAccountsView> self(this);
    const std::string id = account.id;
    AccountRowInputs in;
    in.account = account;
    in.isDefault = m_store && id == m_store->activeID();
    // A Codex account counts as signed in once a probe or its sign-in said so.
    in.isSignedIn = account.signedOut == std::optional<bool>(false) || account.label.has_value();
    if (environment.usage) in.usage = environment.usage->entry(id);
    if (m_store) in.permissionMode = m_store->permissionMode(id);
    in.offersAuto = true;
    in.setPermissionMode = [self, id](AssistantPermissionMode mode) {
        if (self && self->m_store) self->m_store->setPermissionMode(mode, id);
    };
    if (environment.catalog) in.models = environment.catalog->models(id);
    in.defaultModel = m_store ? m_store->defaultModel(id).value_or("default") : std::string("default");
    // The stored effort is read only if the catalog lists the default model and that model offers
    // efforts. A default the catalog does not list leaves defaultEffort unset, whatever the store
    // holds.
    for (const AssistantModel &model : in.models)
        if (model.id == in.defaultModel && !model.offeredEfforts().empty() && m_store) in.defaultEffort = m_store->defaultEffort(id);
    in.setDefaultModel = [self, id](const std::string &model, std::optional<AssistantEffort> effort) {
        if (self && self->m_store) self->m_store->setDefaultModel(model, effort, id);
    };
    // Run after the drop returns, when this view may have gone.
    in.setDefault = [self, id] {
        if (self && self->m_store) self->m_store->setActiveID(id);
    };
    in.trailingWidth = m_trailingWidth;
    in.renaming = m_section->renaming() && m_section->renaming()->id == id;
    in.commitRename = [self, account](const std::string &name) {
        if (!self || !self->m_section) return;
        // The name is committed before the renaming state is cleared.
        self->m_section->commitName(account, name);
        self->m_section->setRenaming(std::nullopt);
    };
    in.cancelRename = [self] {
        if (self && self->m_section) self->m_section->setRenaming(std::nullopt);
    };
    // Empty functions rather than unset ones: calling an unset std::function throws.
    in.commitCommandEdit = [](const std::string &, const std::string &) {};
    in.cancelCommandEdit = [] {};
    // A signed-out account reads nothing and redeems nothing; one without a
    // home has nothing to read.
    const bool signedOut = account.signedOut.value_or(false);
    if (!signedOut && account.configDir)
        in.retry = [self, account] {
            if (self && self->m_section) self->m_section->refreshUsage(account, true);
        };
    if (!signedOut) in.useReset = [self, account](const std::optional<std::string> &creditID) {
        if (!self || !self->m_section) return;
        // Taken from the section at the moment of the click, as the one read when the row was
        // built may have gone.
        const CodexAccountsSection::Environment &env = self->m_section->environment();
        codexRedeemReset({env.pool, env.usage, env.availability, env.signIn}, account, creditID);
    };
    in.rename = [self, account] {
        if (self && self->m_section) self->m_section->setRenaming(account);
    };
    in.signIn = [self, account] {
        if (self && self->m_section) self->m_section->startSignIn(account);
    };
    in.remove = [self, account] {
        if (self && self->m_section) self->m_section->askToRemove(account);
    };
    return placeRow(id, std::move(in));
}

QWidget *CodexAccountsView::signInRow(const AssistantAccount &account)
{
    // Called only when hasFlow() is true for this account, so there is a flow to dereference. The
    // error is tested before the page: a flow with both shows the failure, its caption, Try Again
    // and Cancel, and no link.
    const CodexSignIn::Flow flow = *m_signIn->flow();
    auto *row = new QWidget(this);
    // accountHoldingFocus() and carryFocus() find the row by this name, so the prefix has to stay
    // the same in all three.
    row->setObjectName(qt("signIn:" + account.id));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QString title = flow.error ? QStringLiteral("Sign-in didn't finish")
        : flow.authURL              ? QStringLiteral("Approve access in your browser")
                                    : QStringLiteral("Starting sign-in");
    // A spinner before the title turns until the sign-in fails or ends.
    column->addWidget(accountStepTitle(!flow.error, title, row));
    if (flow.error) {
        QLabel *caption = settingsCaption(qt(*flow.error), row);
        caption->setObjectName(QStringLiteral("error"));
        column->addWidget(caption);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->setAlignment(Qt::AlignVCenter);
    if (!flow.error && flow.authURL) {
        // Only a web page over https is ever opened.
        const QUrl url(qt(*flow.authURL), QUrl::StrictMode);
        // Strict parsing rejects a malformed address instead of repairing it. An address that is
        // malformed or plain http gets no button, and the row is left with Cancel.
        if (url.isValid() && url.scheme() == QLatin1String("https")) {
            auto *open = accountLinkButton(QStringLiteral("Open the sign-in page"), QStringLiteral("openPage"), row);
            connect(open, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
            buttons->addWidget(open);
        }
    }
    buttons->addStretch();
    if (flow.error) {
        auto *retry = accountStepButton(QStringLiteral("Try Again"), QStringLiteral("retry"), row);
        // Capturing this is enough here: the view is the connection's context, so the connection
        // ends with it. The section can go sooner, on a hide, and is tested.
        connect(retry, &QPushButton::clicked, this, [this, account] {
            if (m_section) m_section->startSignIn(account);
        });
        buttons->addWidget(retry);
    }
    // Offered in every state, a failed one included, so carryFocus() finds a button in any sign-in
    // row.
    auto *cancel = accountStepButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), row);
    connect(cancel, &QPushButton::clicked, this, [this, account] {
        if (m_section) m_section->cancelSignIn(account);
    });
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    return row;
}

QWidget *CodexAccountsView::namingRow(const AssistantAccount &account)
{
    // The label as the account record has it now: the account probe may
    // have learnt it since the sign-in began.
    std::optional<std::string> label = account.label;
    for (const AssistantAccount &candidate : m_section->accounts())
        if (candidate.id == account.id) label = candidate.label;
    AccountNameStep::Inputs inputs;
    // With the label "work" the title reads "Signed in as work" and the prompt is "work". Without
    // a label the title asks for a name, and the prompt is the account's fallback label.
    inputs.title = label ? "Signed in as " + *label : std::string("Signed in \u2014 name this account");
    inputs.caption = label ? std::string("Add a name if you'd rather see something other than that.")
                           : std::string("A name is what tells this account apart from another Codex one.");
    inputs.prompt = label ? *label : account.fallbackLabel();
    inputs.confirm = "Done";
    inputs.allowsEmpty = true;
    // Only the name is passed on: the section knows from its own naming state which account it is
    // for. With allowsEmpty set, the name may be empty.
    inputs.save = [self = QPointer<CodexAccountsView>(this)](const std::string &name) {
        if (self && self->m_section) self->m_section->finishNaming(name);
    };
    return placeNamingStep(account.id, std::move(inputs));
}

} // namespace tamb
