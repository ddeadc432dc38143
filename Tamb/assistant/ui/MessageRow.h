#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace tamb {

// The transcript model's process-wide memos and limits. Main thread only;
// no locks.
struct MessageRow {
    MessageRow() = delete;

    // Group titles by the hash of what they were made from; an entry also
    // keeps that material, so a hit can be checked.
    struct GroupTitle {
        size_t memberCount = 0;
        std::string material;
        std::string phrase;
    };
    static std::unordered_map<size_t, GroupTitle> &groupTitleMemo();
    static constexpr size_t groupTitleMemoLimit = 512;
};

} // namespace tamb
