#pragma once

#include "syntax/Injections.h"
#include "syntax/TreeSitterHighlighter.h"

#include "look/palette/SyntaxTheme.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamb::syntax {

class QueryPredicates;

// The colours of a text that no view shows and that changes, such as one
// side of a diff being edited: `update` reparses from the edited tree and
// recolours only the lines an edit touched. Owned by its caller and used on
// one thread at a time (any thread): it has its own parser, its own copy of
// the theme, and a tree that nothing else holds, so it edits the tree in
// place. Others get copies (`treeCopy`).
class TreeSitterHighlighter::IncrementalSpans {
public:
    struct Made;
    // None when the text cannot be coloured (empty, over 5,000,000 units,
    // no grammar or highlights query, refused grammar, failed parse).
    static std::optional<Made> make(std::u16string_view text, const std::filesystem::path &url, const SyntaxTheme &theme,
                                    std::string themeToken, bool dark);

    ~IncrementalSpans();
    IncrementalSpans(const IncrementalSpans &) = delete;
    IncrementalSpans &operator=(const IncrementalSpans &) = delete;

    // The spans of `newText`, or none when the caller must make a new
    // object (a text over the limit, an edit of half the text or more, a
    // failed parse); the object then stays at its old text.
    std::optional<std::vector<ResolvedSpan>> update(std::u16string_view newText);

    struct LocalsUpdate {
        std::optional<LocationSet> locals;
        std::vector<int64_t> changed; // offsets whose local status changed
    };
    // The locals of `text` (parsed as `newTree`) after one edit: kept from
    // the carry when the tree kept its shape and a window of whole lines
    // around an edit of at most 4,096 units has the same names and scopes;
    // otherwise solved again over the whole text.
    // `knownChanges`, when given, are the changed ranges (`changedRanges`) between
    // the two trees, asked for already.
    LocalsUpdate updateLocals(int64_t editLocation, int64_t oldLength, int64_t newLength, const TSTree *oldTree,
                              const TSTree *newTree, const TextSource &text, const std::vector<TSRange> *knownChanges = nullptr);
    // The colours of the injected languages (and make `define` bodies) of
    // the current text.
    std::vector<ResolvedSpan> injectionSpans() const;

    const wordloom::CodeLanguage &codeLanguage() const { return m_codeLanguage; }
    const std::string &themeToken() const { return m_themeToken; }
    bool dark() const { return m_dark; }
    const std::filesystem::path &url() const { return m_url; }
    const std::u16string &text() const { return m_text; }
    const std::vector<ResolvedSpan> &base() const { return m_base; }
    const std::optional<LocalsCarry> &localsCarry() const { return m_localsCarry; }
    const std::optional<LocationSet> &locals() const { return m_locals; }
    SyntaxTree treeCopy() const { return m_tree.copy(); }

private:
    IncrementalSpans() = default;

    wordloom::CodeLanguage m_codeLanguage;
    std::string m_themeToken;
    bool m_dark = false;
    std::filesystem::path m_url;
    const TSLanguage *m_language = nullptr;
    wordloom::QueryHandle m_query;
    std::shared_ptr<const QueryPredicates> m_predicates;
    wordloom::QueryHandle m_localsQuery;
    CaptureColorTable m_colors;
    SyntaxTheme m_theme;
    std::unique_ptr<TSParser, void (*)(TSParser *)> m_parser{nullptr, ts_parser_delete};
    SyntaxTree m_tree;
    std::u16string m_text;
    std::vector<ResolvedSpan> m_base;
    std::optional<LocalsCarry> m_localsCarry;
    std::optional<LocationSet> m_locals;
    // The injected blocks' spans of the last colouring, by language and text.
    mutable std::unordered_map<std::string, std::vector<ResolvedSpan>> m_injectionCache;

    // The injection blocks of `text` with their colours, kept so that an
    // edit finds and colours again only the blocks whose matches it may
    // have changed. Hosts whose blocks a pattern over the whole text finds
    // (glimmer templates) are found whole on each colouring instead.
    struct InjectedBlock {
        FoundInjection found;
        bool colored = false;
        std::vector<ResolvedSpan> spans; // in the block's own coordinates
    };
    bool m_keepsInjectedBlocks = false;
    wordloom::QueryHandle m_injectionQuery;
    std::vector<InjectedBlock> m_injectedBlocks;
    InjectorSet m_injectors;

    InjectedBlock coloredBlock(FoundInjection found, const TextSource &text);
    void findAllInjectedBlocks();
    void updateInjectedBlocks(int64_t editLocation, int64_t oldLength, int64_t newLength, const std::vector<TextRange> &regions,
                              const TSTree *tree, const TextSource &text);
    std::vector<ResolvedSpan> spansWithInjections() const;
};

struct TreeSitterHighlighter::IncrementalSpans::Made {
    std::unique_ptr<IncrementalSpans> spans;
    std::vector<ResolvedSpan> result;
};

} // namespace tamb::syntax
