#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>

class QPushButton;

namespace tamb {

// Asks whether a workspace may run its own code (language servers,
// formatters and linters, TypeScript, tsserver plugins from its folders). Window-modal but opened
// without a nested event loop; the answer reaches `decided` exactly once,
// and closing the dialog any other way counts as "Don't Trust". Once
// answered, the window it came up over has the keyboard again.
class WorkspaceTrustDialog : public QDialog {
public:
    WorkspaceTrustDialog(const std::string &workspace, std::function<void(bool trusted)> decided, QWidget *parent = nullptr);

    QPushButton *trustButton() const { return m_trust; }
    QPushButton *declineButton() const { return m_decline; }

    // Shows a dialog for `workspace` over `parent` that deletes itself
    // once answered.
    static WorkspaceTrustDialog *ask(const std::string &workspace, std::function<void(bool trusted)> decided, QWidget *parent);

protected:
    void done(int result) override;

private:
    std::function<void(bool)> m_decided;
    // The window the question came up over and what held its keyboard: an
    // answer gives both back, so the next key lands where it was going.
    QPointer<QWidget> m_returnTo;
    QPointer<QWidget> m_returnFocus;
    QPushButton *m_trust;
    QPushButton *m_decline;
};

} // namespace tamb
