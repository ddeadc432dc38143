#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QPushButton;

namespace tamb {

// Asks whether a workspace may run its own code (language servers,
// formatters and linters, TypeScript, tsserver plugins from its folders,
// the programs its repository's settings give git). Window-modal but opened
// without a nested event loop; the answer reaches `decided` exactly once,
// and closing the dialog any other way counts as "Don't Trust". The
// workspace's files that configure the coding agents (`agentFiles`,
// relative to it) are named, with what trust changes for them. The
// keyboard starts on "Don't Trust"; once answered, the window it came up
// over has the keyboard again.
class WorkspaceTrustDialog : public QDialog {
public:
    WorkspaceTrustDialog(const std::string &workspace, std::function<void(bool trusted)> decided, QWidget *parent = nullptr,
                         const std::vector<std::string> &agentFiles = {});

    QPushButton *trustButton() const { return m_trust; }
    QPushButton *declineButton() const { return m_decline; }

    // Shows a dialog for `workspace` over `parent` that deletes itself
    // once answered.
    static WorkspaceTrustDialog *ask(const std::string &workspace, std::function<void(bool trusted)> decided, QWidget *parent,
                                     const std::vector<std::string> &agentFiles = {});

protected:
    void done(int result) override;

private:
    std::function<void(bool)> m_decided;
    QPushButton *m_trust;
    QPushButton *m_decline;
};

} // namespace tamb
