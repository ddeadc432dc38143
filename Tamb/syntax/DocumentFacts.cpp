#include "syntax/DocumentFacts.h"

#include "syntax/QueryLoaders.h"
#include "syntax/TextBlocks.h"
#include "syntax/TextPositions.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>

namespace tamb::syntax {

namespace {

// Finds pieces of UTF-16 text forward through a source, a block at a time,
// so that a search over a long text copies no more of it than it passes.
class ForwardSearch {
public:
    explicit ForwardSearch(const TextSource &text) : m_text(text), m_length(text.length()) {}

    // The first place at or after `from` (and before `before`) where
    // `needle` starts; none when the text holds it nowhere there.
    std::optional<int64_t> find(std::u16string_view needle, int64_t from, int64_t before = INT64_MAX)
    {
        const int64_t size = static_cast<int64_t>(needle.size());
        if (size == 0) return from;
        for (int64_t start = std::max<int64_t>(from, 0); start + size <= m_length && start < before;) {
            load(start, size);
            const std::u16string_view block(m_block);
            const size_t found = block.find(needle, static_cast<size_t>(start - m_blockStart));
            if (found != std::u16string_view::npos) {
                const int64_t at = m_blockStart + static_cast<int64_t>(found);
                if (at >= before) return std::nullopt;
                return at;
            }
            // The next block begins where a needle cut by this one's end
            // would begin.
            start = m_blockStart + static_cast<int64_t>(m_block.size()) - size + 1;
        }
        return std::nullopt;
    }

private:
    // Holds `from` … `from` + kBlock (and at least `size` units past
    // `from`, when the text has them).
    void load(int64_t from, int64_t size)
    {
        if (from >= m_blockStart && from + size <= m_blockStart + static_cast<int64_t>(m_block.size())) return;
        constexpr int64_t kBlock = 16384;
        const int64_t end = std::min<int64_t>(m_length, from + std::max<int64_t>(kBlock, size));
        m_block.resize(static_cast<size_t>(end - from));
        m_text.copyCharacters({static_cast<std::ptrdiff_t>(from), static_cast<std::ptrdiff_t>(end - from)}, m_block.data());
        m_blockStart = from;
    }

