/*
 * Builds the notices, buttons and labels of the agent account settings and keeps the account rows
 * alive while the list around them is redrawn. A change signal queues one rebuild; the reading it
 * starts empties the column with takeRows, fills it through placeRow and placeNamingStep, and ends
 * in keepRows, which frees what was not placed again and brings the removal alert up to date.
 * Object names are part of the working: the notices and their buttons are found again by name when
 * the keyboard focus has to outlive a redraw.
 */
#include "settings/view/AgentAccountsView.h"
#include "foundation/ChangedField.h"
#include "foundation/view/PlainText.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "assistant/accounts/view/AccountRow.h"
#include "assistant/ui/markdown/AssistantImageDragSource.h"
#include "assistant/ui/cards/NoticeCards.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Clock.h"
#include "look/glyphs/SymbolImages.h"

namespace tamb {

namespace {

// A notice line: a coloured symbol, a title, message lines (back-quoted
// words in code style), an optional command line and closing line, and a
// button at the trailing end.
QWidget *notice(const std::string &symbol, const QColor &tint, const QString &title, const QStringList &lines,
                const std::optional<QString> &command, const std::optional<QString> &closing, QPushButton *button, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *glyph = new QLabel(box);
    glyph->setObjectName(QStringLiteral("noticeSymbol"));
    glyph->setPixmap(symbolImage(symbol, 13, FileIcon::Weight::Regular, tint));
    glyph->setAlignment(Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    auto *heading = plainAccountsLabel(title, box, QStringLiteral("noticeTitle"));
    heading->setFont(accountsFont(heading->font(), 13, QFont::Medium));
    text->addWidget(heading);
    const bool dark = accountsAreDark(box);
    const auto secondary = [&](const QString &line, const QString &name) {
        // `word` is the only markup these lines carry, and only ours.
        QString html = line.toHtmlEscaped();
        // The line is escaped first, so a < in it shows as typed and only the tags added here
        // count as markup. "Then run `abc` once" becomes "Then run <code>abc</code> once"; a
        // back-quote without a partner stays as it is.
        static const QRegularExpression quoted(QStringLiteral("`([^`]*)`"));
        html.replace(quoted, QStringLiteral("<code>\\1</code>"));
        auto *label = new QLabel(html, box);
        label->setObjectName(name);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setFont(accountsFont(label->font(), 12));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, EditorPalette::secondaryLabelColor(dark));
        label->setPalette(palette);
        text->addWidget(label);
    };
    for (const QString &line : lines) secondary(line, QStringLiteral("noticeLine"));
    if (command) {
        auto *code = plainAccountsLabel(*command, box, QStringLiteral("noticeCommand"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        code->setFont(mono);
        code->setWordWrap(true);
        // Lets the user select the command with the mouse and copy it into a terminal.
        code->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->addWidget(code);
    }
    if (closing) secondary(*closing, QStringLiteral("noticeClosing"));
    auto *left = new QHBoxLayout;
    left->setSpacing(8);
    left->addWidget(glyph, 0, Qt::AlignTop);
    left->addLayout(text, 1);
    row->addLayout(left, 1);
    // Adding the button to this layout also makes it a child of the box, whatever parent it was
    // made with. takeRows relies on that when it asks whether a notice contains the focused
    // widget.
    row->addWidget(button, 0, Qt::AlignVCenter);
    return box;
}

} // namespace

QPushButton *accountStepButton(const QString &title, const QString &name, QWidget *parent)
{
    auto *made = new QPushButton(title, parent);
    made->setObjectName(name);
    // Inside a dialog a push button is auto-default unless told otherwise, and Return pressed in a
    // text field could then click it.
    made->setAutoDefault(false);
    return made;
}

QPushButton *accountLinkButton(const QString &title, const QString &name, QWidget *parent)
{
    QPushButton *made = accountStepButton(title, name, parent);
    made->setFlat(true);
    made->setCursor(Qt::PointingHandCursor);
    made->setFont(accountsFont(made->font(), 12));
    QPalette palette = made->palette();
    palette.setColor(QPalette::ButtonText, EditorPalette::resolvedAccentColor(accountsAreDark(made)));
    made->setPalette(palette);
    return made;
}

QLabel *plainAccountsLabel(const QString &text, QWidget *parent, const QString &name)
{
    auto *label = new QLabel(text, parent);
    // A label left at its default format guesses whether its text is markup, so a text holding
    // tags would be drawn formatted instead of as written.
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

QLabel *accountsTitle(const QString &text, QWidget *parent, const QString &name)
{
    QLabel *title = plainAccountsLabel(text, parent, name);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    return title;
}

QWidget *missingAgentNotice(const AgentCLI &cli, std::function<void()> checkAgain, QWidget *parent)
{
    // takeRows remembers this object name to give the focus to the new button after a redraw, so
    // it has to stay the same from one notice to the next.
    auto *button = accountStepButton(QStringLiteral("Check Again"), QStringLiteral("checkAgain"), parent);
    QObject::connect(button, &QPushButton::clicked, button, [checkAgain = std::move(checkAgain)] {
        if (checkAgain) checkAgain();
    });
    QWidget *made = notice("exclamationmark.triangle.fill", QColor(255, 149, 0), QString::fromStdString(cli.displayName + " CLI not found"),
                           {QString::fromStdString("`" + cli.executable + "` isn\u2019t on your PATH. Install it with:")},
                           QString::fromStdString(cli.installCommand),
                           QString::fromStdString("Then run `" + cli.executable + "` once in a terminal to sign in."), button, parent);
    // takeRows knows a notice by this name and by "outdatedAgent"; under another name the notice
    // would lose the keyboard focus at a redraw.
    made->setObjectName(QStringLiteral("missingAgent"));
    return made;
}

QWidget *outdatedAgentNotice(const CLIUpdateCheck::Staleness &staleness, const std::string &reason, std::function<void()> update,
                             QWidget *parent)
{
    // While the update runs the button stays in place, disabled and with another title, so a
    // second click cannot start the update again.
    const bool updating = staleness.phase == CLIUpdateCheck::Staleness::Phase::Updating;
    auto *button = accountStepButton(updating ? QStringLiteral("Updating\u2026") : QStringLiteral("Update"), QStringLiteral("update"), parent);
    button->setEnabled(!updating);
    button->setToolTip(plainToolTip(QString::fromStdString(agentUpdateCommand(staleness.cli))));
    QObject::connect(button, &QPushButton::clicked, button, [update = std::move(update)] {
        if (update) update();
    });
    std::string title = AssistantStaleCLICard::headline(staleness);
    if (staleness.channel) title += " on the " + *staleness.channel + " channel";
    QStringList lines;
    // Without a known installed version the sentence reads "You have an older version.", followed
    // by the reason.
    lines << QString::fromStdString("You have " + (staleness.installed ? staleness.installed->description() : std::string("an older version")) +
                                    ". " + reason);
    if (staleness.updateFailure) lines << QString::fromStdString(*staleness.updateFailure);
    QWidget *made = notice("arrow.down.circle", QColor(52, 199, 89), QString::fromStdString(title), lines, std::nullopt, std::nullopt, button, parent);
    made->setObjectName(QStringLiteral("outdatedAgent"));
    return made;
}

AgentAccountsView::AgentAccountsView(QWidget *parent) : QWidget(parent) {}

AgentAccountsView::~AgentAccountsView()
{
    // The derived part is already gone when this body runs, and rebuild() is implemented only
    // there, so the changes are cut off first.
    m_changes.reset();
    // Down before the agent's part of the view is gone: its answer asks that
    // part.
    m_removal.show(std::nullopt, this);
}

void AgentAccountsView::makeRefreshButton(QWidget *parent)
{
    m_refresh = new AccountsRefreshButton(QStringLiteral("Refresh accounts, usage and models"), [this] { refreshAll(); }, parent);
}

void AgentAccountsView::followChanges(Signal<> &changed)
{
    m_changes = changed.connect([this] {
        // A burst of changes costs one redraw: the first sets the flag and queues the work, and
        // those that follow return here until it has run.
        if (m_rebuildQueued) return;
        m_rebuildQueued = true;
        // Not while a drag runs: the pill that began it is redrawn too.
        AssistantImageDragSource::afterDrag(this, [this] {
            // Cleared before the redraw, so a change raised while rebuild() runs queues another
            // one instead of being lost.
            m_rebuildQueued = false;
            rebuild();
        });
    });
}

AccountRow *AgentAccountsView::row(const std::string &accountID) const
{
    auto found = m_accountRows.find(accountID);
    return found == m_accountRows.end() ? nullptr : found->second;
}

std::vector<AccountRow *> AgentAccountsView::rows() const
{
    std::vector<AccountRow *> all;
    // The map is sorted by id, so this is not the order in which the rows are shown.
    for (const auto &[id, row] : m_accountRows) all.push_back(row);
    return all;
}

void AgentAccountsView::setTrailingWidth(double width)
{
    // A rebuild can change the rows' rooms, and the page then works out the width again. That
    // circle ends here, once the same width comes back.
    if (storeIfChanged(m_trailingWidth, width)) rebuild();
}

// First step of a reading. It also forgets that the naming step was placed, so a reading that does
// not call placeNamingStep afterwards loses the step in keepRows.
void AgentAccountsView::takeRows()
{
    // A notice's button that holds the keyboard (Check Again, Update) goes
    // with its notice: the keys go on to the same button made again, else
    // to the first account row's actions, else to the refresh button, never
    // to whatever Qt would pick after the hidden one.
    QWidget *focused = QApplication::focusWidget();
    // Empty unless a notice held the focus. A focused widget without a name still sets it, to an
    // empty string, and the focus then goes straight to the account rows.
    std::optional<QString> carried;
    m_namingStepPlaced = false;
    // Taking an item out of a layout leaves its widget alone, so a kept row remains a child of the
    // view. The item itself now belongs to this loop and is deleted at its end.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            if (dynamic_cast<AccountRow *>(widget) || widget == m_namingStep) {
                // Kept, and not hidden: an editor in it keeps its focus, and
                // its popover stays open over a new reading.
            } else {
                const bool notice = widget->objectName() == QLatin1String("missingAgent") || widget->objectName() == QLatin1String("outdatedAgent");
                if (notice && focused && widget->isAncestorOf(focused)) carried = focused->objectName();
                // Out of the view at once; freed later, as a click on it
                // may still be on its way out.
                widget->hide();
                // Without a parent the old notice is no longer found by findChildren, so the later
                // search by name cannot hit the outgoing button.
                widget->setParent(nullptr);
                widget->deleteLater();
            }
        }
        delete item;
    }
    if (!carried) return;
    QPointer<AgentAccountsView> self(this);
    // Waits for the next turn, when the reading under way has placed its new widgets. If "Check
    // Again" had the focus and the agent is still missing, the new button of that name gets it; if
    // the agent was found, no such button exists and the first row's actions get it.
    QTimer::singleShot(0, this, [self, name = *carried] {
        if (!self) return;
        if (!name.isEmpty())
            for (QWidget *again : self->findChildren<QWidget *>(name))
                if (again->isVisible()) {
                    again->setFocus(Qt::OtherFocusReason);
                    return;
                }
        focusRowActions(self, [self] { return self ? self->listedIDs() : std::vector<std::string>{}; }, 0);
    });
}

AccountRow *AgentAccountsView::placeRow(const std::string &accountID, AccountRowInputs inputs)
{
    // Looks among the rows of the last reading as well as those made in this one. A reused row
    // keeps its widget state and only receives new inputs.
    AccountRow *made = row(accountID);
    if (made) {
        made->setInputs(std::move(inputs));
        return made;
    }
    made = new AccountRow(std::move(inputs), [] { return Date{Clock::system().secondsSinceReferenceDate()}; }, this);
    // The reported room is ignored, since the page compares the rooms of all rows and reads them
    // itself.
    made->roomChanged = [self = QPointer<AgentAccountsView>(this)](double) {
        if (self && self->roomsChanged) self->roomsChanged();
    };
    // Entered at once, but only the map given to keepRows decides whether the row stays.
    m_accountRows[accountID] = made;
    return made;
}

AccountNameStep *AgentAccountsView::placeNamingStep(const std::string &accountID, AccountNameStep::Inputs inputs)
{
    m_namingStepPlaced = true;
    // The same account keeps its widget, while a step for another account replaces the old one, so
    // a name half typed for one account cannot end up on another.
    if (m_namingStep && m_namingStepAccount == accountID) {
        m_namingStep->setInputs(std::move(inputs));
        return m_namingStep;
    }
    if (m_namingStep) {
        m_namingStep->setParent(nullptr);
        m_namingStep->deleteLater();
    }
    m_namingStep = new AccountNameStep(std::move(inputs), this);
    m_namingStep->setObjectName(QString::fromStdString("naming:" + accountID));
    m_namingStepAccount = accountID;
    return m_namingStep;
}

void AgentAccountsView::keepRows(std::map<std::string, AccountRow *> kept)
{
    // takeRows took the step out of the layout without hiding it, so one that was not placed again
    // has to be removed here. The pointer clears itself when the widget is deleted.
    if (m_namingStep && !m_namingStepPlaced) {
        m_namingStep->hide();
        m_namingStep->setParent(nullptr);
        m_namingStep->deleteLater();
    }
    // With rows a and b shown and c newly placed, a kept map of b and c frees a only. The ids are
    // compared before the map is replaced, since afterwards the dropped rows could no longer be
    // reached.
    for (auto &[id, row] : m_accountRows)
        if (!kept.contains(id)) {
            row->setParent(nullptr);
            row->deleteLater();
        }
    m_accountRows = std::move(kept);
    syncRemovalAlert();
}

// The delay keeps the page from answering in the middle of a reading: its answer may call
// setTrailingWidth, which would start a rebuild inside the one under way. The callback is checked
// again on the next turn, as it or the view may be gone by then.
void AgentAccountsView::tellRoomsChanged()
{
    if (roomsChanged)
        QTimer::singleShot(0, this, [self = QPointer<AgentAccountsView>(this)] {
            if (self && self->roomsChanged) self->roomsChanged();
        });
}

void AgentAccountsView::syncRemovalAlert()
{
    std::optional<RemovalAsk> asked = askedRemoval();
    if (!asked) return m_removal.show(std::nullopt, this);
    QPointer<AgentAccountsView> self(this);
    const std::string id = asked->account.id;
    // The alert can be answered after the section has dropped the question or moved on to another
    // account. Both answers therefore ask the section again and act only if it still names the
    // same id.
    const auto stillAsked = [self, id] {
        if (!self) return false;
        const std::optional<RemovalAsk> now = self->askedRemoval();
        return now && now->account.id == id;
    };
    m_removal.show(AccountRemovalPrompt::Request{id, asked->title, asked->message,
                                                 [self, stillAsked, id, confirm = std::move(asked->confirm)] {
                                                     if (!stillAsked()) return;
                                                     const auto listed = [self] { return self ? self->listedIDs() : std::vector<std::string>{}; };
                                                     // The position has to be read before confirm() takes
                                                     // the account away. With a, b and c listed, removing
                                                     // b gives position 1, and in the list of a and c
                                                     // that is c.
                                                     const std::vector<std::string> before = listed();
                                                     const size_t at = size_t(std::find(before.begin(), before.end(), id) - before.begin());
                                                     // May redraw or even close the view, which is why
                                                     // the list is fetched afterwards through the guarded
                                                     // pointer.
                                                     confirm();
                                                     // The keyboard goes on to the row now in its place.
                                                     focusRowActions(self, listed, at);
                                                 },
                                                 [stillAsked, cancel = std::move(asked->cancel)] {
                                                     if (stillAsked()) cancel();
                                                 }},
                   this);
}

} // namespace tamb
