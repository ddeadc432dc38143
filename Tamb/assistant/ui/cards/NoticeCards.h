#pragma once

#include <functional>
#include <optional>
#include <string>

#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/chat/ChatRecords.h"
#include "assistant/ui/cards/CardChrome.h"

class QLabel;
class QPushButton;

namespace tamb {

class AssistantModelCatalog;
class CappedScroll;
class CardUpdateRow;
class PlainCardHeader;

// The chat's error line: an orange warning glyph, the message (scrolling
// within `maxTextHeight`) and a dismiss button.
class AssistantErrorCard final : public CardFrame {
public:
    AssistantErrorCard(const std::string &text, double maxTextHeight, std::function<void()> dismiss, double bodySize, bool dark,
                       QWidget *parent = nullptr);
    void setMaxTextHeight(double height);
    QLabel *message() const { return m_message; }
    CappedScroll *messageScroll() const { return m_scroll; }
    QAbstractButton *dismissButton() const { return m_dismiss; }

private:
    QLabel *m_message;
    CappedScroll *m_scroll;
    QAbstractButton *m_dismiss;
};

// An account that needs signing in again: its name, why, and a button to
// the assistant settings.
class AssistantSignInCard final : public CardFrame {
public:
    AssistantSignInCard(const std::string &accountName, const std::string &detail, std::function<void()> openSettings,
                        std::function<void()> dismiss, double bodySize, bool dark, QWidget *parent = nullptr);
    PlainCardHeader *header() const { return m_header; }
    QPushButton *settingsButton() const { return m_settings; }
    QLabel *detail() const { return m_detail; }

private:
    PlainCardHeader *m_header;
    QPushButton *m_settings;
    QLabel *m_detail;
};

// The agent is too old for the chosen model: an update row that runs the
// agent's own update and then sends the message again.
class AssistantOutdatedCLICard final : public CardFrame {
public:
    AssistantOutdatedCLICard(const OutdatedCLIPrompt &prompt, bool updating, std::function<void()> update,
                             std::function<void()> dismiss, double bodySize, bool dark, QWidget *parent = nullptr);
    PlainCardHeader *header() const { return m_header; }
    CardUpdateRow *updateRow() const { return m_row; }
    QLabel *failure() const { return m_failure; }

private:
    PlainCardHeader *m_header;
    CardUpdateRow *m_row;
    QLabel *m_failure = nullptr;
};

// A newer agent version is out: why it matters and an update row that
// follows the update through its phases.
class AssistantStaleCLICard final : public CardFrame {
public:
    // `catalog`: the model catalog whose models needing a newer agent the
    // reason names.
    AssistantStaleCLICard(const CLIUpdateCheck::Staleness &stale, const AssistantModelCatalog &catalog, std::function<void()> update,
                          std::function<void()> dismiss, double bodySize, bool dark, QWidget *parent = nullptr);
    PlainCardHeader *header() const { return m_header; }
    CardUpdateRow *updateRow() const { return m_row; }

    static std::string headline(const CLIUpdateCheck::Staleness &stale);

private:
    PlainCardHeader *m_header;
    CardUpdateRow *m_row;
};

// The command an agent updates itself with: its executable and arguments.
std::string agentUpdateCommand(const AgentCLI &cli);

} // namespace tamb
