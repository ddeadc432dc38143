/*
 * Builds the widgets of the accounts settings: menu buttons, a refresh button, step titles and
 * captions, the removal alert, and the editors for names and commands. The widgets keep no account
 * data beyond what they are given; results go back through the std::function callbacks passed in.
 * The menu buttons share one base that opens an AnchoredMenu and paints the wash, while the
 * subclasses paint their own marks over it. The two inline editors end once, guarded by m_done,
 * because a callback may make the owner destroy them. Object names matter here: the focus code and
 * the name step find widgets by them.
 */
#include "assistant/accounts/view/AccountControls.h"
#include "foundation/ChangedField.h"
#include "foundation/view/FocusRing.h"
#include "foundation/view/PlainText.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "look/palette/EditorPalette.h"
#include "foundation/WhiteSpace.h"
#include "foundation/view/SpinningSymbol.h"
#include "foundation/view/SpokeSpinner.h"
#include "look/glass/AnchoredMenu.h"
#include "look/glyphs/FileGlyphs.h"
#include "look/glyphs/SymbolImages.h"

namespace tamb {

namespace {

// A spinning symbol's frames, from the one symbol entry.
QImage spinningFrame(const std::string &symbol, double pointSize, int weight, const QColor &color, double scale)
{
    // The weight travels as a plain int and becomes a FileIcon::Weight again here;
    // AccountsRefreshButton makes the opposite cast when it hands the weight to its symbol.
    return symbolImage(symbol, pointSize, FileIcon::Weight(weight), color, scale);
}

// Used both to measure the title button and to place its chevron, so the two stay in step.
constexpr int chevronWidth = 8;

} // namespace

// Judged from the widget's own palette, not from a global setting: a window colour of grey 30 out
// of 255 has a lightness near 0.12 and counts as dark.
bool accountsAreDark(const QWidget *widget) { return widget->palette().color(QPalette::Window).lightnessF() < 0.5; }

QFont accountsFont(QFont font, int pixelSize, QFont::Weight weight)
{
    // The font came by value, so the caller's own font is not changed.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Text of nothing but white space comes out empty, which is what the blank tests in this code rely
// on.
std::string trimmedName(const QString &text) { return std::string(trimmed(text.toStdString(), WhiteSpace::Unicode)); }

QColor accountsInk(bool dark, double opacity)
{
    // The opacity replaces the label colour's own alpha; it is not multiplied with it.
    QColor ink = EditorPalette::resolvedLabelColor(dark);
    ink.setAlphaF(float(opacity));
    return ink;
}

// --- Menu controls -------------------------------------------------------------------

AccountMenuControl::AccountMenuControl(std::function<std::vector<AccountMenuItem>()> items, QWidget *parent)
    : QAbstractButton(parent), m_items(std::move(items))
{
    setFocusPolicy(Qt::TabFocus);
    // The builder asks m_items afresh whenever it runs, and an absent function gives a menu
    // without items. It captures this, and m_menu is declared after m_items, so the menu goes
    // first when the control is destroyed.
    m_menu = std::make_unique<AnchoredMenu>(this, [this](QWidget *parent) {
        return makeAccountMenu(m_items ? m_items() : std::vector<AccountMenuItem>(), parent);
    });
}

// Defined here because the header only forward-declares AnchoredMenu, and unique_ptr needs the
// complete type to delete it.
AccountMenuControl::~AccountMenuControl() = default;

QMenu *AccountMenuControl::openMenu() const { return m_menu->openMenu(); }

bool AccountMenuControl::paintWash(QPainter &painter) const
{
    // Set before save(), so antialiasing stays on for what the subclass paints next, while
    // restore() undoes the wash's pen and brush.
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = accountsAreDark(this);
    // A capsule (a circle on a square button) while hovered, open or focused.
    if (m_hovered || openMenu() || hasFocus()) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(accountsInk(dark, 0.1));
        // A radius of half the height gives the shape: 11 on the 22 by 22 actions button is a
        // circle, 10 on the 20-high title button a capsule.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.restore();
    }
    return dark;
}

void AccountMenuControl::mousePressEvent(QMouseEvent *event)
{
    // Open on the first contact, like a native pop-up.
    if (event->button() == Qt::LeftButton) m_menu->press();
}

void AccountMenuControl::keyPressEvent(QKeyEvent *event)
{
    // Down is taken here because QAbstractButton would use it to move the focus to another button.
    // These keys do not reach the base class, so they open the menu without a clicked() signal.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Down) {
        m_menu->press();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void AccountMenuControl::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AccountMenuControl::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

AccountMenuButton::AccountMenuButton(QString accessibleLabel, QString title, std::function<std::vector<AccountMenuItem>()> items,
                                     QWidget *parent)
    : AccountMenuControl(std::move(items), parent)
{
    // The title is kept as the button's text; sizeHint() and paintEvent() both read it from there.
    setText(title);
    setAccessibleName(accessibleLabel);
    setAccessibleDescription(title);
    // The font must be the one naturalWidth() measures with, or the painted title would not fit
    // the width hinted.
    setFont(accountsFont(font(), 12));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int AccountMenuButton::naturalWidth(const QString &title, const QFont &font)
{
    // Left margin, title, gap, chevron, right margin: a title 60 pixels wide gives 6 + 60 + 4 + 8
    // + 6 = 84. paintEvent() repeats the 6 and the 4, so change them in both places.
    return 6 + QFontMetrics(accountsFont(font, 12)).horizontalAdvance(title) + 4 + chevronWidth + 6;
}

QSize AccountMenuButton::sizeHint() const { return {naturalWidth(text(), font()), 20}; }

void AccountMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = paintWash(painter);
    painter.setPen(EditorPalette::resolvedLabelColor(dark));
    painter.setFont(font());
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    painter.drawText(QRect(6, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    // The symbol is placed by its centre, hence the half chevron: with a 60-pixel title it sits at
    // x = 74, which leaves 4 for its other half and the margin of 6.
    FileGlyphs::paintSymbol(painter, "chevron.down", QPointF(6 + textWidth + 4 + chevronWidth / 2.0, height() / 2.0 + 1), 7.5,
                            FileIcon::Weight::Semibold, accountsInk(dark, 0.62));
}

// The actions button's items are fixed at its making; the control asks for
// them at each press.
AccountActionsButton::AccountActionsButton(std::vector<AccountMenuItem> items, QWidget *parent)
    : AccountMenuControl([this] { return m_items; }, parent), m_items(std::move(items))
{
    // The function given to the base reads this class's m_items, which hides the base's private
    // member of that name, and returns a copy. It is created before that vector exists, so the
    // items must not be asked for while the base is being constructed.
    setObjectName(QStringLiteral("accountActions"));
    setAccessibleName(QStringLiteral("Account actions"));
    setToolTip(QStringLiteral("Account actions"));
    setFixedSize(22, 22);
}

void AccountActionsButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = paintWash(painter);
    FileGlyphs::paintSymbol(painter, "ellipsis", QRectF(rect()).center(), 12, FileIcon::Weight::Medium,
                            isHovered() ? EditorPalette::resolvedLabelColor(dark) : accountsInk(dark, 0.62));
}

// --- Refresh button ------------------------------------------------------------------

AccountsRefreshButton::AccountsRefreshButton(QString help, std::function<void()> refresh, QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("refresh"));
    setToolTip(help);
    setAccessibleName(QStringLiteral("Refresh"));
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(24, 22);
    // The ink is worked out from the palette at this moment, and again in setHovered() when the
    // hover state changes.
    m_symbol = new SpinningSymbol(&spinningFrame, "arrow.clockwise", 13, int(FileIcon::Weight::Bold), accountsInk(accountsAreDark(this), 0.62), this);
    m_symbol->setObjectName(QStringLiteral("refreshSymbol"));
    // The symbol lies over the whole button; this leaves the mouse to the button beneath.
    m_symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Needs setFixedSize() to have run, so that rect() is already 24 by 22. The symbol is placed
    // only once, which is enough for a button of fixed size.
    m_symbol->setGeometry(rect());
    connect(this, &QAbstractButton::clicked, this, [this, refresh = std::move(refresh)] {
        if (!m_working && refresh) refresh();
    });
}

// The arrow is its own child; the button draws only the ring under it
// while it has the keyboard, as every other Tab stop shows it.
void AccountsRefreshButton::paintEvent(QPaintEvent *)
{
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(painter, QRectF(rect()), height() / 2.0, EditorPalette::accentColor(accountsAreDark(this)));
}

void AccountsRefreshButton::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void AccountsRefreshButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void AccountsRefreshButton::setHovered(bool hovered)
{
    // Goes on only when the hover state really changed, so the symbol is not set again for
    // nothing.
    if (!storeIfChanged(m_hovered, hovered)) return;
    const bool dark = accountsAreDark(this);
    m_symbol->setSymbol("arrow.clockwise", 13, int(FileIcon::Weight::Bold),
                        hovered ? EditorPalette::resolvedLabelColor(dark) : accountsInk(dark, 0.62));
}

void AccountsRefreshButton::setWorking(bool working)
{
    m_working = working;
    // Qt takes the focus away from a widget that becomes disabled, and setWorking(false) does not
    // give it back.
    setEnabled(!working);
    m_symbol->setSpinning(working);
}

void focusRowActions(QWidget *view, std::function<std::vector<std::string>()> ids, size_t index)
{
    // The zero timer lets redraw work already queued run first, and ids() is called inside it so
    // that it names the rows as they are then. With view as the context, the call is dropped if
    // view is destroyed before it.
    QTimer::singleShot(0, view, [view, ids = std::move(ids), index] {
        const std::vector<std::string> left = ids ? ids() : std::vector<std::string>();
        QWidget *target = nullptr;
        if (!left.empty()) {
            // The index is that of the changed row. After removing row 1 of four, index 1 is the
            // row that moved up; after removing row 3, min(3, 2) picks the last one left. The
            // empty check above keeps size() - 1 from wrapping round.
            const std::string &id = left[std::min(index, left.size() - 1)];
            if (QWidget *row = view->findChild<QWidget *>(QString::fromStdString("account:" + id)))
                target = row->findChild<QWidget *>(QStringLiteral("accountActions"));
        }
        // Reached not only with no accounts left, but also when the row or its actions button is
        // not found under the expected name.
        if (!target) target = view->findChild<QWidget *>(QStringLiteral("refresh"));
        if (target && target->isVisible()) target->setFocus(Qt::OtherFocusReason);
    });
}

// --- Steps ---------------------------------------------------------------------------

QWidget *accountStepTitle(bool busy, const QString &title, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("stepTitle"));
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    if (busy) {
        auto *spinner = new SpokeSpinner(12, EditorPalette::secondaryLabelColor(accountsAreDark(line)), line);
        spinner->setObjectName(QStringLiteral("stepSpinner"));
        row->addWidget(spinner);
    }
    auto *label = new QLabel(title, line);
    // AccountNameStep looks the label up by this name; under another name its m_title would be
    // null and setInputs() would leave the title as it was.
    label->setObjectName(QStringLiteral("title"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(accountsFont(label->font(), 13, QFont::Medium));
    row->addWidget(label);
    // Takes the spare width, so spinner and title stay together at the leading edge.
    row->addStretch(1);
    return line;
}

QLabel *settingsCaption(const QString &text, QWidget *parent)
{
    auto *caption = new QLabel(text, parent);
    caption->setObjectName(QStringLiteral("caption"));
    // Agent failure texts land here too: never markup.
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    caption->setFont(accountsFont(caption->font(), 11));
    // palette() gives a read-only reference, so a copy is changed and set back. QLabel draws its
    // text in the WindowText role.
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, EditorPalette::secondaryLabelColor(accountsAreDark(caption)));
    caption->setPalette(palette);
    return caption;
}

QMessageBox *accountRemovalAlert(const QString &title, const QString &message, QWidget *over, std::function<void()> remove,
                                 std::function<void()> cancel)
{
    // The alert is not run in a nested loop: open() returns at once and the answer arrives later
    // through finished(). Since it deletes itself on closing, a caller that keeps the pointer
    // needs a QPointer, as AccountRemovalPrompt has.
    auto *alert = new QMessageBox(over);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    // Names and messages are shown as they are, never read as markup.
    setPlainAlertText(alert, title, message);
    QPushButton *confirm = alert->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmRemove"));
    QPushButton *cancelButton = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelRemove"));
    // A stray Return therefore cancels; removing takes a deliberate choice of the other button.
    alert->setDefaultButton(cancelButton);
    alert->setEscapeButton(cancelButton);
    QObject::connect(alert, &QDialog::finished, alert,
                     [alert, confirm, remove = std::move(remove), cancel = std::move(cancel)] {
                         // The clicked button decides, not the dialog's result code: whatever is
                         // not "Remove" takes the cancel path.
                         if (alert->clickedButton() == confirm) {
                             if (remove) remove();
                         } else if (cancel) {
                             cancel();
                         }
                     });
    alert->open();
    return alert;
}

// Meant to be called again with the current request, or none. It compares that with the alert
// already up and then keeps it, takes it down or opens a new one.
void AccountRemovalPrompt::show(std::optional<Request> request, QWidget *over)
{
    if (m_alert && (!request || request->accountID != m_accountID)) {
        // Taken down without answering for the request that follows it.
        QPointer<QMessageBox> alert = m_alert;
        // Cleared by hand because WA_DeleteOnClose deletes later, not inside close(); m_alert
        // would otherwise still be set at the test below and the new request would get no alert.
        m_alert = nullptr;
        // Must come before close(), which would emit finished() and run the old request's cancel
        // function.
        QObject::disconnect(alert, &QDialog::finished, nullptr, nullptr);
        alert->close();
    }
    // An alert already up for the same account stays, with the texts and functions of the request
    // that opened it. Once it has closed and been deleted, passing the same request opens a new
    // one, so the caller has to drop the request when it is answered.
    if (!request || m_alert) return;
    m_accountID = request->accountID;
    m_alert = accountRemovalAlert(request->title, request->message, over, std::move(request->remove), std::move(request->cancel));
    m_alert->setObjectName(QString::fromStdString("removeConfirm:" + m_accountID));
}

AccountNameStep::AccountNameStep(Inputs inputs, QWidget *parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("nameStep"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QWidget *title = accountStepTitle(false, QString::fromStdString(m_inputs.title), this);
    m_title = title->findChild<QLabel *>(QStringLiteral("title"));
    column->addWidget(title);
    // Made even without a caption, and then hidden, so that setInputs() can show one later.
    m_caption = settingsCaption(QString::fromStdString(m_inputs.caption.value_or("")), this);
    m_caption->setVisible(m_inputs.caption.has_value());
    column->addWidget(m_caption);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("name"));
    m_field->setFixedWidth(220);
    if (!m_inputs.prompt.empty()) m_field->setPlaceholderText(QString::fromStdString(m_inputs.prompt));
    row->addWidget(m_field);
    row->addStretch(1);
    // Whether there is a Cancel button is settled here, at construction; setInputs() only changes
    // the function behind it.
    if (m_inputs.cancel) {
        m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
        m_cancel->setObjectName(QStringLiteral("cancel"));
        // In a QDialog, push buttons are auto-default and Return may click one. Return is meant to
        // go through the field's returnPressed instead.
        m_cancel->setAutoDefault(false);
        connect(m_cancel, &QPushButton::clicked, this, [this] {
            // Run from a copy, because the call may lead to setInputs(), which replaces the stored
            // function while it is still running.
            if (const auto cancel = m_inputs.cancel) cancel();
        });
        row->addWidget(m_cancel);
    }
    m_confirm = new QPushButton(QString::fromStdString(m_inputs.confirm), this);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_confirm->setAutoDefault(false);
    row->addWidget(m_confirm);
    column->addLayout(row);
    // The field starts empty, so no textChanged comes to set the first state: the button begins
    // disabled unless empty names are allowed.
    updateConfirm();
    connect(m_field, &QLineEdit::textChanged, this, [this] { updateConfirm(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { confirmName(); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirmName(); });
    // Focus once the step is in its window.
    QTimer::singleShot(0, m_field, [field = QPointer<QLineEdit>(m_field)] {
        if (field) field->setFocus(Qt::OtherFocusReason);
    });
}

void AccountNameStep::setInputs(Inputs inputs)
{
    // The connections made in the constructor read m_inputs when they fire, so replacing it is
    // enough to change what the buttons and Return do.
    m_inputs = std::move(inputs);
    if (m_title) m_title->setText(QString::fromStdString(m_inputs.title));
    m_caption->setText(QString::fromStdString(m_inputs.caption.value_or("")));
    m_caption->setVisible(m_inputs.caption.has_value());
    // Set even when empty, so that an earlier prompt does not linger.
    m_field->setPlaceholderText(QString::fromStdString(m_inputs.prompt));
    m_confirm->setText(QString::fromStdString(m_inputs.confirm));
    // The rule on empty names may have changed while the text has not, and then no textChanged
    // would bring the button up to date.
    updateConfirm();
}

void AccountNameStep::updateConfirm() { m_confirm->setEnabled(m_inputs.allowsEmpty || !trimmedName(m_field->text()).empty()); }

void AccountNameStep::confirmName()
{
    const std::string name = trimmedName(m_field->text());
    // Return arrives here even while the confirm button is disabled, so the blank test is made
    // again.
    if (!m_inputs.allowsEmpty && name.empty()) return;
    if (m_inputs.save) m_inputs.save(name);
}

AccountNameField::AccountNameField(const std::string &initial, const std::string &prompt, std::function<void(const std::string &)> commit,
                                   std::function<void()> cancel, QWidget *parent)
    : QLineEdit(QString::fromStdString(initial), parent), m_commit(std::move(commit)), m_cancel(std::move(cancel))
{
    setObjectName(QStringLiteral("renameField"));
    setFixedWidth(220);
    setFont(accountsFont(font(), 13));
    if (!prompt.empty()) setPlaceholderText(QString::fromStdString(prompt));
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void AccountNameField::finish(bool commit)
{
    if (m_done) return;
    // Set before the callback: if the owner hides or removes the field, it loses the focus and
    // focusOutEvent() calls finish(true), which after Escape would turn the cancel into a commit.
    m_done = true;
    // The owner may rebuild the row, and this field with it.
    if (commit) {
        // Function and name are local copies, so they outlive the field if the call destroys it.
        // Nothing after run() may touch a member.
        auto run = m_commit;
        const std::string name = trimmedName(text());
        if (run) run(name);
    } else {
        auto run = m_cancel;
        if (run) run();
    }
}

void AccountNameField::keyPressEvent(QKeyEvent *event)
{
    // Handled without QLineEdit, so returnPressed is not emitted and the key goes no further. The
    // field may be gone once finish() returns, hence the immediate return.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        finish(true);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        finish(false);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void AccountNameField::focusOutEvent(QFocusEvent *event)
{
    // The base class goes first, while the field is sure to exist; finish() may lead to its
    // destruction.
    QLineEdit::focusOutEvent(event);
    // A menu or another window taking focus for a moment is no click elsewhere.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
    // Leaving with Tab commits as well, not only a click elsewhere. After Return or Escape this
    // does nothing, as m_done is set.
    finish(true);
}

AccountCommandFields::AccountCommandFields(const std::string &name, const std::string &command,
                                           std::function<void(const std::string &, const std::string &)> commit,
                                           std::function<void()> cancel, QWidget *parent)
    : QWidget(parent), m_commit(std::move(commit)), m_cancel(std::move(cancel))
{
    setObjectName(QStringLiteral("commandFields"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_name = new QLineEdit(QString::fromStdString(name), this);
    m_name->setObjectName(QStringLiteral("commandName"));
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setFixedWidth(150);
    m_name->setFont(accountsFont(m_name->font(), 13));
    m_command = new QLineEdit(QString::fromStdString(command), this);
    m_command->setObjectName(QStringLiteral("commandLine"));
    m_command->setPlaceholderText(QStringLiteral("docker exec -i -w {cwd} my-container claude"));
    m_command->setMinimumWidth(260);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_command->setFont(mono);
    row->addWidget(m_name);
    row->addWidget(m_command, 1);
    // Key presses and focus changes go to the fields, not to this widget, so it watches both
    // through eventFilter().
    for (QLineEdit *field : {m_name, m_command}) field->installEventFilter(this);
    QTimer::singleShot(0, m_name, [field = QPointer<QLineEdit>(m_name)] {
        if (field) field->setFocus(Qt::OtherFocusReason);
    });
}

bool AccountCommandFields::canSave() const { return !trimmedName(m_name->text()).empty() && !trimmedName(m_command->text()).empty(); }

void AccountCommandFields::submit()
{
    // With a blank field, Return does nothing and m_done stays false, so editing goes on.
    if (!canSave() || m_done) return;
    m_done = true;
    // Function and texts are copied out first, since the call may destroy this widget and both
    // fields.
    auto run = m_commit;
    const std::string name = trimmedName(m_name->text()), command = trimmedName(m_command->text());
    if (run) run(name, command);
}

void AccountCommandFields::escape()
{
    if (m_done) return;
    m_done = true;
    auto run = m_cancel;
    if (run) run();
}

void AccountCommandFields::focusMayHaveLeft()
{
    // The editor may have ended by Return or Escape between the focus-out and this delayed call.
    if (m_done) return;
    QWidget *focus = QApplication::focusWidget();
    // Clicking from one field into the other also sends a focus-out, but the editor goes on as
    // long as either has the focus. A null focus widget counts as having left.
    if (focus == m_name || focus == m_command) return;
    // Leaving never keeps half an entry: a name with a blank command is cancelled, while both
    // filled in are committed.
    if (canSave()) submit();
    else escape();
}

bool AccountCommandFields::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Taken before Qt's own focus chain sees the key. With only two fields, forward and
        // backward both lead to the other one.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            (watched == m_name ? m_command : m_name)->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            submit();
            // Consumed even when submit() refused a blank field, so Return cannot go on to a
            // default button of the window.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            escape();
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        auto *focus = static_cast<QFocusEvent *>(event);
        // Menus and window switches do not count as leaving. The timer has this widget as its
        // context, so the check is dropped if the row is destroyed first.
        if (focus->reason() != Qt::PopupFocusReason && focus->reason() != Qt::ActiveWindowFocusReason)
            // Focus moves to its new widget after this event: look then.
            QTimer::singleShot(0, this, [this] { focusMayHaveLeft(); });
    }
    // Focus-out events come through here too and are not consumed, so the field still does its own
    // handling.
    return QWidget::eventFilter(watched, event);
}

} // namespace tamb
