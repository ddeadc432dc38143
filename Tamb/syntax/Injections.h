#pragma once

#include "syntax/CaptureColors.h"
#include "syntax/SpanCollection.h"
#include "syntax/TextSource.h"

#include "WordloomLanguages/CodeLanguage.h"
#include "WordloomLanguages/TreeSitterQuery.h"

#include <tree_sitter/api.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamb {
struct SyntaxTheme;
}

namespace tamb::syntax {

// The longest embedded text parsed on the main thread where nothing else
// bounds it (point questions, rich copy, the extra colourings, the
// background prewarm); a longer one is used only when a tree for it is
// already kept, so typing never waits on its parse.
inline constexpr int64_t kMaxOnDemandInjectedLength = 100000;
// On-the-spot parses while a live scroll or glide colours exposed text.
inline constexpr int64_t kGlideInjectedLength = 8000;

// The parser, grammar, queries and colours of one injected language.
struct Injector {
    wordloom::TreeSitterLanguage id = wordloom::TreeSitterLanguage::plainText;
    std::shared_ptr<TSParser> parser; // UTF-16LE input, set to `language`
    const TSLanguage *language = nullptr;
    wordloom::QueryHandle query;
    CaptureColorTable colorForCapture;
    wordloom::QueryHandle localsQuery;
};

// An injection block: a range and the language name as the document or
// the query spells it. Combined blocks of one language are parsed as one
// text; under an exclusive block the host's colours are reset first.
struct InjectionBlock {
    TextRange range;
    std::string language;
    int64_t priority = 0;
    bool combined = false;
    bool exclusive = false;
    friend bool operator==(const InjectionBlock &, const InjectionBlock &) = default;
};

struct CombinedSegment {
    int64_t concatStart = 0;
    int64_t docStart = 0;
    int64_t length = 0;
};

// The text of a combined group puts one line break after each piece when
// its language's scanner ends a statement where a piece starts (Ruby's
// "<% if ok %>" then "<% end %>", JavaScript's automatic semicolon), as it
// does for a piece of text that starts a parse's included range: the
// pieces then read as the statements they are, not as one broken line, and
// an edit in one piece is an edit of that statement alone. The pieces of
// other languages follow each other with nothing between.
bool combinedPiecesEndLines(std::string_view language);
inline constexpr char16_t kCombinedPieceEnd = u'\n';

struct CombinedGroup {
    std::u16string text;
    std::vector<CombinedSegment> segments;
    // Each segment ends before the next starts in the document, so the
    // segments meeting a range are found by halving.
    bool disjoint = false;
    // The place of each segment's block in the document's block list, when
    // the segments are in the order of the list (empty otherwise).
    std::vector<uint32_t> blockIndex;
    // The move not yet made: the segments from `shiftFrom` on, and their
    // block indices, are `concatShift`, `docShift` and `indexShift` further
    // on than they say. A key moves a group's tail (a group spans the
    // document) by adding to these; `segment` and `blockAt` read through it.
    static constexpr size_t kNoShift = static_cast<size_t>(-1);
    size_t shiftFrom = kNoShift;
    int64_t concatShift = 0;
    int64_t docShift = 0;
    int64_t indexShift = 0;
    CombinedSegment segment(size_t index) const
    {
        CombinedSegment at = segments[index];
        if (index >= shiftFrom) {
            at.concatStart += concatShift;
            at.docStart += docShift;
        }
        return at;
    }
    uint32_t blockAt(size_t index) const
    {
        return index >= shiftFrom ? static_cast<uint32_t>(static_cast<int64_t>(blockIndex[index]) + indexShift) : blockIndex[index];
    }
    // Makes the move of the segments in [from, to) and leaves the rest as
    // it is (`shiftFrom` is the caller's to set).
    void makeShiftWithin(size_t from, size_t to)
    {
        const bool indexed = blockIndex.size() == segments.size();
        for (size_t i = from; i < to; ++i) {
            segments[i].concatStart += concatShift;
            segments[i].docStart += docShift;
            if (indexed) blockIndex[i] = static_cast<uint32_t>(static_cast<int64_t>(blockIndex[i]) + indexShift);
        }
    }
    void makeShift()
    {
        if (shiftFrom < segments.size()) makeShiftWithin(shiftFrom, segments.size());
        shiftFrom = kNoShift;
        concatShift = docShift = indexShift = 0;
    }
    // Tells this text apart from every other group text its highlighter
    // made (a tree parsed from it keeps the stamp), and, for a group made
    // again after an edit from the group before, that group's stamp and
    // how many units at the start and at the end of the text are still
    // that group's: the two texts differ only between them.
    uint64_t stamp = 0;
    struct Since {
        uint64_t stamp = 0;
        size_t head = 0;
        size_t tail = 0;
    };
    std::optional<Since> since;
};

// None for an unknown name, a language without grammar or without a
// highlights query.
std::optional<Injector> makeInjector(std::string_view languageName, const SyntaxTheme &theme);

// The text handed to an injected parser: the block's text with workflow
// expressions (yaml hosts) or make variables (make hosts) blanked to
// spaces of the same length, or a one-line JSDoc comment spread over lines.
std::u16string injectedText(const TextSource &document, TextRange blockRange,
                            std::optional<wordloom::TreeSitterLanguage> host, const InjectionBlock &block);
std::u16string expandSingleLineJSDoc(std::u16string_view text);

// Injection blocks inside a combined group's text, memoised per group key.
std::vector<InjectionBlock> nestedInjectionBlocks(std::unordered_map<std::string, std::vector<InjectionBlock>> &memo,
                                                  const std::string &groupKey, wordloom::TreeSitterLanguage groupLanguage,
                                                  const TSTree *groupTree, std::u16string_view groupText,
                                                  const TSLanguage *grammar);
// The same found by the matches that reach into `within` of the group's
// text alone: every block meeting `within` is among them, in the same order
// (by start).
std::vector<InjectionBlock> nestedInjectionBlocksWithin(wordloom::TreeSitterLanguage groupLanguage, const TSTree *groupTree,
                                                        std::u16string_view groupText, const TSLanguage *grammar, TextRange within);
std::vector<TextRange> documentRanges(TextRange range, const std::vector<CombinedSegment> &segments);
std::vector<TextRange> documentRanges(TextRange range, const CombinedGroup &group);
// "<template>.*?</template>" matches (dot matching line breaks).
std::vector<TextRange> templateRanges(std::u16string_view text);
bool isCodeFenceContent(std::optional<wordloom::TreeSitterLanguage> host, std::optional<TSNode> node);

// The injection blocks of a document, ordered by start. At one content
// start the higher "injection.priority" wins, and at equal priority the
// later match. A YAML block-scalar header ("|", ">-", "|2+" ...) alone on
// the content's first line is left out of the block. glimmerTypescript
// documents add one "glimmer" block per <template> section.
std::vector<InjectionBlock> findInjectionBlocks(const wordloom::QueryHandle &injectionQuery, const TSTree *tree,
                                                const TextSource &text, std::optional<wordloom::TreeSitterLanguage> host);

// One injection the injections query finds: its block, the start of its
// content node (where competing matches over one node meet, before a YAML
// header is dropped), and the extent of every match over that node, within
// which any change may change the block.
struct FoundInjection {
    int64_t key = 0;
    TextRange extent;
    InjectionBlock block;
};
// The blocks nested in a group's text that `nestedInjectionBlocksWithin`
// finds, each with the extent of its match (its key the content's start),
// ordered by start: a search of a few stretches gives those of the matches
// there, and the rest are carried across an edit as `InjectionCarry` carries
// a document's.
std::vector<FoundInjection> nestedInjectionsWithin(wordloom::TreeSitterLanguage groupLanguage, const TSTree *groupTree,
                                                   std::u16string_view groupText, const TSLanguage *grammar, TextRange within);
// The order of nested injections: by start, then by everything else they
// hold, so that a list carried and refound and a list searched afresh agree.
bool nestedInjectionPrecedes(const FoundInjection &a, const FoundInjection &b);
bool sameNestedInjection(const FoundInjection &a, const FoundInjection &b);

// The injections of the matches that reach into `within`, ordered by key,
// resolved as `findInjectionBlocks` resolves them (without glimmer
// templates, which a pattern over the text finds). `walked`, when given,
// is told the nodes the search entered (a cursor's steps, by the hundred).
std::vector<FoundInjection> findInjectionsWithin(const wordloom::QueryHandle &injectionQuery, const TSTree *tree,
                                                 const TextSource &text, std::optional<wordloom::TreeSitterLanguage> host,
                                                 TextRange within, uint64_t *walked = nullptr);

// Carrying found injections across one edit (`location`, `oldLength`
// units replaced by `newLength`), so that an edit searches again only
// around what it changed. `regions` are the new text's changed places
// (the trees' changed ranges and the edit itself), in
// order. A block may change when any node of a match over its content lies
// in a region or just beside one; outside them the tree and the text are
// what they were, and old and new blocks are told by this one rule.
class InjectionCarry {
public:
    InjectionCarry(const std::vector<TextRange> &regions, int64_t textLength, int64_t location, int64_t oldLength,
                   int64_t newLength);
    // Moves an injection found before the edit into the new text; false
    // when the edit or a region may have changed it (it is searched again).
    bool carry(FoundInjection &found) const;
    // The injections of the new text that a region may have changed,
    // ordered by key; they replace kept ones of the same key.
    std::vector<FoundInjection> refound(const wordloom::QueryHandle &injectionQuery, const TSTree *tree, const TextSource &text,
                                        std::optional<wordloom::TreeSitterLanguage> host) const;
    bool meetsRegion(TextRange extent) const;
    // The same for a range of the text before the edit (a node a pass
    // found): moved into the new text; false when the edit or a region
    // meets it.
    bool carry(TextRange &range) const;
    // The part of the new text from the first region's start to the last
    // one's end; none without regions.
    std::optional<TextRange> regionSpan() const;

