/*
 * Puts the accounts of both agents on one page, with a menu below them for adding another. A menu
 * choice only sets a pending kind on the page's request object; the signal it raises leads the
 * page to create and sign in a Codex account, while the other kinds are left for the Claude
 * section, which is given the same object. Sign-in requests made elsewhere arrive through a shared
 * object and go to the section that knows the account. The page also gives the rows of both
 * sections one common status width and keeps the Tab order in line with the layout.
 */
#include "settings/view/AssistantAccountsPage.h"

#include <QtCore/QTimer>
#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <limits>

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/view/AccountMeters.h"
#include "assistant/accounts/view/AccountRow.h"
#include "assistant/codex/CodexSignIn.h"
#include "foundation/ChangedField.h"
#include "foundation/view/TabStops.h"
#include "settings/view/ClaudeAccountsView.h"
#include "settings/view/CodexAccountsView.h"

namespace tamb {

AssistantAccountsPage::AssistantAccountsPage(Services services, QWidget *parent) : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("assistantAccounts"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    QPointer<AssistantAccountsPage> self(this);
    m_claude = new ClaudeAccountsView(
        [self] {
            AssistantAccountsSection::Environment environment = self->m_services.claude();
            // The section works on the page's own request object, so a Claude kind chosen in the
            // menu is visible to it without another call.
            environment.add = &self->m_request;
            return environment;
        },
        this);
    m_claude->roomsChanged = [self] {
        if (!self) return;
        // The width comes first because a new one rebuilds both sections, and the Tab order has to
        // take in the controls made by that.
        self->updateTrailingWidth();
        self->keepTabOrderAsShown();
    };
    column->addWidget(m_claude);
    m_codex = new CodexAccountsView(
        [self] {
            CodexAccountsSection::Environment environment = self->m_services.codex();
            // Codex reports its busy state to the shared request, whose busyChanged signal turns
            // the "Add Provider…" button off and on below.
            environment.setBusy = [self](bool busy) {
                if (self) self->m_request.setCodexIsBusy(busy);
            };
            return environment;
        },
        this);
    // Both sections share the handler, as a change in either can alter the width of the other.
    m_codex->roomsChanged = m_claude->roomsChanged;
    column->addWidget(m_codex);

    // Under both sections, the "Add Provider…" menu at its natural size,
    // flush with their trailing edge.
    auto *addRow = new QHBoxLayout;
    addRow->setContentsMargins(0, 0, 0, 0);
    addRow->addStretch(1);
    m_add = new QPushButton(QStringLiteral("Add Provider\u2026"), this);
    m_add->setObjectName(QStringLiteral("addProvider"));
    m_add->setAutoDefault(false);
    auto *menu = new QMenu(m_add);
    menu->setObjectName(QStringLiteral("addProviderMenu"));
    QAction *claudeAccount = menu->addAction(QStringLiteral("Claude Account\u2026"));
    QAction *claudeCommand = menu->addAction(QStringLiteral("Custom Claude Command\u2026"));
    QAction *codexAccount = menu->addAction(QStringLiteral("Codex Account\u2026"));
    connect(claudeAccount, &QAction::triggered, this, [this] { m_request.setPending(AccountAddRequest::Kind::ClaudeAccount); });
    connect(claudeCommand, &QAction::triggered, this, [this] { m_request.setPending(AccountAddRequest::Kind::ClaudeCommand); });
    connect(codexAccount, &QAction::triggered, this, [this] { m_request.setPending(AccountAddRequest::Kind::CodexAccount); });
    // Worked out at each opening, so the entries follow the present state. A check that was not
    // supplied counts as offered and as not missing. When Codex is offered but its program is
    // missing, the entry is shown greyed out.
    connect(menu, &QMenu::aboutToShow, this, [this, claudeAccount, claudeCommand, codexAccount] {
        const bool claude = !m_services.claudeOffered || m_services.claudeOffered();
        const bool codex = !m_services.codexOffered || m_services.codexOffered();
        claudeAccount->setVisible(claude);
        claudeCommand->setVisible(claude);
        codexAccount->setVisible(codex);
        codexAccount->setEnabled(!(m_services.codexMissing && m_services.codexMissing()));
    });
    m_add->setMenu(menu);
    m_add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addRow->addWidget(m_add, 0, Qt::AlignVCenter);
    column->addLayout(addRow);

    column->addStretch(1);

    m_watches.push_back(m_request.busyChanged.connect([this] { m_add->setEnabled(!m_request.isBusy()); }));
    m_watches.push_back(m_request.pendingChanged.connect([this] { takeCodexRequest(); }));
    m_watches.push_back(AccountSignInRequest::shared().pendingChanged.connect([this] { takeSignInRequest(); }));
    // A request made before this page existed has already raised its signal, so the page looks
    // once by itself. Waiting a turn lets the construction finish first.
    QTimer::singleShot(0, this, [this] { takeSignInRequest(); });
}

// The connections are cut before the other members go, so that no signal reaches a page half
// destroyed.
AssistantAccountsPage::~AssistantAccountsPage() { m_watches.clear(); }

void AssistantAccountsPage::takeCodexRequest()
{
    // Asks for the Codex kind alone; a pending Claude kind makes this return and stays for its own
    // section.
    if (!m_request.take({AccountAddRequest::Kind::CodexAccount})) return;
    CodexAccountsSection *section = m_codex->section();
    if (!section) return;
    const CodexAccountsSection::Environment &environment = section->environment();
    if (!environment.accounts) return;
    // The account is created before the sign-in starts, because the sign-in is run for an existing
    // account.
    const AssistantAccount created = environment.accounts->createAccount(ProviderKind::Codex);
    section->startSignIn(created);
}

void AssistantAccountsPage::takeSignInRequest()
{
    const std::optional<std::string> id = AccountSignInRequest::shared().take();
    if (!id) return;
    // Codex goes first, but only with an account whose kind is stored as "codex". One with another
    // kind, or with none, falls through to the Claude section.
    if (CodexAccountsSection *codex = m_codex->section(); codex && codex->environment().accounts)
        if (const AssistantAccount *account = codex->environment().accounts->account(*id);
            account && account->kindRawValue == std::optional<std::string>("codex")) {
            codex->startSignIn(*account);
            return;
        }
    // An id that neither section knows ends here without any effect.
    if (AssistantAccountsSection *claude = m_claude->section())
        if (const AssistantAccount *account = claude->accounts().account(*id)) claude->beginSignIn({*account, false});
}

void AssistantAccountsPage::keepTabOrderAsShown()
{
    // The sections make their rows and steps afresh, and a widget made
    // later joins the end of the window's Tab order; the page's controls
    // are put back in the order they show, from the Claude header down to
    // the "Add Provider…" menu, between what comes before and after it.
    const std::vector<QWidget *> controls = tabStopsInLayoutOrder(this, false);
    if (controls.empty()) return;
    QWidget *before = nullptr;
    // Walks backwards from the page to the nearest Tab stop outside it. The page's own widgets are
    // skipped, since new ones may sit anywhere in the chain. The chain is a ring, so coming back
    // to the page means there is no such stop, and only the order within the page is set.
    for (QWidget *widget = previousInFocusChain(); widget && widget != this; widget = widget->previousInFocusChain())
        if (!isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus)) {
            before = widget;
            break;
        }
    if (before) QWidget::setTabOrder(before, controls.front());
    // Each call moves the second widget to just behind the first. For A, B and C the pairs are A-B
    // and B-C, and going front to back keeps the links already made.
    for (size_t index = 1; index < controls.size(); ++index) QWidget::setTabOrder(controls[index - 1], controls[index]);
}

void AssistantAccountsPage::updateTrailingWidth()
{
    // The narrowest row decides for both sections: rooms of 120, 90 and 150 give 90. With no row
    // showing, the value passed on is infinity.
    double least = std::numeric_limits<double>::infinity();
    // Visibility is asked relative to the page, so rows count even while the page itself is not on
    // screen.
    for (AccountRow *row : m_claude->rows())
        if (row->isVisibleTo(this)) least = std::min(least, row->trailingRoom());
    for (AccountRow *row : m_codex->rows())
        if (row->isVisibleTo(this)) least = std::min(least, row->trailingRoom());
    const double width = accountTrailingWidth(least);
    // Without this stop the rebuilds started below could report new rooms and lead back here
    // without end.
    if (!storeIfChanged(m_trailingWidth, width)) return;
    m_claude->setTrailingWidth(width);
    m_codex->setTrailingWidth(width);
}

} // namespace tamb
