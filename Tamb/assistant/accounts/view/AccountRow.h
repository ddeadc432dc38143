#pragma once

#include <QtCore/QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccount.h"
#include "assistant/config/AssistantEffort.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/model/AssistantModel.h"
#include "assistant/accounts/view/AccountMeters.h"
#include "assistant/ui/chatview/ChatMenus.h"
#include "foundation/Date.h"
#include "assistant/accounts/view/DefaultPill.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QHBoxLayout;

namespace tamb {

class AccountActionsButton;
class AccountMenuButton;
class AccountMeters;
class AccountUsagePopover;

// What an account row shows and what its controls do. The row keeps no
// account state: every change goes back through these actions.
struct AccountRowInputs {
    AssistantAccount account;
    bool isDefault = false;
    bool isSignedIn = false;
    std::optional<AccountUsageStore::Entry> usage;
    AssistantPermissionMode permissionMode = AssistantPermissionMode::AcceptEdits;
    bool offersAuto = false;
    std::function<void(AssistantPermissionMode)> setPermissionMode;
    std::vector<AssistantModel> models;
    std::string defaultModel;
    std::optional<AssistantEffort> defaultEffort;
    std::function<void(const std::string &model, std::optional<AssistantEffort>)> setDefaultModel;
    std::function<void()> setDefault;
    double trailingWidth = 0; // 0: the status column takes its natural width
    bool renaming = false;
    std::function<void(const std::string &)> commitRename;
    std::function<void()> cancelRename;
    bool editingCommand = false;
    std::function<void(const std::string &name, const std::string &command)> commitCommandEdit;
    std::function<void()> cancelCommandEdit;
    std::function<void()> retry;                                   // may be empty
    std::function<void(const std::optional<std::string> &)> useReset; // may be empty
    std::function<void()> edit;                                    // may be empty
    std::function<void()> rename;                                  // may be empty
    std::function<void()> signIn;
    std::function<void()> remove;

    // Equal data, closures aside.
    bool sameData(const AccountRowInputs &other) const;

    // A command account, or not signed out and the primary login or signed in.
    bool isUsable() const;
    bool offersSignIn() const { return !isUsable(); }
    bool canTakeDefault() const;
    bool canRefresh() const { return bool(retry) && usage.has_value(); }
};

// The row's menus: the default model's name (its " (default)" dropped) and
// title (" · " and the effort when one is set), its items (a model with
// efforts opens a submenu of them), the permission title and items (Plan
// last below a separator; Auto only when offered; none for the Messages
// API).
std::string accountModelName(const std::vector<AssistantModel> &models, const std::string &defaultModel);
std::string accountModelTitle(const AccountRowInputs &inputs);
std::vector<AccountMenuItem> accountModelItems(const AccountRowInputs &inputs);
std::string accountPermissionTitle(const AccountRowInputs &inputs);
std::vector<AccountMenuItem> accountPermissionItems(const AccountRowInputs &inputs);
std::vector<AccountMenuItem> accountRowActions(const AccountRowInputs &inputs);

// One account in the accounts settings, in two lines: its name (or the
// rename field, or the command editor) and the default pill; the model and
// permission pickers, the status column (meters that open the usage
// popover, "Sign In…" or a label) and the actions button. A default pill
// dropped on it makes it the default when it may be. Main thread.
class AccountRow final : public AccountDropRow {
public:
    AccountRow(AccountRowInputs inputs, std::function<Date()> now, QWidget *parent);
    ~AccountRow() override;

    // Redraws only when the data changed; the actions are always taken.
    void setInputs(AccountRowInputs inputs);
    const AccountRowInputs &inputs() const { return m_inputs; }

    // The room the status column may take: the row's width less the
    // pickers' natural width less 36.
    double trailingRoom() const;
    // Told the room whenever the row's size changes.
    std::function<void(double)> roomChanged;

    QLabel *nameLabel() const { return m_name; }
    DefaultPill *pill() const { return m_pill; }
    DefaultPill *offeredPill() const { return m_offered; }
    AccountMenuButton *modelButton() const { return m_modelButton; }
    AccountMenuButton *permissionButton() const { return m_permissionButton; }
    QWidget *statusArea() const { return m_status; }
    QAbstractButton *usageButton() const { return m_usageButton; }
    AccountMeters *meters() const { return m_meters; }
    QPushButton *signInButton() const { return m_signIn; }
    AccountActionsButton *actionsButton() const { return m_actions; }
    AccountUsagePopover *popover() const { return m_popover; }
    bool showsUsage() const { return m_popover != nullptr; }
    int buildCount() const { return m_builds; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void toggleUsage();
    QWidget *makeStatus(QWidget *parent);

    AccountRowInputs m_inputs;
    std::function<Date()> m_now;
    QWidget *m_content = nullptr;
    QLabel *m_name = nullptr;
    DefaultPill *m_pill = nullptr;
    DefaultPill *m_offered = nullptr;
    AccountMenuButton *m_modelButton = nullptr;
    AccountMenuButton *m_permissionButton = nullptr;
    QWidget *m_status = nullptr;
    QAbstractButton *m_usageButton = nullptr;
    AccountMeters *m_meters = nullptr;
    QPushButton *m_signIn = nullptr;
    AccountActionsButton *m_actions = nullptr;
    QPointer<AccountUsagePopover> m_popover;
    int m_builds = 0;
};

} // namespace tamb
