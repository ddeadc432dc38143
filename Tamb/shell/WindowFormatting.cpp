/*
 * Connects a window's formatting state to its model and to the workspace trust its language
 * servers hold. Status changes go to the model, trust lookups and questions go to the servers, and
 * a trust decision comes back through their handler list to formatting and diagnostics. The
 * feature must be in the model's format slot before wiring, or wiring does nothing.
 */
#include "shell/WindowFormatting.h"

#include "foundation/Dispatch.h"
#include "language/LSPState.h"
#include "language/WorkspaceTrustStore.h"
#include "language/diagnostics/DiagnosticsState.h"
#include "workspace/AppModel.h"

namespace tamb {

WindowFormatting::WindowFormatting() : m_state(&mainQueue()) {}

FormatState *windowFormatting(const AppModel &model)
{
    // An empty slot or another feature type both give null here.
    auto *feature = dynamic_cast<WindowFormatting *>(model.features.format.get());
    return feature ? &feature->state() : nullptr;
}

void wireWindowFormatting(const std::shared_ptr<AppModel> &model, const std::shared_ptr<LSPState> &servers)
{
    FormatState *state = windowFormatting(*model);
    if (!state) return;
    // The model owns the state that stores these callbacks, so a strong capture would keep both
    // alive forever.
    const std::weak_ptr<AppModel> weakModel = model;
    state->statusChanged = [weakModel] {
        if (auto held = weakModel.lock()) held->formattingStatusChanged();
    };
    // Without servers the status is still wired, but no trust callbacks are set.
    if (!servers) return;
    const std::weak_ptr<LSPState> weakServers = servers;
    state->workspaceTrust = [weakServers](const std::string &root) -> std::optional<bool> {
        const auto held = weakServers.lock();
        // No answer, as distinct from a refusal (false).
        if (!held || !held->workspaceTrust()) return std::nullopt;
        return held->workspaceTrust()->decision(root);
    };
    state->askWorkspaceTrust = [weakServers](const std::string &root) {
        if (auto held = weakServers.lock()) held->askWorkspaceTrustOnce(root);
    };
    servers->workspaceTrustChangedHandlers.push_back([weakModel](const std::string &) {
        if (const auto held = weakModel.lock())
            if (FormatState *formatting = windowFormatting(*held)) {
                formatting->workspaceTrustChanged();
                // The rubocop server waits for trust as the worker does.
                if (DiagnosticsState *diagnostics = held->diagnostics()) diagnostics->workspaceTrustChanged();
            }
    });
    // Trust decided before this window opened counts from the start.
    state->workspaceTrustChanged();
    if (DiagnosticsState *diagnostics = model->diagnostics()) diagnostics->workspaceTrustChanged();
}

} // namespace tamb
