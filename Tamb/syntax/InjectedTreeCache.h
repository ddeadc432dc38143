#pragma once

#include "syntax/CaptureColors.h"
#include "syntax/InjectionPrewarm.h"
#include "syntax/Injections.h"
#include "syntax/Locals.h"
#include "syntax/LocationSet.h"
#include "syntax/SpanCollection.h"
#include "syntax/SyntaxTree.h"

#include "WordloomLanguages/TreeSitterQuery.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tamb::syntax {

// An embedded text as parsed, with the offsets of its local names.
struct InjectedTree {
    SyntaxTree tree;
    std::u16string text;
    LocationSet locals;
    // A combined group's locals solution, moved across each edit of the
    // group's text so that a key solves only the lines it changed (a
    // group spans the document, and its whole locals run costs tens of
    // milliseconds in a long template).
    std::optional<LocalsCarry> localsCarry;
    // Carried across an edit: used only once its block's text is found
    // to be this text still.
    bool unchecked = false;
    // The stamp of the combined group whose text this is (0: not known
    // to be a group's).
    uint64_t groupStamp = 0;
    // An offset of the text and its row, kept from the last edit of a
    // group's text: the next edit's row is counted from there, not
    // from the start of a text that spans the document.
    std::optional<std::pair<size_t, uint32_t>> knownRow;
    // A combined group's spans over the stretch of it shown last, and
    // the blocks nested there, kept while its tree and text stay (a new
    // tree or text starts without them). A key elsewhere in the
    // template leaves the group as it was, and a walk over a group of
    // a long template costs milliseconds a pass.
    struct ShownSpans {
        TextRange window;
        wordloom::QueryHandle query;
        CaptureColorTable colors;
        std::vector<ResolvedSpan> spans;
        // The blocks nested there, with the extents of their matches.
        std::optional<std::vector<FoundInjection>> nested;
        // Set once a reparse of the group's text moved the spans across
        // its edit: `window` is then the stretch they were moved from,
        // and these (sorted, apart) are the stretches of the new text
        // whose spans went and are to be found again: the lines of the
        // edit, of what the reparse changed and of the locals whose
        // meaning changed. The nested blocks whose matches meet them
        // went too, and those of the stretches searched again are added.
        std::optional<std::vector<TextRange>> stale;
    };
    std::optional<ShownSpans> shown;
};

// The parsed embedded texts of the tree held, by where they are kept; the
// replacement (location, old length, new length) the edits since the plain
// blocks' trees were parsed add up to, kept while any tree or such an edit
// is; and the combined groups' trees of an earlier text, by language, kept
// when the trees go: an edit changes a group's text in one stretch, and the
// group's new tree is parsed from its old one told of that stretch rather
// than from nothing (a group spans the document).
class InjectedTreeCache {
public:
    // The tree kept under `key`, or none.
    InjectedTree *find(const InjectedTreeKey &key);
    bool holds(const InjectedTreeKey &key) const { return m_trees.count(key) > 0; }
    const std::map<InjectedTreeKey, InjectedTree> &trees() const { return m_trees; }
    // `entry` kept under `key` unless a tree is kept there already: the
    // tree kept there.
    InjectedTree &add(const InjectedTreeKey &key, InjectedTree entry);
    // The trees go (the edit since and the earlier trees stay).
    void clear() { m_trees.clear(); }
    const std::optional<std::tuple<int64_t, int64_t, int64_t>> &edit() const { return m_edit; }
    // The text's replacement of (a, b) by n units, composed into the edit
    // since while a tree or an edit is kept.
    void noteEdit(int64_t a, int64_t b, int64_t n);
    // The edit since goes.
    void forgetEdit() { m_edit.reset(); }
    // The plain blocks' trees the edits since did not reach, moved with
    // them under their new keys and marked unchecked (each is checked
    // against its block's text before it is used); none without an edit
    // since, which goes. The trees handed over are moved from. Those of
    // the blocks the edits lie within are kept as earlier trees, under
    // their keys (the edits leave such a block's start where it was);
    // the earlier trees they replace are handed to `release`.
    std::map<InjectedTreeKey, InjectedTree> takeCarried(const std::function<void(SyntaxTree)> &release);
    // The tree under `key`, found to be of another text than its block's
    // now, goes; it is kept as that block's earlier tree.
    void keepAsEdited(const InjectedTreeKey &key);
    // The earlier tree of the plain block under `key`, handed over; none
    // when none is kept there.
    std::optional<InjectedTree> takeEdited(const InjectedTreeKey &key);
    bool holdsEdited(const InjectedTreeKey &key) const { return m_editedBefore.count(key) > 0; }
    // Trees carried across an edit, kept in place of those held.
    void restore(std::map<InjectedTreeKey, InjectedTree> trees) { m_trees = std::move(trees); }
    // The combined groups' trees go to the earlier trees of their
    // languages; each earlier tree they replace is handed to `release`.
    void keepCombined(const std::function<void(SyntaxTree)> &release);
    // A language's earlier tree, when one with a tree is kept.
    const InjectedTree *earlier(const std::string &language) const;
    // That tree, handed over; it is no longer kept.
    InjectedTree takeEarlier(const std::string &language);
    // Where a language's earlier tree is kept, for one made elsewhere.
    InjectedTree &earlierSlot(const std::string &language) { return m_combinedBefore[language]; }

private:
    std::map<InjectedTreeKey, InjectedTree> m_trees;
    std::optional<std::tuple<int64_t, int64_t, int64_t>> m_edit;
    std::map<std::string, InjectedTree> m_combinedBefore;
    // A key's stretch of a long embedded text (a paragraph of Markdown
    // thousands of units long) is parsed from its tree before the key,
    // not afresh.
    std::map<InjectedTreeKey, InjectedTree> m_editedBefore;
};

} // namespace tamb::syntax
