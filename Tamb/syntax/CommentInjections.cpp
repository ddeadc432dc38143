// Which embedded-language blocks hold an offset: the index that comment
// toggling, the comment-syntax lookup and the diagnostics presenter ask.

#include "syntax/TreeSitterHighlighter.h"

#include <algorithm>

namespace tamb::syntax {

const TreeSitterHighlighter::CommentInjectionIndex &TreeSitterHighlighter::commentInjectionIndex()
{
    if (m_commentInjections && m_commentInjectionsComplete) return *m_commentInjections;
    std::vector<EmbeddedBlock> blocks;
    std::set<std::string> combinedLanguages;
    const std::vector<InjectionBlock> injectionBlocks = ensureInjectionBlocks();
    for (const InjectionBlock &block : injectionBlocks) {
        if (block.range.length <= 0) continue;
        blocks.push_back({block.range, block.language});
        if (block.combined) combinedLanguages.insert(block.language);
    }
    for (const std::string &language : combinedLanguages) {
        const std::vector<EmbeddedBlock> nested = documentNestedInjections(language);
        blocks.insert(blocks.end(), nested.begin(), nested.end());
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
    m_commentInjections = std::move(index);
    // A group too long to parse here leaves its nested blocks out until a
    // tree for it is kept; the index is then built again.
    m_commentInjectionsComplete = std::all_of(combinedLanguages.begin(), combinedLanguages.end(), [this](const std::string &language) {
        return m_nestedInjectionsInDocument.count(language) > 0;
    });
    return *m_commentInjections;
}

std::vector<TreeSitterHighlighter::EmbeddedBlock> TreeSitterHighlighter::commentInjectionsAt(int64_t offset)
{
    const CommentInjectionIndex &index = commentInjectionIndex();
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

const std::vector<TreeSitterHighlighter::EmbeddedBlock> &TreeSitterHighlighter::documentNestedInjections(const std::string &language)
{
    if (auto found = m_nestedInjectionsInDocument.find(language); found != m_nestedInjectionsInDocument.end()) return found->second;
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
            for (const InjectionBlock &block : nestedInjectionBlocks(m_nestedInjectionBlocksByGroup, language, injector->id,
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
    return m_nestedInjectionsInDocument.emplace(language, std::move(result)).first->second;
}

} // namespace tamb::syntax
