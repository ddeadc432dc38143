/*
 * Keeps parsed markdown and finished attributed strings in memory, so that the same text is
 * neither parsed nor styled again while its entry lasts. Parses are looked up by the full text,
 * renders by a key composed of everything that shapes their look. One mutex guards the caches and
 * counters, but it is held only for lookups and insertions, never while parsing or building.
 * Results are shared pointers to const data, so they outlive the entry they came from.
 */
#include "assistant/ui/markdown/MarkdownRenderCache.h"

#include "assistant/ui/markdown/InlinePreparation.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/ProseText.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Clock.h"
#include "foundation/Digest128.h"
#include "foundation/Graphemes.h"
#include "foundation/LruCache.h"
#include "richtext/TextDump.h"

namespace tamb {

namespace {

// A rendered text costs about this much per UTF-16 unit (runs, fonts).
constexpr std::size_t kBytesPerUnit = 48;

} // namespace

struct MarkdownRenderCache::Caches {
    std::mutex mutex;
    LruCache<std::string, std::shared_ptr<const std::vector<MarkdownChunk>>> chunks{512, 32u << 20};
    LruCache<std::string, std::shared_ptr<const std::vector<MarkdownChunk>>> documentChunks{64, 16u << 20};
    LruCache<std::string, std::shared_ptr<const AttrString>> rendered{2048, 96u << 20};
    std::size_t parses = 0;
    std::size_t misses = 0;
    double buildSeconds = 0;
};

namespace {

// A size in a render key: its shortest form that reads back as the same
// double, a whole number with ".0" (14 is "14.0").
std::string keySize(double value)
{
    // The "n" in the set catches "inf" and "nan", which must not get ".0" any more than "1e+21"
    // does.
    std::string text = shortestNumber(value);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

double secondsSince(Clock::TimePoint start)
{
    return std::chrono::duration<double>(Clock::system().now() - start).count();
}

} // namespace

MarkdownRenderCache::MarkdownRenderCache() : m_caches(std::make_unique<Caches>()) {}

MarkdownRenderCache &MarkdownRenderCache::shared()
{
    static MarkdownRenderCache cache;
    return cache;
}

std::shared_ptr<const std::vector<MarkdownChunk>> MarkdownRenderCache::chunks(const std::string &text, AssistantMarkdown::Dialect dialect)
{
    // A document's parse is kept apart from an agent's of the same text.
    auto &cache = dialect == AssistantMarkdown::Dialect::Document ? m_caches->documentChunks : m_caches->chunks;
    {
        std::lock_guard lock(m_caches->mutex);
        // `hit` points into the cache, so the shared pointer is copied while the lock is still
        // held.
        if (const auto *hit = cache.find(text)) return *hit;
    }
    const Clock::TimePoint start = Clock::system().now();
    // Parsed without the lock, so a long text does not hold up other threads. Two threads that
    // miss on the same text both parse it, and both are counted.
    auto made = parsed(text, dialect);
    const double took = secondsSince(start);
    std::lock_guard lock(m_caches->mutex);
    ++m_caches->parses;
    ++m_caches->misses;
    m_caches->buildSeconds += took;
    // The cost is an estimate: a text of 1000 bytes counts as 2064.
    cache.insert(text, made, 2 * text.size() + 64);
    return made;
}

std::shared_ptr<const std::vector<MarkdownChunk>> MarkdownRenderCache::parsed(const std::string &text, AssistantMarkdown::Dialect dialect)
{
    const std::string inlined = AssistantMarkdown::inlineReferenceLinks(text);
    // `inlined` has to stay in scope until chunks() is done, because the lines are views into it.
    const auto lines = AssistantMarkdown::lines(inlined);
    return std::make_shared<const std::vector<MarkdownChunk>>(AssistantMarkdown::chunks(lines, dialect));
}

std::shared_ptr<const AttrString> MarkdownRenderCache::rendered(const std::string &renderKey)
{
    std::lock_guard lock(m_caches->mutex);
    const auto *hit = m_caches->rendered.find(renderKey);
    return hit ? *hit : nullptr;
}

void MarkdownRenderCache::store(const std::string &renderKey, std::shared_ptr<const AttrString> text)
{
    // Worked out before `text` is moved below. A key of 100 bytes and 1000 units cost 100 + 48000
    // + 64 = 48164.
    const std::size_t cost = renderKey.size() + std::size_t(text->length()) * kBytesPerUnit + 64;
    std::lock_guard lock(m_caches->mutex);
    m_caches->rendered.insert(renderKey, std::move(text), cost);
}

// Runs `build` without the lock, because it may use this cache itself and std::mutex cannot be
// locked twice by one thread. If it calls chunks() and misses there, that miss and its time are
// counted in addition to this one.
std::shared_ptr<const AttrString> MarkdownRenderCache::renderedOrBuilt(const std::string &renderKey, const std::function<AttrString()> &build)
{
    if (auto hit = rendered(renderKey)) return hit;
    const Clock::TimePoint start = Clock::system().now();
    auto built = std::make_shared<const AttrString>(build());
    const double took = secondsSince(start);
    {
        std::lock_guard lock(m_caches->mutex);
        ++m_caches->misses;
        m_caches->buildSeconds += took;
    }
    store(renderKey, built);
    return built;
}

std::size_t MarkdownRenderCache::missCount()
{
    std::lock_guard lock(m_caches->mutex);
    return m_caches->misses;
}

double MarkdownRenderCache::buildSeconds()
{
    std::lock_guard lock(m_caches->mutex);
    return m_caches->buildSeconds;
}

std::size_t MarkdownRenderCache::chunkEntries()
{
    std::lock_guard lock(m_caches->mutex);
    return m_caches->chunks.size() + m_caches->documentChunks.size();
}

std::size_t MarkdownRenderCache::renderEntries()
{
    std::lock_guard lock(m_caches->mutex);
    return m_caches->rendered.size();
}

std::size_t MarkdownRenderCache::parses()
{
    std::lock_guard lock(m_caches->mutex);
    return m_caches->parses;
}

void MarkdownRenderCache::clear()
{
    std::lock_guard lock(m_caches->mutex);
    m_caches->chunks.clear();
    m_caches->documentChunks.clear();
    m_caches->rendered.clear();
    // Only the parse count starts again; the misses and build seconds run on across a clear.
    m_caches->parses = 0;
}

// Identifies a text by its grapheme count and digest, so the key stays short: seed 7, prefix "p"
// and text "abc" give "7|p3:" and the digest.
std::string markdownCacheKey(int64_t seed, std::string_view text, std::string_view prefix)
{
    return std::to_string(seed) + "|" + std::string(prefix) + std::to_string(graphemeCount(text)) + ":" + digest128(text).hex();
}

// Whatever alters the rendered result has to appear here, or a stale render would be served. The
// theme key is read at the time of the call, so a change of that key leads to new entries.
std::string markdownRenderKey(std::string_view sourceKey, double size, double lineSpacing, std::string_view scope, bool dark)
{
    return "run|" + std::string(sourceKey) + "|" + keySize(size) + "|" + keySize(lineSpacing) + "|" + std::string(scope)
        + "|" + (dark ? "true" : "false") + "|" + EditorPalette::themeKey();
}

// `resolvePath` is not part of the key, so callers whose predicates answer differently must pass
// different scopes.
std::shared_ptr<const AttrString> summaryLineText(const std::string &text, std::string_view scope, const PathPredicate &resolvePath,
                                                  bool dark, double size, double lineSpacing)
{
    MarkdownRenderCache &cache = MarkdownRenderCache::shared();
    const std::string sourceKey = "summary|" + std::to_string(graphemeCount(text)) + ":" + digest128(text).hex();
    const std::string key = markdownRenderKey(sourceKey, size, lineSpacing, scope, dark);
    if (auto hit = cache.rendered(key)) return hit;
    std::string flattened = text;
    // Line breaks become spaces so that the summary is parsed as a single line. The render key
    // uses the text from before this step: "a\nb" and "a b" are rendered separately but share one
    // parse.
    for (char &c : flattened)
        if (c == '\n' || c == '\r') c = ' ';
    const auto chunks = cache.chunks(flattened);
    auto rendered = std::make_shared<const AttrString>(
        proseRunAttributedString(*chunks, size, lineSpacing, std::nullopt, dark, resolvePath, std::nullopt, std::nullopt));
    cache.store(key, rendered);
    return rendered;
}

} // namespace tamb
