/*
 * Builds an account's settings row from AccountRowInputs: name or editor, default pill, model and
 * permission menus, a status area and the actions button. setInputs() compares the new data with
 * the old and, on a difference, has build() replace the whole content widget, carrying the
 * keyboard focus across. The usage pop-up is a child of the row, not of that content, so it stays
 * open over a rebuild and is then given the new reading or closed. Many handlers hold a guarded
 * pointer to the row and read its inputs when they run, because a callback can rebuild or remove
 * the row.
 */
#include "assistant/accounts/view/AccountRow.h"
#include "foundation/view/PlainText.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <optional>

#include "assistant/accounts/view/AccountControls.h"
#include "assistant/accounts/view/AccountMeters.h"
#include "assistant/config/AssistantSettings.h"
#include "look/palette/EditorPalette.h"

namespace tamb {

namespace {

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(accountsFont(label->font(), 12));
    QPalette palette = label->palette();
    // The ink is worked out once from the parent's appearance; the label isn't coloured again
    // until the row is rebuilt.
    palette.setColor(QPalette::WindowText, accountsInk(accountsAreDark(parent), 0.54));
    label->setPalette(palette);
    return label;
}

// The meters as a plain button: a click, or Space once Tab has reached it,
// opens the usage popover; a soft highlight while it is open or has the
// keyboard.
class UsageButton final : public QAbstractButton {
public:
    explicit UsageButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("usage"));
        // Tab alone gives it the focus, a click doesn't, so toggleUsage() can take hasFocus() as a
        // sign of keyboard use.
        setFocusPolicy(Qt::TabFocus);
        setToolTip(QStringLiteral("Show all usage windows"));
        setAccessibleName(QStringLiteral("Usage"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
    }
    // Set by the row, which must call update() after changing it on a button already shown.
    bool highlighted = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Without highlight or focus nothing is painted here; the meters inside are a child widget
        // and draw themselves.
        if (!highlighted && !hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accountsInk(accountsAreDark(this), 0.08));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// The status column: exactly the shared width while the row has room for
// it, narrower only when the window is too narrow (the rows then report
// less room and the shared width follows); its natural width without one.
class StatusArea final : public QWidget {
public:
    StatusArea(double width, QWidget *parent) : QWidget(parent), m_width(int(width))
    {
        // Maximum lets the layout shrink the column but not stretch it past the shared width. The
        // width is cut to whole points, and 0 or less means that no shared width applies.
        if (m_width > 0) setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override
    {
        const QSize natural = QWidget::sizeHint();
        return m_width > 0 ? QSize(m_width, natural.height()) : natural;
    }
    QSize minimumSizeHint() const override
    {
        const QSize natural = QWidget::minimumSizeHint();
        // The minimum never exceeds the shared width: with a natural minimum of 240 and a shared
        // width of 200 it is 200, which keeps it in line with sizeHint().
        return m_width > 0 ? QSize(std::min(natural.width(), m_width), natural.height()) : natural;
    }

private:
    int m_width;
};

} // namespace

bool AccountRowInputs::sameData(const AccountRowInputs &other) const
{
    // Compares the data and leaves out the callbacks, since std::function has no equality between
    // two functions. A new data field must be added here, or a change to it alone won't redraw the
    // row.
    return account == other.account && isDefault == other.isDefault && isSignedIn == other.isSignedIn && renaming == other.renaming &&
           editingCommand == other.editingCommand && trailingWidth == other.trailingWidth && usage == other.usage &&
           permissionMode == other.permissionMode && offersAuto == other.offersAuto && defaultModel == other.defaultModel &&
           defaultEffort == other.defaultEffort && models == other.models;
}

bool AccountRowInputs::isUsable() const
{
    // An account with a runner counts as usable even when signed out; makeStatus() then shows that
    // by the colour of its label instead of a Sign In button.
    if (account.hasRunner()) return true;
    // An unset signedOut counts as not signed out, so a primary account is usable without
    // isSignedIn. A signedOut of true wins over both.
    return !account.signedOut.value_or(false) && (account.isPrimary() || isSignedIn);
}

bool AccountRowInputs::canTakeDefault() const { return accountRowCanTakeDefault(account, isDefault, isSignedIn); }

std::string accountModelName(const std::vector<AssistantModel> &models, const std::string &defaultModel)
{
    for (const AssistantModel &model : models)
        if (model.id == defaultModel) return std::string(withoutDefaultSuffix(model.name));
    // A default that isn't in the list still gets a name, derived from its id alone.
    return modelDisplayName(defaultModel);
}

std::string accountModelTitle(const AccountRowInputs &inputs)
{
    std::string title = accountModelName(inputs.models, inputs.defaultModel);
    // Joined with a middle dot, in the form "Name · Effort"; without a chosen effort the name
    // stands alone. trailingRoom() measures this same text.
    if (inputs.defaultEffort) title += " \u00B7 " + std::string(effortLabel(*inputs.defaultEffort));
    return title;
}

std::vector<AccountMenuItem> accountModelItems(const AccountRowInputs &inputs)
{
    std::vector<AccountMenuItem> items;
    for (const AssistantModel &model : inputs.models) {
        AccountMenuItem item;
        item.title = std::string(withoutDefaultSuffix(model.name));
        // Marks the model itself, also when it has a submenu; if no effort is chosen, this is the
        // only mark, because no effort below equals an empty one.
        item.isOn = model.id == inputs.defaultModel;
        const std::vector<AssistantEffort> efforts = model.offeredEfforts();
        if (efforts.empty()) {
            // A model without efforts is chosen directly and passes no effort, which clears the
            // one chosen before. The callback and id are copied, so the item doesn't depend on the
            // inputs staying alive.
            item.action = [set = inputs.setDefaultModel, id = model.id] {
                if (set) set(id, std::nullopt);
            };
        } else {
            // A model with efforts gets no action of its own: it opens a submenu, and one choice
            // there sets model and effort together.
            for (AssistantEffort effort : efforts)
                item.children.push_back(AccountMenuItem::row(
                    std::string(effortLabel(effort)),
                    [set = inputs.setDefaultModel, id = model.id, effort] {
                        if (set) set(id, effort);
                    },
                    model.id == inputs.defaultModel && inputs.defaultEffort == effort));
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::string accountPermissionTitle(const AccountRowInputs &inputs) { return std::string(displayName(inputs.permissionMode)); }

std::vector<AccountMenuItem> accountPermissionItems(const AccountRowInputs &inputs)
{
    using Mode = AssistantPermissionMode;
    std::vector<AccountMenuItem> items;
    // For this kind of account the list is empty, without even the separator; the button's title
    // still comes from accountPermissionTitle().
    if (inputs.account.kindRawValue == std::optional<std::string>("claude")) return items;
    const auto item = [&](Mode mode) {
        AccountMenuItem row = AccountMenuItem::row(
            std::string(displayName(mode)),
            [set = inputs.setPermissionMode, mode] {
                if (set) set(mode);
            },
            mode == inputs.permissionMode);
        row.symbol = std::string(symbolName(mode));
        return row;
    };
    for (Mode mode : {Mode::Manual, Mode::AcceptEdits, Mode::Auto, Mode::BypassPermissions}) {
        // Without Auto the menu holds three modes, a separator and Plan; with it, four modes come
        // first. A current mode of Auto then has no marked item when it isn't offered.
        if (mode == Mode::Auto && !inputs.offersAuto) continue;
        items.push_back(item(mode));
    }
    items.push_back(AccountMenuItem::separator());
    items.push_back(item(Mode::Plan));
    return items;
}

std::vector<AccountMenuItem> accountRowActions(const AccountRowInputs &inputs)
{
    AccountMenuItem::AccountFlags flags;
    flags.isDefault = inputs.isDefault;
    flags.isPrimary = inputs.account.isPrimary();
    flags.isCommandAccount = inputs.account.hasRunner();
    flags.offersSignIn = inputs.offersSignIn();
    flags.canRefresh = inputs.canRefresh();
    // The callbacks are matched by position, so their order has to follow the one accountActions()
    // expects.
    return AccountMenuItem::accountActions(flags, {inputs.setDefault, inputs.rename, inputs.edit, inputs.signIn, inputs.retry, inputs.remove});
}

AccountRow::AccountRow(AccountRowInputs inputs, std::function<Date()> now, QWidget *parent)
    : AccountDropRow(parent), m_inputs(std::move(inputs)), m_now(std::move(now))
{
    // The id in the name lets a particular account's row be found among its siblings.
    setObjectName(QString::fromStdString("account:" + m_inputs.account.id));
    // A click on a row takes focus from an editor in another row, which
    // finishes that edit.
    setFocusPolicy(Qt::ClickFocus);
    // build() adds the content to layout(), so this has to be in place first.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

AccountRow::~AccountRow()
{
    // The popover is a child: it would go with the row's children, its
    // destroyed handler then reaching into a row half taken apart.
    if (m_popover) {
        // Removes the destroyed handler set in toggleUsage(), then deletes at once; close() would
        // only schedule the deletion.
        disconnect(m_popover, nullptr, this, nullptr);
        delete m_popover;
    }
}

void AccountRow::setInputs(AccountRowInputs inputs)
{
    // Compared before the move below empties the argument and replaces the old inputs.
    const bool same = inputs.sameData(m_inputs);
    // Stored even when the data is the same, because the callbacks may be new. Handlers that read
    // m_inputs use them at once; those copied into a control by build() change with the next
    // build.
    m_inputs = std::move(inputs);
    if (same) return;
    build();
    if (m_popover) {
        // The popover stays open over a new reading, and goes with the usage.
        if (m_inputs.usage && m_inputs.isUsable()) m_popover->setEntry(*m_inputs.usage, m_now());
        else m_popover->close();
    }
}

double AccountRow::trailingRoom() const
{
    // The font, the two words and the gap of 2 repeat what caption() and pickerLine() use in
    // build(); a change there has to be made here too, or the room reported is off.
    const QFont font = accountsFont(this->font(), 12);
    const QFontMetrics metrics(font);
    const int modelLine = metrics.horizontalAdvance(QStringLiteral("Model")) + 2 +
                          AccountMenuButton::naturalWidth(QString::fromStdString(accountModelTitle(m_inputs)), font);
    const int permissionLine = metrics.horizontalAdvance(QStringLiteral("Permissions")) + 2 +
                               AccountMenuButton::naturalWidth(QString::fromStdString(accountPermissionTitle(m_inputs)), font);
    // Worked out from the texts, not from laid-out widgets, so it doesn't depend on the status
    // column's present width. In a row 500 wide whose wider line takes 180, it is 500 - 180 - 36 =
    // 284.
    return double(width()) - std::max(modelLine, permissionLine) - 36;
}

void AccountRow::resizeEvent(QResizeEvent *event)
{
    AccountDropRow::resizeEvent(event);
    // Reports on each resize; the shared width comes back as trailingWidth through setInputs().
    if (roomChanged) roomChanged(trailingRoom());
}

void AccountRow::build()
{
    ++m_builds;
    // The keyboard on one of the row's controls stays with the row drawn
    // again: on the control of the same name, else on its actions button,
    // never on whatever Qt would pick after the hidden one (the settings
    // window's back button).
    std::optional<QString> carried;
    // Read before the old content is hidden, since hiding it moves the focus. An empty optional
    // means the focus was elsewhere and is left alone, while an empty name means a nameless
    // control had it.
    if (QWidget *focused = QApplication::focusWidget(); m_content && focused && m_content->isAncestorOf(focused)) carried = focused->objectName();
    if (m_content) {
        m_content->hide();
        m_content->setParent(nullptr);
        // Deleted later because a build can start in a signal from one of these controls, for
        // instance an editor whose commit changes the inputs.
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const AssistantAccount &account = m_inputs.account;
    QPointer<AccountRow> self(this);

    // Line 1: the name (or its editor) and the pill.
    auto *line1 = new QHBoxLayout;
    line1->setSpacing(8);
    m_name = nullptr;
    // An edit ended from the keyboard (Return, Escape) leaves it on the
    // row's actions button, where the edit was asked for; one ended by a
    // click elsewhere leaves it where the click put it.
    const auto keyboardHere = [self] {
        // The guarded pointer is tested first: a commit or cancel may have removed the row.
        QWidget *focused = QApplication::focusWidget();
        return self && focused && self->isAncestorOf(focused);
    };
    const auto backToActions = [self] {
        // Waits one turn so that a rebuild set off by the callback has finished; m_actions is read
        // only then and so names the new button, not the one replaced.
        QTimer::singleShot(0, self, [self] {
            if (self && self->m_actions && self->m_actions->isVisible()) self->m_actions->setFocus(Qt::OtherFocusReason);
        });
    };
    if (m_inputs.editingCommand) {
        line1->addWidget(new AccountCommandFields(
            account.nickname.value_or(""), account.command.value_or(""),
            [commit = m_inputs.commitCommandEdit, keyboardHere, backToActions](const std::string &name, const std::string &command) {
                // Asked before the commit, which may rebuild the row and take the editor and its
                // focus away; afterwards the answer would be lost. The other three editor
                // callbacks keep the same order.
                const bool typed = keyboardHere();
                if (commit) commit(name, command);
                if (typed) backToActions();
            },
            [cancel = m_inputs.cancelCommandEdit, keyboardHere, backToActions] {
                const bool typed = keyboardHere();
                if (cancel) cancel();
                if (typed) backToActions();
            },
            m_content), 1);
    } else if (m_inputs.renaming) {
        line1->addWidget(new AccountNameField(
            account.nickname.value_or(""), account.fallbackLabel(),
            [commit = m_inputs.commitRename, keyboardHere, backToActions](const std::string &name) {
                const bool typed = keyboardHere();
                if (commit) commit(name);
                if (typed) backToActions();
            },
            [cancel = m_inputs.cancelRename, keyboardHere, backToActions] {
                const bool typed = keyboardHere();
                if (cancel) cancel();
                if (typed) backToActions();
            },
            m_content));
    } else {
        m_name = new QLabel(m_content);
        m_name->setObjectName(QStringLiteral("name"));
        m_name->setTextFormat(Qt::PlainText);
        m_name->setFont(accountsFont(m_name->font(), 13, QFont::Medium));
        // Shortened to 360 points after the font is set, because the measure depends on it. The
        // tooltip carries the full name.
        m_name->setText(m_name->fontMetrics().elidedText(QString::fromStdString(account.displayName()), Qt::ElideMiddle, 360));
        m_name->setToolTip(plainToolTip(QString::fromStdString(account.displayName())));
        m_name->setMinimumHeight(17);
        line1->addWidget(m_name);
    }
    // One pill is made and then takes one of two roles: the real one in m_pill, or the faded offer
    // in m_offered. Exactly one of the pointers is set after this, and code using either must
    // expect null.
    m_pill = new DefaultPill(m_content);
    m_offered = nullptr;
    if (m_inputs.isDefault) {
        m_pill->setAccountID(account.id);
        line1->addWidget(m_pill);
    } else {
        m_offered = m_pill;
        m_pill = nullptr;
        m_offered->setObjectName(QStringLiteral("offeredDefault"));
        auto *faded = new QGraphicsOpacityEffect(m_offered);
        faded->setOpacity(0.4);
        // The label takes ownership of the effect, which fades the pill to 40 percent without
        // touching its own painting.
        m_offered->setGraphicsEffect(faded);
        m_offered->setCursor(Qt::ArrowCursor);
        line1->addWidget(m_offered);
    }
    line1->addStretch(1);
    column->addLayout(line1);

    // Line 2: pickers, status, actions.
    auto *line2 = new QHBoxLayout;
    line2->setSpacing(12);
    auto *pickers = new QVBoxLayout;
    pickers->setSpacing(1);
    const auto pickerLine = [&](const QString &label, QWidget *button) {
        auto *line = new QHBoxLayout;
        line->setSpacing(2);
        line->addWidget(caption(label, m_content));
        line->addWidget(button);
        line->addStretch(0);
        pickers->addLayout(line);
    };
    // The item list comes from a function that reads the row's inputs when called, so it reflects
    // the callbacks and marks of that moment; the title is fixed until the next build.
    m_modelButton = new AccountMenuButton(QStringLiteral("Default model"), QString::fromStdString(accountModelTitle(m_inputs)),
                                          [self] { return self ? accountModelItems(self->m_inputs) : std::vector<AccountMenuItem>(); },
                                          m_content);
    m_modelButton->setObjectName(QStringLiteral("modelMenu"));
    m_permissionButton = new AccountMenuButton(QStringLiteral("Default permissions"), QString::fromStdString(accountPermissionTitle(m_inputs)),
                                               [self] { return self ? accountPermissionItems(self->m_inputs) : std::vector<AccountMenuItem>(); },
                                               m_content);
    m_permissionButton->setObjectName(QStringLiteral("permissionMenu"));
    pickerLine(QStringLiteral("Model"), m_modelButton);
    pickerLine(QStringLiteral("Permissions"), m_permissionButton);
    line2->addLayout(pickers);
    line2->addStretch(1);
    m_status = makeStatus(m_content);
    line2->addWidget(m_status);
    m_actions = new AccountActionsButton(accountRowActions(m_inputs), m_content);
    // Negative spacing pulls the actions button back towards the status area.
    line2->addSpacing(-5);
    line2->addWidget(m_actions);
    column->addLayout(line2);

    // A default pill dropped here makes this account the default.
    AccountDefaultDropDelegate delegate;
    // Whether the drop is accepted is settled at build time, while the action below looks up its
    // callback when the drop happens.
    delegate.canTake = m_inputs.canTakeDefault();
    delegate.setDefault = [self] {
        if (self && self->m_inputs.setDefault) self->m_inputs.setDefault();
    };
    // The faded pill goes along so the drop area can work with it; it is null in the default
    // account's row.
    setDelegate(std::move(delegate), m_offered);
    // A child added to a parent that is already visible stays hidden until it is shown, and the
    // isVisible() checks below would then fail.
    m_content->show();
    if (carried) {
        QWidget *again = carried->isEmpty() ? nullptr : m_content->findChild<QWidget *>(*carried);
        // The same control may be gone, as when an editor has closed or the meters gave way to
        // Sign In, or may no longer accept focus; the actions button is there after every build.
        if (!again || !again->isVisible() || !again->isEnabled() || again->focusPolicy() == Qt::NoFocus) again = m_actions;
        if (again && again->isVisible()) again->setFocus(Qt::OtherFocusReason);
    }
}

QWidget *AccountRow::makeStatus(QWidget *parent)
{
    // Exactly one kind of content goes in, tried in this order: Sign In, the meters, a runner's
    // label. If none applies the area stays empty but still holds the shared width, which keeps
    // the columns of the rows aligned.
    auto *area = new StatusArea(m_inputs.trailingWidth, parent);
    area->setObjectName(QStringLiteral("status"));
    auto *layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    // The old values point into the content being deleted, and at most one of the three is set
    // again below.
    m_usageButton = nullptr;
    m_meters = nullptr;
    m_signIn = nullptr;
    const AssistantAccount &account = m_inputs.account;
    // One reading of the clock serves the bars, their staleness and the reset times, so they can't
    // disagree.
    const Date now = m_now();
    if (!m_inputs.isUsable()) {
        m_signIn = new QPushButton(QStringLiteral("Sign In\u2026"), area);
        m_signIn->setObjectName(QStringLiteral("signIn"));
        m_signIn->setDefault(false);
        // Push buttons in a dialog are automatic defaults, so without this Return could press Sign
        // In.
        m_signIn->setAutoDefault(false);
        QPalette palette = m_signIn->palette();
        palette.setColor(QPalette::Button, EditorPalette::resolvedAccentColor(accountsAreDark(area)));
        palette.setColor(QPalette::ButtonText, Qt::white);
        m_signIn->setPalette(palette);
        connect(m_signIn, &QPushButton::clicked, this, [self = QPointer<AccountRow>(this)] {
            if (self && self->m_inputs.signIn) self->m_inputs.signIn();
        });
        layout->addWidget(m_signIn);
    } else if (m_inputs.usage) {
        auto *button = new UsageButton(area);
        // A rebuild under an open pop-up makes a new button, which has to take over the highlight.
        button->highlighted = m_popover != nullptr;
        std::optional<std::string> model = accountModelName(m_inputs.models, m_inputs.defaultModel);
        // relevant() is given the model's display name, not its id. The row shows what it picks,
        // while the pop-up lists the entry's bars unfiltered.
        m_meters = new AccountMeters(PlanUsage::Bar::relevant(m_inputs.usage->bars(now), model), m_inputs.usage->showsOldReading(now), now, button);
        button->layout()->addWidget(m_meters);
        connect(button, &QAbstractButton::clicked, this, [this] { toggleUsage(); });
        m_usageButton = button;
        layout->addWidget(button);
    } else if (account.hasRunner() && account.label) {
        auto *label = new QLabel(QString::fromStdString(*account.label), area);
        label->setObjectName(QStringLiteral("runnerLabel"));
        label->setTextFormat(Qt::PlainText);
        label->setFont(accountsFont(label->font(), 11));
        QPalette palette = label->palette();
        const bool dark = accountsAreDark(area);
        // Reached only by runner accounts without a usage entry; a signed-out one shows in the
        // warning colour because it gets no Sign In button.
        palette.setColor(QPalette::WindowText, account.signedOut.value_or(false) ? EditorPalette::pillWarningText()->resolve(dark)
                                                                                  : accountsInk(dark, 0.54));
        label->setPalette(palette);
        layout->addWidget(label);
    }
    return area;
}

void AccountRow::toggleUsage()
{
    // A second press closes the pop-up; its destroyed handler, not this branch, removes the
    // highlight.
    if (m_popover) {
        m_popover->close();
        return;
    }
    if (!m_inputs.usage || !m_usageButton) return;
    QPointer<AccountRow> self(this);
    AccountUsagePopover::Retry retry;
    // Left empty when the row has no callback, since the pop-up leaves out its button for an empty
    // function. The same goes for useReset below.
    if (m_inputs.retry)
        retry = [self] {
            if (self && self->m_inputs.retry) self->m_inputs.retry();
        };
    AccountUsagePopover::UseReset useReset;
    if (m_inputs.useReset)
        useReset = [self](const std::optional<std::string> &creditID) {
            if (self && self->m_inputs.useReset) self->m_inputs.useReset(creditID);
        };
    m_popover = new AccountUsagePopover(m_inputs.account.displayName(), *m_inputs.usage, retry, useReset, m_now(), this);
    connect(m_popover, &QObject::destroyed, this, [self] {
        if (!self) return;
        // Looks up the button at that moment: a rebuild may have replaced the one that opened the
        // pop-up, or left none, in which case the cast gives null.
        if (auto *button = dynamic_cast<UsageButton *>(self->m_usageButton)) {
            button->highlighted = false;
            button->update();
        }
    });
    static_cast<UsageButton *>(m_usageButton)->highlighted = true;
    m_usageButton->update();
    // Read before the pop-up appears, because showing it can move the focus off the button.
    const bool byKeyboard = m_usageButton->hasFocus();
    m_popover->showBelow(m_usageButton);
    // Opened from the keyboard, the popover takes it: Tab walks its buttons.
    if (byKeyboard) m_popover->setFocus(Qt::PopupFocusReason);
}

} // namespace tamb
