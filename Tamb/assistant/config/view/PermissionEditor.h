#pragma once

#include <QtWidgets/QDialog>

#include <functional>

#include "assistant/config/PermissionsPanelModel.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tamb {

// The small window-modal sheet that adds a permission rule or an extra
// folder, or changes one: one line of text, its kind (Deny, Ask, Allow,
// Folder) and its scope (the settings file). It checks the text as it is
// typed and hands the result to `commit`; it writes nothing itself. Save
// (Return) commits and closes; Cancel (Escape) closes. Main thread.
class PermissionEditor final : public QDialog {
public:
    PermissionEditor(PermissionSubject subject, std::function<void(const PermissionEditResult &)> commit, QWidget *parent);
    ~PermissionEditor() override;

    const PermissionSubject &subject() const { return m_subject; }
    bool canSave() const;
    // Commits once and closes when the text can be saved; else nothing.
    void submit();

    QLineEdit *field() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QAbstractButton *kindButton(const PermissionEditKind &kind) const;
    QComboBox *scopeMenu() const { return m_scopes; }
    QLabel *hint() const { return m_hint; }
    PermissionEditKind kind() const { return m_kind; }
    PermissionRule::Source scope() const { return m_scope; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setKind(const PermissionEditKind &kind);
    void refresh();

    PermissionSubject m_subject;
    std::function<void(const PermissionEditResult &)> m_commit;
    PermissionEditKind m_kind;
    PermissionRule::Source m_scope;
    QLineEdit *m_field;
    QButtonGroup *m_kinds;
    QComboBox *m_scopes;
    QLabel *m_hint;
    QPushButton *m_cancel;
    QPushButton *m_save;
};

} // namespace tamb
