#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Spawn.h"
#include "workspace-tools/search/SearchMatch.h"

namespace tamb {

class ChildTask;
class DispatchQueue;
class SerialQueue;

// The options of one workspace search.
struct SearchOptions {
    bool caseSensitive = false;
    bool regex = false;
    std::vector<std::string> includeGlobs;
    std::vector<std::string> excludeGlobs;
    bool searchHidden = false;
    friend bool operator==(const SearchOptions &, const SearchOptions &) = default;
};

// The globs one typed pattern stands for: itself, "**/" + it when it holds
// a "/" (a path fragment at any depth), and "…/**" when it is a plain name
// or ends with "/" (everything inside a folder of that name).
std::vector<std::string> expandSearchGlob(std::string_view pattern);
// "-uu" when hidden and ignored files are searched, then a "--glob" pair
// per include expansion and per exclude expansion ("!" in front).
std::vector<std::string> ripgrepFilterArguments(const std::vector<std::string> &include, const std::vector<std::string> &exclude,
                                                bool searchHidden);
// Whether a search with these filters looks at `path`, a file under `root`
// that ripgrep cannot list because it is not on disk (the unsaved text of a
// deleted file): not under ".git", and unless hidden and ignored files are
// searched, no hidden name on the way and not ignored by the tree's ignore
// files; then matched by an include glob when there are any, and by no
// exclude glob, as ripgrep matches its globs.
bool searchFiltersInclude(const std::string &path, const std::string &root, const std::vector<std::string> &include,
                          const std::vector<std::string> &exclude, bool searchHidden);
// The whole argument list of a content search: JSON output, the case and
// pattern options, the filters, then "--", the query and the root, so
// that nothing typed is ever read as an option.
std::vector<std::string> ripgrepArguments(const std::string &query, const std::string &rootPath, const SearchOptions &options);
// How every ripgrep of the search starts: its arguments alone (the user's
// configuration file is not read), in `workingDirectory`, reading nothing,
// its output on a pipe and its errors on a pipe or nowhere.
SpawnRequest ripgrepSpawnRequest(const std::string &executable, std::vector<std::string> arguments,
                                 const std::string &workingDirectory, bool keepErrors);
// The message shown for ripgrep's error output: an invalid pattern's
// reason, else its first line without "rg: ", cut to 140 characters.
std::string ripgrepErrorMessage(std::string_view errorText);

// Runs ripgrep over the workspace with JSON output on its own serial queue
// ("org.tamb.search"), parses the stream into one result per file and
// hands the results to its owner in batches (at most every 80 ms) on the
// main queue, then the end once: an error text or none, and whether the
// match cap stopped it. Which files reach the cap first depends on which of
// ripgrep's threads ran first, so a run the cap stops is taken once more in
// path order, and that answer (the first files in path order, each whole,
// up to the one that reached the cap) replaces the batches shown: the same
// query over the same tree shows the same files and count every time. A new search or a cancel terminates the running
// process and drops everything it would still deliver. Besides the match
// cap, a run stops at a time-out and after an output cap, so that a huge
// file or an endless stream neither hangs the search nor floods the panel.
// The user's ripgrep configuration is not read. Main thread only.
class RipgrepSearch {
public:
    static constexpr std::size_t maxLineBytes = 1048576;
    static constexpr std::size_t maxErrorBytes = 16384;

    // `executable` finds ripgrep (default: the one beside the application,
    // else on PATH); `mainQueue` is where the callbacks run.
    explicit RipgrepSearch(DispatchQueue &mainQueue, std::function<std::optional<std::string>()> executable = {});
    ~RipgrepSearch();
    RipgrepSearch(const RipgrepSearch &) = delete;
    RipgrepSearch &operator=(const RipgrepSearch &) = delete;

    std::function<void(std::vector<SearchFileResult>)> onResults;
    // A capped run's answer in path order, which replaces every batch the
    // run delivered; it comes just before onFinished.
    std::function<void(std::vector<SearchFileResult>)> onReplace;
    std::function<void(const std::optional<std::string> &error, bool capped)> onFinished;
    int matchCap = 2000;
    std::chrono::milliseconds timeout{120000};
    std::size_t outputCap = 256u * 1024u * 1024u;

    void search(const std::string &query, const std::string &root, const SearchOptions &options);
    void cancel();
    // How many processes this engine started (for tests).
    int runs() const;

    // Reads a file listing (one path per line, from `descriptor`, which it
    // closes) until every wanted path was seen, then terminates the
    // process; waits for it to end and posts the paths found to
    // `mainQueue`. Blocking; call it off the main thread.
    static void collectListedPaths(int descriptor, std::set<std::string> wanted, const std::shared_ptr<ChildTask> &process,
                                   DispatchQueue &mainQueue, std::function<void(std::set<std::string>)> completion);
    // The ripgrep shipped beside the application, else the first on PATH.
    static std::optional<std::string> defaultExecutable();

private:
    struct Shared;
    struct Run;
    struct Pass;
    static void run(const std::shared_ptr<Run> &run);
    // One ripgrep process of a run with `arguments`, its results handed to
    // `deliver` on the run's queue (at most every 80 ms); false when it was
    // not started (cancelled, or the launch failed: `launchError`).
    static bool runPass(const std::shared_ptr<Run> &run, const std::vector<std::string> &arguments,
                        const std::function<void(std::vector<SearchFileResult>)> &deliver, Pass &outcome);
    std::shared_ptr<Shared> m_shared;
    std::function<std::optional<std::string>()> m_locate;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tamb
