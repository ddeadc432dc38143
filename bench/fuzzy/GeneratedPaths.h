#pragma once

// Generated path lists shaped like a JavaScript project with its installed
// dependencies, shared by the fuzzy benchmarks.

#include "foundation/FuzzyMatcher.h"
#include "foundation/FuzzyPathRanker.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace fuzzybench {

// The file index keeps its paths packed in one buffer, with the offsets the
// byte matcher needs computed once per file.
struct PathIndex {
    using Entry = tamb::FuzzyPathEntry;
    std::string storage; // generated paths; the input buffer stays with its reader
    std::string_view buffer;
    std::vector<Entry> entries;

    std::string_view path(const Entry &entry) const
    {
        return buffer.substr(entry.start, entry.end - entry.start);
    }
};

inline constexpr std::array<std::string_view, 48> packages{
    "react", "react-dom", "lodash", "@babel/core", "@babel/parser", "@babel/traverse", "@types/node", "typescript",
    "webpack", "eslint", "prettier", "jest", "rxjs", "axios", "express", "chalk", "debug", "semver", "glob",
    "minimatch", "yargs", "commander", "uuid", "moment", "date-fns", "core-js", "regenerator-runtime", "tslib",
    "@emotion/react", "@mui/material", "styled-components", "postcss", "autoprefixer", "sass", "vite", "rollup",
    "esbuild", "@testing-library/react", "immer", "redux", "@reduxjs/toolkit", "zod", "graphql", "apollo-client",
    "source-map", "acorn", "browserslist", "caniuse-lite"};

inline constexpr std::array<std::string_view, 24> folders{
    "lib", "dist", "src", "esm", "cjs", "build", "types", "internal", "utils", "helpers", "components", "hooks",
    "core", "plugins", "operators", "locale", "modules", "es", "umd", "compiler", "runtime", "server", "client", "__tests__"};

inline constexpr std::array<std::string_view, 40> stems{
    "index", "utils", "helpers", "parse", "format", "Button", "Modal", "useState", "createStore", "compose",
    "debounce", "throttle", "isEqual", "cloneDeep", "merge", "mapValues", "Observable", "Subject", "switchMap",
    "tokenizer", "Parser", "traverse", "scope", "visitor", "generator", "resolve", "normalize", "constants",
    "TextField", "Tooltip", "ThemeProvider", "createTheme", "useEffect", "reducer", "middleware", "router",
    "schema", "validate", "README", "package"};

inline constexpr std::array<std::string_view, 12> extensions{
    "js", "js", "js", "ts", "d.ts", "mjs", "cjs", "json", "map", "tsx", "css", "md"};

inline constexpr std::array<std::string_view, 10> appFolders{
    "src", "src/components", "src/hooks", "src/pages", "src/store", "src/utils", "packages/app/src",
    "packages/ui/src/components", "tests", "scripts"};

inline std::string generatePath(std::mt19937 &random)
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

inline void addPath(PathIndex &index, std::string_view path)
{
    const std::size_t start = index.storage.size();
    index.storage += path;
    index.entries.push_back(tamb::fuzzyPathEntry(index.storage, start, index.storage.size()));
}

// `count` distinct generated paths, the same for every run.
inline PathIndex generatePathIndex(std::size_t count)
{
    PathIndex index;
    std::mt19937 random(7);
    std::unordered_set<std::string> seen;
    while (index.entries.size() < count) {
        std::string path = generatePath(random);
        if (!seen.insert(path).second) continue;
        addPath(index, path);
    }
    index.buffer = index.storage;
    return index;
}

// The 100,000 paths most benchmarks use.
inline const PathIndex &pathIndex()
{
    static const PathIndex index = generatePathIndex(100'000);
    return index;
}

// Scores every path on one thread, as the byte ranker does; the caller's
// buffer is reused so the loop itself allocates nothing.
inline void scoreAll(const PathIndex &index, std::string_view query, std::vector<tamb::FuzzyRankedPath> &matches)
{
    matches.clear();
    for (std::uint32_t i = 0; i < index.entries.size(); ++i) {
        const PathIndex::Entry &entry = index.entries[i];
        if (std::optional<int> score = tamb::fuzzyMatchBytes(query, index.buffer, entry.start, entry.end, entry.nameStart, entry.stemEnd))
            matches.push_back({*score - entry.penalty, i});
    }
}

// The time a path, as a counter named `name`.
inline void setPerPath(benchmark::State &state, double perIteration, const char *name)
{
    state.counters[name] = benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Times scoring every path of the 100,000 on one thread, then `step` over the
// index and its matches, each iteration; reports the time a path and gives the
// last iteration's match count.
template <typename Step>
std::size_t timeScoringEveryPath(benchmark::State &state, std::string_view query, Step step)
{
    const PathIndex &index = pathIndex();
    std::vector<tamb::FuzzyRankedPath> matches;
    matches.reserve(index.entries.size());
    for (auto _ : state) {
        scoreAll(index, query, matches);
        step(index, matches);
    }
    setPerPath(state, static_cast<double>(index.entries.size()), "time_per_path");
    return matches.size();
}

} // namespace fuzzybench
