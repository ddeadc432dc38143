/*
 * Works out the indentation unit of a document in layers. The file's language supplies a fallback,
 * the leading whitespace of the text refines it, and the file's editorconfig properties are
 * applied last. Only the middle result, before editorconfig, is kept in the memo, so repeated
 * calls for an unchanged text skip the scan but still ask for the current properties. The memo
 * lives in two function-local statics, a list of entries and a queue of keys, which have to be
 * changed together.
 */
#include "editor/commands/Indentation.h"

#include "editor/model/EditorConfig.h"
#include "foundation/NginxConfig.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <algorithm>
#include <deque>
#include <map>

namespace tamb::editor {

namespace {

using wordloom::TreeSitterLanguage;

constexpr size_t kMaxInferredUnits = Indentation::maxInferredUnits;
constexpr int kMaxInferredLines = 2000;

struct MemoEntry {
    IndentMemo::Key key;
    IndentUnit indentation;
};

// Insertion order doubles as eviction order; a key stored again while
// present is appended again.
std::deque<IndentMemo::Key> &memoOrder()
{
    static std::deque<IndentMemo::Key> order;
    return order;
}

std::vector<MemoEntry> &memoEntries()
{
    static std::vector<MemoEntry> entries;
    return entries;
}

// The pointer goes into the entries vector, so it is good only until the next store or clear.
MemoEntry *findEntry(const IndentMemo::Key &key)
{
    for (auto &entry : memoEntries())
        if (entry.key == key) return &entry;
    return nullptr;
}

} // namespace

// Lets each indented line vote for tabs or spaces, then takes the most frequent increase in depth
// as the width. Lines indented by 0, 2, 4, 2 and 4 spaces give three increases of 2 and so two
// spaces; the drop from 4 to 2 is not counted.
IndentUnit Indentation::infer(std::u16string_view text, IndentUnit fallback)
{
    text = text.substr(0, std::min(text.size(), kMaxInferredUnits));
    int seen = 0, tabLines = 0, spaceLines = 0, previousIndent = 0;
    std::map<int, int> steps;
    size_t start = 0;
    while (start < text.size() && seen < kMaxInferredLines) {
        size_t end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
        ++seen;
        int tabs = 0, spaces = 0;
        size_t i = start;
        for (; i < end && (text[i] == u'\t' || text[i] == u' '); ++i) (text[i] == u'\t' ? tabs : spaces)++;
        // Lines that are empty or hold only whitespace cast no vote and leave previousIndent
        // alone, though they do count towards the line limit.
        if (i < end) {
            if (tabs > 0 && spaces == 0 && text[start] == u'\t') {
                ++tabLines;
            } else {
                // A line that mixes tabs and spaces lands here too and is measured by its spaces
                // alone. An unindented line is no vote for spaces, but it resets previousIndent to
                // 0 below.
                if (spaces > 0) {
                    ++spaceLines;
                    if (spaces > previousIndent) ++steps[spaces - previousIndent];
                }
                previousIndent = spaces;
            }
        }
        start = end;
        // A CR LF pair is one line end; taken as two it would add an empty line each time and use
        // up the line limit twice as fast.
        if (start < text.size() && text[start] == u'\r' && start + 1 < text.size() && text[start + 1] == u'\n') ++start;
        ++start;
    }
    if (tabLines == 0 && spaceLines == 0) return fallback;
    // Tabs need a strict majority: three tab lines against three space lines give spaces. The
    // width of 4 is fixed here and ignores the fallback's.
    if (spaceLines < tabLines) return {true, 4};
    if (steps.empty()) return {false, fallback.width};
    // Ties go to the smaller step.
    auto best = steps.begin();
    // The map runs from small to large steps, so the strict comparison is what keeps the smaller
    // one on a tie.
    for (auto it = steps.begin(); it != steps.end(); ++it)
        if (it->second > best->second) best = it;
    return {false, best->first};
}

// The width counts for tab languages as well, because tabColumns uses it as the distance between
// tab stops.
IndentUnit Indentation::languageDefault(TreeSitterLanguage language)
{
    switch (language) {
    case TreeSitterLanguage::c:
    case TreeSitterLanguage::cpp:
    case TreeSitterLanguage::cSharp:
    case TreeSitterLanguage::java:
    case TreeSitterLanguage::julia:
    case TreeSitterLanguage::kotlin:
    case TreeSitterLanguage::objc:
    case TreeSitterLanguage::perl:
    case TreeSitterLanguage::php:
    case TreeSitterLanguage::python:
    case TreeSitterLanguage::rust:
    case TreeSitterLanguage::swift:
    case TreeSitterLanguage::zig:
        return {false, 4};
    case TreeSitterLanguage::go:
    case TreeSitterLanguage::goMod:
    case TreeSitterLanguage::make:
        return {true, 4};
    default:
        return {false, 2};
    }
}

IndentUnit Indentation::detect(std::u16string_view text, const std::optional<std::filesystem::path> &url)
{
    if (!url) return infer(text, {false, 2});
    TreeSitterLanguage language;
    auto extension = url->extension().string();
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char may hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Goes from the cheapest test to the broadest: the path alone, then the first 16384 units of a
    // .conf file, then general language detection on the first 2048.
    if (NginxConfig::isConfigFile(*url)) {
        language = TreeSitterLanguage::nginx;
    } else if (!text.empty() && extension == ".conf"
               && NginxConfig::matchesContent(text.substr(0, std::min<size_t>(text.size(), 16384)))) {
        language = TreeSitterLanguage::nginx;
    } else {
        language = wordloom::CodeLanguage::detect(*url, text.substr(0, std::min<size_t>(text.size(), 2048))).id;
    }
    return infer(text, languageDefault(language));
}

IndentUnit Indentation::resolved(std::u16string_view text, int64_t textVersion,
                                 const std::optional<std::filesystem::path> &url,
                                 std::optional<TreeSitterLanguage> languageOverride)
{
    const IndentMemo::Key key{textVersion, url, languageOverride};
    IndentUnit detected;
    if (auto remembered = IndentMemo::lookup(key)) {
        detected = *remembered;
    } else {
        detected = detect(text, url);
        IndentMemo::store(detected, key);
    }
    if (!url) return detected;
    const auto properties = EditorConfigStore::shared().properties(url->string());
    const auto [usesTabs, width] = properties.indentUnit(detected.usesTabs, detected.width);
    return {usesTabs, width};
}

int Indentation::tabColumns(IndentUnit indentation, const std::optional<std::filesystem::path> &url)
{
    // At least one column, so that a width of 0 cannot give tab stops without distance.
    if (indentation.usesTabs) return std::max(indentation.width, 1);
    if (url)
        if (const std::optional<int> width = EditorConfigStore::shared().properties(url->string()).tabWidth) return *width;
    return 4;
}

std::optional<IndentUnit> IndentMemo::lookup(const Key &key)
{
    if (const auto *entry = findEntry(key)) return entry->indentation;
    return std::nullopt;
}

void IndentMemo::store(IndentUnit indentation, const Key &key)
{
    if (auto *entry = findEntry(key))
        entry->indentation = indentation;
    else
        memoEntries().push_back({key, indentation});
    auto &order = memoOrder();
    // Measured before the push: with 32 keys queued, the 33rd is added and the oldest leaves, so
    // the queue never stays above the capacity. resolved() stores only after a failed lookup, so
    // it queues a key once per entry.
    const bool full = order.size() >= kCapacity;
    order.push_back(key);
    if (full) {
        // A copy, since pop_front destroys the element that the erase below still compares
        // against.
        const Key oldest = order.front();
        order.pop_front();
        auto &entries = memoEntries();
        entries.erase(std::remove_if(entries.begin(), entries.end(), [&](auto &entry) { return entry.key == oldest; }),
                      entries.end());
    }
}

void IndentMemo::clearForTesting()
{
    memoOrder().clear();
    memoEntries().clear();
}

} // namespace tamb::editor
