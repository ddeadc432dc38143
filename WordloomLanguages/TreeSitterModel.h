#pragma once

#include "WordloomLanguages/CodeLanguage.h"
#include "WordloomLanguages/TreeSitterQuery.h"

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wordloom {

// The process-wide cache of compiled highlights queries: each language's
// query is read and compiled at most once, and a language that fails keeps
// no query until the process ends.
//
// query() may be called from any thread: the model keeps its own lock,
// held while a slot is computed, so that no language is compiled twice
// and no slot is read half-written.
class TreeSitterModel {
public:
    static TreeSitterModel &shared();

    // No query and no work for agda, julia, perl, verilog and plainText;
    // glimmerTypescript shares the typescript slot.
    QueryHandle query(TreeSitterLanguage id);

    // The highlights query of a record: own highlights merged with the
    // parent's, else with the additional files, else the highlights file
    // alone. Caches nothing.
    static QueryHandle loadQuery(const CodeLanguage &language);

    // The readable files of the list joined by line feeds, as UTF-8; no
    // bytes when the joined text is empty.
    static std::optional<std::string> mergeQueryFiles(const std::vector<std::filesystem::path> &files);

    // Whether the id has a slot of its own.
    static bool hasSlot(TreeSitterLanguage id);

private:
    TreeSitterModel() = default;
    struct Slot {
        bool computed = false;
        QueryHandle query;
    };
    std::mutex m_lock;
    std::array<Slot, kTreeSitterLanguageCount> m_slots;
};

} // namespace wordloom
