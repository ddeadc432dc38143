#include "settings/view/CodexAccountsView.h"

#include "foundation/view/SpokeSpinner.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "agents/AgentCLI.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/ui/markdown/AssistantImageDragSource.h"
#include "assistant/codex/CodexSignIn.h"
#include "settings/view/DefaultPill.h"
#include "foundation/view/SpinningSymbol.h"
#include "workspace-tools/view/FileGlyphs.h"

#include <QtGui/QPainter>

namespace tamb {

namespace {
QString text(const std::string &value) { return QString::fromStdString(value); }

// The accounts' symbols, drawn from the application's own symbol set.
QImage accountSymbol(const std::string &symbol, double pointSize, int weight, const QColor &color, double scale)
{
    if (!FileGlyphs::hasSymbol(symbol)) return {};
    const int side = int(std::ceil(pointSize * 1.25)) + 2;
    QImage image(int(std::ceil(side * scale)), int(std::ceil(side * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FileGlyphs::paintSymbol(painter, symbol, QPointF(side / 2.0, side / 2.0), pointSize, FileIcon::Weight(weight), color);
    return image;
}

QPushButton *button(const QString &title, const QString &name, QWidget *parent)
{
    auto *made = new QPushButton(title, parent);
    made->setObjectName(name);
    return made;
}
} // namespace

CodexAccountsView::CodexAccountsView(std::function<CodexAccountsSection::Environment()> makeEnvironment, QWidget *parent)
    : QWidget(parent), m_makeEnvironment(std::move(makeEnvironment))
{
    setObjectName(QStringLiteral("codexAccounts"));
    m_refreshSymbol = new SpinningSymbol(&accountSymbol, "arrow.clockwise", 13, int(FileIcon::Weight::Bold),
                                         palette().color(QPalette::WindowText), this);
    m_refreshSymbol->setObjectName(QStringLiteral("refreshSymbol"));
    m_refreshSymbol->hide();
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
}

CodexAccountsView::~CodexAccountsView()
{
    m_changes.reset();
    m_section.reset();
}

void CodexAccountsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_section) {
        CodexAccountsSection::Environment environment = m_makeEnvironment();
        m_signIn = environment.signIn;
        m_store = environment.accounts;
        m_section = std::make_unique<CodexAccountsSection>(std::move(environment));
        // Changes come in bursts (a sign-in ends, its account is marked):
        // one redraw after them.
        m_changes = m_section->changed.connect([this] {
            if (m_rebuildQueued) return;
            m_rebuildQueued = true;
            // Not while a drag runs: the pill that began it is redrawn too.
            AssistantImageDragSource::afterDrag(this, [this] {
                m_rebuildQueued = false;
                rebuild();
            });
        });
        m_section->appear();
    }
    rebuild();
}

void CodexAccountsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the settings ends a running sign-in.
    m_changes.reset();
    m_section.reset();
}

void CodexAccountsView::rebuild()
{
    // Out of the old header before it goes, so its turn carries on.
    m_refreshSymbol->hide();
    m_refreshSymbol->setParent(this);
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Out of the view at once; freed later, as a click on it may still
        // be on its way out.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    if (!m_section) return;
    const std::vector<AssistantAccount> accounts = m_section->accounts();
    if (accounts.empty()) return;

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("Codex"), header);
    title->setObjectName(QStringLiteral("codexHeader"));
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    headerRow->addWidget(title, 1);
    auto *refresh = button(m_section->isWorking() ? QStringLiteral("Refreshing…") : QStringLiteral("Refresh"), QStringLiteral("refresh"), header);
    refresh->setToolTip(QStringLiteral("Refresh accounts, usage and models"));
    connect(refresh, &QPushButton::clicked, this, [this] {
        if (m_section) m_section->refreshAll();
    });
    m_refreshSymbol->setParent(header);
    m_refreshSymbol->setSpinning(m_section->isWorking());
    headerRow->addWidget(m_refreshSymbol);
    m_refreshSymbol->show();
    headerRow->addWidget(refresh);
    m_rows->addWidget(header);

    const CodexSignIn &signIn = *m_signIn;
    for (const AssistantAccount &account : accounts) {
        if (m_section->naming() && m_section->naming()->id == account.id) m_rows->addWidget(namingRow(account));
        else if (signIn.hasFlow(account.id)) m_rows->addWidget(signInRow(account));
        else m_rows->addWidget(accountRow(account));
    }
    if (m_section->agentMissing()) {
        auto *missing = new QLabel(text(AgentCLI::codex().notFoundMessage()), this);
        missing->setWordWrap(true);
        missing->setObjectName(QStringLiteral("missingAgent"));
        m_rows->addWidget(missing);
    }
}

