#include "language/LSPPrewarm.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

#include <algorithm>

namespace tamb {

LSPPrewarm &LSPPrewarm::shared()
{
    static LSPPrewarm instance;
    return instance;
}

void LSPPrewarm::schedule(Registration registration, Clock &clock, DispatchQueue &queue)
{
    // A pending round whose models are all gone would fire for nothing; it
    // is replaced, so a round started on a clock that has gone away since
    // (a test's) never holds up the next one.
    if (m_scheduled && std::all_of(m_waiting.begin(), m_waiting.end(),
                                   [](const Registration &waiting) { return waiting.model.expired(); })) {
        if (m_pending) m_pending->cancel();
        m_waiting.clear();
        m_scheduled = false;
    }
    m_waiting.push_back(std::move(registration));
    if (m_scheduled) return; // the pending firing considers this one too
    m_scheduled = true;
    m_pending = clock.schedule(leadIn, queue, [this] { fire(); });
}

void LSPPrewarm::fire()
{
    m_scheduled = false;
    m_pending.reset();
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
