#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "assistant/accounts/CodexAccountsSection.h"
#include "settings/view/AgentAccountsView.h"

namespace tamb {

class CodexSignIn;
class SpinningSymbol;

// The Codex accounts of the assistant settings: a "Codex" header with a
// refresh button and one row per account — the account with its sign-in
// and removal, the sign-in while it runs, or the naming step after it. The
// section's work lives while the view is shown: showing it refreshes what
// is due, hiding it ends a running sign-in. Draws nothing without a Codex
// account. Main thread only.
class CodexAccountsView : public AgentAccountsView {
public:
    // `makeEnvironment` gives the section's stores and services each time
    // the view is shown.
    explicit CodexAccountsView(std::function<CodexAccountsSection::Environment()> makeEnvironment, QWidget *parent = nullptr);
    ~CodexAccountsView() override;

    CodexAccountsSection *section() const { return m_section.get(); }
    // The header's refresh button's symbol; it turns while the section
    // works.
    SpinningSymbol *refreshSymbol() const;
    void rebuild() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    void refreshAll() override;
    std::optional<RemovalAsk> askedRemoval() override;
    std::vector<std::string> listedIDs() const override;

private:
    AccountRow *accountRow(const AssistantAccount &account);
    QWidget *signInRow(const AssistantAccount &account);
    QWidget *namingRow(const AssistantAccount &account);
    // The account whose row (or sign-in row) holds the keyboard.
    std::optional<std::string> accountHoldingFocus() const;
    void carryFocus(const std::string &accountID);

    std::function<CodexAccountsSection::Environment()> m_makeEnvironment;
    std::unique_ptr<CodexAccountsSection> m_section;
    CodexSignIn *m_signIn = nullptr;
    AssistantAccountStore *m_store = nullptr;
};

} // namespace tamb
