#pragma once

#include "syntax/Injections.h"
#include "syntax/TextSource.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamb::syntax {

// An embedded block in document ranges, with its language.
struct EmbeddedBlock {
    TextRange range;
    std::string language;
    friend bool operator==(const EmbeddedBlock &, const EmbeddedBlock &) = default;
};

// Blocks sorted by start, with the running maximum of their ends for a
// binary search.
struct CommentInjectionIndex {
    std::vector<EmbeddedBlock> blocks;
    std::vector<int64_t> maxEnd;
};

// Every embedded block of a document in document ranges (plain, combined,
// and those nested in combined groups) as one index of the blocks that hold
// an offset, and the blocks nested in each language's group, in document
// ranges. Both are built on first use after each new tree; the index again
// while a group's nested blocks were not known when it was built.
class EmbeddedBlocks {
public:
    // The index, unless it is to be built (again).
    const CommentInjectionIndex *index() const { return m_index && m_complete ? &*m_index : nullptr; }
    // Builds the index from the document's injection blocks and, for each
    // combined language, the blocks `nested` gives for it.
    const CommentInjectionIndex &build(const std::vector<InjectionBlock> &blocks,
                                       const std::function<std::vector<EmbeddedBlock>(const std::string &)> &nested);
    // The blocks of `index` that hold the offset (a block's end is outside
    // it), in index order.
    static std::vector<EmbeddedBlock> holding(const CommentInjectionIndex &index, int64_t offset);

    // The blocks nested in a language's group, when known.
    const std::vector<EmbeddedBlock> *nestedIn(const std::string &language) const;
    const std::vector<EmbeddedBlock> &keepNested(const std::string &language, std::vector<EmbeddedBlock> blocks);

    // A new tree, or blocks moved by an edit: everything is found again.
    void clear();

private:
    std::optional<CommentInjectionIndex> m_index;
    bool m_complete = false;
    std::map<std::string, std::vector<EmbeddedBlock>> m_nestedInDocument;
};

} // namespace tamb::syntax
