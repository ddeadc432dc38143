#pragma once

#include "syntax/SyntaxTree.h"
#include "foundation/TextRange.h"

#include <cstdint>
#include <optional>

namespace tamb::syntax {

// A very large text's prefix, parsed before the whole so that the first
// frame is coloured while the whole parse runs: its tree and how many
// units of the text it covers (0 without a tree).
class ProvisionalParse {
public:
    const TSTree *tree() const { return m_tree.get(); }
    int64_t length() const { return m_length; }
    bool held() const { return static_cast<bool>(m_tree); }
    // The parse of the text's first `length` units.
    void install(SyntaxTree tree, int64_t length);
    // The part of `range` the prefix covers; none when it covers none.
    std::optional<TextRange> covered(TextRange range) const;
    void reset();

private:
    SyntaxTree m_tree;
    int64_t m_length = 0;
};

} // namespace tamb::syntax
