/*
 * Colours a standalone text and keeps its tree, host spans and injected blocks, so that a small
 * edit recolours only the lines it affects. `make` parses and colours everything once; `update`
 * finds the one edit between the kept text and the new one, reparses from the edited old tree, and
 * turns the changes into line regions. Host spans and injected blocks outside those regions are
 * shifted, the rest are queried again. An empty optional from `update` means the edit was not
 * taken and the object still stands at its old text. The kept tree, text, spans and locals must
 * describe the same text between calls, which is why `update` replaces them together at its end.
 */
#include "syntax/IncrementalSpans.h"

#include "syntax/Injections.h"
#include "syntax/QueryLoaders.h"
#include "syntax/QueryPredicates.h"
#include "syntax/TextPositions.h"
#include "syntax/TreeChanges.h"

#include "foundation/MinimalEdit.h"

#include <algorithm>
#include <cstdlib>

namespace tamb::syntax {

using wordloom::CodeLanguage;
using wordloom::TreeSitterLanguage;

namespace {

// In UTF-16 units, for `make` and `update` alike. Twice this, the length in bytes, is 10,000,000
// and fits the 32-bit length the parser takes.
constexpr int64_t kMaxStandaloneLength = 5000000;
// In units. It bounds the inserted text, the nodes around the edit, and the lines holding them,
// when `updateLocals` tries its cheapest check.
constexpr int64_t kLocalsWindowLimit = 4096;

std::vector<ResolvedSpan> concatenated(std::vector<ResolvedSpan> first, std::vector<ResolvedSpan> second)
{
    first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
    return first;
}

// The host spans of a window, without the spans of no width (nodes that
// error recovery made up): they paint nothing, and a query cursor that
// starts at their offset does not see them, so a recoloured region could
// not reproduce them.
std::vector<ResolvedSpan> paintingSpans(std::vector<ResolvedSpan> spans)
{
    std::erase_if(spans, [](const ResolvedSpan &span) { return span.range.length == 0; });
    return spans;
}

} // namespace

// One-off use: the object that could follow later edits is dropped with `made`, and just the spans
// are taken out of it. A text that cannot be coloured (empty, too long, no grammar or no query)
// gives an empty list, the same as a text with nothing to colour.
std::vector<ResolvedSpan> TreeSitterHighlighter::highlightSnippet(std::u16string_view text, const std::filesystem::path &url,
                                                                  const SyntaxTheme &theme)
{
    std::optional<IncrementalSpans::Made> made = IncrementalSpans::make(text, url, theme, std::string(), false);
    return made ? std::move(made->result) : std::vector<ResolvedSpan>();
}

TreeSitterHighlighter::IncrementalSpans::~IncrementalSpans() = default;

std::optional<TreeSitterHighlighter::IncrementalSpans::Made>
TreeSitterHighlighter::IncrementalSpans::make(std::u16string_view text, const std::filesystem::path &url, const SyntaxTheme &theme,
                                              std::string themeToken, bool dark)
{
    const int64_t length = static_cast<int64_t>(text.size());
    if (length == 0 || length > kMaxStandaloneLength) return std::nullopt;
    U16TextSource source(text);
    const CodeLanguage &language = detectLanguageOfText(url, source);
    const TSLanguage *grammar = language.grammar();
    if (!grammar) return std::nullopt;
    wordloom::QueryHandle query = loadHighlightsQuery(language, grammar);
    if (!query) return std::nullopt;

    std::unique_ptr<IncrementalSpans> spans(new IncrementalSpans());
    spans->m_parser.reset(ts_parser_new());
    if (!ts_parser_set_language(spans->m_parser.get(), grammar)) return std::nullopt;
    // The parser counts bytes, two per unit, so every offset read from the tree is halved to get a
    // place in the text.
    TSTree *tree = ts_parser_parse_string_encoding(spans->m_parser.get(), nullptr, reinterpret_cast<const char *>(text.data()),
                                                   static_cast<uint32_t>(length * 2), TSInputEncodingUTF16LE);
    if (!tree) return std::nullopt;
    spans->m_tree = SyntaxTree(tree);
    spans->m_codeLanguage = language;
    spans->m_themeToken = std::move(themeToken);
    spans->m_dark = dark;
    spans->m_url = url;
    spans->m_language = grammar;
    spans->m_query = query;
    spans->m_predicates = QueryPredicates::forQuery(query);
    spans->m_theme = theme;
    spans->m_colors = captureColorTable(query.get(), theme);
    // Room for typing: growing a text of megabytes on the first keystroke
    // would copy it whole.
    spans->m_text.reserve(text.size() + 4096);
    spans->m_text.assign(text);
    // The locals come before the host spans, because the predicates that decide which matches
    // colour are evaluated against them. Without a locals query `m_locals` stays empty and a null
    // set is passed on.
    if (isLocalsLanguage(language.id)) spans->m_localsQuery = loadLocalsQuery(language, grammar);
    if (spans->m_localsQuery) {
        LocalsResult locals = computeLocals(spans->m_localsQuery, tree, source);
        spans->m_locals = std::move(locals.locations);
        spans->m_localsCarry = std::move(locals.carry);
    }
    spans->m_base = paintingSpans(hostSpans(query, *spans->m_predicates, spans->m_colors, tree, source,
                                            {0, static_cast<std::ptrdiff_t>(length)}, spans->m_locals ? &*spans->m_locals : nullptr));
    // For the one language left out, no blocks are kept and `injectionSpans` works them out over
    // the whole text at each call.
    spans->m_keepsInjectedBlocks = language.id != TreeSitterLanguage::glimmerTypescript;
    if (spans->m_keepsInjectedBlocks) {
        spans->m_injectionQuery = loadInjectionsQuery(language.id, grammar);
        spans->findAllInjectedBlocks();
    }
    // Built before `spans` is moved from in the next statement.
    std::vector<ResolvedSpan> result = spans->spansWithInjections();
    return Made{std::move(spans), std::move(result)};
}

std::vector<ResolvedSpan> TreeSitterHighlighter::IncrementalSpans::injectionSpans() const
{
    U16TextSource source(m_text);
    std::vector<ResolvedSpan> spans;
    if (m_keepsInjectedBlocks) {
        // Laid out as `injectionSpansForText` lays them out: block by
        // block, the reset span of an exclusive block before its colours.
        const int64_t length = static_cast<int64_t>(m_text.size());
        const RGBColor plain = rgbFromHex(m_theme.plain);
        for (const InjectedBlock &entry : m_injectedBlocks) {
            if (!entry.colored) continue;
            const InjectionBlock &block = entry.found.block;
            // The plain colour covers the host's colours under the block, so that they do not show
            // between the block's own spans. -1 stands in for the capture and the pattern, as no
            // query match made this span.
            if (block.exclusive) spans.push_back({block.range, plain, -1, -1});
            for (ResolvedSpan span : entry.spans) {
                // Block spans are stored relative to the block's start, so a block moved by an
                // edit needs only its range changed. A span at 4 in a block at 100 is painted at
                // 104. The loop works on a copy, which leaves the stored span relative.
                span.range.location += block.range.location;
                if (span.range.end() <= length) spans.push_back(span);
            }
        }
    } else {
        spans = injectionSpansForText(source, m_tree.get(), m_codeLanguage.id, m_language, m_theme, &m_injectionCache);
    }
    if (m_codeLanguage.id == TreeSitterLanguage::make) {
        spans = concatenated(std::move(spans), makeDefineExpansionSpans(m_tree.get(), source, m_language, m_theme));
    }
    return spans;
}

// The host spans are already in painting order, and the injected ones go after them instead of
// being sorted in: a later span wins, so embedded colours lie over the host's.
std::vector<ResolvedSpan> TreeSitterHighlighter::IncrementalSpans::spansWithInjections() const
{
    std::vector<ResolvedSpan> injected = injectionSpans();
    std::vector<ResolvedSpan> result;
    result.reserve(m_base.size() + injected.size());
    result.insert(result.end(), m_base.begin(), m_base.end());
    result.insert(result.end(), injected.begin(), injected.end());
    return result;
}

// Fills a block's spans from the cache or by parsing its text. `colored` stays false for a
// combined block, one reaching outside the text, or one that yields no result, and
// `injectionSpans` then skips it. A block coloured with an empty list differs: if exclusive, it
// still gets its plain span.
TreeSitterHighlighter::IncrementalSpans::InjectedBlock TreeSitterHighlighter::IncrementalSpans::coloredBlock(FoundInjection found,
                                                                                                              const TextSource &text)
{
    InjectedBlock entry{std::move(found), false, {}};
    const InjectionBlock &block = entry.found.block;
    // Combined blocks stay uncoloured in a text without a view.
    if (block.combined || block.range.location < 0 || block.range.end() > text.length()) return entry;
    std::u16string blockText = injectedText(text, block.range, m_codeLanguage.id, block);
    // The key is the language, a zero byte, then the raw bytes of the text. The separator keeps
    // the end of the language name apart from the start of the text. Two blocks of equal language
    // and text therefore share one parse.
    std::string key = block.language;
    key.push_back('\0');
    key.append(reinterpret_cast<const char *>(blockText.data()), blockText.size() * sizeof(char16_t));
    if (auto known = m_injectionCache.find(key); known != m_injectionCache.end()) {
        entry.colored = true;
        entry.spans = known->second;
        return entry;
    }
    std::optional<std::vector<ResolvedSpan>> spans = injectedBlockSpans(blockText, block.language, m_injectors, m_theme);
    if (!spans) return entry;
    entry.colored = true;
    entry.spans = *spans;
    m_injectionCache.emplace(std::move(key), std::move(*spans));
    return entry;
}

// Reads `m_text`, `m_tree` and `m_injectionQuery`, so `make` calls it once all three are set.
void TreeSitterHighlighter::IncrementalSpans::findAllInjectedBlocks()
{
    U16TextSource source(m_text);
    m_injectedBlocks.clear();
    m_injectionCache.clear();
    const TextRange whole{0, static_cast<std::ptrdiff_t>(m_text.size())};
    for (FoundInjection &found : findInjectionsWithin(m_injectionQuery, m_tree.get(), source, m_codeLanguage.id, whole)) {
        m_injectedBlocks.push_back(coloredBlock(std::move(found), source));
    }
}

// Works on the new tree and text given to it, since the members still hold the old ones when
// `update` calls it. Blocks the carry accepts keep their spans unparsed; the others are dropped,
// and what the regions now hold is found again.
void TreeSitterHighlighter::IncrementalSpans::updateInjectedBlocks(int64_t editLocation, int64_t oldLength, int64_t newLength,
                                                                   const std::vector<TextRange> &regions, const TSTree *tree,
                                                                   const TextSource &text)
{
    const InjectionCarry carry(regions, text.length(), editLocation, oldLength, newLength);
    std::vector<InjectedBlock> kept;
    kept.reserve(m_injectedBlocks.size());
    for (InjectedBlock &entry : m_injectedBlocks) {
        if (carry.carry(entry.found)) kept.push_back(std::move(entry));
    }
    std::vector<InjectedBlock> fresh;
    if (!regions.empty()) {
        std::vector<FoundInjection> found = carry.refound(m_injectionQuery, tree, text, m_codeLanguage.id);
        // Only an object's own blocks are kept by text; spans of blocks long
        // gone are let go now and then.
        if (m_injectionCache.size() > 2 * m_injectedBlocks.size() + 64) m_injectionCache.clear();
        for (FoundInjection &injection : found) fresh.push_back(coloredBlock(std::move(injection), text));
    }
    m_injectedBlocks = InjectionCarry::merged(std::move(kept), std::move(fresh), [](const InjectedBlock &entry) { return entry.found.key; });
}

std::optional<std::vector<ResolvedSpan>> TreeSitterHighlighter::IncrementalSpans::update(std::u16string_view newText)
{
    const int64_t newLength = static_cast<int64_t>(newText.size());
    if (newLength > kMaxStandaloneLength) return std::nullopt;
    std::optional<MinimalEdit> edit = minimalEdit(m_text, newText);
    if (!edit) return spansWithInjections();
    const int64_t a = edit->range.location;
    const int64_t b = edit->range.length;
    const int64_t n = static_cast<int64_t>(edit->replacement.size());
    // For a new text of 100 units, replacing 20 units with 30 reaches the limit of 50 and is
    // refused. New texts of 0 or 1 unit are refused too, since half their length is 0.
    if (b + n >= newLength / 2) return std::nullopt;

    // The edit goes into a copy, so that a failed parse leaves the object
    // whole at its old text.
    U16TextSource oldSource(m_text);
    SyntaxTree edited = m_tree.copy();
    TSInputEdit inputEdit{};
    inputEdit.start_byte = byteOffset(a);
    inputEdit.old_end_byte = byteOffset(a + b);
    inputEdit.new_end_byte = byteOffset(a + n);
    inputEdit.start_point = treePoint(a, oldSource);
    // Both old points are read from the old text. The new end is reckoned from the start point and
    // the inserted text alone.
    inputEdit.old_end_point = treePoint(a + b, oldSource);
    inputEdit.new_end_point = pointAfterInsert(inputEdit.start_point, edit->replacement);
    ts_tree_edit(edited.get(), &inputEdit);

    U16TextSource newSource(newText);
    ChunkReader reader;
    reader.text = &newSource;
    reader.length = newLength;
    reader.chunk = 2048;
    SyntaxTree tree(ts_parser_parse(m_parser.get(), edited.get(), reader.input()));
    if (!tree) return std::nullopt;

    std::vector<TextRange> regions;
    // Asked once, for the regions and the locals.
    const std::vector<TSRange> changed = changedRanges(edited.get(), tree.get());
    for (const TSRange &range : changed) {
        // Rounded outwards to whole units: bytes 5 to 7 become units 2 to 4.
        const int64_t start = range.start_byte / 2;
        const int64_t end = (range.end_byte + 1) / 2;
        regions.push_back({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)});
    }
    // The inserted text and one unit either side: a span that ends where
    // the edit starts, or starts where it ends, may have grown over it
    // without a change reported there, so it is dropped below
    // and its lines are recoloured.
    const int64_t dirtyStart = std::max<int64_t>(a - 1, 0);
    const int64_t dirtyEnd = std::min<int64_t>(a + n + 1, newLength);
    regions.push_back({static_cast<std::ptrdiff_t>(dirtyStart), static_cast<std::ptrdiff_t>(std::max<int64_t>(dirtyEnd - dirtyStart, 0))});
    LocalsUpdate locals = updateLocals(a, b, n, edited.get(), tree.get(), newSource, &changed);
    // A name that became or stopped being a local may lie far from the edit, with no tree change
    // there. An empty region at its offset is enough, as the next step widens it to its line.
    for (int64_t offset : locals.changed) regions.push_back({static_cast<std::ptrdiff_t>(offset), 0});
    for (TextRange &region : regions) region = spanningLineRange(region, newSource);
    regions = mergedRangesBefore(std::move(regions), newLength);

