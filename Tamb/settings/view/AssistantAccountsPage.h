#pragma once

#include <functional>

#include <QtWidgets/QWidget>

#include "assistant/accounts/AccountAddRequest.h"
#include "assistant/accounts/AssistantAccountsSection.h"
#include "assistant/accounts/CodexAccountsSection.h"

class QPushButton;

namespace tamb {

class ClaudeAccountsView;
class CodexAccountsView;

// The accounts on the assistant page of the settings: the "Add Provider…"
// menu, then the Claude and the Codex accounts. The page owns the add
// request both sections share, takes the Codex kind itself, and hands every
// row the same status-column width (the least room any row has, clamped),
// so the meters of both sections end in one column. Main thread only.
class AssistantAccountsPage : public QWidget {
public:
    struct Services {
        std::function<AssistantAccountsSection::Environment()> claude;
        std::function<CodexAccountsSection::Environment()> codex;
        // Whether each provider is offered (unset: it is): its items are
        // in the "Add Provider…" menu only then.
        std::function<bool()> claudeOffered, codexOffered;
        // The Codex item is disabled while its agent is missing.
        std::function<bool()> codexMissing;
    };

    explicit AssistantAccountsPage(Services services, QWidget *parent = nullptr);
    ~AssistantAccountsPage() override;

    AccountAddRequest &request() { return m_request; }
    QPushButton *addButton() const { return m_add; }
    ClaudeAccountsView *claude() const { return m_claude; }
    CodexAccountsView *codex() const { return m_codex; }
    double trailingWidth() const { return m_trailingWidth; }
    // Recombines the rows' rooms into the shared width.
    void updateTrailingWidth();

private:
    void takeCodexRequest();
    void keepTabOrderAsShown();

    Services m_services;
    AccountAddRequest m_request;
    // A chat's "/login": the account's sign-in starts here.
    void takeSignInRequest();
    QPushButton *m_add = nullptr;
    ClaudeAccountsView *m_claude = nullptr;
    CodexAccountsView *m_codex = nullptr;
    double m_trailingWidth = 0;
    std::vector<Connection> m_watches;
};

} // namespace tamb
