// The fuzzy ranker at the size of a large workspace: 100,000 generated paths
// shaped like a JavaScript project with its installed dependencies.
//
//   build/bench/tamb_fuzzy_bench                      run the benchmarks
//   build/bench/tamb_fuzzy_bench --write-paths=FILE   write the path list
//   build/bench/tamb_fuzzy_bench --rank=QUERY          read paths from stdin, print
//                                                     the matches best first (what
//                                                     `fzy -e QUERY` does), for
//                                                     bench/fuzzy/compare-with-fzy.sh

#include "foundation/FuzzyMatcher.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

using tamb::fuzzyMatch;
using tamb::fuzzyMatchBytes;
using tamb::pathPenalty;

constexpr std::size_t pathCount = 100'000;

// The file index keeps its paths packed in one buffer, with the offsets the
// byte matcher needs computed once per file.
struct PathIndex {
    struct Entry {
        std::uint32_t start;
        std::uint32_t end;
        std::uint32_t nameStart;
        std::uint32_t stemEnd;
        std::int32_t penalty;
    };
    std::string storage; // generated paths; the input buffer stays with its reader
    std::string_view buffer;
    std::vector<Entry> entries;

    std::string_view path(const Entry &entry) const
    {
        return buffer.substr(entry.start, entry.end - entry.start);
    }
};

constexpr std::array<std::string_view, 48> packages{
    "react", "react-dom", "lodash", "@babel/core", "@babel/parser", "@babel/traverse", "@types/node", "typescript",
    "webpack", "eslint", "prettier", "jest", "rxjs", "axios", "express", "chalk", "debug", "semver", "glob",
    "minimatch", "yargs", "commander", "uuid", "moment", "date-fns", "core-js", "regenerator-runtime", "tslib",
    "@emotion/react", "@mui/material", "styled-components", "postcss", "autoprefixer", "sass", "vite", "rollup",
    "esbuild", "@testing-library/react", "immer", "redux", "@reduxjs/toolkit", "zod", "graphql", "apollo-client",
    "source-map", "acorn", "browserslist", "caniuse-lite"};

constexpr std::array<std::string_view, 24> folders{
    "lib", "dist", "src", "esm", "cjs", "build", "types", "internal", "utils", "helpers", "components", "hooks",
    "core", "plugins", "operators", "locale", "modules", "es", "umd", "compiler", "runtime", "server", "client", "__tests__"};

constexpr std::array<std::string_view, 40> stems{
    "index", "utils", "helpers", "parse", "format", "Button", "Modal", "useState", "createStore", "compose",
    "debounce", "throttle", "isEqual", "cloneDeep", "merge", "mapValues", "Observable", "Subject", "switchMap",
    "tokenizer", "Parser", "traverse", "scope", "visitor", "generator", "resolve", "normalize", "constants",
    "TextField", "Tooltip", "ThemeProvider", "createTheme", "useEffect", "reducer", "middleware", "router",
    "schema", "validate", "README", "package"};

constexpr std::array<std::string_view, 12> extensions{
    "js", "js", "js", "ts", "d.ts", "mjs", "cjs", "json", "map", "tsx", "css", "md"};

constexpr std::array<std::string_view, 10> appFolders{
    "src", "src/components", "src/hooks", "src/pages", "src/store", "src/utils", "packages/app/src",
    "packages/ui/src/components", "tests", "scripts"};

std::string generatePath(std::mt19937 &random)
{
    const auto pick = [&](const auto &list) { return std::string(list[random() % list.size()]); };
    std::string path;
    if (random() % 100 < 85) {
        path = "node_modules/" + pick(packages);
        // Nested installs, as npm leaves them for conflicting versions.
        if (random() % 5 == 0) path += "/node_modules/" + pick(packages);
        const int depth = 1 + static_cast<int>(random() % 5);
        for (int level = 0; level < depth; ++level) path += "/" + pick(folders);
    } else {
        path = pick(appFolders);
        if (random() % 2) path += "/" + pick(stems);
    }
    path += "/" + pick(stems);
    if (random() % 4 == 0) path += std::to_string(random() % 50);
    path += "." + pick(extensions);
    return path;
}

