// Parse and colouring costs of the highlighter on large generated files:
// a full parse plus whole-file highlight of 1 MB of TypeScript and 5 MB of
// JSON, a one-character edit in the middle of the TypeScript file
// (incremental reparse and recolour of the visible band), the colouring
// of a visible band alone, the same with embedded languages (an HTML page
// with 200 KB of script, 1 MB of markdown) against their host colours
// alone, the main-thread steps of the injection prewarm, and a key's path
// (type, reparse, injections, recolour) in 20,000 lines of each grammar
// (BM_GrammarKey/<grammar>/<step>).

#include "syntax/DocumentFacts.h"
#include "syntax/IncrementalSpans.h"
#include "syntax/QueryPredicates.h"
#include "syntax/TreeSitterHighlighter.h"

#include "syntax/QueryLoaders.h"
#include "syntax/TextPositions.h"

#include "look/palette/SyntaxTheme.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "../support/BenchMain.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include "../support/BenchSampleText.h"

using namespace tamb;
using namespace tamb::syntax;
using L = wordloom::TreeSitterLanguage;

namespace {

std::u16string toU16(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::u16string typeScriptText(size_t minimum)
{
    return toU16(benchsupport::typeScriptSample(minimum, true));
}

std::u16string jsonText(size_t minimum)
{
    std::string text = "[\n";
    int i = 0;
    while (text.size() < minimum) {
        std::string n = std::to_string(i++);
        text += "  {\"id\": " + n + ", \"name\": \"entry " + n + "\", \"score\": " + n + ".5, \"active\": true, "
                "\"tags\": [\"a\", \"b\", \"c\"], \"parent\": null, \"nested\": {\"x\": 1, \"y\": [1, 2, 3]}},\n";
    }
    text += "  {}\n]\n";
    return toU16(text);
}

// A text view with the compact colour storage an editor keeps (one palette
// index per unit), so that the harness adds little to what is measured.
class BenchView final : public HighlightView {
public:
    explicit BenchView(std::u16string text) : m_text(std::move(text)), m_source(m_text), m_colors(m_text.size(), 0) {}
    const TextSource &text() const override { return m_source; }
    std::optional<TextRange> visibleTextRange() const override { return visible; }
    std::optional<int64_t> offsetAtVisibleMiddle() const override
    {
        return visible ? std::optional<int64_t>(visible->location + visible->length / 2) : std::nullopt;
    }
    void beginEditing() override {}
    void endEditing() override {}
    std::vector<std::optional<RGBColor>> foregroundColors(TextRange range) const override
    {
        std::vector<std::optional<RGBColor>> out;
        out.reserve(static_cast<size_t>(range.length));
        for (std::ptrdiff_t i = range.location; i < range.end(); ++i) {
            uint8_t index = m_colors[static_cast<size_t>(i)];
            out.push_back(index ? std::optional<RGBColor>(m_palette[index - 1]) : std::nullopt);
        }
        return out;
    }
    void setForegroundColor(TextRange range, const RGBColor &color) override
    {
        uint8_t index = 0;
        for (size_t i = 0; i < m_palette.size(); ++i) {
            if (m_palette[i] == color) index = static_cast<uint8_t>(i + 1);
        }
        if (index == 0) {
            m_palette.push_back(color);
            index = static_cast<uint8_t>(m_palette.size());
        }
        std::fill(m_colors.begin() + range.location, m_colors.begin() + range.end(), index);
    }
    void replace(TextRange range, std::u16string_view replacement)
    {
        m_text.replace(static_cast<size_t>(range.location), static_cast<size_t>(range.length), replacement);
        m_source = U16TextSource(m_text);
        m_colors.erase(m_colors.begin() + range.location, m_colors.begin() + range.end());
        m_colors.insert(m_colors.begin() + range.location, replacement.size(), 0);
    }
    const std::u16string &string() const { return m_text; }
    std::optional<TextRange> visible;

private:
    std::u16string m_text;
    U16TextSource m_source;
    std::vector<uint8_t> m_colors;
    std::vector<RGBColor> m_palette;
};

// Parse the whole text, then colour all of it: the work a whole-file
// highlighter does.
void fullParseAndHighlight(benchmark::State &state, L id, const std::u16string &text)
{
    const auto &language = wordloom::CodeLanguage::of(id);
    auto query = loadHighlightsQuery(language, language.grammar());
    auto predicates = QueryPredicates::forQuery(query);
    auto colors = captureColorTable(query.get(), SyntaxTheme::current(false));
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, language.grammar());
    U16TextSource source(text);
    size_t spans = 0;
    for (auto _ : state) {
        SyntaxTree tree(ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                        static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE));
        std::vector<ResolvedSpan> resolved = hostSpans(query, *predicates, colors, tree.get(), source,
                                                       {0, static_cast<std::ptrdiff_t>(text.size())}, nullptr);
        std::vector<RGBColor> paint(text.size());
        for (const ResolvedSpan &span : resolved) {
            std::fill(paint.begin() + span.range.location, paint.begin() + span.range.end(), span.color);
        }
        spans = resolved.size();
        benchmark::DoNotOptimize(paint.data());
    }
    state.counters["spans"] = static_cast<double>(spans);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
    ts_parser_delete(parser);
}