    // Nothing can fail from here on: the old spans are carried over in
    // place, in their painting order.
    const int64_t regionsStart = regions.empty() ? newLength : regions.front().location;
    const int64_t regionsEnd = regions.empty() ? 0 : regions.back().end();
    size_t keptCount = 0;
    for (ResolvedSpan span : m_base) {
        // Touching counts as meeting. With 2 units at 10 replaced by 5, a span ending at 10 or
        // starting at 12 is dropped, while one starting at 13 moves to 16.
        if (span.range.location <= a + b && span.range.end() >= a) continue;
        if (span.range.location > a + b) span.range.location += n - b;
        if (span.range.end() > newLength) continue;
        // A span that meets a region is dropped whole, because the query below returns it again
        // and it would otherwise appear twice. The two comparisons with the outer bounds spare
        // most distant spans the search through the regions.
        if (span.range.end() >= regionsStart && span.range.location <= regionsEnd && meetsAny(regions, span.range)) continue;
        m_base[keptCount++] = span;
    }
    m_base.resize(keptCount);
    std::vector<ResolvedSpan> &spans = m_base;
    const LocationSet *localSet = locals.locals ? &*locals.locals : nullptr;
    const std::vector<ResolvedSpan> recoloured = spansOfRegions(regions, [&](const TextRange &region) {
        return hostSpans(m_query, *m_predicates, m_colors, tree.get(), newSource, region, localSet);
    });
    // The carried spans keep their painting order, so merging them with the
    // sorted new ones (carried first among equals) is the stable sort of
    // both, without sorting the whole text's spans again. Merged from the
    // back inside the carried list itself: the few new spans move the
    // carried ones after them, and nothing is allocated.
    size_t carried = spans.size();
    size_t fresh = recoloured.size();
    spans.resize(carried + fresh);
    // With 5 carried and 2 new spans, writing starts at slot 6 and never overtakes the carried
    // spans still unread. Once the new ones run out, the remaining carried spans already stand in
    // their places.
    for (size_t out = carried + fresh; fresh > 0;) {
        if (carried > 0 && paintsBefore(recoloured[fresh - 1], spans[carried - 1])) spans[--out] = spans[--carried];
        else spans[--out] = recoloured[--fresh];
    }
    if (m_keepsInjectedBlocks) updateInjectedBlocks(a, b, n, regions, tree.get(), newSource);

