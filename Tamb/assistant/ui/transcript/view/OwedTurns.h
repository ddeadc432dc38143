#pragma once

#include <array>
#include <cstddef>

namespace tamb {

// The follow-up turns of the event loop a transcript has asked for and
// not had yet: a restack for the heights its live cells reported, the
// reveal of cells put in place ahead of it, and the next batch of rows to
// build near the viewport. Each is owed once however often it is asked
// for before its turn comes, and stands until the turn starts its work.
// Main thread.
class OwedTurns {
public:
    enum class Turn { HeightReload, IslandReveal, CanvasFill };
    // Whether this asks for the turn anew (false: it is owed already).
    bool ask(Turn turn);
    // The turn came: its work runs now, and a new ask owes another.
    void runs(Turn turn) { m_owed[index(turn)] = false; }
    bool owed(Turn turn) const { return m_owed[index(turn)]; }

private:
    static size_t index(Turn turn) { return size_t(turn); }
    std::array<bool, 3> m_owed{};
};

} // namespace tamb