void parseOnly(benchmark::State &state, L id, const std::u16string &text)
{
    const auto &language = wordloom::CodeLanguage::of(id);
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, language.grammar());
    for (auto _ : state) {
        SyntaxTree tree(ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                        static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE));
        benchmark::DoNotOptimize(tree.get());
    }
    ts_parser_delete(parser);
}

const std::u16string &typeScript1MB()
{
    static const std::u16string text = typeScriptText(1 << 20);
    return text;
}

const std::u16string &json5MB()
{
    static const std::u16string text = jsonText(5 << 20);
    return text;
}

void BM_FullParseHighlight_TypeScript1MB(benchmark::State &state)
{
    fullParseAndHighlight(state, L::typescript, typeScript1MB());
}

void BM_FullParseHighlight_JSON5MB(benchmark::State &state)
{
    fullParseAndHighlight(state, L::json, json5MB());
}

void BM_ParseOnly_TypeScript1MB(benchmark::State &state)
{
    parseOnly(state, L::typescript, typeScript1MB());
}

void BM_ParseOnly_JSON5MB(benchmark::State &state)
{
    parseOnly(state, L::json, json5MB());
}

// A highlighter with its whole-text tree installed, showing about 60 lines
// in the middle of the file.
struct ReadyHighlighter {
    ManualClock stillClock;
    std::shared_ptr<BenchView> view;
    std::unique_ptr<TreeSitterHighlighter> highlighter;
    int64_t middle = 0;

    explicit ReadyHighlighter(const std::u16string &text, const char *file = "/bench/big.ts")
    {
        view = std::make_shared<BenchView>(text);
        middle = static_cast<int64_t>(text.size() / 2);
        int64_t start = static_cast<int64_t>(text.rfind(u'\n', static_cast<size_t>(middle))) + 1;
        int64_t end = start;
        for (int i = 0; i < 60; ++i) end = static_cast<int64_t>(text.find(u'\n', static_cast<size_t>(end))) + 1;
        view->visible = TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
        highlighter = std::make_unique<TreeSitterHighlighter>(view, std::filesystem::path(file), false, std::nullopt);
        // The prewarm waits on a clock that never moves: only what a pass
        // itself parses is measured.
        highlighter->setPrewarmEnvironment(stillClock, std::make_shared<ImmediateQueue>());
        bool done = false;
        highlighter->prepare(text, std::filesystem::path(file), false, std::nullopt, middle, std::nullopt,
                             [&] { done = true; });
        highlighter->waitForBackgroundParsesBlocking();
        while (!done) QCoreApplication::processEvents();
        highlighter->preparedTextSwapped = true;
        highlighter->highlight(false, false, false);
    }
};

// Type a character and delete it again, `offset` units after the first
// `needle` of the visible band: each iteration is two edits, each with its
// tree edit, incremental parse, locals check and band recolour.
struct ReadyHighlighterFile {
    const char *path = "/bench/big.ts";
};

void typeAndDelete(benchmark::State &state, const std::u16string &text, std::u16string_view needle, int64_t offset,
                   std::u16string_view typed = u"x", ReadyHighlighterFile file = {})
{
    ReadyHighlighter ready(text, file.path);
    const auto found = ready.view->string().find(needle, static_cast<size_t>(ready.view->visible->location));
    if (found == std::u16string::npos) {
        state.SkipWithError("no such text in the visible band");
        return;
    }
    const int64_t at = static_cast<int64_t>(found) + offset;
    const uint64_t keptBefore = ready.highlighter->localsKeptAcrossEdits();
    for (auto _ : state) {
        // The edit is noted against the text before it changes.
        ready.highlighter->noteTextEdit({static_cast<std::ptrdiff_t>(at), 0}, typed, ready.view->text());
        ready.view->replace({static_cast<std::ptrdiff_t>(at), 0}, typed);
        ready.highlighter->applyPendingIncrementalEdit();
        ready.highlighter->noteTextEdit({static_cast<std::ptrdiff_t>(at), static_cast<std::ptrdiff_t>(typed.size())}, u"",
                                        ready.view->text());
        ready.view->replace({static_cast<std::ptrdiff_t>(at), static_cast<std::ptrdiff_t>(typed.size())}, u"");
        ready.highlighter->applyPendingIncrementalEdit();
    }
    state.counters["edits"] = benchmark::Counter(static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate);
    // Edits whose locals the window check kept, against runs over the whole text.
    state.counters["localsKept"] = static_cast<double>(ready.highlighter->localsKeptAcrossEdits() - keptBefore) /
                                   static_cast<double>(std::max<int64_t>(1, state.iterations() * 2));
}

