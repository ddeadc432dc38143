#pragma once

#include <string>
#include <string_view>

namespace tamb {

class DefaultsStore;

// The commit options of the source-control pane, kept per repository in
// the defaults store under "gitCommitOptions": a dictionary from the
// repository's path to {"signOff": Bool, "bypassHooks": Bool}. A
// repository has an entry only while one of its options is on. Main
// thread; every call reads the store afresh.
namespace GitCommitOptionsStore {

inline constexpr std::string_view key = "gitCommitOptions";

struct Options {
    bool signOff = false;
    bool bypassHooks = false;
    friend bool operator==(const Options &, const Options &) = default;
};

// The options stored for `root`; both off for an empty root, nothing
// stored, or an entry of another shape (a missing or non-Bool option reads
// as off).
Options load(const std::string &root, const DefaultsStore &store);
// Stores the options for `root` (removing its entry when both are off),
// then drops the entries of repositories whose folder has gone. Entries of
// other repositories are kept as they are, whatever their shape; one whose
// parent folder is missing too (a disk not mounted now) is kept. Nothing
// for an empty root.
void save(Options options, const std::string &root, DefaultsStore &store);

} // namespace GitCommitOptionsStore

} // namespace tamb
