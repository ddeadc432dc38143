#pragma once

#include <functional>
#include <memory>

#include "assistant/accounts/AssistantAccountsSection.h"
#include "settings/view/AgentAccountsView.h"

namespace tamb {

// The Claude accounts of the assistant settings: a "Claude" header with a
// refresh button, one row per account — or, while it signs in, its
// sign-in step — the command form, and the missing-agent or outdated-agent
// notice. The section lives while the view is shown: showing it refreshes
// what is due, hiding it ends a running sign-in. Main thread only.
class ClaudeAccountsView : public AgentAccountsView {
public:
    explicit ClaudeAccountsView(std::function<AssistantAccountsSection::Environment()> makeEnvironment, QWidget *parent = nullptr);
    ~ClaudeAccountsView() override;

    AssistantAccountsSection *section() const { return m_section.get(); }
    void rebuild() override;

protected:
    void showEvent(QShowEvent *event) override;
    // The window becoming active probes the labels when due.
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    void refreshAll() override;
    std::optional<RemovalAsk> askedRemoval() override;
    std::vector<std::string> listedIDs() const override;

private:
    QWidget *signInStep(const AssistantAccountsSection::SignInFlow &flow);
    void carryFocusInto(QWidget *step);
    QWidget *commandForm();
    AccountRow *accountRow(const AssistantAccount &account);

    std::function<AssistantAccountsSection::Environment()> m_makeEnvironment;
    std::unique_ptr<AssistantAccountsSection> m_section;
};

} // namespace tamb