    m_tree = std::move(tree);
    m_text.replace(static_cast<size_t>(a), static_cast<size_t>(b), edit->replacement);
    // Moved only now, because `localSet` pointed into `locals` while the regions were coloured.
    if (m_localsQuery) m_locals = std::move(locals.locals);
    return spansWithInjections();
}

// Returns the new set of locals and the offsets where it differs from the old one, trying three
// ways from cheapest to dearest: keep the set, solve a window again, run the whole text. `oldTree`
// must already have had the edit applied, so that its offsets match `text`.
TreeSitterHighlighter::IncrementalSpans::LocalsUpdate
TreeSitterHighlighter::IncrementalSpans::updateLocals(int64_t editLocation, int64_t oldLength, int64_t newLength,
                                                      const TSTree *oldTree, const TSTree *newTree, const TextSource &text,
                                                      const std::vector<TSRange> *knownChanges)
{
    if (!m_localsQuery) return {};
    const int64_t length = text.length();
    // The old set moved over the edit, against which the new one is told.
    auto changedAgainstOld = [&](const LocationSet &fresh) {
        LocationSet shifted;
        if (m_locals) {
            shifted.reserve(m_locals->size());
            for (int64_t offset : *m_locals) {
                // With 2 units at 10 replaced by 5, offset 9 stays, 10 and 11 are dropped, and 12
                // becomes 15. Without the shift every local after the edit would count as changed.
                if (offset >= editLocation + oldLength) shifted.insert(offset + newLength - oldLength);
                else if (offset < editLocation) shifted.insert(offset);
            }
        }
        std::vector<int64_t> changed;
        std::set_symmetric_difference(fresh.begin(), fresh.end(), shifted.begin(), shifted.end(), std::back_inserter(changed));
        return changed;
    };
    if (m_localsCarry) {
        // Taken out of the member, and put back only by a path that succeeds; the full run at the
        // end replaces it otherwise.
        LocalsCarry carry = std::move(*m_localsCarry);
        m_localsCarry.reset();
        const bool untouched = shiftLocalsCarry(carry, editLocation, oldLength, newLength);
        if (untouched && !carry.names.empty()) {
            const size_t changedCount = knownChanges ? knownChanges->size() : changedRanges(oldTree, newTree).size();
            if (changedCount == 0 && newLength <= kLocalsWindowLimit) {
                int64_t start = editLocation;
                int64_t end = editLocation + newLength;
                for (const TSTree *tree : {oldTree, newTree}) {
                    TSNode root = ts_tree_root_node(tree);
                    // The smallest nodes just before, at and just after the edit, in both trees,
                    // widen the window, so that a name or construct the edit touches is seen
                    // whole.
                    for (int64_t probe : {std::max<int64_t>(editLocation - 1, 0), editLocation, editLocation + newLength}) {
                        if (probe >= length) continue;
                        TextRange r = nodeRange(ts_node_descendant_for_byte_range(root, byteOffset(probe), byteOffset(probe)));
                        start = std::min<int64_t>(start, r.location);
                        end = std::max<int64_t>(end, r.end());
                    }
                }
                if (end - start <= kLocalsWindowLimit) {
                    TextRange window = spanningLineRange({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)}, text);
                    // Checked again after widening to lines, since a short node may sit on a very
                    // long line.
                    if (window.length <= kLocalsWindowLimit) {
                        std::optional<LocalsRun> run = runLocalsQuery(m_localsQuery, newTree, text, window, false);
                        if (run && localsUnchanged(*run, window, carry.names, carry.scopes)) {
                            // Copied before the carry is moved back. The empty list of changes
                            // means the locals add no region to recolour.
                            LocationSet kept = carry.locals;
                            m_localsCarry = std::move(carry);
                            return {std::move(kept), {}};
                        }
                    }
                }
            }
        }
        // An edit that touched names, or changed the tree's shape, is solved
        // again inside the lines that hold every change, from the carry,
        // when those lines are few; the whole text is run only otherwise.
        if (!untouched) shiftLocalsCarryDroppingTouched(carry, editLocation, oldLength, newLength);
        if (std::optional<TextRange> window = localsPatchWindow(oldTree, newTree, text, editLocation, newLength, knownChanges)) {
            // The carry is given away here, so if this fails there is nothing left to patch and
            // the whole text is run.
            if (std::optional<LocalsCarry> patched = carryAcrossWindow(m_localsQuery, newTree, text, std::move(carry), *window)) {
                LocationSet fresh = patched->locals;
                std::vector<int64_t> changed = changedAgainstOld(fresh);
                m_localsCarry = std::move(patched);
                return {std::move(fresh), std::move(changed)};
            }
        }
    }
    LocalsResult fresh = computeLocals(m_localsQuery, newTree, text);
    m_localsCarry = std::move(fresh.carry);
    std::vector<int64_t> changed = changedAgainstOld(fresh.locations);
    return {std::move(fresh.locations), std::move(changed)};
}

} // namespace tamb::syntax