    // Kept entries and refound ones merged by key (both lists ordered by
    // key); `keyOf` reads an entry's key.
    template <typename Entry, typename KeyOf>
    static std::vector<Entry> merged(std::vector<Entry> kept, std::vector<Entry> fresh, KeyOf keyOf)
    {
        std::vector<Entry> result;
        result.reserve(kept.size() + fresh.size());
        auto keptIt = kept.begin();
        for (Entry &entry : fresh) {
            while (keptIt != kept.end() && keyOf(*keptIt) < keyOf(entry)) result.push_back(std::move(*keptIt++));
            if (keptIt != kept.end() && keyOf(*keptIt) == keyOf(entry)) ++keptIt;
            result.push_back(std::move(entry));
        }
        while (keptIt != kept.end()) result.push_back(std::move(*keptIt++));
        return result;
    }

private:
    std::vector<TextRange> m_widened;
    int64_t m_location;
    int64_t m_oldLength;
    int64_t m_shift;
};

// Injectors by language name, built on first use; a name without one is
// kept as none so that it is not looked up again.
using InjectorSet = std::unordered_map<std::string, std::optional<Injector>>;
// The colours of one block's prepared text (`injectedText`), sorted, in the
// block's own coordinates; none when its language has no injector or the
// parse fails.
std::optional<std::vector<ResolvedSpan>> injectedBlockSpans(std::u16string_view blockText, const std::string &language,
                                                            InjectorSet &injectors, const SyntaxTheme &theme);

// Colours of the injected languages of a text that no view shows: each
// plain block parsed afresh with an injector built for this call alone
// (combined blocks stay uncoloured). An exclusive block starts with a span
// of the plain colour over it, index and pattern -1. Safe on any thread.
//
// With a cache, a block whose language and exact text were coloured by the
// previous call is not parsed again; the cache then keeps only the blocks
// of this call.
using InjectionSpanCache = std::unordered_map<std::string, std::vector<ResolvedSpan>>;
std::vector<ResolvedSpan> injectionSpansForText(const TextSource &text, const TSTree *tree,
                                                wordloom::TreeSitterLanguage host, const TSLanguage *grammar,
                                                const SyntaxTheme &theme, InjectionSpanCache *cache = nullptr);
// Colours of the variable expansions inside make `define` bodies.
std::vector<ResolvedSpan> makeDefineExpansionSpans(const TSTree *tree, const TextSource &text, const TSLanguage *grammar,
                                                   const SyntaxTheme &theme);

// Replaces every match of `pattern` by spaces of the same UTF-16 length.
std::u16string blankMatches(std::u16string text, const char *pattern, bool dotMatchesLineBreaks);

extern const char *const kWorkflowExpressionPattern; // "\$\{\{(.*?)\}\}"
extern const char *const kTemplatePattern;           // "<template>.*?</template>"
extern const char *const kMakeExpansionPattern;      // "\$\([^)]*\)|\$\{[^}]*\}|\$[@<^*?+%&|]|\$\$"

} // namespace tamb::syntax
