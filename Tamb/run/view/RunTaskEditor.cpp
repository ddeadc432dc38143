#include "run/view/RunTaskEditor.h"

#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "foundation/WhiteSpace.h"

namespace tamb {

RunTaskEditor::RunTaskEditor(const std::optional<RunTask> &initial, Save onSave, std::function<void()> onCancel, QWidget *window)
    : QFrame(window), m_onSave(std::move(onSave)), m_onCancel(std::move(onCancel))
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
    updateSave();
    connect(m_command, &QLineEdit::textChanged, this, updateSave);
    connect(m_command, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(m_save, &QPushButton::clicked, this, [this] { submit(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_done) return;
        m_done = true;
        if (m_onCancel) m_onCancel();
    });
    for (QWidget *field : {static_cast<QWidget *>(m_command), static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_terminal),
                           static_cast<QWidget *>(m_cancel), static_cast<QWidget *>(m_save)})
        field->installEventFilter(this);
    // Semi-transient: the keyboard moving elsewhere in the window closes it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_done || !now || !isVisible() || isAncestorOf(now) || now->window() != this->window()) return;
        m_done = true;
        if (m_onCancel) m_onCancel();
    });
}

RunTaskEditor::~RunTaskEditor() = default;

void RunTaskEditor::submit()
{
    if (m_done) return;
    const std::string typed = m_command->text().toStdString();
    const std::string command(trimmed(typed, WhiteSpace::Unicode));
    if (command.empty()) return;
    const std::string typedName = m_name->text().toStdString();
    const std::string name(trimmed(typedName, WhiteSpace::Unicode));
    m_done = true;
    if (m_onSave) m_onSave(command, name.empty() ? std::nullopt : std::optional<std::string>(name), m_terminal->isChecked());
}

void RunTaskEditor::presentAt(QWidget *owner, const QRect &anchor, Side side)
{
    QWidget *host = parentWidget();
    adjustSize();
    const QPoint corner = side == Side::Below ? owner->mapTo(host, anchor.bottomLeft() + QPoint(0, 4))
                                              : owner->mapTo(host, QPoint(anchor.right() + 4, anchor.top()));
    const int x = std::clamp(corner.x(), 0, std::max(0, host->width() - width));
    const int y = std::clamp(corner.y(), 0, std::max(0, host->height() - height()));
    move(x, y);
    show();
    raise();
    m_command->setFocus(Qt::PopupFocusReason);
}

bool RunTaskEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (!m_done) {
            m_done = true;
            if (m_onCancel) m_onCancel();
        }
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace tamb
