#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QtWidgets/QWidget>

#include "assistant/accounts/AssistantAccountStore.h"
#include "foundation/Observable.h"
#include "settings/view/AssistantAccountsPage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tamb {

class AssistantModelCatalog;
class AssistantSettings;
class SettingsCaption;
class SettingsWindowController;

// What the assistant's settings page works on: the shared settings (the
// key, the transcript mode, the account store), the accounts sections'
// services, and the refreshes it asks for each time it is shown.
struct AssistantSettingsServices {
    AssistantSettings *settings = nullptr;
    // No `claude` environment: no accounts sections (the key row and the
    // notice alone).
    AssistantAccountsPage::Services accounts;
    // A new probe of the agent programs (unless one runs).
    std::function<void()> refreshAgents;
    // The Messages API's model list, when it is due.
    std::function<void()> refreshAPIModels;
    // The agents' release check, not forced.
    std::function<void()> checkForUpdates;
    // Seconds since the reference date, on the clock the account store
    // stamps its label probes with; unset: the system clock.
    std::function<double()> now;
};

// The sentence of the notice shown when new chats would open under an
// account that cannot send: "New chats open under <holder>, which <reason>
// and can't send." (the reason: "needs the <CLI> CLI", "isn't answering"
// for a runner command, else "isn't signed in"). The name shows its
// control and invisible characters as escapes.
std::string defaultAccountNoticeText(const AssistantAccountStore::DefaultAccountFault &fault);
// "Set <successor> as Default".
std::string defaultAccountButtonTitle(const AssistantAccountStore::DefaultAccountFault &fault);

// The upper part of the assistant's settings page. With a Messages API
// account as the default: the API key row alone. Otherwise the notice of a
// default account that cannot send, then the accounts. Each time it is
// shown it loads the key field and asks for the refreshes; the key field is
// committed on Return and when the page goes (hidden or closed). The key
// lives only in the keyring: the field is a password field, its text is
// never logged, and a failed write shows the error under the field and
// keeps the text. Main thread only.
class AssistantSettingsPane final : public QWidget {
public:
    static constexpr double labelProbeInterval = 30;

    explicit AssistantSettingsPane(AssistantSettingsServices services, QWidget *parent = nullptr);
    ~AssistantSettingsPane() override;

    // Trims the field; a text other than the stored key is stored (empty:
    // the item goes). The field keeps the text as typed.
    void commitKey();

    QLineEdit *keyField() const { return m_keyField; }
    AssistantAccountsPage *accounts() const { return m_accounts; }
    // Whether the page shows the API key row (a Messages API default).
    bool showsKeyRow() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void sync();
    void runRefreshes();
    double now() const;

    AssistantSettingsServices m_services;
    QWidget *m_keyGroup = nullptr;
    QLineEdit *m_keyField = nullptr;
    SettingsCaption *m_keyCaption = nullptr;
    QLabel *m_keyError = nullptr;
    QWidget *m_notice = nullptr;
    SettingsCaption *m_noticeText = nullptr;
    QPushButton *m_noticeButton = nullptr;
    std::optional<std::string> m_successorID;
    AssistantAccountsPage *m_accounts = nullptr;
    std::vector<Connection> m_watches;
};

// The "View" row of the Transcript group: a pop-up of the transcript modes
// that the accounts' kinds offer (the stored mode always among them),
// recomputed whenever the accounts or the mode change; choosing one stores
// it at once.
QWidget *makeTranscriptModeRow(AssistantSettings &settings, QWidget *parent);

// Makes the assistant's page of the Settings window out of these parts
// (the services are asked each time the page is made), and ends the model
// lineup probes when the window closes while no chat wants them (`lineups`
// may be null).
void installAssistantSettingsContent(SettingsWindowController &controller, std::function<AssistantSettingsServices()> services,
                                     AssistantModelCatalog *lineups);

} // namespace tamb
