#pragma once

#include "assistant/ui/markdown/LinkDetection.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/MarkdownChunk.h"
#include "richtext/AttrString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// The process-wide memory of parsed and rendered markdown: the blocks of
// each source text, and each finished rendering under its render key.
// Both are least-recently-used caches bounded in entries and bytes; keys
// name texts by their 128-bit digest, never a short hash. Any thread.
class MarkdownRenderCache {
public:
    static MarkdownRenderCache &shared();

    // The blocks of a text: reference links inlined, then cut and parsed
    // in `dialect`. Parsed once while the text stays in the cache.
    std::shared_ptr<const std::vector<MarkdownChunk>> chunks(const std::string &text,
                                                             AssistantMarkdown::Dialect dialect = AssistantMarkdown::Dialect::Agent);
    // The same blocks parsed without the cache: neither looked up, nor kept, nor counted.
    static std::shared_ptr<const std::vector<MarkdownChunk>> parsed(const std::string &text,
                                                                    AssistantMarkdown::Dialect dialect = AssistantMarkdown::Dialect::Agent);
    std::shared_ptr<const AttrString> rendered(const std::string &renderKey);
    void store(const std::string &renderKey, std::shared_ptr<const AttrString> text);
    // The text under a render key; on a miss `build` makes it, the miss is
    // counted with its build time, and the text is stored under the key.
    std::shared_ptr<const AttrString> renderedOrBuilt(const std::string &renderKey, const std::function<AttrString()> &build);

    std::size_t chunkEntries();
    std::size_t renderEntries();
    // How many texts were parsed, for tests.
    std::size_t parses();
    // Lookups that found nothing (a text parsed, a keyed text built) and
    // the seconds their work took: only ever growing, so a reader compares
    // two readings.
    std::size_t missCount();
    double buildSeconds();
    void clear();

private:
    MarkdownRenderCache();
    struct Caches;
    std::unique_ptr<Caches> m_caches;
};

// The source key of a text: the seed, "|", the prefix, its character count,
// ":", its digest.
std::string markdownCacheKey(int64_t seed, std::string_view text, std::string_view prefix);
// The render key: "run|", the source key, the body size, the line
// spacing (each in its shortest form that reads back, a whole number with
// ".0"), the scope, the appearance ("true" for dark, else "false") and the
// theme settings (the syntax themes and the accent colour), joined by "|",
// so any of them changing misses.
std::string markdownRenderKey(std::string_view sourceKey, double size, double lineSpacing, std::string_view scope, bool dark);

// A one-line summary of the transcript, rendered once per text, size,
// spacing, scope, appearance and theme: its line breaks read as spaces.
std::shared_ptr<const AttrString> summaryLineText(const std::string &text, std::string_view scope, const PathPredicate &resolvePath,
                                                  bool dark, double size, double lineSpacing);

} // namespace tamb
