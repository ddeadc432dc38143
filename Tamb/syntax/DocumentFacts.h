#pragma once

#include "syntax/Injections.h"
#include "syntax/Locals.h"
#include "syntax/SyntaxTree.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb::syntax {

// What the highlighter's passes read of a whole document besides its tree's
// colours: the embedded blocks, GitHub workflow expressions, SCSS
// interpolations, markdown's link reference definitions and the expansions
// in make `define` bodies. A background
// parse finds them with its tree, off the main thread; an edit carries
// them across, searching again only around what it changed.

// From an opener to the first closer after it: "${{ … }}" (workflow
// expressions) or "#{ … }" (SCSS interpolations). `inner` lies between the
// two delimiters.
struct DelimitedSpan {
    TextRange whole;
    TextRange inner;
    friend bool operator==(const DelimitedSpan &, const DelimitedSpan &) = default;
};

struct Delimiters {
    std::u16string_view opener;
    std::u16string_view closer;
};
inline constexpr Delimiters kWorkflowExpressionDelimiters{u"${{", u"}}"};
inline constexpr Delimiters kScssInterpolationDelimiters{u"#{", u"}"};

// Every span of the text, in order: the first opener from the start, the
// first closer after it, then the same from the closer's end on. An
// opener without a closer after it ends the search (no later opener has
// one either). The same spans as the patterns "\$\{\{(.*?)\}\}" and
// "#\{[^}]*\}" match globally.
std::vector<DelimitedSpan> findDelimitedSpans(const TextSource &text, Delimiters delimiters);
// The spans of the text after one replacement (`location`, `oldLength`
// units of the text before it replaced by `newLength`), from the spans of
// the text before it: those wholly before the replacement stay, and the
// search starts again after the last of them, up to where it meets the old
// spans (moved by the replacement) again.
std::vector<DelimitedSpan> carryDelimitedSpans(std::vector<DelimitedSpan> spans, const TextSource &text, Delimiters delimiters,
                                               int64_t location, int64_t oldLength, int64_t newLength);

// A markdown link reference definition's label and its normalised text.
struct ReferenceDefinition {
    TextRange label;
    std::string normalized;
    friend bool operator==(const ReferenceDefinition &, const ReferenceDefinition &) = default;
};
// The labels of the definitions whose label meets `within`, in order;
// `walked`, when given, is told the nodes the search entered.
std::vector<ReferenceDefinition> findReferenceDefinitions(const TSTree *tree, const TextSource &text, const TSLanguage *markdownGrammar,
                                                          TextRange within, uint64_t *walked = nullptr);
// The definitions carried across an edit (see InjectionCarry): the kept
// ones moved, those a changed place may have changed found again.
std::vector<ReferenceDefinition> carryReferenceDefinitions(std::vector<ReferenceDefinition> definitions, const InjectionCarry &carry,
                                                           const TSTree *tree, const TextSource &text, const TSLanguage *markdownGrammar);

// What a document's language looks for, and what it found.
struct DocumentFactsQuery {
    wordloom::QueryHandle injections;
    std::optional<wordloom::TreeSitterLanguage> host;
    const TSLanguage *grammar = nullptr;
};
struct DocumentFacts {
    // The injections the blocks are made from (a host with an injections
    // query), or, for glimmer hosts (whose templates a pattern over the text
    // finds), the blocks alone.
    std::optional<std::vector<FoundInjection>> injections;
    std::optional<std::vector<InjectionBlock>> injectionBlocks;
    std::optional<std::vector<DelimitedSpan>> workflowExpressions;
    std::optional<std::vector<DelimitedSpan>> scssInterpolations;
    std::optional<std::vector<ReferenceDefinition>> referenceDefinitions;
    // The variable expansions inside make `define` bodies.
    std::optional<std::vector<TextRange>> makeDefineExpansions;
    // Each language's combined group (its blocks' texts one after another,
    // in document order) parsed whole, with the group's text and locals: a
    // template's HTML and Ruby span the document, too long to parse in the
    // turn that first colours it.
    struct CombinedGroupTree {
        std::string language;
        std::u16string text;
        // Shared only to travel back to the main thread, which takes it.
        std::shared_ptr<SyntaxTree> tree;
        LocationSet locals;
        std::optional<LocalsCarry> localsCarry;
    };
    std::vector<CombinedGroupTree> combinedGroupTrees;
};
// Safe on any thread: the tree and the text are read, the queries shared.
DocumentFacts findDocumentFacts(const DocumentFactsQuery &query, const TSTree *tree, const TextSource &text);

} // namespace tamb::syntax
