#include "settings/view/ClaudeAccountsView.h"

#include <algorithm>
#include <set>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/AssistantTokenMinter.h"
#include "assistant/accounts/view/AccountControls.h"
#include "assistant/accounts/view/AccountMeters.h"
#include "assistant/accounts/view/AccountRow.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/config/StaleAgentReason.h"
#include "foundation/view/QtString.h"
#include "richtext/RichTextFonts.h"
#include "settings/view/SettingsRows.h"

namespace tamb {

ClaudeAccountsView::ClaudeAccountsView(std::function<AssistantAccountsSection::Environment()> makeEnvironment, QWidget *parent)
    : AgentAccountsView(parent), m_makeEnvironment(std::move(makeEnvironment))
{
    setObjectName(QStringLiteral("claudeAccounts"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("claudeHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(accountsTitle(QStringLiteral("Claude"), header, QStringLiteral("claudeTitle")), 1);
    makeRefreshButton(header);
    headerRow->addWidget(m_refresh);
    column->addWidget(header);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(10);
    column->addLayout(m_rows);
}

ClaudeAccountsView::~ClaudeAccountsView()
{
    m_changes.reset();
    m_section.reset();
}

void ClaudeAccountsView::showEvent(QShowEvent *event)
{
    AgentAccountsView::showEvent(event);
    if (!m_section) {
        m_section = std::make_unique<AssistantAccountsSection>(m_makeEnvironment());
        followChanges(m_section->changed);
        m_section->appear();
    }
    rebuild();
}

bool ClaudeAccountsView::event(QEvent *event)
{
    // The window's activation reaches every shown widget in it.
    if (event->type() == QEvent::WindowActivate && m_section) m_section->windowBecameKey();
    return AgentAccountsView::event(event);
}

void ClaudeAccountsView::hideEvent(QHideEvent *event)
{
    AgentAccountsView::hideEvent(event);
    // Leaving the settings ends a running sign-in (and a new account that
    // never signed in goes with it).
    m_changes.reset();
    m_section.reset();
    rebuild();
}

AccountRow *ClaudeAccountsView::accountRow(const AssistantAccount &account)
{
    AssistantAccountsSection &section = *m_section;
    AssistantAccountStore &store = section.accounts();
    AssistantSettings &settings = section.settings();
    QPointer<ClaudeAccountsView> self(this);
    const auto within = [self](auto run) {
        return [self, run]() {
            if (self && self->m_section) run(*self->m_section);
        };
    };
    AccountRowInputs in;
    in.account = account;
    in.isDefault = account.id == store.activeID();
    in.isSignedIn = store.token(account).has_value();
    in.usage = section.usage().entry(account.id);
    in.permissionMode = settings.permissionMode(account);
    in.offersAuto = section.offersAuto(account);
    const std::string id = account.id;
    in.setPermissionMode = [self, id](AssistantPermissionMode mode) {
        if (self && self->m_section) self->m_section->accounts().setPermissionMode(mode, id);
    };
    in.models = settings.models(account.kind(), account.id);
    in.defaultModel = settings.model(account);
    if (const AssistantModel *model = settings.findModel(account.kind(), account.id, in.defaultModel); model && !model->offeredEfforts().empty())
        in.defaultEffort = settings.effort(account, in.defaultModel);
    in.setDefaultModel = [self, id](const std::string &model, std::optional<AssistantEffort> effort) {
        if (self && self->m_section) self->m_section->accounts().setDefaultModel(model, effort, id);
    };
    in.setDefault = within([id](AssistantAccountsSection &s) { s.accounts().setActiveID(id); });
    in.trailingWidth = m_trailingWidth;
    in.renaming = section.renaming() && section.renaming()->id == id;
    in.commitRename = [self, account](const std::string &name) {
        if (self && self->m_section) self->m_section->commitRename(account, name);
    };
    in.cancelRename = within([](AssistantAccountsSection &s) { s.cancelRename(); });
    in.editingCommand = section.editingRunner() && section.editingRunner()->id == id;
    in.commitCommandEdit = [self, account](const std::string &name, const std::string &command) {
        if (self && self->m_section) self->m_section->commitCommandEdit(account, name, command);
    };
    in.cancelCommandEdit = within([](AssistantAccountsSection &s) { s.cancelCommandEdit(); });
    in.retry = within([account](AssistantAccountsSection &s) {
        if (s.canReadUsage(account)) s.refreshUsage(account, true);
    });
    if (account.hasRunner()) in.edit = within([account](AssistantAccountsSection &s) { s.startCommandEdit(account); });
    else in.rename = within([account](AssistantAccountsSection &s) { s.startRename(account); });
    in.signIn = within([account](AssistantAccountsSection &s) { s.beginSignIn({account, false}); });
    in.remove = within([account](AssistantAccountsSection &s) { s.askToRemove(account); });

    return placeRow(id, std::move(in));
}

void ClaudeAccountsView::rebuild()
{
    // The keyboard on a sign-in (the step, or the Sign In… button that
    // starts one) stays with it when the rows are made again.
    bool onSignIn = false;
    for (QWidget *at = QApplication::focusWidget(); at && at != this && isAncestorOf(at); at = at->parentWidget())
        onSignIn = onSignIn || at->objectName().startsWith(QLatin1String("signIn:")) || at->objectName() == QLatin1String("signIn");
    std::map<std::string, AccountRow *> kept;
    takeRows();
    m_refresh->setVisible(m_section != nullptr);
    if (!m_section) {
        keepRows({});
        return;
    }
    AssistantAccountsSection &section = *m_section;
    m_refresh->setWorking(section.isRefreshing());
    const std::vector<AssistantAccount> accounts = section.shownAccounts();
    for (const AssistantAccount &account : accounts) {
        if (section.flow() && section.flow()->account.id == account.id) {
            QWidget *step = signInStep(*section.flow());
            m_rows->addWidget(step);
            if (onSignIn) carryFocusInto(step);
            continue;
        }
        AccountRow *row = accountRow(account);
        kept[account.id] = row;
        m_rows->addWidget(row);
        row->show();
    }
    keepRows(std::move(kept));
    if (section.addingRunner()) m_rows->addWidget(commandForm());
    const std::optional<AgentCLI> missing = section.missingCLI();
    QPointer<ClaudeAccountsView> self(this);
    const auto checkAgain = [self] {
        if (self && self->m_section && self->m_section->settings().availability()) self->m_section->settings().availability()->refresh();
    };
    // With nothing to list, the missing agent's notice stands in the list;
    // otherwise it follows the list, and before an outdated agent's.
    if (missing && accounts.empty() && !section.addingRunner()) m_rows->addWidget(missingAgentNotice(*missing, checkAgain, this));
    if (missing && !accounts.empty()) m_rows->addWidget(missingAgentNotice(*missing, checkAgain, this));
    else if (const std::optional<CLIUpdateCheck::Staleness> stale = section.outdatedAgent())
        m_rows->addWidget(outdatedAgentNotice(*stale, staleAgentReason(*stale, false, section.settings().modelCatalog()), [self] {
            if (self && self->m_section) self->m_section->updateAgent();
        }, this));
    tellRoomsChanged();
}

// On the next turn, unless the step's own field or disclosure took it:
// the sign-in page's link, else Try Again, else Done, else Cancel.
void ClaudeAccountsView::carryFocusInto(QWidget *step)
{
    QTimer::singleShot(0, step, [step = QPointer<QWidget>(step)] {
        if (!step || !step->isVisible()) return;
        if (QWidget *focused = QApplication::focusWidget(); focused && step->isAncestorOf(focused)) return;
        for (const char *name : {"openPage", "retry", "done", "cancel"})
            if (auto *button = step->findChild<QPushButton *>(QString::fromLatin1(name)); button && button->isVisible()) {
                button->setFocus(Qt::OtherFocusReason);
                return;
            }
    });
}

void ClaudeAccountsView::refreshAll()
{
    if (m_section) m_section->refreshAll();
}

std::optional<AgentAccountsView::RemovalAsk> ClaudeAccountsView::askedRemoval()
{
    const std::optional<AssistantAccount> removing = m_section ? m_section->removing() : std::nullopt;
    if (!removing) return std::nullopt;
    return RemovalAsk{*removing, QString::fromLatin1(AssistantAccountsSection::removalTitle),
                      QString::fromUtf8(removing->hasRunner() ? AssistantAccountsSection::commandRemovalMessage
                                                              : AssistantAccountsSection::tokenRemovalMessage),
                      [this, account = *removing] { m_section->confirmRemove(account); }, [this] { m_section->cancelRemove(); }};
}

std::vector<std::string> ClaudeAccountsView::listedIDs() const
{
    std::vector<std::string> ids;
    if (m_section)
        for (const AssistantAccount &each : m_section->shownAccounts()) ids.push_back(each.id);
    return ids;
}

QWidget *ClaudeAccountsView::signInStep(const AssistantAccountsSection::SignInFlow &flow)
{
    AssistantAccountsSection &section = *m_section;
    const AssistantTokenMinter &minter = section.minter();
    QPointer<ClaudeAccountsView> self(this);
    const auto within = [self](auto run) {
        return [self, run]() {
            if (self && self->m_section) run(*self->m_section);
        };
    };
    using Phase = AssistantTokenMinter::Phase::Kind;
    const Phase phase = minter.phase().kind;
    if (phase == Phase::succeeded && flow.isAdding) {
        AccountNameStep::Inputs inputs;
        inputs.title = "Signed in \u2014 name this organization";
        inputs.confirm = "Save";
        inputs.cancel = within([](AssistantAccountsSection &s) { s.cancelSignIn(); });
        inputs.save = [self, flow](const std::string &name) {
            if (!self || !self->m_section) return;
            self->m_section->saveSignedInName(flow, name);
            // The keyboard goes on to the named account's row.
            focusRowActions(self, [id = flow.account.id] { return std::vector<std::string>{id}; }, 0);
        };
        return placeNamingStep(flow.account.id, std::move(inputs));
    }
    auto *box = new QWidget(this);
    box->setObjectName(qt("signIn:" + flow.account.id));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    if (phase == Phase::succeeded) {
        column->addWidget(accountStepTitle(false, QStringLiteral("Signed in"), box));
        buttons->addStretch(1);
        auto *done = accountStepButton(QStringLiteral("Done"), QStringLiteral("done"), box);
        connect(done, &QPushButton::clicked, this, within([flow](AssistantAccountsSection &s) { s.finishSignIn(flow); }));
        buttons->addWidget(done);
    } else if (phase == Phase::failed) {
        column->addWidget(accountStepTitle(false, QStringLiteral("Sign-in failed"), box));
        column->addWidget(settingsCaption(qt(minter.phase().message), box));
        buttons->addStretch(1);
        auto *retry = accountStepButton(QStringLiteral("Try Again"), QStringLiteral("retry"), box);
        connect(retry, &QPushButton::clicked, this, within([flow](AssistantAccountsSection &s) { s.retrySignIn(flow); }));
        buttons->addWidget(retry);
        auto *cancel = accountStepButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), box);
        connect(cancel, &QPushButton::clicked, this, within([](AssistantAccountsSection &s) { s.cancelSignIn(); }));
        buttons->addWidget(cancel);
    } else {
        column->addWidget(accountStepTitle(true, minter.submittedCode() ? QStringLiteral("Finishing sign-in") : QStringLiteral("Approve access in your browser"), box));
        column->addWidget(settingsCaption(flow.account.isPrimary()
                                              ? QStringLiteral("A browser window should have opened \u2014 sign in there and this finishes on its own.")
                                              : QStringLiteral("A browser window should have opened. Sign in and choose the organization this account should use \u2014 then this finishes on its own."),
                                          box));
        if (minter.acceptsCode() && !minter.submittedCode()) {
            auto *disclosure = new QToolButton(box);
            disclosure->setObjectName(QStringLiteral("codeDisclosure"));
            disclosure->setText(QStringLiteral("Browser asked you to paste a code?"));
            disclosure->setCheckable(true);
            disclosure->setChecked(section.showCode());
            disclosure->setAutoRaise(true);
            makeDisclosure(disclosure);
            disclosure->setFont(accountsFont(disclosure->font(), 12));
            connect(disclosure, &QToolButton::toggled, this, [self](bool open) {
                if (self && self->m_section) self->m_section->setShowCode(open);
            });
            column->addWidget(disclosure);
            // The keyboard lands on the disclosure, the step's one control
            // before Cancel that the user is likely to want.
            if (!section.showCode())
                QTimer::singleShot(0, disclosure, [disclosure = QPointer<QToolButton>(disclosure)] {
                    if (disclosure && !(QApplication::focusWidget() && disclosure->window()->isAncestorOf(QApplication::focusWidget()) &&
                                        qobject_cast<QLineEdit *>(QApplication::focusWidget())))
                        disclosure->setFocus(Qt::OtherFocusReason);
                });
            if (section.showCode()) {
                auto *field = new QLineEdit(qt(section.input()), box);
                field->setObjectName(QStringLiteral("code"));
                field->setPlaceholderText(QStringLiteral("paste the code"));
                // 10.5 of the settings' pixels, as the 12-pixel disclosure
                // above it is; a pixel size takes whole numbers only.
                const QFont mono = withTextSize(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10.5);
                field->setFont(mono);
                field->setMaximumWidth(int(94 * QFontMetricsF(mono).horizontalAdvance(QLatin1Char('0')) + 10));
                auto *send = accountStepButton(QStringLiteral("Send"), QStringLiteral("send"), box);
                send->setEnabled(!trimmedName(field->text()).empty());
                connect(field, &QLineEdit::textChanged, this, [self, send](const QString &text) {
                    if (self && self->m_section) self->m_section->setInput(text.toStdString());
                    send->setEnabled(!trimmedName(text).empty());
                });
                connect(field, &QLineEdit::returnPressed, this, within([](AssistantAccountsSection &s) { s.submitCode(); }));
                connect(send, &QPushButton::clicked, this, within([](AssistantAccountsSection &s) { s.submitCode(); }));
                column->addWidget(field);
                auto *sendRow = new QHBoxLayout;
                sendRow->setSpacing(8);
                sendRow->addWidget(send);
                if (minter.codeError()) {
                    QLabel *error = settingsCaption(qt(*minter.codeError()), box);
                    error->setObjectName(QStringLiteral("codeError"));
                    sendRow->addWidget(error, 1);
                }
                sendRow->addStretch(1);
                column->addLayout(sendRow);
                QTimer::singleShot(0, field, [field = QPointer<QLineEdit>(field)] {
                    if (field) field->setFocus();
                });
            }
        }
        if (minter.authURL()) {
            const QUrl url(qt(*minter.authURL()), QUrl::StrictMode);
            if (url.isValid() && url.scheme() == QLatin1String("https")) {
                auto *open = accountLinkButton(QStringLiteral("Open the sign-in page"), QStringLiteral("openPage"), box);
                connect(open, &QPushButton::clicked, this, within([url](AssistantAccountsSection &s) {
                            if (!s.openInBrowser(url.toString().toStdString())) QDesktopServices::openUrl(url);
                        }));
                buttons->addWidget(open);
            }
        }
        buttons->addStretch(1);
        auto *cancel = accountStepButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), box);
        connect(cancel, &QPushButton::clicked, this, within([](AssistantAccountsSection &s) { s.cancelSignIn(); }));
        buttons->addWidget(cancel);
    }
    column->addLayout(buttons);
    return box;
}