    const TextSource &m_text;
    const int64_t m_length;
    std::u16string m_block;
    int64_t m_blockStart = 0;
};

// The next span whose opener starts at or after `from` (and before
// `openerBefore`).
std::optional<DelimitedSpan> nextSpan(ForwardSearch &search, Delimiters delimiters, int64_t from, int64_t openerBefore = INT64_MAX)
{
    const std::optional<int64_t> opener = search.find(delimiters.opener, from, openerBefore);
    if (!opener) return std::nullopt;
    const int64_t innerStart = *opener + static_cast<int64_t>(delimiters.opener.size());
    const std::optional<int64_t> closer = search.find(delimiters.closer, innerStart);
    if (!closer) return std::nullopt;
    const int64_t end = *closer + static_cast<int64_t>(delimiters.closer.size());
    return DelimitedSpan{{static_cast<std::ptrdiff_t>(*opener), static_cast<std::ptrdiff_t>(end - *opener)},
                         {static_cast<std::ptrdiff_t>(innerStart), static_cast<std::ptrdiff_t>(*closer - innerStart)}};
}

DelimitedSpan moved(DelimitedSpan span, int64_t shift)
{
    span.whole.location += shift;
    span.inner.location += shift;
    return span;
}

} // namespace

std::vector<DelimitedSpan> findDelimitedSpans(const TextSource &text, Delimiters delimiters)
{
    std::vector<DelimitedSpan> spans;
    ForwardSearch search(text);
    for (int64_t from = 0;;) {
        std::optional<DelimitedSpan> span = nextSpan(search, delimiters, from);
        if (!span) break;
        from = span->whole.end();
        spans.push_back(*span);
    }
    return spans;
}

std::vector<DelimitedSpan> carryDelimitedSpans(std::vector<DelimitedSpan> spans, const TextSource &text, Delimiters delimiters,
                                               int64_t location, int64_t oldLength, int64_t newLength)
{
    // Up to the last span that ends before the replacement the text, and
    // with it the search, is what it was: a span is the first opener after
    // the last span's end with a closer somewhere after it, and an opener
    // without one has no span after it either.
    const auto firstTouched = std::find_if(spans.begin(), spans.end(), [&](const DelimitedSpan &span) { return span.whole.end() > location; });
    std::vector<DelimitedSpan> result(spans.begin(), firstTouched);
    // The old spans after the replacement, moved into the new text.
    const int64_t shift = newLength - oldLength;
    std::vector<DelimitedSpan> after;
    for (auto it = firstTouched; it != spans.end(); ++it) {
        if (it->whole.location >= location + oldLength) after.push_back(moved(*it, shift));
    }
    const int64_t editEnd = location + newLength;
    // No old span reaches the replacement: the old search found none after
    // the last, so the first opener it met after there had no closer after
    // it. An opener that starts after the replacement is an old one after
    // that opener, with the same text after it, so no closer either: only
    // an opener starting before the replacement's end may begin a span, and
    // the text after it is not searched (a key typed into a long file with
    // no span after the caret).
    const int64_t openerBefore = firstTouched == spans.end() ? editEnd : INT64_MAX;
    ForwardSearch search(text);
    int64_t from = result.empty() ? 0 : result.back().whole.end();
    // Past the replacement, the search goes as the old one went from any
    // place the old one also set out from (an old span's end), and from an
    // old span it finds again.
    const auto rejoins = [&](int64_t place, bool spanStart) {
        if (place < editEnd) return after.end();
        const auto it = std::lower_bound(after.begin(), after.end(), place, [&](const DelimitedSpan &span, int64_t at) {
            return (spanStart ? span.whole.location : span.whole.end()) < at;
        });
        if (it == after.end() || (spanStart ? it->whole.location : it->whole.end()) != place) return after.end();
        return spanStart ? it : std::next(it);
    };
    for (;;) {
        if (auto rest = rejoins(from, false); rest != after.end() || (from >= editEnd && !after.empty() && from == after.back().whole.end())) {
            result.insert(result.end(), rest, after.end());
            return result;
        }
        std::optional<DelimitedSpan> span = nextSpan(search, delimiters, from, openerBefore);
        if (!span) return result;
        if (auto rest = rejoins(span->whole.location, true); rest != after.end() && rest->whole == span->whole) {
            result.insert(result.end(), rest, after.end());
            return result;
        }
        result.push_back(*span);
        from = span->whole.end();
    }
}

std::vector<ReferenceDefinition> findReferenceDefinitions(const TSTree *tree, const TextSource &text, const TSLanguage *markdownGrammar,
                                                          TextRange within, uint64_t *walked)
{
    std::vector<ReferenceDefinition> definitions;
    const wordloom::QueryHandle query = markdownGrammar ? linkLabelDefinitionQuery(markdownGrammar) : wordloom::QueryHandle();
    if (!query || !tree) return definitions;
    const int64_t length = text.length();
    const int64_t start = std::clamp<int64_t>(within.location, 0, length);
    const int64_t end = std::clamp<int64_t>(within.end(), start, length);
    // A definition is a block of its own: none lies in a paragraph's
    // inline text, whose words and marks are not walked.
    forEachMatchOutside(query.get(), tree, byteOffset(start), byteOffset(end), std::numeric_limits<uint32_t>::max(), "inline",
                        [&](const TSQueryMatch &match) {
                            for (uint16_t i = 0; i < match.capture_count; ++i) {
                                const TextRange label = nodeRange(match.captures[i].node);
                                if (label.end() <= start || label.location >= end) continue;
                                definitions.push_back({label, normalizedLinkLabel(text.clippedSubstring(label))});
                            }
                        },
                        walked);
    std::stable_sort(definitions.begin(), definitions.end(),
                     [](const ReferenceDefinition &a, const ReferenceDefinition &b) { return a.label.location < b.label.location; });
    return definitions;
}

std::vector<ReferenceDefinition> carryReferenceDefinitions(std::vector<ReferenceDefinition> definitions, const InjectionCarry &carry,
                                                           const TSTree *tree, const TextSource &text, const TSLanguage *markdownGrammar)
{
    std::vector<ReferenceDefinition> kept;
    kept.reserve(definitions.size());
    for (ReferenceDefinition &definition : definitions) {
        if (carry.carry(definition.label)) kept.push_back(std::move(definition));
    }
    std::vector<ReferenceDefinition> fresh;
    if (const std::optional<TextRange> span = carry.regionSpan()) {
        for (ReferenceDefinition &definition : findReferenceDefinitions(tree, text, markdownGrammar, *span)) {
            if (carry.meetsRegion(definition.label)) fresh.push_back(std::move(definition));
        }
    }
    return InjectionCarry::merged(std::move(kept), std::move(fresh), [](const ReferenceDefinition &definition) { return definition.label.location; });
}

namespace {

// Compiles the queries of the languages the blocks name, here off the main
// thread, so that colouring the blocks when the tree lands finds them
// compiled (a language's highlights query takes tens of milliseconds).
void compileQueriesOfBlockLanguages(const std::vector<std::string> &names)
{
    std::set<std::string> seen;
    for (const std::string &name : names) {
        if (!seen.insert(name).second) continue;
        const wordloom::CodeLanguage *language = wordloom::CodeLanguage::languageNamed(name);
        const TSLanguage *grammar = language ? language->grammar() : nullptr;
        if (!grammar) continue;
        (void)loadHighlightsQuery(*language, grammar);
        (void)loadLocalsQuery(*language, grammar);
        (void)loadInjectionsQuery(language->id, grammar);
    }
}

// The combined groups of the blocks, made as the highlighter makes them
// (the blocks of a language in document order, their texts joined), each
// parsed whole with its language's grammar.
std::vector<DocumentFacts::CombinedGroupTree> parseCombinedGroups(const std::vector<InjectionBlock> &blocks, const TextSource &text)
{
    std::vector<DocumentFacts::CombinedGroupTree> groups;
    const int64_t length = text.length();
    std::map<std::string, std::vector<TextRange>> ranges;
    for (const InjectionBlock &block : blocks) {
        if (block.combined && block.range.end() <= length) ranges[block.language].push_back(block.range);
    }
    for (auto &[language, list] : ranges) {
        const wordloom::CodeLanguage *code = wordloom::CodeLanguage::languageNamed(language);
        const TSLanguage *grammar = code ? code->grammar() : nullptr;
        if (!grammar || !loadHighlightsQuery(*code, grammar)) continue;
        std::stable_sort(list.begin(), list.end(), [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
        DocumentFacts::CombinedGroupTree group;
        group.language = language;
        const bool piecesEndLines = combinedPiecesEndLines(language);
        for (const TextRange &range : list) {
            group.text += text.substring(range);
            if (piecesEndLines) group.text += kCombinedPieceEnd;
        }
        TSParser *parser = ts_parser_new();
        TSTree *tree = nullptr;
        if (ts_parser_set_language(parser, grammar)) {
            tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(group.text.data()),
                                                   static_cast<uint32_t>(group.text.size() * 2), TSInputEncodingUTF16LE);
        }
        ts_parser_delete(parser);
        if (!tree) continue;
        group.tree = std::make_shared<SyntaxTree>(tree);
        if (wordloom::QueryHandle localsQuery = loadLocalsQuery(*code, grammar)) {
            U16TextSource source(group.text);
            LocalsResult locals = computeLocals(localsQuery, tree, source);
            group.locals = std::move(locals.locations);
            group.localsCarry = std::move(locals.carry);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace

DocumentFacts findDocumentFacts(const DocumentFactsQuery &query, const TSTree *tree, const TextSource &text)
{
    DocumentFacts facts;
    if (!tree) return facts;
    const TextRange whole{0, static_cast<std::ptrdiff_t>(text.length())};
    if (query.injections) {
        if (query.host == wordloom::TreeSitterLanguage::glimmerTypescript) {
            facts.injectionBlocks = findInjectionBlocks(query.injections, tree, text, query.host);
        } else {
            facts.injections = findInjectionsWithin(query.injections, tree, text, query.host, whole);
        }
    }
    std::vector<std::string> languages;
    if (facts.injections) {
        for (const FoundInjection &found : *facts.injections) languages.push_back(found.block.language);
    }
    if (facts.injectionBlocks) {
        for (const InjectionBlock &block : *facts.injectionBlocks) languages.push_back(block.language);
    }
    compileQueriesOfBlockLanguages(languages);
    if (facts.injections) {
        std::vector<InjectionBlock> blocks;
        for (const FoundInjection &found : *facts.injections) {
            if (found.block.combined) blocks.push_back(found.block);
        }
        facts.combinedGroupTrees = parseCombinedGroups(blocks, text);
    } else if (facts.injectionBlocks) {
        facts.combinedGroupTrees = parseCombinedGroups(*facts.injectionBlocks, text);
    }
    if (query.host == wordloom::TreeSitterLanguage::yaml) facts.workflowExpressions = findDelimitedSpans(text, kWorkflowExpressionDelimiters);
    if (query.host == wordloom::TreeSitterLanguage::scss) facts.scssInterpolations = findDelimitedSpans(text, kScssInterpolationDelimiters);
    if (query.host == wordloom::TreeSitterLanguage::make && query.grammar) {
        facts.makeDefineExpansions = findMakeDefineExpansions(tree, text, query.grammar);
    }
    if (query.host == wordloom::TreeSitterLanguage::markdown) {
        facts.referenceDefinitions = findReferenceDefinitions(tree, text, query.grammar, whole);
    }
    return facts;
}

} // namespace tamb::syntax
