/*
 * Builds the coordinator's find engine on first demand and points the coordinator's find services
 * at it. The installer fills those services first, then hands the engine to the pane and has the
 * pane route its find. With no pane, the services are still set but the engine waits for a later
 * call.
 */
#include "editor/host/EditorFindHooks.h"

#include "editor/find/DocumentFindEngine.h"
#include "foundation/find/FindState.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/model/EditorPane.h"

namespace tamb {

DocumentFindEngine &EditorCoordinator::findEngine()
{
    if (!m_findEngine) {
        // Weak through `m_alive`, which ends with the coordinator.
        std::shared_ptr<EditorCoordinator> handle(m_alive, this);
        m_findEngine = std::make_shared<DocumentFindEngine>(m_pane.lock(), handle, m_clock);
    }
    return *m_findEngine;
}

void installEditorFindHooks(const std::shared_ptr<EditorCoordinator> &coordinator)
{
    // The closures are stored inside the coordinator itself, so capturing it strongly would form a
    // cycle and it would never be freed.
    std::weak_ptr<EditorCoordinator> weak = coordinator;
    auto &services = coordinator->services;
    services.findPresented = [weak] {
        auto strong = weak.lock();
        auto pane = strong ? strong->pane() : nullptr;
        return pane && pane->find->isPresented();
    };
    // Edits reach only an engine that already exists; the two hooks below go through
    // `findEngine()`, which creates one if needed.
    services.shiftFindMatches = [weak](wordloom::TextRange range, int64_t inserted) {
        auto strong = weak.lock();
        if (DocumentFindEngine *engine = strong ? strong->existingFindEngine() : nullptr)
            engine->adjustForEdit(std::ptrdiff_t(range.location), std::ptrdiff_t(range.length), std::ptrdiff_t(inserted));
    };
    services.updateFindHighlights = [weak] {
        if (auto strong = weak.lock()) strong->findEngine().updateHighlights();
    };
    services.scheduleLiveSearch = [weak] {
        if (auto strong = weak.lock()) strong->findEngine().scheduleLiveFind(false);
    };

    if (auto pane = coordinator->pane()) {
        DocumentFindEngine &engine = coordinator->findEngine();
        std::shared_ptr<DocumentFindEngine> shared(coordinator, &engine);
        // Aliased on the coordinator so the pane's weak pointer ends with the
        // editor, not with the last search.
        pane->documentFindEngine = std::weak_ptr<FindEngine>(std::static_pointer_cast<FindEngine>(shared));
        pane->routeFind();
    }
}

} // namespace tamb
