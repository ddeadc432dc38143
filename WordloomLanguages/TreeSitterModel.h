#pragma once

#include "WordloomLanguages/CodeLanguage.h"
#include "WordloomLanguages/TreeSitterQuery.h"

#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wordloom {

// The process-wide cache of compiled highlights queries: each language's
// query is read and compiled at most once, and a language that fails keeps
// no query until the process ends.
//
// query() may be called from any thread: each slot keeps its own lock,
// held while it is computed, so that no language is compiled twice, no
// slot is read half-written, and a language already compiled is answered
// while another one compiles.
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

    // Tests only: called with the language each time a slot is computed,
    // on the computing thread, before its query is compiled (under the
    // slot's lock). None by default.
    static void setComputeHookForTesting(std::function<void(TreeSitterLanguage)> hook);
    // Tests only: the slot is computed again at its next query.
    void forgetForTesting(TreeSitterLanguage id);

private:
    TreeSitterModel() = default;
    struct Slot {
        std::mutex lock;
        bool computed = false;
        QueryHandle query;
    };
    std::array<Slot, kTreeSitterLanguageCount> m_slots;
};

} // namespace wordloom
