// Which embedded-language blocks hold an offset: the index that comment
// toggling, the comment-syntax lookup and the diagnostics presenter ask.

#include "syntax/EmbeddedBlocks.h"
#include "syntax/TreeSitterHighlighter.h"

#include <algorithm>

namespace tamb::syntax {

const CommentInjectionIndex &EmbeddedBlocks::build(const std::vector<InjectionBlock> &injectionBlocks,
                                                   const std::function<std::vector<EmbeddedBlock>(const std::string &)> &nested)
{
    std::vector<EmbeddedBlock> blocks;
    std::set<std::string> combinedLanguages;
    for (const InjectionBlock &block : injectionBlocks) {
        if (block.range.length <= 0) continue;
        blocks.push_back({block.range, block.language});
        if (block.combined) combinedLanguages.insert(block.language);
    }
    for (const std::string &language : combinedLanguages) {
        const std::vector<EmbeddedBlock> inGroup = nested(language);
        blocks.insert(blocks.end(), inGroup.begin(), inGroup.end());
    }
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const EmbeddedBlock &a, const EmbeddedBlock &b) { return a.range.location < b.range.location; });
    CommentInjectionIndex index;
    index.maxEnd.reserve(blocks.size());
    int64_t maxEnd = 0;
    for (const EmbeddedBlock &block : blocks) {
        maxEnd = index.maxEnd.empty() ? block.range.end() : std::max<int64_t>(maxEnd, block.range.end());
        index.maxEnd.push_back(maxEnd);
    }
    index.blocks = std::move(blocks);
    m_index = std::move(index);
    // A group too long to parse here leaves its nested blocks out until a
    // tree for it is kept; the index is then built again.
    m_complete = std::all_of(combinedLanguages.begin(), combinedLanguages.end(), [this](const std::string &language) {
        return m_nestedInDocument.count(language) > 0;
    });
    return *m_index;
}

std::vector<EmbeddedBlock> EmbeddedBlocks::holding(const CommentInjectionIndex &index, int64_t offset)
{
    // The first block whose running maximum end passes the offset: no block
    // before it can hold the offset.
    size_t lo = 0;
    size_t hi = index.blocks.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (offset < index.maxEnd[mid]) hi = mid;
        else lo = mid + 1;
    }
    std::vector<EmbeddedBlock> found;
    for (size_t i = lo; i < index.blocks.size(); ++i) {
        const EmbeddedBlock &block = index.blocks[i];
        if (block.range.location > offset) break;
        if (offset < block.range.end()) found.push_back(block);
    }
    return found;
}

const std::vector<EmbeddedBlock> *EmbeddedBlocks::nestedIn(const std::string &language) const
{
    auto found = m_nestedInDocument.find(language);
    return found != m_nestedInDocument.end() ? &found->second : nullptr;
}

const std::vector<EmbeddedBlock> &EmbeddedBlocks::keepNested(const std::string &language, std::vector<EmbeddedBlock> blocks)
{
    return m_nestedInDocument.emplace(language, std::move(blocks)).first->second;
}

void EmbeddedBlocks::clear()
{
    m_nestedInDocument.clear();
    m_index.reset();
}

const CommentInjectionIndex &TreeSitterHighlighter::commentInjectionIndex()
{
    if (const CommentInjectionIndex *index = m_embeddedBlocks.index()) return *index;
    const std::vector<InjectionBlock> injectionBlocks = ensureInjectionBlocks();
    return m_embeddedBlocks.build(injectionBlocks, [this](const std::string &language) { return documentNestedInjections(language); });
}

std::vector<EmbeddedBlock> TreeSitterHighlighter::commentInjectionsAt(int64_t offset)
{
    return EmbeddedBlocks::holding(commentInjectionIndex(), offset);
}

const std::vector<EmbeddedBlock> &TreeSitterHighlighter::documentNestedInjections(const std::string &language)
{
    if (const std::vector<EmbeddedBlock> *known = m_embeddedBlocks.nestedIn(language)) return *known;
    std::vector<EmbeddedBlock> result;
    const std::map<std::string, CombinedGroup> &groups = ensureCombinedGroups();
    const auto group = groups.find(language);
    const Injector *injector = group != groups.end() ? injectorFor(language) : nullptr;
    if (injector) {
        const CombinedGroup &combined = group->second;
        // A longer group is read only from a tree the passes or the prewarm
        // parsed: the main thread never waits on it here.
        const InjectedTree *entry = injectedTree({"combined", 0, language, std::string()}, [&] { return combined.text; },
                                                 static_cast<int64_t>(combined.text.size()), *injector, kMaxOnDemandInjectedLength,
                                                 &combined);
        if (entry) {
            const std::u16string groupText = entry->text;
            for (const InjectionBlock &block : nestedInjectionBlocks(m_combinedGroups.nestedBlocks(), language, injector->id,
                                                                     entry->tree.get(), groupText, injector->language)) {
                for (const TextRange &place : documentRanges(block.range, combined)) {
                    if (place.length > 0) result.push_back({place, block.language});
                }
            }
        } else if (static_cast<int64_t>(combined.text.size()) > kMaxOnDemandInjectedLength) {
            // Not known yet rather than known empty: asked again once a
            // tree is kept.
            static const std::vector<EmbeddedBlock> none;
            return none;
        }
    }
    return m_embeddedBlocks.keepNested(language, std::move(result));
}

} // namespace tamb::syntax
