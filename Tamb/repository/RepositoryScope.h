#pragma once

#include <string>

namespace tamb {

// What the repository browser shows: a ref's commit log, the working copy
// compared with a ref, or the working copy's changes.
struct RepositoryScope {
    enum class Kind { Ref, Compare, WorkingCopy };
    Kind kind = Kind::WorkingCopy;
    std::string name;
    static RepositoryScope ref(std::string name) { return {Kind::Ref, std::move(name)}; }
    static RepositoryScope compare(std::string name) { return {Kind::Compare, std::move(name)}; }
    static RepositoryScope workingCopy() { return {}; }
    friend bool operator==(const RepositoryScope &, const RepositoryScope &) = default;
};

} // namespace tamb
