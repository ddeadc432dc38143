#pragma once

#include <functional>

#include <QtCore/QString>

#include "assistant/accounts/CLIUpdateCheck.h"

class QLabel;
class QPushButton;
class QWidget;

namespace tamb {

// The notices of the accounts settings about an agent: the agent is not
// found (with its install command and "Check Again"), or a newer version
// is out (with "Update", "Updating…" while it runs).
QWidget *missingAgentNotice(const AgentCLI &cli, std::function<void()> checkAgain, QWidget *parent);
QWidget *outdatedAgentNotice(const CLIUpdateCheck::Staleness &staleness, std::function<void()> update, QWidget *parent);
// A button of an accounts step that is never the dialog's default.
QPushButton *accountStepButton(const QString &title, const QString &name, QWidget *parent);
// A label showing `text` as it stands (no markup), named `name` when given.
QLabel *plainAccountsLabel(const QString &text, QWidget *parent, const QString &name = {});

} // namespace tamb
