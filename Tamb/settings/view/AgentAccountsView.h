#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QtWidgets/QWidget>

#include "assistant/accounts/AssistantAccount.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/accounts/view/AccountControls.h"
#include "foundation/Observable.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tamb {

class AccountRow;
class AccountsRefreshButton;
struct AccountRowInputs;

// What the accounts of one agent have in common in the assistant settings:
// the column of rows, the account rows kept across rebuilds, the refresh
// button, the width every row gives its status column, the redraw after a
// burst of changes and the alert that asks before an account is removed.
// Each agent's view owns its section and supplies the rows, the sign-in
// steps and what removing an account means. Main thread only.
class AgentAccountsView : public QWidget {
public:
    ~AgentAccountsView() override;

    // Redraws from the section's state.
    virtual void rebuild() = 0;
    // The width every row gives its status column (0: natural).
    void setTrailingWidth(double width);
    double trailingWidth() const { return m_trailingWidth; }
    // Told when a row's room changed, so the page can combine them.
    std::function<void()> roomsChanged;
    AccountRow *row(const std::string &accountID) const;
    // The account rows shown now.
    std::vector<AccountRow *> rows() const;
    AccountsRefreshButton *refreshButton() const { return m_refresh; }

protected:
    explicit AgentAccountsView(QWidget *parent);

    // The header's refresh button, in `parent`; a click refreshes what the
    // section shows.
    void makeRefreshButton(QWidget *parent);
    // Rebuilds once after a burst of `changed`, and not while a drag runs.
    void followChanges(Signal<> &changed);
    // Empties the column of rows; the account rows in it are kept for the
    // next reading, everything else goes.
    void takeRows();
    // The account row for `inputs`: the one already shown, given the new
    // inputs, or a new one.
    AccountRow *placeRow(const std::string &accountID, AccountRowInputs inputs);
    // The naming step of `accountID` for this reading: the one already
    // shown for it, with the new inputs, or a new one. A reading comes at
    // every change of the section (a label, a usage or a model list coming
    // in), as often while the user types a name: the letters typed so far
    // and the keyboard stay in the same field.
    AccountNameStep *placeNamingStep(const std::string &accountID, AccountNameStep::Inputs inputs);
    // The rows of this reading become the shown ones; the others are freed,
    // and so is a naming step this reading did not place.
    void keepRows(std::map<std::string, AccountRow *> kept);
    // Tells the page, on the next turn, that the rows' rooms may have changed.
    void tellRoomsChanged();
    // Shows the removal alert while the section asks for one, for the
    // account it names; kept across rebuilds.
    void syncRemovalAlert();

    // A removal the section asks for: the account, the alert's words, and
    // what its answers do (run only while the section still asks).
    struct RemovalAsk {
        AssistantAccount account;
        QString title, message;
        std::function<void()> confirm, cancel;
    };

    // Supplied by each agent's view.
    virtual void refreshAll() = 0;
    // The removal the section asks for, if any (none without a section).
    virtual std::optional<RemovalAsk> askedRemoval() = 0;
    // The ids of the accounts listed now, in order.
    virtual std::vector<std::string> listedIDs() const = 0;

    Connection m_changes;
    QVBoxLayout *m_rows = nullptr;
    // Kept across rebuilds, so the end of a refresh finishes its turn.
    AccountsRefreshButton *m_refresh = nullptr;
    std::map<std::string, AccountRow *> m_accountRows;
    // The naming step shown, for the account it names, and whether the
    // reading under way placed it again.
    QPointer<AccountNameStep> m_namingStep;
    std::string m_namingStepAccount;
    bool m_namingStepPlaced = false;
    double m_trailingWidth = 0;
    AccountRemovalPrompt m_removal;
    bool m_rebuildQueued = false;
};

// The notices of the accounts settings about an agent: the agent is not
// found (with its install command and "Check Again"), or a newer version
// is out (with "Update", "Updating…" while it runs).
QWidget *missingAgentNotice(const AgentCLI &cli, std::function<void()> checkAgain, QWidget *parent);
// `reason` says why the update matters (`staleAgentReason`, the channel not
// named).
QWidget *outdatedAgentNotice(const CLIUpdateCheck::Staleness &staleness, const std::string &reason, std::function<void()> update,
                             QWidget *parent);
// A button of an accounts step that is never the dialog's default.
QPushButton *accountStepButton(const QString &title, const QString &name, QWidget *parent);
// A step that opens a page: a flat button drawn as a link (the accent colour,
// the pointing hand) in the 12-point font.
QPushButton *accountLinkButton(const QString &title, const QString &name, QWidget *parent);
// A label showing `text` as it stands (no markup), named `name` when given.
QLabel *plainAccountsLabel(const QString &text, QWidget *parent, const QString &name = {});
// An agent's title in bold over its accounts.
QLabel *accountsTitle(const QString &text, QWidget *parent, const QString &name);

} // namespace tamb
