#include "syntax/QueryLoaders.h"

#include "WordloomLanguages/TreeSitterModel.h"

#include "foundation/Dispatch.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace tamb::syntax {

using wordloom::CodeLanguage;
using wordloom::QueryHandle;
using wordloom::TreeSitterLanguage;

namespace {

struct Caches {
    std::mutex lock;
    std::unordered_map<TreeSitterLanguage, QueryHandle> highlights;
    std::unordered_map<TreeSitterLanguage, QueryHandle> locals;
    std::unordered_map<TreeSitterLanguage, QueryHandle> injections;
    std::function<void(const std::string &)> perfLog;
};

Caches &caches()
{
    static Caches *instance = new Caches();
    return *instance;
}

QueryHandle cached(std::unordered_map<TreeSitterLanguage, QueryHandle> &map, TreeSitterLanguage id)
{
    std::lock_guard<std::mutex> guard(caches().lock);
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}

void store(std::unordered_map<TreeSitterLanguage, QueryHandle> &map, TreeSitterLanguage id, const QueryHandle &query)
{
    std::lock_guard<std::mutex> guard(caches().lock);
    map[id] = query;
}

} // namespace

void setSyntaxPerfLog(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> guard(caches().lock);
    caches().perfLog = std::move(sink);
}

void syntaxPerfLog(const std::function<std::string()> &line)
{
    std::function<void(const std::string &)> sink;
    {
        std::lock_guard<std::mutex> guard(caches().lock);
        sink = caches().perfLog;
    }
    if (sink) sink(line());
}

bool isLocalsLanguage(TreeSitterLanguage id)
{
    using L = TreeSitterLanguage;
    return id == L::ruby || id == L::javascript || id == L::glimmerJavascript || id == L::typescript || id == L::tsx ||
           id == L::glimmerTypescript;
}

bool isInjectionLanguage(TreeSitterLanguage id)
{
    using L = TreeSitterLanguage;
    switch (id) {
    case L::html: case L::glimmerJavascript: case L::glimmerTypescript: case L::javascript: case L::typescript:
    case L::tsx: case L::yaml: case L::ruby: case L::markdown: case L::embeddedTemplate: case L::make:
        return true;
    default:
        return false;
    }
}

QueryHandle loadHighlightsQuery(const CodeLanguage &language, const TSLanguage *grammar)
{
    Caches &c = caches();
    if (QueryHandle hit = cached(c.highlights, language.id)) return hit;
    std::function<void(const std::string &)> perfLog;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        perfLog = c.perfLog;
    }
    const auto started = std::chrono::steady_clock::now();
    QueryHandle result;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        result = wordloom::TreeSitterModel::shared().query(language.id);
        if (result) c.highlights[language.id] = result;
    }
    if (!result) {
        if (auto url = language.highlightsQueryURL()) {
            if (auto bytes = wordloom::readFileBytes(url->string())) {
                result = wordloom::compileQuery(grammar, *bytes);
                if (result) store(c.highlights, language.id, result);
            }
        }
    }
    if (perfLog) {
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        char line[256];
        std::snprintf(line, sizeof line, "[launch] compile highlights query (%s) %.0f ms%s",
                      std::string(wordloom::rawValue(language.id)).c_str(), ms, isMainThread() ? " [MAIN]" : " [bg]");
        perfLog(line);
    }
    return result;
}

QueryHandle loadLocalsQuery(const CodeLanguage &language, const TSLanguage *grammar)
{
    if (!isLocalsLanguage(language.id)) return nullptr;
    Caches &c = caches();
    if (QueryHandle hit = cached(c.locals, language.id)) return hit;
    std::vector<std::filesystem::path> candidates;
    if (auto own = language.queryFileURL("locals")) candidates.push_back(*own);
    if (language.parentQueryURL) candidates.push_back(language.parentQueryURL->parent_path() / "locals.scm");
    std::string joined;
    bool any = false;
    for (const auto &file : candidates) {
        auto text = wordloom::readFileBytes(file.string());
        if (!text) continue;
        if (any) joined += '\n';
        joined += *text;
        any = true;
    }
    if (!any) return nullptr;
    QueryHandle query = wordloom::compileQuery(grammar, joined);
    if (query) store(c.locals, language.id, query);
    return query;
}

QueryHandle loadInjectionsQuery(TreeSitterLanguage id, const TSLanguage *grammar)
{
    if (!isInjectionLanguage(id)) return nullptr;
    Caches &c = caches();
    if (QueryHandle hit = cached(c.injections, id)) return hit;
    auto url = CodeLanguage::of(id).queryFileURL("injections");
    if (!url) return nullptr;
    auto bytes = wordloom::readFileBytes(url->string());
    if (!bytes) return nullptr;
    QueryHandle query = wordloom::compileQuery(grammar, *bytes);
    if (query) store(c.injections, id, query);
    return query;
}

} // namespace tamb::syntax
