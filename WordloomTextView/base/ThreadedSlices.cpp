/*
 * Runs a job's pieces side by side, with the caller doing a share and then waiting for the rest.
 */
#include "WordloomTextView/base/ThreadedSlices.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace wordloom {

// An unknown core count reads as 0 and is clamped to 1.
std::size_t pieceThreadCount() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

void runInPieces(std::size_t pieces, const std::function<void(std::size_t)> &work)
{
    if (pieces == 0)
        return;
    std::vector<std::thread> workers;
    for (std::size_t k = 1; k < pieces; ++k)
        workers.emplace_back(work, k);
    work(0);
    for (std::thread &worker : workers)
        worker.join();
}

} // namespace wordloom
