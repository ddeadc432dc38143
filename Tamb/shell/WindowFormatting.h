#pragma once

#include <memory>
#include <optional>
#include <string>

#include "language/formatting/FormatState.h"
#include "workspace-tools/WorkspaceRootFeature.h"

namespace tamb {

class AppModel;
class LSPState;

// The window's formatting state as the model's `features.format`: it follows
// the workspace root, and lives and ends with the window (ending its node
// worker).
class WindowFormatting final : public WorkspaceRootFeature {
public:
    WindowFormatting();
    void setRoot(const std::optional<std::string> &root) override { m_state.setRoot(root); }
    FormatState &state() { return m_state; }

private:
    FormatState m_state;
};

// The window's formatting state, when it has one.
FormatState *windowFormatting(const AppModel &model);
// Ties the formatting state to the window: the status shows in the pane
// titles, and project programs run once the workspace is trusted, the
// user asked through the language servers' trust dialog.
void wireWindowFormatting(const std::shared_ptr<AppModel> &model, const std::shared_ptr<LSPState> &servers);

} // namespace tamb