// A file small enough for its local names to be solved (under the limits
// of the locals run); the 1 MB file is over them.
const std::u16string &typeScript150KB()
{
    static const std::u16string text = typeScriptText(150 << 10);
    return text;
}

// In a comment.
void BM_IncrementalEdit_TypeScript1MB(benchmark::State &state)
{
    typeAndDelete(state, typeScript1MB(), u"// fall back", 10);
}

// Inside an identifier of the code.
void BM_IncrementalEditIdentifier_TypeScript1MB(benchmark::State &state)
{
    typeAndDelete(state, typeScript1MB(), u"label.length", 2);
}

// Punctuation in the code: arg 0 an opening brace, which error recovery
// keeps local; arg 1 a backtick, which opens a template string over the
// rest of the file, a change of structure that runs the locals query over
// the whole text again.
void BM_IncrementalEditStructure_TypeScript1MB(benchmark::State &state)
{
    typeAndDelete(state, typeScript1MB(), u"label.length", 0, static_cast<std::u16string_view>(state.range(0) == 0 ? u"{" : u"`"));
}

// A flat Python module of 100,000 lines: 33,334 functions side by side.
const std::u16string &pythonFlat100kLines()
{
    static const std::u16string text = [] {
        std::string out;
        for (int i = 0; 3 * i < 100000; ++i) {
            out += "def function_" + std::to_string(i) + "(value):\n    return value * " + std::to_string(i) + "  # note\n\n";
        }
        return std::u16string(out.begin(), out.end());
    }();
    return text;
}

// In a number of the code: the reparse takes over every function whole,
// yet shifts and reduces each one again (the runtime never reuses a node of
// a repetition), so its cost grows with the number of functions.
void BM_IncrementalEdit_Python100kLines(benchmark::State &state)
{
    ReadyHighlighterFile file{"/bench/big.py"};
    typeAndDelete(state, pythonFlat100kLines(), u"value * ", 8, u"1", file);
}

// The first keystroke after the background parse delivered the tree, timed
// alone, each time with a newly prepared highlighter.
void BM_FirstKeystroke_Python100kLines(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        ReadyHighlighter ready(pythonFlat100kLines(), "/bench/big.py");
        const auto found = ready.view->string().find(u"value * ", static_cast<size_t>(ready.view->visible->location));
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(found) + 8;
        state.ResumeTiming();
        ready.highlighter->noteTextEdit({at, 0}, u"1", ready.view->text());
        ready.view->replace({at, 0}, u"1");
        ready.highlighter->applyPendingIncrementalEdit();
        state.PauseTiming();
        ready.highlighter.reset();
        state.ResumeTiming();
    }
}

void BM_IncrementalEdit_TypeScript150KB(benchmark::State &state)
{
    typeAndDelete(state, typeScript150KB(), u"// fall back", 10);
}

void BM_IncrementalEditIdentifier_TypeScript150KB(benchmark::State &state)
{
    typeAndDelete(state, typeScript150KB(), u"label.length", 2);
}

void BM_VisibleBand_TypeScript1MB(benchmark::State &state)
{
    ReadyHighlighter ready(typeScript1MB());
    const TextRange band = *ready.view->visible;
    for (auto _ : state) {
        ready.highlighter->colorRange(band, false);
    }
    state.counters["units"] = static_cast<double>(band.length);
}

