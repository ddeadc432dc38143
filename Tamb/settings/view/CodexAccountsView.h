#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QtWidgets/QWidget>

#include "assistant/accounts/CodexAccountsSection.h"
#include "assistant/accounts/view/AccountControls.h"

class QVBoxLayout;

namespace tamb {

class AccountRow;
class AccountsRefreshButton;
class CodexSignIn;
class SpinningSymbol;

// The Codex accounts of the assistant settings: a "Codex" header with a
// refresh button and one row per account — the account with its sign-in
// and removal, the sign-in while it runs, or the naming step after it. The
// section's work lives while the view is shown: showing it refreshes what
// is due, hiding it ends a running sign-in. Draws nothing without a Codex
// account. Main thread only.
class CodexAccountsView : public QWidget {
public:
    // `makeEnvironment` gives the section's stores and services each time
    // the view is shown.
    explicit CodexAccountsView(std::function<CodexAccountsSection::Environment()> makeEnvironment, QWidget *parent = nullptr);
    ~CodexAccountsView() override;

    CodexAccountsSection *section() const { return m_section.get(); }
    // The header's refresh button; its symbol turns while the section
    // works.
    AccountsRefreshButton *refreshButton() const { return m_refresh; }
    SpinningSymbol *refreshSymbol() const;
    // Redraws from the section's state.
    void rebuild();
    // The width every row gives its status column (0: natural).
    void setTrailingWidth(double width);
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

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    AccountRow *accountRow(const AssistantAccount &account);
    // Shows the removal alert while the section asks for one, for the
    // account it names; kept across rebuilds.
    void syncRemovalAlert();
    QWidget *signInRow(const AssistantAccount &account);
    QWidget *namingRow(const AssistantAccount &account);
    // The account whose row (or sign-in row) holds the keyboard.
    std::optional<std::string> accountHoldingFocus() const;
    void carryFocus(const std::string &accountID);

    std::function<CodexAccountsSection::Environment()> m_makeEnvironment;
    std::unique_ptr<CodexAccountsSection> m_section;
    CodexSignIn *m_signIn = nullptr;
    AssistantAccountStore *m_store = nullptr;
    Connection m_changes;
    QVBoxLayout *m_rows = nullptr;
    bool m_rebuildQueued = false;
    // Kept across rebuilds, so the end of a refresh finishes its turn.
    AccountsRefreshButton *m_refresh = nullptr;
    std::map<std::string, AccountRow *> m_accountRows;
    double m_trailingWidth = 0;
    AccountRemovalPrompt m_removal;
};

} // namespace tamb
