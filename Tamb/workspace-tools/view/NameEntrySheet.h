#pragma once

#include <QtWidgets/QDialog>

#include <functional>
#include <string>

#include "workspace-tools/TreeDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tamb {

// The file tree's small name sheet: a title, one text field and Cancel /
// Create (or Move). It only collects the name; the trimmed text goes to
// `onCommit`, which runs the file operation, and the sheet then closes.
// An empty name keeps it open. Main thread only.
class NameEntrySheet final : public QDialog {
public:
    using Commit = std::function<void(const std::string &name)>;

    NameEntrySheet(TreeDialog dialog, Commit onCommit, QWidget *parent = nullptr);

    const TreeDialog &dialog() const { return m_sheet.dialog; }
    void setCommit(Commit onCommit) { m_onCommit = std::move(onCommit); }
    // Another request: the title, placeholder, buttons, width and field
    // start over for it.
    void setDialog(TreeDialog dialog);
    // The user's confirmation (Return or the confirm button): commits the
    // trimmed name, then closes; nothing for an empty name.
    void commit();

    QLabel *titleLabel() const { return m_title; }
    QLineEdit *nameField() const { return m_field; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void apply();
    void updateConfirm();

    NameEntrySheetModel m_sheet;
    Commit m_onCommit;
    QLabel *m_title = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};

} // namespace tamb
