#pragma once

#include "foundation/TextRange.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace tamb::syntax {

// What the first colouring of a text leaves plain: how many first-colouring
// scopes live (while one does, a long embedded block the background can
// parse shows plain and its parse goes to the background), whether the
// pass under way left such a block plain, and the range of the passes that
// did, made again once the background has parsed what they left.
class FirstScreenPlain {
public:
    void enter() { ++m_scopes; }
    void leave() { --m_scopes; }
    // A first colouring is under way: long blocks are left plain.
    bool leavesLongBlocksPlain() const { return m_scopes > 0; }

    // A pass begins; a long block is left plain in it.
    void beginPass() { m_leftLongBlock = false; }
    void noteLongBlockLeftPlain() { m_leftLongBlock = true; }
    // The pass over `range` ended. True when it left a long block plain:
    // its range joins those to make again. Otherwise a pass over all of
    // what was left plain has made it again.
    bool endPass(TextRange range)
    {
        if (std::exchange(m_leftLongBlock, false)) {
            if (m_leftPlain) {
                const int64_t start = std::min<int64_t>(m_leftPlain->location, range.location);
                const int64_t end = std::max<int64_t>(m_leftPlain->end(), range.end());
                m_leftPlain = TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
            } else {
                m_leftPlain = range;
            }
            return true;
        }
        if (m_leftPlain && range.location <= m_leftPlain->location && range.end() >= m_leftPlain->end()) m_leftPlain.reset();
        return false;
    }

    // The range the passes left long blocks plain in, until it is made again.
    const std::optional<TextRange> &leftPlain() const { return m_leftPlain; }
    // The same, to be made again now: none is left afterwards.
    std::optional<TextRange> takeLeftPlain() { return std::exchange(m_leftPlain, std::nullopt); }

private:
    int m_scopes = 0;
    bool m_leftLongBlock = false;
    std::optional<TextRange> m_leftPlain;
};

} // namespace tamb::syntax
