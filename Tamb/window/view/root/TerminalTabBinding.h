#pragma once

#include "editor/model/TabContent.h"
#include "terminal/TerminalWorkspace.h"

#include <memory>

namespace tamb {

class AppModel;
class TerminalSession;
struct TerminalSessionRequest;

// A terminal tab's session as the tab and the window model see it, over the
// terminal subsystem's session.
class TerminalTabBinding final : public TerminalTabSession {
public:
    explicit TerminalTabBinding(std::shared_ptr<TerminalSession> session);
    // A tab's session for the request: a restored tab first adopts the
    // shell the session keeper still holds under its id.
    static std::shared_ptr<TerminalTabBinding> make(const TerminalSessionRequest &request);

    const std::shared_ptr<TerminalSession> &session() const { return m_session; }

    Uuid id() const override;
    std::optional<std::string> currentDirectory() const override;
    std::optional<std::string> startDirectory() const override;
    std::string title() const override;
    int columns() const override;
    int rows() const override;
    void terminate() override;
    void focus() override;

private:
    std::shared_ptr<TerminalSession> m_session;
};

// What a window's terminals need of its model: its folder, its warning
// pill, and the files their links name. Holds the model weakly.
class WindowTerminalWorkspace final : public TerminalWorkspace {
public:
    explicit WindowTerminalWorkspace(std::weak_ptr<AppModel> model) : m_model(std::move(model)) {}

    std::optional<std::string> workspaceFolder() const override;
    std::map<std::string, std::string> childProcessEnvironment(const TerminalSession &session) const override;
    bool isTerminalShowing(const TerminalSession &session) const override;
    void showWarning(const std::string &message, const std::string &label, const std::optional<std::string> &detail) override;
    void openWebURL(const std::string &url) override;
    void revealInSidebar(const std::string &path) override;
    void openFile(const std::string &path) override;
    std::string canonicalPath(const std::string &path) const override;
    std::optional<std::string> activeDocumentSourcePath() const override;
    void revealInActiveDocument(int line, int column) override;
    void openAndReveal(const std::string &path, int line, int column) override;

private:
    std::weak_ptr<AppModel> m_model;
};

} // namespace tamb
