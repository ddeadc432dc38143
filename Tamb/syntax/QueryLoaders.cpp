/*
 * Loads tree-sitter queries for highlights, locals and injections and caches them by language for
 * the whole process. The three loaders supply only the way to find and compile their query;
 * loadOnce does the caching and makes threads that want the same query wait for one load. Two
 * levels of lock are used: an entry's `compiling` is taken first, and the caches' lock then only
 * briefly inside it. The performance log's sink is guarded by that same caches' lock, so it is
 * copied out before being called.
 */
#include "syntax/QueryLoaders.h"

#include "WordloomLanguages/TreeSitterModel.h"

#include "foundation/Dispatch.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tamb::syntax {

using wordloom::CodeLanguage;
using wordloom::QueryHandle;
using wordloom::TreeSitterLanguage;

namespace {

// One language's query of one kind. `compiling` is held by the one thread
// loading it, so that a language is compiled once however many ask at
// the same time; `query` and `settled` are guarded by the caches' lock,
// which is held only to read or write them, never across a compile.
struct Entry {
    // Must not be waited for while the caches' lock is held: a loading thread holds this one and
    // then takes the other, so the reverse order could deadlock.
    std::mutex compiling;
    QueryHandle query;
    // A load has run to its end, whether or not it gave a query.
    bool settled = false;
};

using Entries = std::unordered_map<TreeSitterLanguage, std::unique_ptr<Entry>>;

// Entries are added on demand and not erased, and each lives behind its own pointer. An Entry
// pointer therefore stays good after the lock is released, even if another thread's insertion
// rehashes the map.
struct Caches {
    std::mutex lock;
    Entries highlights;
    Entries locals;
    Entries injections;
    std::function<void(const std::string &)> perfLog;
};

Caches &caches()
{
    // Never destroyed, so a worker still loading while the process exits does not find the locks
    // and maps gone.
    static Caches *instance = new Caches();
    return *instance;
}

// The language's query, loaded by `load` unless it is already there. Only
// a success is kept: a failed load runs again at the next request.
QueryHandle loadOnce(Entries &entries, TreeSitterLanguage id, const std::function<QueryHandle()> &load)
{
    Caches &c = caches();
    Entry *entry = nullptr;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        std::unique_ptr<Entry> &slot = entries[id];
        if (!slot) slot = std::make_unique<Entry>();
        if (slot->query) return slot->query;
        entry = slot.get();
    }
    std::lock_guard<std::mutex> compiling(entry->compiling);
    {
        // Another thread may have loaded it while this one waited.
        std::lock_guard<std::mutex> guard(c.lock);
        if (entry->query) return entry->query;
    }
    // Runs with only this entry's lock held, so other languages and kinds can load or be looked up
    // meanwhile.
    QueryHandle query = load();
    std::lock_guard<std::mutex> guard(c.lock);
    if (query) entry->query = query;
    // Set after a failure too, otherwise a language without a query file would never count as
    // settled. Query and flag change under one lock, so a reader sees both or neither.
    entry->settled = true;
    return query;
}

// Looks up with find so that asking creates no entry; a language not requested yet is simply not
// settled.
bool settled(const Entries &entries, TreeSitterLanguage id)
{
    std::lock_guard<std::mutex> guard(caches().lock);
    auto it = entries.find(id);
    return it != entries.end() && it->second->settled;
}

} // namespace

void setSyntaxPerfLog(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> guard(caches().lock);
    caches().perfLog = std::move(sink);
}

// The line is built only when a sink is set, so costly formatting belongs inside `line`. Both
// calls run after the lock is released, since the mutex is not recursive and a sink that logs or
// loads a query would lock it again.
void syntaxPerfLog(const std::function<std::string()> &line)
{
    std::function<void(const std::string &)> sink;
    {
        std::lock_guard<std::mutex> guard(caches().lock);
        sink = caches().perfLog;
    }
    if (sink) sink(line());
}

