/*
 * A popup form that adds or edits one task and reports the outcome through one of two callbacks.
 * Return and the Save button lead to submit; Escape, the Cancel button, closing the form and focus
 * returning to the owning window lead to cancel. Both share m_done, which lets the first outcome
 * through and turns later ones away. presentAt sizes, places and focuses the form.
 */
#include "run/view/RunTaskEditor.h"

#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "foundation/WhiteSpace.h"
#include "foundation/view/PopoverAdjusters.h"

namespace tamb {

RunTaskEditor::RunTaskEditor(const std::optional<RunTask> &initial, Save onSave, std::function<void()> onCancel, QWidget *window)
    : QFrame(window, Qt::Popup), m_onSave(std::move(onSave)), m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("RunTaskEditor"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    m_title = new QLabel(initial ? QStringLiteral("Edit Task") : QStringLiteral("Add Task"), this);
    QFont headline = m_title->font();
    headline.setWeight(QFont::DemiBold);
    m_title->setFont(headline);
    column->addWidget(m_title);

    m_command = new QLineEdit(this);
    m_command->setPlaceholderText(QStringLiteral("e.g. pnpm dev"));
    m_command->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(m_command);
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Name (optional)"));
    m_name->setToolTip(QStringLiteral("Shown in the list instead of the command."));
    column->addWidget(m_name);
    m_terminal = new QCheckBox(QStringLiteral("Show in Terminal"), this);
    m_terminal->setToolTip(QStringLiteral("Off: run without a terminal tab; the row shows its output."));
    column->addWidget(m_terminal);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // Filled from the task when shown.
    if (initial) {
        m_command->setText(QString::fromStdString(initial->command));
        m_name->setText(QString::fromStdString(initial->name.value_or("")));
        m_terminal->setChecked(initial->showInTerminal);
    }
    const auto updateSave = [this] { m_save->setEnabled(!trimmed(m_command->text().toStdString(), WhiteSpace::Unicode).empty()); };
    // Called once by hand, because the text above was set before the signal was connected.
    updateSave();
    connect(m_command, &QLineEdit::textChanged, this, updateSave);
    connect(m_command, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(m_save, &QPushButton::clicked, this, [this] { submit(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    // Key presses go to the focused control, not to the form, so a control added later must join
    // this list.
    for (QWidget *field : {static_cast<QWidget *>(m_command), static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_terminal),
                           static_cast<QWidget *>(m_cancel), static_cast<QWidget *>(m_save)})
        field->installEventFilter(this);
    // A window of its own over the window, semitransient: a press elsewhere
    // in that window, Escape, or the keyboard moving back there closes it.
    applyPopoverBehavior(this, PopoverBehavior{});
    // The window may go away while the form lives, hence the QPointer; without a window it stays
    // null and focus changes never cancel.
    QPointer<QWidget> anchorWindow = window ? window->window() : nullptr;
    connect(qApp, &QApplication::focusChanged, this, [this, anchorWindow](QWidget *, QWidget *now) {
        // A null widget means the application lost the focus, which leaves the form open, as does
        // focus in some other window.
        if (m_done || !now || !isVisible() || isAncestorOf(now) || !anchorWindow || now->window() != anchorWindow) return;
        cancel();
    });
}

void RunTaskEditor::cancel()
{
    if (m_done) return;
    // Set before the callback, so that if the callback closes the form, closeEvent's call to
    // cancel returns at once.
    m_done = true;
    if (m_onCancel) m_onCancel();
}

void RunTaskEditor::closeEvent(QCloseEvent *event)
{
    QFrame::closeEvent(event);
    cancel();
}

RunTaskEditor::~RunTaskEditor() = default;

void RunTaskEditor::submit()
{
    if (m_done) return;
    const std::string typed = m_command->text().toStdString();
    const std::string command(trimmed(typed, WhiteSpace::Unicode));
    // Return gets here even while Save is disabled, so blank is tested again; m_done stays unset
    // and the user can go on typing.
    if (command.empty()) return;
    const std::string typedName = m_name->text().toStdString();
    const std::string name(trimmed(typedName, WhiteSpace::Unicode));
    m_done = true;
    // For example, "  pnpm dev " with a name of two spaces saves "pnpm dev" and no name.
    if (m_onSave) m_onSave(command, name.empty() ? std::nullopt : std::optional<std::string>(name), m_terminal->isChecked());
}

void RunTaskEditor::presentAt(QWidget *owner, const QRect &anchor, Side side)
{
    // The height must be settled here, as the clamp below uses it before the form is shown.
    adjustSize();
    // QRect's bottom is its last row inside: an anchor at top 10, 20 high, has bottom 29, so the
    // form starts at 33.
    QPoint at = side == Side::Below ? owner->mapToGlobal(anchor.bottomLeft() + QPoint(0, 4))
                                    : owner->mapToGlobal(QPoint(anchor.right() + 4, anchor.top()));
    // Kept on the owner's screen.
    if (const QScreen *screen = owner->screen()) {
        const QRect room = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower, which std::clamp does
        // not allow, when the form is larger than the screen. With screen rows 0 to 799 and a form
        // 200 high, a y of 700 becomes 600.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - width)));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - height())));
    }
    move(at);
    show();
    raise();
    // The form takes the keyboard.
    activateWindow();
    m_command->setFocus(Qt::PopupFocusReason);
}

bool RunTaskEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    // Return is Save from every control of the form, the toggle and the
    // buttons included, as a sheet's default button takes it (the form is
    // no dialog, so its default button would not). Space still presses the
    // focused button or flips the toggle.
    const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
    // Enter on the keypad carries KeypadModifier, so that flag was masked off; Ctrl+Return and the
    // like go on to the control.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && held == Qt::NoModifier) {
        submit();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace tamb
