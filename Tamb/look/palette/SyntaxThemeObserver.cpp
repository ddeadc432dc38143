/*
 * Passes settings changes on to a queue when their key is on the list. The store's callback works
 * from copies and never touches the observer itself, and the queued work holds the handler only
 * weakly, so destroying the observer silences calls that still wait.
 */
#include "look/palette/SyntaxThemeObserver.h"

#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"

#include <algorithm>

namespace tamb {

SyntaxThemeObserver::SyntaxThemeObserver(std::vector<std::string> keys, std::function<void()> onChange,
                                         DefaultsStore *store, DispatchQueue *queue)
    : m_keys(std::move(keys)), m_handler(std::make_shared<Handler>(Handler{std::move(onChange)}))
{
    if (m_keys.empty()) return; // nothing to observe
    DefaultsStore &observed = store ? *store : appDefaults();
    auto main = (queue ? *queue : mainQueue()).handle();
    std::weak_ptr<Handler> weak = m_handler;
    // One matching change queues one call; two quick changes give two calls, not a merged one.
    m_observing = observed.observeChanges([keys = m_keys, main, weak](const std::string &key) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) return;
        DispatchQueue::asyncIfAlive(main, [weak] {
            // The observer may have gone while the call waited.
            if (auto handler = weak.lock(); handler && handler->onChange) handler->onChange();
        });
    });
}

SyntaxThemeObserver::~SyntaxThemeObserver() = default;

} // namespace tamb