// Gates both the load and the settled check: a language not listed gets no locals entry, so
// waiting for one would never end.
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
    std::function<void(const std::string &)> perfLog;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        auto it = c.highlights.find(language.id);
        // A query already there returns before the clock starts and logs nothing.
        if (it != c.highlights.end() && it->second->query) return it->second->query;
        perfLog = c.perfLog;
    }
    const auto started = std::chrono::steady_clock::now();
    // Whether this thread compiled the query, or waited for another's.
    bool compiled = false;
    QueryHandle result = loadOnce(c.highlights, language.id, [&]() -> QueryHandle {
        compiled = true;
        // The shared model's query is preferred; the language's own file is read and compiled only
        // when the model gives none.
        if (QueryHandle shared = wordloom::TreeSitterModel::shared().query(language.id)) return shared;
        auto url = language.highlightsQueryURL();
        if (!url) return nullptr;
        auto bytes = wordloom::readFileBytes(url->string());
        return bytes ? wordloom::compileQuery(grammar, *bytes) : nullptr;
    });
    // The time covers waiting as well as compiling. `compiled` stays false when another thread's
    // load supplied the query, but turns true if that load failed and this thread tried again.
    if (perfLog) {
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        char line[256];
        std::snprintf(line, sizeof line, "[launch] %s highlights query (%s) %.0f ms%s", compiled ? "compile" : "wait for",
                      std::string(wordloom::rawValue(language.id)).c_str(), ms, isMainThread() ? " [MAIN]" : " [bg]");
        perfLog(line);
    }
    return result;
}

QueryHandle loadLocalsQuery(const CodeLanguage &language, const TSLanguage *grammar)
{
    if (!isLocalsLanguage(language.id)) return nullptr;
    return loadOnce(caches().locals, language.id, [&]() -> QueryHandle {
        std::vector<std::filesystem::path> candidates;
        // The language's own file goes first and the parent's after it, compiled as one query.
        // Either may be missing or unreadable; only when neither can be read is there no query.
        if (auto own = language.queryFileURL("locals")) candidates.push_back(*own);
        if (language.parentQueryURL) candidates.push_back(language.parentQueryURL->parent_path() / "locals.scm");
        std::string joined;
        bool any = false;
        for (const auto &file : candidates) {
            auto text = wordloom::readFileBytes(file.string());
            if (!text) continue;
            // Without the break, a first file ending in a comment with no newline would swallow
            // the first line of the second.
            if (any) joined += '\n';
            joined += *text;
            any = true;
        }
        if (!any) return nullptr;
        return wordloom::compileQuery(grammar, joined);
    });
}

QueryHandle loadInjectionsQuery(TreeSitterLanguage id, const TSLanguage *grammar)
{
    if (!isInjectionLanguage(id)) return nullptr;
    return loadOnce(caches().injections, id, [&]() -> QueryHandle {
        auto url = CodeLanguage::of(id).queryFileURL("injections");
        if (!url) return nullptr;
        auto bytes = wordloom::readFileBytes(url->string());
        if (!bytes) return nullptr;
        return wordloom::compileQuery(grammar, *bytes);
    });
}

bool languageQueriesSettled(const CodeLanguage &language)
{
    // Settled does not mean that queries exist, only that each load that applies has finished. For
    // yaml that is highlights and injections, as it has no locals. Each check takes the lock anew,
    // so this is not a single snapshot.
    const Caches &c = caches();
    return settled(c.highlights, language.id) && (!isLocalsLanguage(language.id) || settled(c.locals, language.id)) &&
           (!isInjectionLanguage(language.id) || settled(c.injections, language.id));
}

void forgetLanguageQueriesForTesting(TreeSitterLanguage id)
{
    Caches &c = caches();
    for (Entries *entries : {&c.highlights, &c.locals, &c.injections}) {
        Entry *entry = nullptr;
        {
            std::lock_guard<std::mutex> guard(c.lock);
            auto it = entries->find(id);
            if (it == entries->end()) continue;
            entry = it->second.get();
        }
        // Waits for a load under way, which would otherwise store its query after the reset. The
        // entry itself stays, because other threads may hold a pointer to it.
        std::lock_guard<std::mutex> compiling(entry->compiling);
        std::lock_guard<std::mutex> guard(c.lock);
        entry->query.reset();
        entry->settled = false;
    }
    // The highlights load asks the shared model first, so the model has to be told as well.
    wordloom::TreeSitterModel::shared().forgetForTesting(id);
}

} // namespace tamb::syntax
