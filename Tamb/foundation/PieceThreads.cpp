/*
 * Runs numbered pieces of work side by side, piece 0 on the calling thread, and returns once all
 * are done.
 */
#include "foundation/PieceThreads.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace tamb {

// hardware_concurrency() may give 0 for unknown, which becomes 1.
std::size_t pieceThreadCount() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

void runInPieces(std::size_t pieces, const std::function<void(std::size_t)> &work)
{
    if (pieces == 0) return;
    std::vector<std::thread> workers;
    std::size_t started = 1;
    try {
        for (; started < pieces; ++started) workers.emplace_back(work, started);
    } catch (const std::system_error &) {
        // No thread to spare: the pieces left run here.
    }
    work(0);
    // If starting piece 2 of 4 failed, pieces 2 and 3 run here.
    for (std::size_t k = started; k < pieces; ++k) work(k);
    for (std::thread &worker : workers) worker.join();
}

} // namespace tamb
