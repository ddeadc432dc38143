// The window as quick open's panel sees it.

#include "workspace/AppModelQuickOpenFace.h"

#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace/AppModelServices.h"

namespace tamb {

// Links the quick-open panel to the window: choice and close go to the owned Window, the
// show-or-hide callback into the shared hooks, which must outlive this object. The state starts
// out null.
AppModelQuickOpenFace::AppModelQuickOpenFace(AppModelHooks &hooks, std::unique_ptr<Window> window)
    : m_hooks(hooks), m_window(std::move(window))
{
}

AppModelQuickOpenFace::~AppModelQuickOpenFace() = default;

// A second call destroys the earlier state, and references to it dangle.
void AppModelQuickOpenFace::keepState(std::unique_ptr<QuickOpenState> state) { m_state = std::move(state); }

// Needs keepState to have run first.
QuickOpenState &AppModelQuickOpenFace::quickOpenState() const { return *m_state; }

void AppModelQuickOpenFace::chooseQuickOpenRow() { m_window->chooseQuickOpenResult(); }

void AppModelQuickOpenFace::dismissQuickOpen(bool focusEditor) { m_window->closeQuickOpen(focusEditor); }

// Replaces any earlier callback; an empty one means closeQuickOpen skips the call.
void AppModelQuickOpenFace::setQuickOpenPanel(std::function<void(bool show)> panel) { m_hooks.quickOpenPanel = std::move(panel); }

} // namespace tamb
