// The highlighter's own colourings for what the grammars' injections do
// not reach: workflow expressions in YAML, SCSS interpolations, make
// `define` bodies, markdown reference links and emphasis, and the code of
// "@example" tags in documentation comments.

#include "syntax/TreeSitterHighlighter.h"

#include "syntax/CaptureColors.h"
#include "syntax/DocumentFacts.h"
#include "syntax/QueryPredicates.h"
#include "syntax/TextPositions.h"

#include "look/palette/SyntaxTheme.h"

#include <algorithm>
#include <limits>

namespace tamb::syntax {

using wordloom::TreeSitterLanguage;

namespace {


// Ranges that only touch do not meet: 0 to 5 and 5 to 8 share no unit. An empty range meets
// nothing.
bool meets(TextRange a, TextRange b)
{
    return intersection(a, b).length > 0;
}

void addClipped(ColorTarget &target, TextRange span, TextRange range, const RGBColor &color)
{
    const TextRange part = intersection(span, range);
    if (part.length > 0) target.addForegroundColor(part, color);
}

bool isJavaScriptFamily(TreeSitterLanguage language)
{
    return language == TreeSitterLanguage::javascript || language == TreeSitterLanguage::typescript ||
           language == TreeSitterLanguage::tsx || language == TreeSitterLanguage::glimmerJavascript ||
           language == TreeSitterLanguage::glimmerTypescript;
}

// The glimmer variants use the plain language, and anything that is neither TypeScript nor TSX
// falls back to JavaScript.
const char *exampleLanguage(TreeSitterLanguage host)
{
    if (host == TreeSitterLanguage::typescript || host == TreeSitterLanguage::glimmerTypescript) return "ts";
    if (host == TreeSitterLanguage::tsx) return "tsx";
    return "javascript";
}

} // namespace

// The tree for one piece of the document, filed under its kind and start, so that different kinds
// of piece starting at the same place stay apart. The length given is that of the piece before
// `prepare` runs. Since colorExtraTree maps positions back with a single shift, `prepare` has to
// leave every unit at its offset. Null when the view is gone or no tree is to be had.
const TreeSitterHighlighter::InjectedTree *TreeSitterHighlighter::extraTree(const char *kind, TextRange piece, const Injector &injector,
                                                                          const std::function<std::u16string(std::u16string)> &prepare)
{
    auto view = m_view.lock();
    if (!view) return nullptr;
    const TextSource &document = view->text();
    return injectedTree({kind, piece.location, std::string(), std::string()},
                        [&] {
                            std::u16string text = document.substring(piece);
                            return prepare ? prepare(std::move(text)) : text;
                        },
                        piece.length, injector, kMaxOnDemandInjectedLength);
}

// Spans are resolved over the whole of the entry's text, then moved by `shift` and clipped to the
// range. With a shift of 120, a span at 4 of length 3 colours 124 to 127 in the document.
void TreeSitterHighlighter::colorExtraTree(const InjectedTree &entry, const Injector &injector, int64_t shift, TextRange range,
                                           ColorTarget &target)
{
    U16TextSource source(entry.text);
    const TextRange whole{0, static_cast<std::ptrdiff_t>(entry.text.size())};
    for (ResolvedSpan span : hostSpans(injector.query, *QueryPredicates::forQuery(injector.query), injector.colorForCapture,
                                       entry.tree.get(), source, whole, &entry.locals)) {
        span.range.location += shift;
        addClipped(target, span.range, range, span.color);
    }
}

// Each of these returns at once unless the document is in its own language, so at most one does
// any work for a given document.
void TreeSitterHighlighter::colorExtras(TextRange range, ColorTarget &target)
{
    colorWorkflowExpressions(range, target);
    colorScssInterpolations(range, target);
    colorMakeDefineExpansions(range, target);
    colorReferenceLinks(range, target);
    colorJsdocExamples(range, target);
}

void TreeSitterHighlighter::colorWorkflowExpressions(TextRange range, ColorTarget &target)
{
    auto view = m_view.lock();
    if (!view || m_language.id() != TreeSitterLanguage::yaml) return;
    const Injector *injector = injectorFor("javascript");
    if (!injector) return;
    const TextSource &text = view->text();
    const int64_t length = text.length();
    const RGBColor delimiter = rgbFromHex(SyntaxTheme::current(m_dark).interpolation);
    // Stays 0 when the kept spans could be used, so the work count rises only for a real search of
    // the whole text.
    uint64_t searches = 0;
    const std::vector<DelimitedSpan> &expressions = m_extraSpans.workflowExpressions(text, searches);
    m_work.countWholeDocumentSearches(searches);
    for (const auto &[full, expr] : expressions) {
        if (!meets(full, range)) continue;
        const TextRange opening{full.location, 3};
        // The closing delimiter is placed from the end of the inner expression. If that ends at
        // 20, units 20 to 22 are coloured, provided the text reaches that far; the opening one is
        // checked against the text's length in the same way.
        const TextRange closing{expr.end(), 2};
        if (opening.end() <= length) addClipped(target, opening, range, delimiter);
        if (closing.end() <= length) addClipped(target, closing, range, delimiter);
        // An empty expression keeps its delimiter colours but has nothing to parse.
        if (expr.length == 0 || expr.end() > length) continue;
        if (const InjectedTree *entry = extraTree("workflow-js", expr, *injector)) colorExtraTree(*entry, *injector, expr.location, range, target);
    }
}

// Only the delimiters are coloured here: two units at the start and one at the end. A span at 40
// of length 9 gets 40 to 42 and 48 to 49.
void TreeSitterHighlighter::colorScssInterpolations(TextRange range, ColorTarget &target)
{
    auto view = m_view.lock();
    if (!view || m_language.id() != TreeSitterLanguage::scss) return;
    const TextSource &text = view->text();
    const RGBColor delimiter = rgbFromHex(SyntaxTheme::current(m_dark).interpolation);
    uint64_t searches = 0;
    const std::vector<DelimitedSpan> &interpolations = m_extraSpans.scssInterpolations(text, searches);
    m_work.countWholeDocumentSearches(searches);
    for (const auto &[span, inner] : interpolations) {
        if (!meets(span, range)) continue;
        addClipped(target, {span.location, 2}, range, delimiter);
        addClipped(target, {span.end() - 1, 1}, range, delimiter);
    }
}

void TreeSitterHighlighter::colorMakeDefineExpansions(TextRange range, ColorTarget &target)
{
    auto view = m_view.lock();
    if (!view || m_language.id() != TreeSitterLanguage::make) return;
    const Injector *injector = injectorFor("make");
    if (!injector) return;
    const TextSource &text = view->text();
    // An unset list means not searched yet, while an empty one means searched with nothing found,
    // which is not repeated.
    if (!m_extraSpans.makeDefineExpansions()) {
        // Without a tree there is nothing to find yet; the next pass asks again.
        if (!m_tree || !m_language.grammar()) return;
        m_work.countWholeDocumentSearches();
        m_extraSpans.setMakeDefineExpansions(findMakeDefineExpansions(m_tree.get(), text, m_language.grammar()));
    }
    // The loop runs over a copy, so it does not depend on the kept list staying in place while the
    // extra trees are made.
    const std::vector<TextRange> expansions = *m_extraSpans.makeDefineExpansions();
    for (const TextRange &expansion : expansions) {
        if (!meets(expansion, range) || expansion.end() > text.length()) continue;
        if (const InjectedTree *entry = extraTree("make-define", expansion, *injector)) colorExtraTree(*entry, *injector, expansion.location, range, target);
    }
}

// Colours a reference link only when its label is defined somewhere in the document. The
// definitions are therefore gathered from the whole text, while the links are looked for only in
// the inline blocks that meet the range.
void TreeSitterHighlighter::colorReferenceLinks(TextRange range, ColorTarget &target)
{
    auto view = m_view.lock();
    if (!view || !m_tree || m_language.id() != TreeSitterLanguage::markdown) return;
    const TextSource &text = view->text();
    const int64_t length = text.length();
    if (!m_referenceDefinitions.definitions()) {
        m_work.countWholeDocumentSearches();
        // (Found in a tree an edit has yet to be reparsed into, they have no
        // edit to be carried across, and that reparse drops them.)
        m_referenceDefinitions.install(
            findReferenceDefinitions(m_tree.get(), text, m_language.grammar(), {0, static_cast<std::ptrdiff_t>(length)}));
    }
    const std::set<std::string> &labels = m_referenceDefinitions.labels();
    // Without definitions no link can match, so the injector, the query and the blocks' trees are
    // not needed.
    if (labels.empty()) return;
    const Injector *injector = injectorFor("markdown_inline");
    if (!injector) return;
    const wordloom::QueryHandle references = referenceLinkQuery(injector->language);
    if (!references) return;
    const std::optional<RGBColor> color = captureColor("text.reference", SyntaxTheme::current(m_dark));
    if (!color) return;
    for (const InjectionBlock &block : injectionBlocksMeeting(range)) {
        const TextRange visible = intersection(block.range, range);
        // Results are moved into the document by adding the block's start, which fits a block that
        // is one continuous piece, so combined blocks are passed over. A block reaching past the
        // end of the text is skipped as well.
        if (block.language != "markdown_inline" || block.combined || visible.length == 0 || block.range.end() > length) continue;
        const InjectedTree *entry = injectedTree(block, *injector, kMaxOnDemandInjectedLength);
        if (!entry) continue;
        TSQueryCursor *cursor = ts_query_cursor_new();
        // The cursor counts bytes from the start of the block, not of the document. For a block at
        // 200 with 250 to 300 visible, the offsets passed are those of units 50 and 100. A match
        // may still reach beyond these bounds, which is why its places are clipped to the visible
        // part below.
        ts_query_cursor_set_byte_range(cursor, byteOffset(visible.location - block.range.location),
                                       byteOffset(visible.end() - block.range.location));
        ts_query_cursor_exec(cursor, references.get(), ts_tree_root_node(entry->tree.get()));
        TSQueryMatch match;
        while (ts_query_cursor_next_match(cursor, &match)) {
            // Places are gathered first and coloured later, because whether the link counts is
            // known only once all its captures have been read.
            std::vector<TextRange> gathered;
            std::optional<TextRange> firstText;
            std::optional<TextRange> lastLabel;
            for (uint16_t i = 0; i < match.capture_count; ++i) {
                const std::string_view name = captureName(references.get(), match.captures[i].index);
                const TextRange capture = nodeRange(match.captures[i].node);
                if (name == "text") {
                    if (!firstText) firstText = capture;
                } else if (name == "label") {
                    lastLabel = capture;
                } else {
                    continue;
                }
                gathered.push_back(capture);
            }
            // The label decides if there is one, otherwise the text does. Text "guide" with label
            // "setup" is looked up as "setup", and "guide" alone as "guide". Either way all
            // gathered places are coloured.
            const std::optional<TextRange> key = lastLabel ? lastLabel : firstText;
            if (!key) continue;
            U16TextSource blockSource(entry->text);
            // The key goes through normalizedLinkLabel before the lookup, so spellings which that
            // function makes equal match the same definition.
            if (!labels.count(normalizedLinkLabel(blockSource.clippedSubstring(*key)))) continue;
            for (TextRange place : gathered) {
                place.location += block.range.location;
                addClipped(target, place, visible, *color);
            }
        }
        // Each block has its own cursor, and nothing between its creation and here leaves the
        // block's pass early. A return added in between would have to delete the cursor too.
        ts_query_cursor_delete(cursor);
    }
}

// Uses the muted injector, so the example code takes its colours from there and not from the
// injector that injectorFor gives for the same language.
void TreeSitterHighlighter::colorJsdocExamples(TextRange range, ColorTarget &target)
{
    auto view = m_view.lock();
    if (!view || !m_language.id() || !isJavaScriptFamily(*m_language.id())) return;
    const Injector *injector = mutedInjectorFor(exampleLanguage(*m_language.id()));
    if (!injector) return;
    const TextSource &text = view->text();
    for (const InjectionBlock &block : injectionBlocksMeeting(range)) {
        if (block.language != "jsdoc" || !meets(block.range, range)) continue;
        for (const TextRange &example : jsdocExampleRanges(text, block.range, true)) {
            // A long comment can meet the range while some of its examples do not; those are not
            // parsed.
            if (!meets(example, range)) continue;
            const InjectedTree *entry =
                extraTree("jsdoc-example-js", example, *injector, [](std::u16string code) { return blankCommentAsterisks(code); });
            if (entry) colorExtraTree(*entry, *injector, example.location, range, target);
        }
    }
}

// The emphasis runs of the plain inline blocks in document positions, each clipped to the range. A
// block whose tree is not given under maxSyncLength adds no runs, so an empty result does not
// prove that the text has no emphasis.
std::vector<EmphasisRun> TreeSitterHighlighter::markdownEmphasisRuns(TextRange range, int64_t maxSyncLength)
{
    std::vector<EmphasisRun> runs;
    auto view = m_view.lock();
    if (!view || m_language.id() != TreeSitterLanguage::markdown || range.length <= 0) return runs;
    const int64_t length = view->text().length();
    for (const InjectionBlock &block : injectionBlocksMeeting(range)) {
        const TextRange visible = intersection(block.range, range);
        if (block.combined || block.language != "markdown_inline" || visible.length == 0 || block.range.end() > length) continue;
        const Injector *injector = injectorFor(block.language);
        if (!injector) continue;
        const InjectedTree *entry = injectedTree(block, *injector, maxSyncLength);
        if (!entry) continue;
        // The shown stretch alone: a paragraph can run on for thousands of
        // units past it, and an emphasis that reaches into it is found there.
        const TextRange shown{visible.location - block.range.location, visible.length};
        for (EmphasisRun run : emphasisRuns(entry->tree.get(), shown)) {
            // The run is moved first and clipped second, since `visible` is in document positions.
            // In a block at 100 with 120 to 160 visible, a run of 15 to 30 becomes 115 to 130 and
            // is kept as 120 to 130.
            run.range.location += block.range.location;
            run.range = intersection(run.range, visible);
            if (run.range.length > 0) runs.push_back(run);
        }
    }
    return runs;
}

} // namespace tamb::syntax
