#pragma once

#include <optional>
#include <string>

namespace tamb {

// What the problems presenter needs of its window's model: the folder a
// dependency lookup starts from, and a full lint of the active document.
// The workspace model implements it; the presenter depends on nothing more
// of it. Main thread only.
class DiagnosticsWorkspace {
public:
    virtual ~DiagnosticsWorkspace() = default;
    // The workspace folder; nothing when no folder is open.
    virtual const std::optional<std::string> &workspaceRoot() const = 0;
    // Lints the Problems document now (a full run).
    virtual void refreshActiveDiagnostics() = 0;
};

} // namespace tamb