// The host colours of a 60-line band of the flat Python module, near the
// top (0), in the middle (1) and near the end (2): with tens of thousands of
// top-level statements side by side, the cost must not depend on how many
// of them come before the band.
void BM_VisibleBand_Python100kLines(benchmark::State &state)
{
    ReadyHighlighter ready(pythonFlat100kLines(), "/bench/big.py");
    const std::u16string &text = ready.view->string();
    const size_t at = static_cast<size_t>(state.range(0)) * (text.size() - 4000) / 2;
    const int64_t start = static_cast<int64_t>(text.rfind(u'\n', at == 0 ? 0 : at)) + 1;
    int64_t end = start;
    for (int i = 0; i < 60; ++i) end = static_cast<int64_t>(text.find(u'\n', static_cast<size_t>(end))) + 1;
    const TextRange band{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
    auto predicates = QueryPredicates::forQuery(ready.highlighter->query());
    size_t count = 0;
    for (auto _ : state) {
        auto spans = hostSpans(ready.highlighter->query(), *predicates, ready.highlighter->colorForCapture(), ready.highlighter->tree(),
                               ready.view->text(), band, nullptr);
        count = spans.size();
        benchmark::DoNotOptimize(spans.data());
    }
    state.counters["spans"] = static_cast<double>(count);
}

// A text without a view coloured whole, once (the anchor of the next one).
void BM_HighlightSnippet_TypeScript1MB(benchmark::State &state)
{
    const std::u16string &text = typeScript1MB();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TreeSitterHighlighter::highlightSnippet(text, "big.ts", SyntaxTheme::current(false)));
    }
}

// The same text kept by incremental spans: one keystroke in the middle,
// typed and deleted in turn.
void BM_IncrementalSpansUpdate_TypeScript1MB(benchmark::State &state)
{
    const std::u16string &text = typeScript1MB();
    auto made = TreeSitterHighlighter::IncrementalSpans::make(text, "big.ts", SyntaxTheme::current(false), "light", false);
    if (!made) {
        state.SkipWithError("no colouring");
        return;
    }
    const size_t at = text.find(u"label.length", text.size() / 2);
    std::u16string typed = text;
    typed.insert(at, u"x");
    bool inserted = false;
    for (auto _ : state) {
        inserted = !inserted;
        auto spans = made->spans->update(inserted ? typed : text);
        if (!spans) state.SkipWithError("update refused");
        benchmark::DoNotOptimize(spans);
    }
}

// About 200 KB of JavaScript: the script of the page below.
const std::string &script200KB()
{
    static const std::string script = [] {
        std::string script;
        int i = 0;
        while (script.size() < (200 << 10)) {
            const std::string n = std::to_string(i++);
            script += "function handle" + n + "(event) {\n"
                      "  const target = event.target; // the clicked node\n"
                      "  if (target && target.id === \"item" + n + "\") { return render(target, " + n + " * 2); }\n"
                      "  return null;\n"
                      "}\n";
        }
        return script;
    }();
    return script;
}

// An HTML page whose one script holds about 200 KB of JavaScript.
const std::u16string &htmlWithScript200KB()
{
    static const std::u16string text = toU16("<!doctype html>\n<html><head><title>Page</title></head>\n<body>\n<p class=\"intro\">Hello</p>\n<script>\n" +
                                             script200KB() + "</script>\n</body></html>\n");
    return text;
}

// About 1 MB of markdown: headings, paragraphs with emphasis, code spans
// and links (each paragraph an inline block), lists and fenced code.
const std::u16string &markdown1MB()
{
    static const std::u16string text = [] {
        std::string page;
        int i = 0;
        while (page.size() < (1 << 20)) {
            const std::string n = std::to_string(i++);
            page += "## Section " + n + "\n\n"
                    "Some *soft* words and **loud** ones, a `code " + n + "` span and a [link](https://example.com/" + n + ").\n"
                    "The paragraph goes on over a second line with _more_ emphasis.\n\n"
                    "- first item " + n + "\n- second item with **bold**\n\n";
            if (i % 4 == 0) page += "```js\nconst value" + n + " = compute(" + n + "); // note\n```\n\n";
        }
        return toU16(page);
    }();
    return text;
}

// Arg 0: the band's host colours alone, as a pass gathers and compares
// them; arg 1: the full pass with embedded languages and extra colourings
// (their trees kept after the first pass, as in steady scrolling).
void visibleBandWithInjections(benchmark::State &state, const std::u16string &text, const char *file)
{
    ReadyHighlighter ready(text, file);
    TreeSitterHighlighter &h = *ready.highlighter;
    const TextRange band = *ready.view->visible;
    const bool withInjections = state.range(0) == 1;
    auto predicates = QueryPredicates::forQuery(h.query());
    for (auto _ : state) {
        if (withInjections) {
            h.colorRange(band, false);
        } else {
            std::vector<RGBColor> paint(static_cast<size_t>(band.length));
            for (const ResolvedSpan &span : hostSpans(h.query(), *predicates, h.colorForCapture(), h.tree(), ready.view->text(), band,
                                                      h.localLocations() ? &*h.localLocations() : nullptr)) {
                const int64_t lo = std::max<int64_t>(span.range.location, band.location);
                const int64_t hi = std::min<int64_t>(span.range.end(), band.end());
                for (int64_t u = lo; u < hi; ++u) paint[static_cast<size_t>(u - band.location)] = span.color;
            }
            benchmark::DoNotOptimize(ready.view->foregroundColors(band));
            benchmark::DoNotOptimize(paint.data());
        }
    }
    state.counters["units"] = static_cast<double>(band.length);
    state.counters["blocks"] = static_cast<double>(h.ensureInjectionBlocks().size());
}

