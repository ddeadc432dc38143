#include "language/view/WorkspaceTrustDialog.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/view/KeyboardReturn.h"
#include "foundation/view/PlainText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamb {

WorkspaceTrustDialog::WorkspaceTrustDialog(const std::string &workspace, std::function<void(bool)> decided, QWidget *parent,
                                           const std::vector<std::string> &agentFiles)
    : QDialog(parent), m_decided(std::move(decided))
{
    // Once answered, the window the question came up over has the keyboard
    // again, its view that held it too.
    QWidget *returnTo = parent ? parent->window() : QApplication::activeWindow();
    if (returnTo && returnTo->focusWidget()) returnTo = returnTo->focusWidget();
    giveKeyboardBackOnClose(this, returnTo);
    setWindowTitle(tr("Trust this workspace?"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    // The folder's name is anyone's: shown as written, never as markup,
    // and its controls visible.
    auto *title = new QLabel(this);
    setPlainText(title, tr("Run the code that comes with %1?").arg(QString::fromStdString(visiblePath(workspace))));
    title->setObjectName("workspaceTrustTitle");
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *body = new QLabel(tr("This workspace has its own language servers, formatters, linters, TypeScript or TypeScript plugins, "
                               "or git settings that run programs (hooks, filters, an fsmonitor hook, diff or merge drivers). They "
                               "are programs from the project's folders and run with your permissions as soon as a file opens or "
                               "git runs. Until you trust the workspace, Tamb uses only the servers it brings and those on your "
                               "PATH, and runs git without the repository's own programs. To trust it later, choose Trust Workspace… in "
                               "Quick Action."),
                            this);
    body->setWordWrap(true);
    layout->addWidget(body);
    if (!agentFiles.empty()) {
        QStringList names;
        for (const std::string &name : agentFiles) names << QString::fromStdString(name);
        auto *agents = new QLabel(tr("It also configures the coding agents (%1): their hooks and MCP servers are commands the agent "
                                     "runs as soon as a chat opens or a message is sent. Until you trust the workspace, the agents "
                                     "run with your own settings only.")
                                      .arg(names.join(QStringLiteral(", "))),
                                  this);
        agents->setObjectName("workspaceTrustAgentFiles");
        agents->setWordWrap(true);
        // The names come from the folder: shown as written, never as markup.
        agents->setTextFormat(Qt::PlainText);
        layout->addWidget(agents);
    }
    auto *buttons = new QDialogButtonBox(this);
    m_decline = buttons->addButton(tr("Don't Trust"), QDialogButtonBox::RejectRole);
    m_trust = buttons->addButton(tr("Trust"), QDialogButtonBox::AcceptRole);
    m_decline->setObjectName("workspaceTrustDecline");
    m_trust->setObjectName("workspaceTrustAccept");
    // Running someone else's code is never the default answer.
    m_decline->setDefault(true);
    m_decline->setAutoDefault(true);
    m_trust->setAutoDefault(false);
    // And the keyboard starts there: Space answers as Return does.
    m_decline->setFocus(Qt::OtherFocusReason);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void WorkspaceTrustDialog::done(int result)
{
    QDialog::done(result);
    if (!m_decided) return;
    auto decided = std::move(m_decided);
    m_decided = nullptr;
    decided(result == QDialog::Accepted);
}

WorkspaceTrustDialog *WorkspaceTrustDialog::ask(const std::string &workspace, std::function<void(bool)> decided, QWidget *parent,
                                                 const std::vector<std::string> &agentFiles)
{
    auto *dialog = new WorkspaceTrustDialog(workspace, std::move(decided), parent, agentFiles);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    // Raised over the window and holding the keyboard, even when that
    // window comes up after it (a launch that opens a file at once).
    takeKeyboard(dialog, dialog->declineButton());
    return dialog;
}

} // namespace tamb
