#pragma once

#include <optional>
#include <string>

namespace tamb {

// A window feature that follows the open folder (workspace search, the
// repository browser, formatting, diagnostics, the language servers). Each
// subsystem's state implements it and is attached to the window model; the
// model hands every feature the folder when one opens, in a fixed order.
class WorkspaceRootFeature {
public:
    virtual ~WorkspaceRootFeature() = default;
    virtual void setRoot(const std::optional<std::string> &root) = 0;
};

} // namespace tamb