void addPath(PathIndex &index, std::string_view path)
{
    PathIndex::Entry entry{};
    entry.start = static_cast<std::uint32_t>(index.storage.size());
    entry.end = entry.start + static_cast<std::uint32_t>(path.size());
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    entry.nameStart = static_cast<std::uint32_t>(nameStart);
    entry.stemEnd = static_cast<std::uint32_t>(dot != std::string_view::npos && dot > nameStart ? dot : path.size());
    entry.penalty = pathPenalty(path);
    index.storage += path;
    index.entries.push_back(entry);
}

const PathIndex &pathIndex()
{
    static PathIndex index;
    static const bool generated = [] {
        std::mt19937 random(7);
        std::unordered_set<std::string> seen;
        while (index.entries.size() < pathCount) {
            std::string path = generatePath(random);
            if (!seen.insert(path).second) continue;
            addPath(index, path);
        }
        index.buffer = index.storage;
        return true;
    }();
    (void)generated;
    return index;
}

struct Ranked {
    int score;
    std::uint32_t entry;
};

// Scores every path; the caller's buffer is reused so the loop itself
// allocates nothing.
void scoreAll(const PathIndex &index, std::string_view query, std::vector<Ranked> &matches)
{
    matches.clear();
    for (std::uint32_t i = 0; i < index.entries.size(); ++i) {
        const PathIndex::Entry &entry = index.entries[i];
        if (std::optional<int> score = fuzzyMatchBytes(query, index.buffer, entry.start, entry.end, entry.nameStart, entry.stemEnd))
            matches.push_back({*score - entry.penalty, i});
    }
}

bool better(const Ranked &a, const Ranked &b)
{
    return a.score != b.score ? a.score > b.score : a.entry < b.entry;
}

