#pragma once

#include "foundation/Observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tamb {

class DiagnosticsState;
class EditorPane;
class EditorTab;
struct Diagnostic;

// What the problems list and the problems pill need of their window's
// model: the diagnostics, the panes they follow, and the reveals, fixes and
// beeps of their commands. The workspace model implements it; the views
// depend on nothing more of it. Main thread only.
class ProblemsWorkspace {
public:
    virtual ~ProblemsWorkspace() = default;

    // The window's diagnostics; null before its language services start.
    virtual DiagnosticsState *diagnostics() const = 0;
    // The tab whose document the Problems list shows.
    virtual std::shared_ptr<EditorTab> diagnosticsDocumentTab() const = 0;
    // The pane whose document commands target that tab (its recent
    // document tab): the list's fixes and ignores act there, whichever pane
    // holds the keyboard.
    virtual std::shared_ptr<EditorPane> diagnosticsDocumentPane() const = 0;
    virtual std::shared_ptr<EditorPane> activePane() const = 0;
    virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;

    // Which of the window's panes changed, as the problems views follow them.
    enum class PaneChange { ActivePane, ActiveDocumentPane, Panes };
    // Calls `handler` with each change of the active pane, the active
    // document pane or the set of panes; nothing for the model's other
    // properties.
    virtual Connection watchPanes(std::function<void(PaneChange)> handler) = 0;

    virtual void toggleProblemsPanel() = 0;
    virtual void closeProblemsPanel() = 0;
    virtual void revealDiagnostic(const Diagnostic &diagnostic) = 0;
    virtual void revealLocation(const std::string &path, int64_t line, int64_t column) = 0;
    // The editor's fix, else a language server's quick fix; beeps when
    // there is none.
    virtual bool fixDiagnostic(const Diagnostic &diagnostic) = 0;
    // Opens a web address in the user's browser.
    virtual void openWebURL(const std::string &url) = 0;
    // The window's beep: a command that cannot be carried out. False when
    // the window has no beep of its own.
    virtual bool beepForProblems() = 0;
};

} // namespace tamb
