#include "workspace-tools/view/NameEntrySheet.h"
#include "foundation/view/PlainText.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tamb {

NameEntrySheet::NameEntrySheet(TreeDialog dialog, Commit onCommit, QWidget *parent)
    : QDialog(parent), m_sheet(std::move(dialog)), m_onCommit(std::move(onCommit))
{
    setWindowModality(Qt::WindowModal);
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(14);
    stack->setContentsMargins(20, 20, 20, 20);

    m_title = new QLabel(this);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    // A long item name wraps rather than widening the sheet.
    m_title->setWordWrap(true);
    stack->addWidget(m_title);

    m_field = new QLineEdit(this);
    m_field->setFrame(true);
    stack->addWidget(m_field);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_confirm = new QPushButton(this);
    // Return reaches the confirm button as the dialog's default; Escape
    // rejects the dialog as Cancel does.
    m_confirm->setDefault(true);
    row->addWidget(m_cancel);
    row->addWidget(m_confirm);
    stack->addLayout(row);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, [this] { commit(); });
    connect(m_field, &QLineEdit::textChanged, this, [this] { updateConfirm(); });
    apply();
}

void NameEntrySheet::setDialog(TreeDialog dialog)
{
    // The same request again keeps what the user typed.
    if (dialog.identity() == m_sheet.dialog.identity()) {
        m_sheet.dialog = std::move(dialog);
        return;
    }
    m_sheet = NameEntrySheetModel(std::move(dialog));
    apply();
}

void NameEntrySheet::apply()
{
    setPlainText(m_title, QString::fromStdString(m_sheet.title()));
    m_field->setPlaceholderText(QString::fromStdString(m_sheet.placeholder()));
    m_field->setText(QString::fromStdString(m_sheet.initialName()));
    m_confirm->setText(QString::fromStdString(m_sheet.confirmTitle()));
    setWindowTitle(m_title->text());
    // A fixed width by request; the height follows the content.
    setFixedWidth(m_sheet.width());
    updateConfirm();
    adjustSize();
}

void NameEntrySheet::updateConfirm()
{
    m_confirm->setEnabled(NameEntrySheetModel::isConfirmEnabled(m_field->text().toStdString()));
}

void NameEntrySheet::commit()
{
    const std::optional<std::string> name = NameEntrySheetModel::commit(m_field->text().toStdString());
    if (!name) return;
    QPointer<NameEntrySheet> self(this);
    if (m_onCommit) m_onCommit(*name);
    if (self) accept();
}

void NameEntrySheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The field takes the focus one turn after the sheet is up, once the
    // window has made it the active one.
    QPointer<QLineEdit> field(m_field);
    QTimer::singleShot(0, this, [field] {
        if (field) field->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace tamb