void BM_VisibleBand_HtmlScript200KB(benchmark::State &state)
{
    visibleBandWithInjections(state, htmlWithScript200KB(), "/bench/page.html");
}

// The anchor of the page's band: the same script as a document of its
// own, coloured by a full pass as its host language.
void BM_VisibleBand_ScriptAlone200KB(benchmark::State &state)
{
    static const std::u16string text = toU16(script200KB());
    ReadyHighlighter ready(text, "/bench/page.js");
    const TextRange band = *ready.view->visible;
    for (auto _ : state) ready.highlighter->colorRange(band, false);
    state.counters["units"] = static_cast<double>(band.length);
}

void BM_VisibleBand_Markdown1MB(benchmark::State &state)
{
    visibleBandWithInjections(state, markdown1MB(), "/bench/notes.md");
}

// Holds the prewarm's parses so that each one runs, untimed, between the
// main-thread steps it sits between.
class HeldQueue final : public DispatchQueue {
public:
    ~HeldQueue() override { retire(); }
    void async(std::function<void()> work) override { items.push_back(std::move(work)); }
    const std::string &label() const override { return m_label; }
    std::vector<std::function<void()>> items;

private:
    std::string m_label = "org.tamb.bench.held";
};

// Time spent by this thread, free of the time it waited for a core: on a
// loaded machine the wall clock also counts other processes' turns.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The main-thread work of the prewarm chain over 1 MB of markdown (about
// 20,000 inline blocks): each step (choose the nearest block, prepare its
// text) and each store (keep the tree, look for the next). The counters
// give the longest and the mean of them in milliseconds, of the thread's
// own time and of the wall clock.
void BM_PrewarmSteps_Markdown1MB(benchmark::State &state)
{
    using Wall = std::chrono::steady_clock;
    const int steps = static_cast<int>(state.range(0));
    double longest = 0;
    double longestWall = 0;
    double total = 0;
    int64_t measured = 0;
    const auto measure = [&](const std::function<void()> &work) {
        const auto wallStart = Wall::now();
        const double start = threadMilliseconds();
        work();
        const double spent = threadMilliseconds() - start;
        longestWall = std::max(longestWall, std::chrono::duration<double, std::milli>(Wall::now() - wallStart).count());
        longest = std::max(longest, spent);
        total += spent;
        ++measured;
    };
    for (auto _ : state) {
        state.PauseTiming();
        ManualClock clock;
        auto held = std::make_shared<HeldQueue>();
        auto view = std::make_shared<BenchView>(markdown1MB());
        const int64_t middle = static_cast<int64_t>(markdown1MB().size() / 2);
        view->visible = TextRange{static_cast<std::ptrdiff_t>(middle), 4000};
        TreeSitterHighlighter highlighter(view, std::filesystem::path("/bench/notes.md"), false, std::nullopt);
        highlighter.setPrewarmEnvironment(clock, held);
        highlighter.waitForBackgroundParsesBlocking();
        while (highlighter.parsedLength() < 0) QCoreApplication::processEvents();
        state.ResumeTiming();
        for (int step = 0; step < steps && highlighter.prewarmScheduled(); ++step) {
            measure([&] { clock.advance(std::chrono::milliseconds(40)); });
            state.PauseTiming();
            std::vector<std::function<void()>> parses;
            parses.swap(held->items);
            for (auto &parse : parses) parse();
            state.ResumeTiming();
            measure([] { QCoreApplication::processEvents(); });
        }
    }
    state.counters["longestStepMs"] = longest;
    state.counters["longestStepWallMs"] = longestWall;
    state.counters["meanStepMs"] = measured ? total / static_cast<double>(measured) : 0;
}


// A key's path in a large file of each grammar the app ships, generated
// from a few lines of the language (numbered names, embedded languages
// where the grammar has them) to at least 20,000 lines, the view showing
// 60 lines in the middle:
//   type       a character typed after "item" (or the corpus's own mark) in the band
//              and deleted again, as the editor applies a key (the visible lines
//              first, then the edit settled): tree edit, reparse,
//              injections and locals carried, band recoloured; two keys
//              an iteration;
//   reparse    the main thread's share of a background reparse of the
//              whole text (starting it, and the tree landing: installed
//              with what was found with it, the band coloured again);
//   injections what the background parse finds with its tree besides the
//              colours (injections, workflow expressions, SCSS
//              interpolations, link definitions), off the main thread;
//   recolour   the band coloured again from the tree, host and embedded
//              languages.
struct GrammarCorpus {
    const char *name;
    const char *path;
    const char *prefix;
    const char *lines; // "{n}" is the running number
    const char *suffix;
    // The key goes just after the first of these in the band.
    const char16_t *typedAfter = u"item";
};

