#pragma once

#include "syntax/SyntaxTree.h"
#include "syntax/TextSource.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace tamb::syntax {

// The tree that follows the document's text: the tree held (none at
// times), the length of the text it is the tree of (none while it lags the
// text), the generation that tells installed trees apart, and the row of the
// offset last asked for, which the next question counts lines from.
class DocumentTree {
public:
    TSTree *get() const { return m_tree.get(); }
    explicit operator bool() const { return static_cast<bool>(m_tree); }
    TSNode root() const { return m_tree.root(); }
    SyntaxTree copy() const { return m_tree.copy(); }

    // A new tree, or none. Trees are told apart by when they were
    // installed, never by address: a freed tree's address can come back for
    // the next one, so each install raises the generation.
    void install(SyntaxTree tree);
    uint64_t generation() const { return m_generation; }
    // The tree handed over (to be freed elsewhere, or kept), none held.
    SyntaxTree take() { return std::move(m_tree); }
    // The tree dropped, the generation kept.
    void reset() { m_tree.reset(); }

    // The length of the text the tree is the tree of; -1 when it is not
    // known to be of the text (none held, or edits not reparsed yet).
    int64_t parsedLength() const { return m_parsedLength; }
    void setParsedLength(int64_t length) { m_parsedLength = length; }
    void forgetParsedLength() { m_parsedLength = -1; }

    // The point (row, and column in bytes) of `offset` in `text`, its row
    // counted from the offset asked for last; that one is then `offset`.
    TSPoint pointForOffset(int64_t offset, const TextSource &text);
    // The offset asked for last, and its row: rows belong to the text, not
    // to the tree, so an edit sets it and a tree of the same text keeps it.
    const std::optional<std::pair<int64_t, int64_t>> &knownPoint() const { return m_knownPoint; }
    void setKnownPoint(std::optional<std::pair<int64_t, int64_t>> point) { m_knownPoint = point; }
    void forgetKnownPoint() { m_knownPoint.reset(); }

private:
    SyntaxTree m_tree;
    int64_t m_parsedLength = -1;
    uint64_t m_generation = 0;
    std::optional<std::pair<int64_t, int64_t>> m_knownPoint; // (offset, row)
};

} // namespace tamb::syntax
