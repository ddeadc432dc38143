#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"

namespace tamb {

// The commit that last changed some line of a document.
struct BlameCommit {
    std::string sha; // forty "0" for lines not yet committed
    std::string author;
    std::string authorEmail;
    Date date; // the author time
    std::string summary;
    std::string body; // trimmed; "" until fetched, always "" when uncommitted

    bool isUncommitted() const;
    friend bool operator==(const BlameCommit &, const BlameCommit &) = default;
};

std::ostream &operator<<(std::ostream &stream, const BlameCommit &commit);

struct BlameData {
    std::vector<std::string> lines;             // hash of line n at index n - 1
    std::map<std::string, BlameCommit> commits; // every hash some line names

    // The commit of a 0-based line; nothing outside the lines or without
    // commits.
    std::optional<BlameCommit> commitForLine(long long index) const;
    friend bool operator==(const BlameData &, const BlameData &) = default;
};

// A blame as a document's tab holds it; the token counts its changes.
struct DocumentBlame {
    long long token = 0;
    BlameData data;
    friend bool operator==(const DocumentBlame &, const DocumentBlame &) = default;
};

namespace GitBlame {

// The largest text blamed, in UTF-8 bytes.
inline constexpr size_t maxChars = 2'000'000;

// Blame of `text`, the live content of the file at `path`, against the
// repository's history; nothing for a text above maxChars, a file in no
// repository, or any git failure. Blocking (up to two git runs).
// `linesKnown`, when given, gets the blame as soon as git's blame is read,
// before the message bodies are fetched (on the calling thread).
std::optional<BlameData> load(const std::string &path, std::string_view text,
                              const std::function<void(const BlameData &)> &linesKnown = {});
// `git blame --porcelain` output.
BlameData parsePorcelain(std::string_view text);
// Fills the bodies of the committed commits with one `git show` run; on
// failure every body stays "". Blocking.
void fillBodies(BlameData &data, const std::string &root);
// The bodies in `show -s --format=%H%x00%b%x03` output, set on known commits.
void applyBodies(BlameData &data, std::string_view output);

} // namespace GitBlame

} // namespace tamb
