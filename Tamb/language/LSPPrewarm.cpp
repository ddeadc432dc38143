#include "language/LSPPrewarm.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {

LSPPrewarm &LSPPrewarm::shared()
{
    static LSPPrewarm instance;
    return instance;
}

void LSPPrewarm::schedule(Registration registration, Clock &clock, DispatchQueue &queue)
{
    m_waiting.push_back(std::move(registration));
    if (m_scheduled) return; // the pending firing considers this one too
    m_scheduled = true;
    clock.schedule(leadIn, queue, [this] { fire(); });
}

void LSPPrewarm::fire()
{
    m_scheduled = false;
    std::vector<Registration> waiting;
    waiting.swap(m_waiting);
    std::erase_if(waiting, [](const Registration &registration) { return registration.model.expired(); });
    if (waiting.empty()) return;
    const Registration *chosen = &waiting.front();
    for (const auto &registration : waiting)
        if (registration.isTargetWindow && registration.isTargetWindow()) {
            chosen = &registration;
            break;
        }
    // Held for the call: the model must not go away while it collects.
    const auto alive = chosen->model.lock();
    if (alive && chosen->prewarm) chosen->prewarm();
}

} // namespace tamb
