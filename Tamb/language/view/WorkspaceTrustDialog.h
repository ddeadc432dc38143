#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QPushButton;

namespace tamb {

// Asks whether a workspace may run its own code (language servers,
// formatters and linters, TypeScript, tsserver plugins from its folders,
// the programs its repository's settings give git). Window-modal but opened
// without a nested event loop; the answer reaches `decided` exactly once,
// and closing the dialog any other way counts as "Don't Trust". The
// keyboard starts on "Don't Trust"; once answered, the window it came up
// over has the keyboard again.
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
    QPushButton *m_trust;
    QPushButton *m_decline;
};

} // namespace tamb