const GrammarCorpus kGrammarCorpora[] = {
    {"javascript", "/bench/corpus.js", "",
     "/** Makes item {n}. @param {number} v the value */\nfunction item{n}(v) {\n  const re = /^it(em)+\\d+$/i;\n"
     "  return re.test(`item${v}`) ? { id: v, name: 'item {n}' } : null;\n}\n\n",
     ""},
    {"typescript", "/bench/corpus.ts", "",
     "export interface Item{n} { id: number; name: string }\nexport function item{n}(v: number): Item{n} {\n"
     "  return { id: v, name: `item ${v}` }; // item\n}\n\n",
     ""},
    {"tsx", "/bench/corpus.tsx", "",
     "export function Item{n}({ v }: { v: number }) {\n  return <div className=\"item\" onClick={() => v + {n}}>item {v}</div>;\n}\n\n", ""},
    {"json", "/bench/corpus.json", "[\n", "  {\"item\": {n}, \"name\": \"entry {n}\", \"tags\": [\"a\", \"b\"], \"parent\": null},\n", "  {}\n]\n"},
    {"markdown", "/bench/corpus.md", "",
     "## Item {n}\n\nSome *text* about item {n} with `code` and [a link][ref{n}].\n\n```js\nconst item{n} = {n};\n```\n\n"
     "```python\ndef item{n}():\n    return {n}\n```\n\n[ref{n}]: https://example.com/{n}\n\n",
     ""},
    {"html", "/bench/corpus.html", "<html><body>\n",
     "<div class=\"card\" id=\"item{n}\">\n  <style>.item{n} { color: red; margin: {n}px; }</style>\n"
     "  <script>let item{n} = {n}; console.log(`item ${item{n}}`);</script>\n  <p onclick=\"go({n})\">item {n}</p>\n</div>\n",
     "</body></html>\n"},
    {"css", "/bench/corpus.css", "", ".item{n} {\n  color: red;\n  margin: {n}px 0;\n}\n", ""},
    {"scss", "/bench/corpus.scss", "", "$item{n}: {n}px;\n.item{n} {\n  width: #{$item{n}};\n  .inner-#{{n}} { color: red; }\n}\n", ""},
    {"yaml", "/bench/.github/workflows/ci.yml", "on: push\njobs:\n",
     "  item{n}:\n    runs-on: ${{ matrix.os }}\n    steps:\n      - run: echo ${{ github.sha }} item {n}\n", ""},
    {"c", "/bench/corpus.c", "#include <stdio.h>\n\n", "static int item{n}(int v) {\n    /* item {n} */\n    return v * {n};\n}\n\n", ""},
    {"cpp", "/bench/corpus.cpp", "#include <vector>\n\n",
     "template <typename T> T item{n}(T v) {\n    std::vector<T> values{v, {n}};\n    return values.back(); // item\n}\n\n", ""},
    {"python", "/bench/corpus.py", "", "def item{n}(v):\n    \"\"\"Item {n}.\"\"\"\n    return v * {n}  # note\n\n", ""},
    {"go", "/bench/corpus.go", "package main\n\n", "func item{n}(v int) int {\n\treturn v * {n} // item\n}\n\n", ""},
    {"rust", "/bench/corpus.rs", "", "fn item{n}(v: i64) -> i64 {\n    let name = \"item\";\n    v * {n} // item\n}\n\n", ""},
    {"nginx", "/bench/corpus.nginx", "",
     "# item {n}\nserver {\n    listen 80;\n    server_name item{n}.example.org;\n    location / {\n        proxy_pass http://127.0.0.1:{n};\n"
     "    }\n}\n\n",
     ""},
    {"bash", "/bench/corpus.sh", "#!/bin/bash\n", "item{n}() {\n  local v=\"$1\"\n  echo \"item {n} $v\" | grep -E '^it' # note\n}\n\n", ""},
    {"ruby", "/bench/corpus.rb", "", "def item{n}(v)\n  \"item #{v} {n}\" # note\nend\n\n", ""},
    {"java", "/bench/Corpus.java", "class Corpus {\n", "  static int item{n}(int v) {\n    return v * {n}; // item\n  }\n", "}\n"},
    {"lua", "/bench/corpus.lua", "", "local function item{n}(v)\n  return v * {n} -- item\nend\n\n", ""},
    {"toml", "/bench/corpus.toml", "", "[item{n}]\nname = \"item {n}\"\nvalue = {n}\n\n", ""},
    {"make", "/bench/Makefile", "", "item{n}: dep{n}\n\techo item {n} $(CC)\n\n", ""},
    {"php", "/bench/corpus.php", "<?php\n", "function item{n}($v) {\n    return $v * {n}; // item\n}\n\n", ""},
    {"sql", "/bench/corpus.sql", "", "SELECT id, name FROM item{n} WHERE id = {n}; -- item\n", ""},
    {"ini", "/bench/corpus.ini", "; settings\n", "[section{n}]\nname = item-{n}\nvalue = {n}\n; a comment\nenabled = true\n\n", ""},
    {"gitignore", "/bench/.gitignore", "",
     "# the outputs of item {n}\n/packages/item-{n}/dist/\n!/packages/item-{n}/dist/keep-{n}.txt\n/packages/item-{n}/[ab]*.tmp\n\n", ""},
    {"dockerfile", "/bench/Dockerfile", "FROM debian:bookworm AS base\n",
     "# item {n}\nRUN apt-get install -y item{n} \\\n    && rm -rf /var/lib/apt/lists/*\nENV LEVEL_{n}={n}\nCOPY /src/item{n} /opt/item{n}\n\n",
     "CMD [\"/bin/sh\"]\n"},
    {"erb", "/bench/corpus.erb", "<ul>\n",
     "  <%# item {n} %>\n  <li class=\"item-{n}\"><%= link_to \"Item {n}\", item_path({n}) %></li>\n"
     "  <% if items[{n}] %>\n    <span><%= items[{n}].name %></span>\n  <% end %>\n",
     "</ul>\n"},
    // The same template, the key typed into its HTML.
    {"erb_html", "/bench/corpus.erb", "<ul>\n",
     "  <%# item {n} %>\n  <li class=\"item-{n}\"><%= link_to \"Item {n}\", item_path({n}) %></li>\n"
     "  <% if items[{n}] %>\n    <span><%= items[{n}].name %></span>\n  <% end %>\n",
     "</ul>\n", u"<li class=\"item"},
};

