#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace tamb {

// What the file paths written in a window's chats resolved to, and the
// epoch that tells the chats' views when such a path may name a file now.
//
// An answer holds while its basis holds (the folder's files, the folder and
// the document the path is read from): a streaming reply asks again at each
// delta about every path its kept rows named, and each ask would otherwise
// look at the disk. A path that resolved to none is recorded (paths with a
// space are not kept; past the limit the record gives up, and the epoch
// moves at the next judgement); the epoch is judged once per change of the
// folder's files.
class ChatPathRecord {
public:
    // Beyond these the record gives up and the epoch simply moves.
    static constexpr std::size_t kUnresolvedPathLimit = 400;
    static constexpr std::size_t kAnswerLimit = 8192;

    struct Basis {
        int64_t filesGeneration = -1;
        std::optional<std::string> root;
        std::optional<std::string> document;
        friend bool operator==(const Basis &, const Basis &) = default;
    };

    // Whether `path` resolves, asking `resolves` only when no answer under
    // `basis` is kept; a path that does not is recorded.
    bool resolve(const std::string &path, Basis basis, const std::function<bool(const std::string &)> &resolves);
    // Records a path that resolved to no file.
    void noteUnresolved(const std::string &path);
    // The epoch at the folder's files' `filesGeneration` (the file index's
    // generation plus folderFilesGeneration()): judged once per generation,
    // it moves, and the record starts afresh, when `moves` says a recorded
    // path may resolve now.
    int64_t epoch(int64_t filesGeneration, const std::function<bool()> &moves);

    // A watcher batch outside .git changed the folder's files.
    void folderFilesChanged() { ++m_folderFilesGeneration; }
    int64_t folderFilesGeneration() const { return m_folderFilesGeneration; }
    const std::set<std::string> &unresolvedPaths() const { return m_unresolvedPaths; }
    bool overflowed() const { return m_overflowed; }

private:
    int64_t m_folderFilesGeneration = 0;
    std::set<std::string> m_unresolvedPaths;
    bool m_overflowed = false;
    int64_t m_judgedGeneration = -1;
    int64_t m_epoch = 0;
    Basis m_basis;
    std::unordered_map<std::string, bool> m_answers;
};

} // namespace tamb
