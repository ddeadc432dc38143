#pragma once

#include <map>
#include <optional>
#include <string>

namespace tamb {

class TerminalSession;

// What terminal tabs need of their window's workspace model: opening what
// a link names, the window's warning pill, whether a terminal is in view
// and the extra environment of a shell. The workspace model implements it;
// the terminal subsystem depends on nothing more of it. Main thread only.
class TerminalWorkspace {
public:
    virtual ~TerminalWorkspace() = default;

    // The workspace folder; nothing when no folder is open.
    virtual std::optional<std::string> workspaceFolder() const = 0;
    virtual std::map<std::string, std::string> childProcessEnvironment(const TerminalSession &session) const = 0;
    virtual bool isTerminalShowing(const TerminalSession &session) const = 0;
    virtual void showWarning(const std::string &message, const std::string &label, const std::optional<std::string> &detail) = 0;

    // Link targets.
    virtual void openWebURL(const std::string &url) = 0;
    virtual void revealInSidebar(const std::string &path) = 0;
    // A file a Ctrl+click named: it shows in the active document pane and
    // takes the keyboard from the terminal clicked.
    virtual void openListedFile(const std::string &path) = 0;
    // Symbolic links resolved (the parent's when the path itself cannot be).
    virtual std::string canonicalPath(const std::string &path) const = 0;
    // The canonical path of the active document pane's document when its
    // active tab shows the source (not a rendered preview).
    virtual std::optional<std::string> activeDocumentSourcePath() const = 0;
    // Reveals a line and 0-based column in the active document pane.
    virtual void revealInActiveDocument(int line, int column) = 0;
    virtual void openAndReveal(const std::string &path, int line, int column) = 0;
};

} // namespace tamb