// A highlighter over the grammar's text whose tree stays while it is
// measured, as a tree stays while keys come (one left idle is let go).
struct GrammarHighlighter : ReadyHighlighter {
    explicit GrammarHighlighter(const std::u16string &text, const char *file) : ReadyHighlighter(text, file)
    {
        highlighter->idleTreeRelease = std::chrono::hours(24);
    }
    // False, the case ended with an error, when the text has no tree (its
    // grammar was not found).
    bool parsed(benchmark::State &state) const
    {
        if (highlighter->tree()) return true;
        state.SkipWithError("no tree: the grammar was not found");
        return false;
    }
};

const std::u16string &grammarText(const GrammarCorpus &corpus)
{
    static std::map<std::string, std::u16string> made;
    auto [it, added] = made.try_emplace(corpus.name);
    if (!added) return it->second;
    std::string text = corpus.prefix;
    size_t lines = 0;
    const std::string pattern = corpus.lines;
    for (int n = 0; lines < 20000; ++n) {
        std::string piece = pattern;
        const std::string number = std::to_string(n);
        for (size_t at = piece.find("{n}"); at != std::string::npos; at = piece.find("{n}", at + number.size())) {
            piece.replace(at, 3, number);
        }
        lines += static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n'));
        text += piece;
    }
    text += corpus.suffix;
    it->second = toU16(text);
    return it->second;
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void grammarType(benchmark::State &state, const GrammarCorpus &corpus)
{
    GrammarHighlighter ready(grammarText(corpus), corpus.path);
    if (!ready.parsed(state)) return;
    const std::u16string_view after = corpus.typedAfter;
    const auto found = ready.view->string().find(after, static_cast<size_t>(ready.view->visible->location));
    if (found == std::u16string::npos) {
        state.SkipWithError("nowhere to type in the visible band");
        return;
    }
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(found + after.size());
    TreeSitterHighlighter &highlighter = *ready.highlighter;
    const uint64_t handedOff = highlighter.editReparsesHandedOff();
    const uint64_t searches = highlighter.wholeDocumentSearches();
    for (auto _ : state) {
        highlighter.noteTextEdit({at, 0}, u"x", ready.view->text());
        ready.view->replace({at, 0}, u"x");
        highlighter.applyPendingEditVisibleFirst();
        highlighter.settleEdit();
        highlighter.noteTextEdit({at, 1}, u"", ready.view->text());
        ready.view->replace({at, 1}, u"");
        highlighter.applyPendingEditVisibleFirst();
        highlighter.settleEdit();
    }
    state.counters["keys"] = benchmark::Counter(static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate);
    // Keys whose reparse went to the background, and searches over the
    // whole document on the main thread, each a key.
    const double keys = static_cast<double>(std::max<int64_t>(1, state.iterations() * 2));
    state.counters["handedOff"] = static_cast<double>(highlighter.editReparsesHandedOff() - handedOff) / keys;
    state.counters["wholeSearches"] = static_cast<double>(highlighter.wholeDocumentSearches() - searches) / keys;
}

void grammarReparse(benchmark::State &state, const GrammarCorpus &corpus)
{
    GrammarHighlighter ready(grammarText(corpus), corpus.path);
    if (!ready.parsed(state)) return;
    TreeSitterHighlighter &highlighter = *ready.highlighter;
    const uint64_t searches = highlighter.wholeDocumentSearches();
    for (auto _ : state) {
        const uint64_t generation = highlighter.treeGeneration();
        const double start = threadSeconds();
        highlighter.highlight(true, false, false);
        highlighter.waitForBackgroundParsesBlocking();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (highlighter.treeGeneration() == generation && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
        }
        if (highlighter.treeGeneration() == generation) {
            std::fprintf(stderr, "released %d restoring %d handedOff %d parsed %lld whole %llu\n", int(highlighter.treeReleased()),
                         int(highlighter.restoringReleasedTree()), int(highlighter.editReparseHandedOff()),
                         static_cast<long long>(highlighter.parsedLength()), static_cast<unsigned long long>(highlighter.wholeParses()));
            state.SkipWithError("no tree landed");
            return;
        }
        state.SetIterationTime(threadSeconds() - start);
    }
    state.counters["wholeSearches"] =
        static_cast<double>(highlighter.wholeDocumentSearches() - searches) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

void grammarInjections(benchmark::State &state, const GrammarCorpus &corpus)
{
    GrammarHighlighter ready(grammarText(corpus), corpus.path);
    if (!ready.parsed(state)) return;
    const TreeSitterHighlighter &highlighter = *ready.highlighter;
    const DocumentFactsQuery query{highlighter.injectionQuery(), highlighter.languageID(), ts_tree_language(highlighter.tree())};
    size_t blocks = 0;
    for (auto _ : state) {
        DocumentFacts facts = findDocumentFacts(query, highlighter.tree(), ready.view->text());
        blocks = facts.injections ? facts.injections->size() : facts.injectionBlocks ? facts.injectionBlocks->size() : 0;
        benchmark::DoNotOptimize(facts);
    }
    state.counters["injections"] = static_cast<double>(blocks);
}

void grammarRecolour(benchmark::State &state, const GrammarCorpus &corpus)
{
    GrammarHighlighter ready(grammarText(corpus), corpus.path);
    if (!ready.parsed(state)) return;
    const TextRange band = *ready.view->visible;
    for (auto _ : state) ready.highlighter->colorRange(band, false);
    state.counters["units"] = static_cast<double>(band.length);
}

void registerGrammarKeyBenchmarks()
{
    for (const GrammarCorpus &corpus : kGrammarCorpora) {
        const std::string base = std::string("BM_GrammarKey/") + corpus.name;
        benchmark::RegisterBenchmark((base + "/type").c_str(), [&corpus](benchmark::State &state) { grammarType(state, corpus); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((base + "/reparse").c_str(), [&corpus](benchmark::State &state) { grammarReparse(state, corpus); })
            ->UseManualTime()
            ->Iterations(10)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((base + "/injections").c_str(),
                                     [&corpus](benchmark::State &state) { grammarInjections(state, corpus); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((base + "/recolour").c_str(), [&corpus](benchmark::State &state) { grammarRecolour(state, corpus); })
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

BENCHMARK(BM_VisibleBand_HtmlScript200KB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VisibleBand_ScriptAlone200KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VisibleBand_Python100kLines)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VisibleBand_Markdown1MB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrewarmSteps_Markdown1MB)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighlightSnippet_TypeScript1MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IncrementalSpansUpdate_TypeScript1MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseOnly_TypeScript1MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FullParseHighlight_TypeScript1MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseOnly_JSON5MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FullParseHighlight_JSON5MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IncrementalEdit_TypeScript1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalEditIdentifier_TypeScript1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalEditStructure_TypeScript1MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalEdit_TypeScript150KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalEdit_Python100kLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstKeystroke_Python100kLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IncrementalEditIdentifier_TypeScript150KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisibleBand_TypeScript1MB)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerGrammarKeyBenchmarks();
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