QWidget *ClaudeAccountsView::commandForm()
{
    AssistantAccountsSection &section = *m_section;
    QPointer<ClaudeAccountsView> self(this);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("commandForm"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(accountStepTitle(false, QStringLiteral("Run the CLI through a command"), box));
    // Our own text: its back-quoted words show in code style.
    column->addWidget(new SettingsCaption(QStringLiteral("For a `claude` in a container, or anywhere else off this computer\u2019s PATH. It must already "
                                                         "be signed in there, and see your workspaces at the same paths. `{cwd}` is replaced with the "
                                                         "workspace directory."),
                                          box));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    const bool dark = accountsAreDark(box);
    const auto label = [&](const QString &text) {
        QLabel *made = plainAccountsLabel(text, box);
        made->setFont(accountsFont(made->font(), 12));
        QPalette palette = made->palette();
        palette.setColor(QPalette::WindowText, accountsInk(dark, 0.62));
        made->setPalette(palette);
        return made;
    };
    auto *name = new QLineEdit(qt(section.runnerName()), box);
    name->setObjectName(QStringLiteral("runnerName"));
    name->setPlaceholderText(QStringLiteral("Container"));
    name->setFixedWidth(340);
    auto *command = new QLineEdit(qt(section.runnerCommand()), box);
    command->setObjectName(QStringLiteral("runnerCommand"));
    command->setPlaceholderText(QString::fromLatin1(AssistantAccountsSection::containerExample));
    command->setFixedWidth(340);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    command->setFont(mono);
    grid->addWidget(label(QStringLiteral("Name:")), 0, 0);
    grid->addWidget(name, 0, 1);
    grid->addWidget(label(QStringLiteral("Command:")), 1, 0);
    grid->addWidget(command, 1, 1);
    grid->setColumnStretch(2, 1);
    column->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = accountStepButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), box);
    auto *save = accountStepButton(QStringLiteral("Save"), QStringLiteral("save"), box);
    save->setEnabled(section.canSaveCommandAccount());
    const auto edited = [self, save, name, command] {
        if (!self || !self->m_section) return;
        self->m_section->setRunnerName(name->text().toStdString());
        self->m_section->setRunnerCommand(command->text().toStdString());
        save->setEnabled(self->m_section->canSaveCommandAccount());
    };
    connect(name, &QLineEdit::textChanged, this, edited);
    connect(command, &QLineEdit::textChanged, this, edited);
    connect(cancel, &QPushButton::clicked, this, [self] {
        if (self && self->m_section) self->m_section->closeCommandForm();
    });
    connect(save, &QPushButton::clicked, this, [self] {
        if (!self || !self->m_section) return;
        std::set<std::string> before;
        for (const AssistantAccount &account : self->m_section->shownAccounts()) before.insert(account.id);
        self->m_section->saveCommandAccount();
        // The keyboard goes on to the new account's row.
        std::vector<std::string> after;
        for (const AssistantAccount &account : self->m_section->shownAccounts()) after.push_back(account.id);
        const auto added = std::find_if(after.begin(), after.end(), [&](const std::string &id) { return !before.contains(id); });
        if (added == after.end()) return;
        focusRowActions(self, [id = *added] { return std::vector<std::string>{id}; }, 0);
    });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    QTimer::singleShot(0, name, [name = QPointer<QLineEdit>(name)] {
        if (name) name->setFocus();
    });
    return box;
}

} // namespace tamb
