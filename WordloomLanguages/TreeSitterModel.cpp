/*
 * Loads, compiles and caches the highlights query of each language. A lookup picks the language's
 * slot, locks it and on first use reads the query files, joins them and compiles the text against
 * the grammar. Every failure on the way, from an absent grammar to a pattern that does not
 * compile, ends as a null handle, and the slot remembers that null like any other result.
 */
#include "WordloomLanguages/TreeSitterModel.h"

#include <tree_sitter/api.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace wordloom {

namespace {

const char *queryErrorName(TSQueryError error)
{
    switch (error) {
    case TSQueryErrorSyntax: return "syntax error";
    case TSQueryErrorNodeType: return "unknown node type";
    case TSQueryErrorField: return "unknown field";
    case TSQueryErrorCapture: return "unknown capture";
    case TSQueryErrorStructure: return "impossible pattern";
    case TSQueryErrorLanguage: return "incompatible language";
    default: return "error";
    }
}

} // namespace

// `error` may be null and is left untouched on success. The length is passed along with the
// pointer, so `source` needs no terminating zero.
QueryHandle compileQuery(const TSLanguage *grammar, std::string_view source, QueryError *error)
{
    if (!grammar) {
        if (error) error->message = "no grammar";
        return nullptr;
    }
    uint32_t offset = 0;
    TSQueryError kind = TSQueryErrorNone;
    TSQuery *query = ts_query_new(grammar, source.data(), static_cast<uint32_t>(source.size()), &offset, &kind);
    if (!query) {
        if (error) {
            std::string near(source.substr(offset, 40));
            error->message = std::string(queryErrorName(kind)) + " at offset " + std::to_string(offset) + " near '" + near + "'";
        }
        return nullptr;
    }
    // The library's delete function takes a mutable pointer while the handle exposes a const one,
    // hence the cast in the deleter.
    return QueryHandle(query, [](const TSQuery *q) { ts_query_delete(const_cast<TSQuery *>(q)); });
}

std::optional<std::string> readFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // An empty file is no failure: inserting nothing sets the fail bit on `buffer`, not on `in`,
    // so the result is an empty string rather than none.
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

TreeSitterModel &TreeSitterModel::shared()
{
    // Never deleted, so a thread that still queries while the process shuts down finds the model
    // and its locks alive.
    static TreeSitterModel *instance = new TreeSitterModel();
    return *instance;
}

bool TreeSitterModel::hasSlot(TreeSitterLanguage id)
{
    using L = TreeSitterLanguage;
    switch (id) {
    case L::agda:
    case L::glimmerTypescript:
    case L::julia:
    case L::perl:
    case L::verilog:
    case L::plainText:
        return false;
    default:
        return true;
    }
}

namespace {

std::mutex &computeHookLock()
{
    static std::mutex *lock = new std::mutex();
    return *lock;
}

std::function<void(TreeSitterLanguage)> &computeHook()
{
    static auto *hook = new std::function<void(TreeSitterLanguage)>();
    return *hook;
}

} // namespace

void TreeSitterModel::setComputeHookForTesting(std::function<void(TreeSitterLanguage)> hook)
{
    std::lock_guard<std::mutex> guard(computeHookLock());
    computeHook() = std::move(hook);
}

QueryHandle TreeSitterModel::query(TreeSitterLanguage id)
{
    using L = TreeSitterLanguage;
    // The redirect has to come before the slot check, since hasSlot() is false for
    // glimmerTypescript and the call would return null.
    if (id == L::glimmerTypescript) id = L::typescript;
    if (!hasSlot(id)) return nullptr;
    Slot &slot = m_slots[static_cast<size_t>(id)];
    std::lock_guard<std::mutex> guard(slot.lock);
    if (!slot.computed) {
        std::function<void(TreeSitterLanguage)> hook;
        {
            std::lock_guard<std::mutex> hookGuard(computeHookLock());
            // Copied under its own lock and called after that lock is released, so a hook may
            // replace itself. It must not query the same language, whose slot lock is held here.
            hook = computeHook();
        }
        if (hook) hook(id);
        slot.query = loadQuery(CodeLanguage::of(id));
        // Set last: if loading throws, the slot stays uncomputed and the next query tries again.
        slot.computed = true;
    }
    return slot.query;
}

void TreeSitterModel::forgetForTesting(TreeSitterLanguage id)
{
    if (id == TreeSitterLanguage::glimmerTypescript) id = TreeSitterLanguage::typescript;
    if (!hasSlot(id)) return;
    Slot &slot = m_slots[static_cast<size_t>(id)];
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.computed = false;
    // Drops only the slot's own reference; handles already given out keep the old query alive.
    slot.query.reset();
}

std::optional<std::string> TreeSitterModel::mergeQueryFiles(const std::vector<std::filesystem::path> &files)
{
    std::string joined;
    bool first = true;
    for (const auto &file : files) {
        std::optional<std::string> text = readFileBytes(file.string());
        if (!text) continue;
        // Tracks whether a file was read, not whether text was added: two empty files give "\n",
        // while a single empty file gives no bytes.
        if (!first) joined += '\n';
        joined += *text;
        first = false;
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

QueryHandle TreeSitterModel::loadQuery(const CodeLanguage &language)
{
    const TSLanguage *grammar = language.grammar();
    if (!grammar || !language.resourceURL) return nullptr;
    const std::filesystem::path own = *language.highlightsQueryURL();

    if (language.parentQueryURL) {
        // Falls through to the cases below only when neither file yields text; a merged text that
        // does not compile returns null at once.
        if (std::optional<std::string> bytes = mergeQueryFiles({own, *language.parentQueryURL})) {
            return compileQuery(grammar, *bytes);
        }
    }
    if (language.additionalHighlights) {
        std::vector<std::filesystem::path> files;
        for (const std::string &stem : *language.additionalHighlights) {
            if (auto url = language.queryFileURL(stem)) files.push_back(*url);
        }
        // The language's own file goes last, after the additional ones, whereas in the parent case
        // above it goes first.
        files.push_back(own);
        std::optional<std::string> bytes = mergeQueryFiles(files);
        if (!bytes) return nullptr;
        return compileQuery(grammar, *bytes);
    }
    std::optional<std::string> bytes = readFileBytes(own.string());
    if (!bytes) return nullptr;
    return compileQuery(grammar, *bytes);
}

} // namespace wordloom
