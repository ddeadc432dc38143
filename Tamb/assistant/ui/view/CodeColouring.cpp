#include "assistant/ui/view/CodeColouring.h"

#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "foundation/Dispatch.h"

#include <QCoreApplication>

namespace tamb {

namespace {
constexpr size_t storeLimit = 512;
}

CodeColouring &CodeColouring::shared()
{
    static CodeColouring *colouring = new CodeColouring;
    return *colouring;
}

CodeColouring::CodeColouring()
    : m_queue(std::make_unique<OperationQueue>("org.tamb.assistant.code-colouring", 2))
{
}

std::string CodeColouring::runKey(std::string_view kind, bool dark, std::string_view language, std::string_view text)
{
    std::string source;
    source.reserve(text.size() + language.size() + 8);
    source += dark ? "true|" : "false|";
    source += language;
    source += '|';
    source += text;
    return markdownCacheKey(0, source, kind);
}

std::shared_ptr<const AttrString> CodeColouring::coloured(const std::string &key, Job job, std::function<void()> landed)
{
    if (const auto found = m_done.find(key); found != m_done.end()) {
        // Most recently used last.
        m_order.splice(m_order.end(), m_order, found->second.second);
        return found->second.first;
    }
    auto [waiting, first] = m_pending.try_emplace(key);
    if (landed) waiting->second.push_back(std::move(landed));
    if (!first) return nullptr;
    ++m_runs;
    m_queue->async([this, key, job = std::move(job)] {
        auto text = std::make_shared<const AttrString>(job());
        runOnMain([this, key, text] { store(key, text); });
    });
    return nullptr;
}

void CodeColouring::store(const std::string &key, std::shared_ptr<const AttrString> text)
{
    m_order.push_back(key);
    m_done[key] = {std::move(text), std::prev(m_order.end())};
    while (m_done.size() > storeLimit) {
        m_done.erase(m_order.front());
        m_order.pop_front();
    }
    std::vector<std::function<void()>> told;
    if (const auto found = m_pending.find(key); found != m_pending.end()) {
        told = std::move(found->second);
        m_pending.erase(found);
    }
    for (const auto &tell : told) tell();
}

void CodeColouring::waitForIdle()
{
    while (!m_pending.empty()) {
        m_queue->waitUntilIdleBlocking();
        QCoreApplication::processEvents();
    }
}

} // namespace tamb
