#pragma once

#include "richtext/AttrString.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamb {

class OperationQueue;

// Colours code off the main thread: fences, file reads and edit diffs ask
// for their coloured text under a run key (the markdown digest of what
// decides the colours, never a short hash); the first ask starts the
// colouring on a worker and shows the plain text meanwhile; the result is
// stored under its key, so a stale one is never shown, and whoever asked
// is told on the main thread. The store is bounded. Main thread.
class CodeColouring {
public:
    static CodeColouring &shared();

    using Job = std::function<AttrString()>;
    // The coloured text under `key`, or nothing yet (then `job` runs on a
    // worker once per key, and `landed` runs on the main thread when done).
    std::shared_ptr<const AttrString> coloured(const std::string &key, Job job, std::function<void()> landed);
    // The run key of a colouring: kind, then the texts that decide it.
    static std::string runKey(std::string_view kind, bool dark, std::string_view language, std::string_view text);

    // How many colourings ran on workers (tests, benchmarks).
    size_t runs() const { return m_runs; }
    // Blocks until the workers are idle and their results stored (tests).
    void waitForIdle();
    size_t pending() const { return m_pending.size(); }

private:
    CodeColouring();
    void store(const std::string &key, std::shared_ptr<const AttrString> text);

    std::unique_ptr<OperationQueue> m_queue;
    std::unordered_map<std::string, std::pair<std::shared_ptr<const AttrString>, std::list<std::string>::iterator>> m_done;
    std::list<std::string> m_order;
    std::unordered_map<std::string, std::vector<std::function<void()>>> m_pending;
    size_t m_runs = 0;
};

} // namespace tamb
