#pragma once

#include <cstddef>
#include <functional>

namespace wordloom {

// own copy: the engine links nothing of the application, whose pieces are
// Tamb/foundation/PieceThreads.h.
//
// How many pieces a large job over plain memory is cut into: one a core, at
// most eight.
std::size_t pieceThreadCount();

// Runs `work(k)` for each k below `pieces`: piece 0 on the calling thread,
// each other on a thread of its own. Returns once every piece is done.
void runInPieces(std::size_t pieces, const std::function<void(std::size_t)> &work);

} // namespace wordloom