QWidget *CodexAccountsView::accountRow(const AssistantAccount &account)
{
    auto *row = new AccountDropRow(this);
    row->setObjectName(text("account:" + account.id));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const bool removing = m_section->removing() && m_section->removing()->id == account.id;
    if (removing) {
        auto *question = new QLabel(text(CodexAccountsSection::removalTitle) + QLatin1Char('\n') + text(CodexAccountsSection::removalMessage), row);
        question->setWordWrap(true);
        layout->addWidget(question, 1);
        auto *confirm = button(QStringLiteral("Remove"), QStringLiteral("confirmRemove"), row);
        auto *cancel = button(QStringLiteral("Cancel"), QStringLiteral("cancelRemove"), row);
        connect(confirm, &QPushButton::clicked, this, [this] { m_section->confirmRemoval(); });
        connect(cancel, &QPushButton::clicked, this, [this] { m_section->cancelRemoval(); });
        layout->addWidget(confirm);
        layout->addWidget(cancel);
        return row;
    }
    auto *name = new QLabel(text(account.displayName()) + (account.signedOut.value_or(false) ? QStringLiteral(" — Signed out") : QString()), row);
    name->setObjectName(QStringLiteral("name"));
    layout->addWidget(name);
    // The default account's pill drags the default onto another row; any
    // other row shows it faded while it is offered the default.
    const bool isDefault = m_store && account.id == m_store->activeID();
    auto *pill = new DefaultPill(row);
    if (isDefault) {
        pill->setAccountID(account.id);
        layout->addWidget(pill);
    } else {
        pill->setObjectName(QStringLiteral("offeredDefault"));
        auto *faded = new QGraphicsOpacityEffect(pill);
        faded->setOpacity(0.4);
        pill->setGraphicsEffect(faded);
        pill->setCursor(Qt::ArrowCursor);
        layout->addWidget(pill);
    }
    const bool isSignedIn = !account.signedOut.value_or(false);
    AccountDefaultDropDelegate delegate;
    delegate.canTake = accountRowCanTakeDefault(account, isDefault, isSignedIn);
    // Run after the drop returns, when this view may have gone.
    delegate.setDefault = [self = QPointer<CodexAccountsView>(this), id = account.id] {
        if (self && self->m_store) self->m_store->setActiveID(id);
    };
    row->setDelegate(std::move(delegate), isDefault ? nullptr : pill);
    layout->addStretch(1);
    auto *signInButton = button(QStringLiteral("Sign In…"), QStringLiteral("signIn"), row);
    connect(signInButton, &QPushButton::clicked, this, [this, account] { m_section->startSignIn(account); });
    layout->addWidget(signInButton);
    auto *remove = button(QStringLiteral("Remove…"), QStringLiteral("remove"), row);
    connect(remove, &QPushButton::clicked, this, [this, account] { m_section->askToRemove(account); });
    layout->addWidget(remove);
    return row;
}

namespace {

// A settings caption: 11-point secondary text across the row, wrapping.
QLabel *settingsCaption(const QString &caption, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(11);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

} // namespace

QWidget *CodexAccountsView::signInRow(const AssistantAccount &account)
{
    const CodexSignIn::Flow flow = *m_signIn->flow();
    auto *row = new QWidget(this);
    row->setObjectName(text("signIn:" + account.id));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    const QString title = flow.error ? QStringLiteral("Sign-in didn't finish")
        : flow.authURL              ? QStringLiteral("Approve access in your browser")
                                    : QStringLiteral("Starting sign-in");
    // The title line turns a spinner while the sign-in works.
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    if (!flow.error) {
        auto *spinner = new SpokeSpinner(12, row->palette().color(QPalette::WindowText), row);
        spinner->setObjectName(QStringLiteral("busy"));
        titleLine->addWidget(spinner);
    }
    auto *heading = new QLabel(title, row);
    heading->setObjectName(QStringLiteral("title"));
    titleLine->addWidget(heading);
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    if (flow.error) {
        auto *caption = settingsCaption(text(*flow.error), row);
        caption->setObjectName(QStringLiteral("error"));
        column->addWidget(caption);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    if (!flow.error && flow.authURL) {
        auto *open = button(QStringLiteral("Open the sign-in page"), QStringLiteral("openPage"), row);
        open->setFlat(true);
        connect(open, &QPushButton::clicked, this, [url = *flow.authURL] { QDesktopServices::openUrl(QUrl(text(url), QUrl::StrictMode)); });
        buttons->addWidget(open);
    }
    buttons->addStretch();
    if (flow.error) {
        auto *retry = button(QStringLiteral("Try Again"), QStringLiteral("retry"), row);
        connect(retry, &QPushButton::clicked, this, [this, account] { m_section->startSignIn(account); });
        buttons->addWidget(retry);
    }
    auto *cancel = button(QStringLiteral("Cancel"), QStringLiteral("cancel"), row);
    connect(cancel, &QPushButton::clicked, this, [this, account] { m_section->cancelSignIn(account); });
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    return row;
}

QWidget *CodexAccountsView::namingRow(const AssistantAccount &account)
{
    auto *row = new QWidget(this);
    row->setObjectName(text("naming:" + account.id));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    // The account as the store has it now: its label may have come since.
    std::optional<std::string> label = account.label;
    for (const AssistantAccount &candidate : m_section->accounts())
        if (candidate.id == account.id) label = candidate.label;
    auto *title = new QLabel(label ? text("Signed in as " + *label) : QStringLiteral("Signed in — name this account"), row);
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title);
    auto *name = new QLineEdit(row);
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(text(label ? *label : account.fallbackLabel()));
    layout->addWidget(name, 1);
    auto *done = button(QStringLiteral("Done"), QStringLiteral("done"), row);
    connect(done, &QPushButton::clicked, this, [this, name] { m_section->finishNaming(name->text().toStdString()); });
    connect(name, &QLineEdit::returnPressed, done, &QPushButton::click);
    layout->addWidget(done);
    column->addLayout(layout);
    auto *caption = settingsCaption(label ? QStringLiteral("Add a name if you'd rather see something other than that.")
                                          : QStringLiteral("A name is what tells this account apart from another Codex one."),
                                    row);
    caption->setObjectName(QStringLiteral("caption"));
    column->addWidget(caption);
    name->setFocus();
    return row;
}

} // namespace tamb
