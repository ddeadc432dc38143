#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QtWidgets/QWidget>

#include "assistant/accounts/AssistantAccountsSection.h"
#include "assistant/accounts/view/AccountControls.h"
#include "settings/view/AgentAccountsView.h"

class QVBoxLayout;

namespace tamb {

class AccountRow;
class AccountsRefreshButton;

// The Claude accounts of the assistant settings: a "Claude" header with a
// refresh button, one row per account — or, while it signs in, its
// sign-in step — the command form, and the missing-agent or outdated-agent
// notice. The section lives while the view is shown: showing it refreshes
// what is due, hiding it ends a running sign-in. Main thread only.
class ClaudeAccountsView : public QWidget {
public:
    explicit ClaudeAccountsView(std::function<AssistantAccountsSection::Environment()> makeEnvironment, QWidget *parent = nullptr);
    ~ClaudeAccountsView() override;

    AssistantAccountsSection *section() const { return m_section.get(); }
    // The width every row gives its status column (0: natural).
    void setTrailingWidth(double width);
    double trailingWidth() const { return m_trailingWidth; }
    // Told when a row's room changed, so the page can combine them.
    std::function<void()> roomsChanged;
    AccountRow *row(const std::string &accountID) const;
    // The account rows shown now.
    std::vector<AccountRow *> rows() const
    {
        std::vector<AccountRow *> all;
        for (const auto &[id, row] : m_accountRows) all.push_back(row);
        return all;
    }
    AccountsRefreshButton *refreshButton() const { return m_refresh; }
    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;
    // The window becoming active probes the labels when due.
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *signInStep(const AssistantAccountsSection::SignInFlow &flow);
    QWidget *commandForm();
    // Shows the removal alert while the section asks for one, for the
    // account it names; kept across rebuilds.
    void syncRemovalAlert();
    AccountRow *accountRow(const AssistantAccount &account);

    std::function<AssistantAccountsSection::Environment()> m_makeEnvironment;
    std::unique_ptr<AssistantAccountsSection> m_section;
    Connection m_changes;
    QVBoxLayout *m_rows = nullptr;
    AccountsRefreshButton *m_refresh = nullptr;
    std::map<std::string, AccountRow *> m_accountRows;
    double m_trailingWidth = 0;
    AccountRemovalPrompt m_removal;
    bool m_rebuildQueued = false;
};

} // namespace tamb
