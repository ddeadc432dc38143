/*
 * Keeps parsed embedded texts across edits so that a later parse can start from an old tree.
 * `noteEdit` folds the edits into one replacement; `takeCarried` then returns the plain trees it
 * did not touch, for `restore`, and sets aside those lying around it until `takeEdited`. Combined
 * groups go through `keepCombined` into one slot per language, looked up by `earlier` and emptied
 * by `takeEarlier`.
 */
#include "syntax/InjectedTreeCache.h"

#include "syntax/ComposedEdits.h"

namespace tamb::syntax {

InjectedTree *InjectedTreeCache::find(const InjectedTreeKey &key)
{
    auto found = m_trees.find(key);
    return found == m_trees.end() ? nullptr : &found->second;
}

InjectedTree &InjectedTreeCache::add(const InjectedTreeKey &key, InjectedTree entry)
{
    return m_trees.emplace(key, std::move(entry)).first->second;
}

void InjectedTreeCache::noteEdit(int64_t a, int64_t b, int64_t n)
{
    // With no tree held and no edit pending there is nothing to move later, so the edit is
    // dropped.
    if (!m_trees.empty() || m_edit) m_edit = m_edit ? composedEdits(*m_edit, a, b, n) : std::make_tuple(a, b, n);
}

std::map<InjectedTreeKey, InjectedTree> InjectedTreeCache::takeCarried(const std::function<void(SyntaxTree)> &release)
{
    std::map<InjectedTreeKey, InjectedTree> kept;
    if (!m_edit) return kept;
    const auto [location, oldLength, newLength] = *m_edit;
    m_edit.reset();
    for (auto &[key, entry] : m_editedBefore) release(std::move(entry.tree));
    m_editedBefore.clear();
    for (auto &[key, entry] : m_trees) {
        // Combined groups and what is nested in them span the document;
        // the highlighter's own pieces are few.
        const auto &[kind, start, language, nested] = key;
        if (!kind.empty()) continue;
        const int64_t end = start + static_cast<int64_t>(entry.text.size());
        int64_t moved = start;
        // An edit of (100, 5, 8) moves a block starting at 106 to 109 and leaves one ending at 99
        // in place. Blocks that only touch it, ending at 100 or starting at 105, are not carried.
        if (start > location + oldLength) moved += newLength - oldLength;
        else if (end >= location) {
            if (start <= location && location + oldLength <= end && entry.tree) m_editedBefore.emplace(key, std::move(entry));
            continue;
        }
        entry.unchecked = true;
        kept.emplace(InjectedTreeKey{kind, moved, language, nested}, std::move(entry));
    }
    return kept;
}

void InjectedTreeCache::keepAsEdited(const InjectedTreeKey &key)
{
    const auto found = m_trees.find(key);
    if (found == m_trees.end()) return;
    if (found->second.tree) m_editedBefore.insert_or_assign(key, std::move(found->second));
    m_trees.erase(found);
}

std::optional<InjectedTree> InjectedTreeCache::takeEdited(const InjectedTreeKey &key)
{
    const auto kept = m_editedBefore.find(key);
    if (kept == m_editedBefore.end()) return std::nullopt;
    InjectedTree earlier = std::move(kept->second);
    m_editedBefore.erase(kept);
    return earlier;
}

void InjectedTreeCache::keepCombined(const std::function<void(SyntaxTree)> &release)
{
    for (auto found = m_trees.begin(); found != m_trees.end();) {
        const auto &[kind, start, language, nested] = found->first;
        if (kind != "combined") {
            ++found;
            continue;
        }
        // Groups of one language share this slot: the last in key order stays, and the tree it
        // replaces is released.
        auto &kept = m_combinedBefore[language];
        if (kept.tree) release(std::move(kept.tree));
        kept = std::move(found->second);
        found = m_trees.erase(found);
    }
}

const InjectedTree *InjectedTreeCache::earlier(const std::string &language) const
{
    const auto kept = m_combinedBefore.find(language);
    if (kept == m_combinedBefore.end() || !kept->second.tree) return nullptr;
    return &kept->second;
}

InjectedTree InjectedTreeCache::takeEarlier(const std::string &language)
{
    // `earlier` must have returned a tree for this language first: the result of the lookup is
    // used unchecked.
    const auto kept = m_combinedBefore.find(language);
    InjectedTree earlier = std::move(kept->second);
    m_combinedBefore.erase(kept);
    return earlier;
}

} // namespace tamb::syntax