void setPerPath(benchmark::State &state, double perIteration, const char *name)
{
    state.counters[name] = benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The byte matcher over every path: what the file index does per keystroke.
void BM_FuzzyMatchBytes(benchmark::State &state, std::string query)
{
    const PathIndex &index = pathIndex();
    std::vector<Ranked> matches;
    matches.reserve(index.entries.size());
    for (auto _ : state) {
        scoreAll(index, query, matches);
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["matches"] = static_cast<double>(matches.size());
    setPerPath(state, static_cast<double>(index.entries.size()), "time_per_path");
}
BENCHMARK_CAPTURE(BM_FuzzyMatchBytes, query1, std::string("s"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FuzzyMatchBytes, query3, std::string("idx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FuzzyMatchBytes, query8, std::string("srcutils"))->Unit(benchmark::kMillisecond);

// Scoring plus ordering every match, as `fzy -e` outputs them.
void BM_RankAllMatches(benchmark::State &state, std::string query)
{
    const PathIndex &index = pathIndex();
    std::vector<Ranked> matches;
    matches.reserve(index.entries.size());
    for (auto _ : state) {
        scoreAll(index, query, matches);
        std::sort(matches.begin(), matches.end(), better);
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["matches"] = static_cast<double>(matches.size());
    setPerPath(state, static_cast<double>(index.entries.size()), "time_per_path");
}
BENCHMARK_CAPTURE(BM_RankAllMatches, query1, std::string("s"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankAllMatches, query3, std::string("idx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankAllMatches, query8, std::string("srcutils"))->Unit(benchmark::kMillisecond);

std::vector<std::string> topPaths(std::string_view query, std::size_t count)
{
    const PathIndex &index = pathIndex();
    std::vector<Ranked> matches;
    scoreAll(index, query, matches);
    const std::size_t keep = std::min(count, matches.size());
    std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(keep), matches.end(), better);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < keep; ++i) paths.emplace_back(index.path(index.entries[matches[i].entry]));
    return paths;
}

// The character matcher with positions over the top 200, for highlighting.
void BM_FuzzyMatchTop200(benchmark::State &state, std::string query)
{
    const std::vector<std::string> paths = topPaths(query, 200);
    for (auto _ : state) {
        for (const std::string &path : paths) benchmark::DoNotOptimize(fuzzyMatch(query, path));
    }
    setPerPath(state, static_cast<double>(paths.size()), "time_per_path");
}
BENCHMARK_CAPTURE(BM_FuzzyMatchTop200, query1, std::string("s"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FuzzyMatchTop200, query3, std::string("idx"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FuzzyMatchTop200, query8, std::string("srcutils"))->Unit(benchmark::kMicrosecond);

// One keystroke end to end: score all, keep the best 200, positions for them.
void BM_KeystrokeTop200(benchmark::State &state, std::string query)
{
    const PathIndex &index = pathIndex();
    std::vector<Ranked> matches;
    matches.reserve(index.entries.size());
    for (auto _ : state) {
        scoreAll(index, query, matches);
        const std::size_t keep = std::min<std::size_t>(200, matches.size());
        std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(keep), matches.end(), better);
        for (std::size_t i = 0; i < keep; ++i)
            benchmark::DoNotOptimize(fuzzyMatch(query, index.path(index.entries[matches[i].entry])));
    }
    setPerPath(state, static_cast<double>(index.entries.size()), "time_per_path");
}
BENCHMARK_CAPTURE(BM_KeystrokeTop200, query1, std::string("s"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeTop200, query3, std::string("idx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeTop200, query8, std::string("srcutils"))->Unit(benchmark::kMillisecond);

void BM_PathPenalty(benchmark::State &state)
{
    const PathIndex &index = pathIndex();
    for (auto _ : state) {
        long total = 0;
        for (const PathIndex::Entry &entry : index.entries) total += pathPenalty(index.path(entry));
        benchmark::DoNotOptimize(total);
    }
    setPerPath(state, static_cast<double>(index.entries.size()), "time_per_path");
}
BENCHMARK(BM_PathPenalty)->Unit(benchmark::kMillisecond);

// The end-to-end counterpart of `fzy -e QUERY`: read, rank, print. The
// paths are scored in place in the input buffer, as the file index does.
int rankStandardInput(std::string_view query)
{
    // Page faults are the main cost of a large buffer here; read into one
    // uninitialised block when the input's size is known.
    std::unique_ptr<char[]> block;
    std::size_t length = 0;
    struct stat status {};
    if (fstat(fileno(stdin), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        block.reset(new char[static_cast<std::size_t>(status.st_size)]);
        length = std::fread(block.get(), 1, static_cast<std::size_t>(status.st_size), stdin);
    }
    std::string rest; // a pipe, or a file that grew
    char chunk[1 << 16];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) rest.append(chunk, got);
    if (!rest.empty()) {
        std::unique_ptr<char[]> joined(new char[length + rest.size()]);
        if (length > 0) std::memcpy(joined.get(), block.get(), length);
        std::memcpy(joined.get() + length, rest.data(), rest.size());
        block = std::move(joined);
        length += rest.size();
    }
    const std::string_view input(block.get(), length);
    PathIndex index;
    index.entries.reserve(input.size() / 32);
    for (std::size_t start = 0; start < input.size();) {
        const auto *newline = static_cast<const char *>(std::memchr(input.data() + start, '\n', input.size() - start));
        const std::size_t end = newline ? static_cast<std::size_t>(newline - input.data()) : input.size();
        const std::string_view path(input.data() + start, end - start);
        PathIndex::Entry entry{};
        entry.start = static_cast<std::uint32_t>(start);
        entry.end = static_cast<std::uint32_t>(end);
        const std::size_t slash = path.rfind('/');
        const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
        const std::size_t dot = path.rfind('.');
        entry.nameStart = static_cast<std::uint32_t>(nameStart);
        entry.stemEnd = static_cast<std::uint32_t>(dot != std::string_view::npos && dot > nameStart ? dot : path.size());
        entry.penalty = pathPenalty(path);
        index.entries.push_back(entry);
        start = end + 1;
    }
    index.buffer = input;
    std::vector<Ranked> matches;
    matches.reserve(index.entries.size());
    scoreAll(index, query, matches);
    std::sort(matches.begin(), matches.end(), better);
    // Written through one small buffer, as a finder streams its output.
    std::string out;
    out.reserve(1 << 16);
    bool written = true;
    for (const Ranked &match : matches) {
        out += index.path(index.entries[match.entry]);
        out += '\n';
        if (out.size() >= (1 << 16) - 4096) {
            written = written && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
            out.clear();
        }
    }
    written = written && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        constexpr std::string_view rankOption = "--rank=";
        if (std::string_view(argv[i]).starts_with(rankOption))
            return rankStandardInput(std::string_view(argv[i]).substr(rankOption.size()));
        constexpr std::string_view option = "--write-paths=";
        if (std::string_view(argv[i]).starts_with(option)) {
            std::ofstream out(std::string(std::string_view(argv[i]).substr(option.size())), std::ios::binary);
            const PathIndex &index = pathIndex();
            for (const PathIndex::Entry &entry : index.entries) out << index.path(entry) << '\n';
            if (!out) {
                std::cerr << "could not write the path list\n";
                return 1;
            }
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
