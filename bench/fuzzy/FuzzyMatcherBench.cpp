// The byte ranker of the file index at the size of a large workspace, and
// the end-to-end ranking program that compare-with-fzy.sh times against fzy.
// It links no text library, so its start-up is a small program's.
//
//   build/bench/tamb_fuzzy_bench                      run the benchmarks
//   build/bench/tamb_fuzzy_bench --write-paths=FILE   write the path list
//   build/bench/tamb_fuzzy_bench --rank=QUERY [--threads=N]
//                                                     read paths from stdin, print
//                                                     the matches best first (what
//                                                     `fzy -e QUERY` does); with
//                                                     TAMB_RANK_TIMES set, the time
//                                                     of each step on stderr
//   build/bench/tamb_fuzzy_bench --keystroke=QUERY [--threads=N]
//                                                     read paths from stdin, index
//                                                     them once, print the time of
//                                                     one keystroke (the best 200)
//
// The character matcher with positions is in tamb_fuzzy_positions_bench.

#include "GeneratedPaths.h"

#include "foundation/FuzzyMatcher.h"
#include "foundation/FuzzyPathRanker.h"
#include "../support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <new>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzzybench::PathIndex;
using fuzzybench::pathIndex;
using tamb::FuzzyPathRanker;
using tamb::FuzzyRankedPath;
using tamb::fuzzyMatchBytes;
using tamb::pathPenalty;

using fuzzybench::timeScoringEveryPath;
using fuzzybench::setPerPath;

// Scoring every path on one thread, with the matches ordered or not, and
// their count as a counter.
template <bool Ordered>
void timeMatches(benchmark::State &state, std::string_view query)
{
    const std::size_t count = timeScoringEveryPath(state, query, [](const PathIndex &, std::vector<FuzzyRankedPath> &matches) {
        if constexpr (Ordered) std::sort(matches.begin(), matches.end(), tamb::isRankedBefore);
        benchmark::DoNotOptimize(matches.data());
    });
    state.counters["matches"] = static_cast<double>(count);
}

// The byte matcher over every path on one thread.
void BM_FuzzyMatchBytes(benchmark::State &state, std::string query) { timeMatches<false>(state, query); }
BENCHMARK_CAPTURE(BM_FuzzyMatchBytes, query1, std::string("s"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FuzzyMatchBytes, query3, std::string("idx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FuzzyMatchBytes, query8, std::string("srcutils"))->Unit(benchmark::kMillisecond);

// Scoring plus ordering every match on one thread, as `fzy -j 1 -e` does.
void BM_RankAllMatches(benchmark::State &state, std::string query) { timeMatches<true>(state, query); }
BENCHMARK_CAPTURE(BM_RankAllMatches, query1, std::string("s"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankAllMatches, query3, std::string("idx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankAllMatches, query8, std::string("srcutils"))->Unit(benchmark::kMillisecond);

// One keystroke of quick open over 140,000 paths on the ranker's threads:
// the best 200 (what the picker shows), or every match in order.
void BM_RankParallel(benchmark::State &state, std::string query)
{
    static const PathIndex index = fuzzybench::generatePathIndex(140'000);
    static FuzzyPathRanker ranker;
    const std::size_t limit = state.range(0) > 0 ? std::size_t(state.range(0)) : SIZE_MAX;
    std::vector<FuzzyRankedPath> matches;
    for (auto _ : state) {
        ranker.rank(query, index.buffer, index.entries, matches, limit);
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["threads"] = ranker.threadCount();
    state.counters["results"] = static_cast<double>(matches.size());
}
BENCHMARK_CAPTURE(BM_RankParallel, query1, std::string("s"))->Arg(200)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RankParallel, query3, std::string("idx"))->Arg(200)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RankParallel, query8, std::string("srcutils"))->Arg(200)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RankParallel, lib, std::string("lib"))->Arg(200)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// Standard input: a file is mapped in place, its pages mapped in one call;
// a pipe is read whole into one buffer that grows in large steps.
class Input {
public:
    Input()
    {
        struct stat status {};
        if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
            const auto size = static_cast<std::size_t>(status.st_size);
            void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, STDIN_FILENO, 0);
            if (mapped != MAP_FAILED) {
                m_mapped = static_cast<char *>(mapped);
                m_mappedSize = size;
                m_length = size;
                return;
            }
        }
        std::size_t length = 0;
        while (true) {
            if (length == m_size) grow(std::max<std::size_t>(1 << 20, m_size * 2));
            const ssize_t got = read(STDIN_FILENO, m_data + length, m_size - length);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            length += static_cast<std::size_t>(got);
        }
        m_length = length;
    }
    ~Input()
    {
        if (m_data) munmap(m_data, m_size);
        if (m_mapped) munmap(m_mapped, m_mappedSize);
    }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    std::string_view text() const { return {m_mapped ? m_mapped : m_data, m_length}; }

private:
    void grow(std::size_t size)
    {
        void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        if (m_data) {
            std::memcpy(block, m_data, m_size);
            munmap(m_data, m_size);
        }
        m_data = static_cast<char *>(block);
        m_size = size;
    }

    char *m_mapped = nullptr;
    std::size_t m_mappedSize = 0;
    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_length = 0;
};

// The end-to-end counterpart of `fzy -e QUERY`: read, rank, print, on one
// thread per core unless told otherwise. Paths are scored in place, and only
// those that hold the query's letters in order are measured at all.
int rankStandardInput(std::string_view query, int threads)
{
    const auto started = std::chrono::steady_clock::now();
    FuzzyPathRanker ranker(threads - 1);
    // The workers start while a long list (a large file, or a pipe of
    // unknown length) is read; for a short one, only if ranking it needs
    // them.
    struct stat status {};
    if (threads > 1 && fstat(STDIN_FILENO, &status) == 0
        && ((S_ISREG(status.st_mode) && status.st_size > (1 << 20)) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        ranker.startWorkers();
    const Input input;
    const auto read = std::chrono::steady_clock::now();
    // The ranker takes the query lower-cased, as fzy compares.
    std::string lowered(query);
    for (char &c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    std::vector<FuzzyRankedPath> matches;
    ranker.rankLines(lowered, input.text(), matches);
    const auto ranked = std::chrono::steady_clock::now();
    // Written through one small buffer, as a finder streams its output.
    std::string out;
    out.reserve(1 << 16);
    bool written = true;
    const std::string_view text = input.text();
    for (const FuzzyRankedPath &match : matches) {
        const std::size_t end = std::min(text.find('\n', match.entry), text.size());
        out.append(text.data() + match.entry, end - match.entry);
        out += '\n';
        if (out.size() >= (1 << 16) - 4096) {
            written = written && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
            out.clear();
        }
    }
    written = written && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    written = written && std::fflush(stdout) == 0;
    if (std::getenv("TAMB_RANK_TIMES")) {
        const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
        const auto now = std::chrono::steady_clock::now();
        std::fprintf(stderr, "read %.2f ms, rank %.2f ms, write %.2f ms (%d threads)\n", ms(started, read), ms(read, ranked),
                     ms(ranked, now), ranker.threadCount());
    }
    // The workers and the mapped list end with the process: waking each
    // worker to join it (on a busy machine, waiting for each to be given a
    // core) and unmapping the list would only delay the exit.
    std::_Exit(written ? 0 : 1);
}

// One keystroke of quick open over the list on standard input, in process:
// the list is indexed once, as the file index keeps it, then each round
// ranks it for the query and keeps the best 200, what the picker shows.
int rankKeystrokes(std::string_view query, int threads)
{
    const Input input;
    FuzzyPathRanker ranker(threads - 1);
    const std::vector<tamb::FuzzyPathEntry> entries = ranker.indexLines(input.text());
    std::string lowered(query);
    for (char &c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    std::vector<FuzzyRankedPath> matches;
    std::vector<double> times;
    constexpr int warmUp = 3;
    constexpr int rounds = 41;
    // The processor time of every thread, which a busy machine inflates far
    // less than the time on the clock.
    const auto processorTime = [] {
        timespec now {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    double processorStart = 0;
    for (int round = 0; round < warmUp + rounds; ++round) {
        if (round == warmUp) processorStart = processorTime();
        const auto started = std::chrono::steady_clock::now();
        ranker.rank(lowered, input.text(), entries, matches, 200);
        const auto finished = std::chrono::steady_clock::now();
        if (round >= warmUp) times.push_back(std::chrono::duration<double, std::milli>(finished - started).count());
    }
    const double processorPerRound = (processorTime() - processorStart) / rounds;
    std::sort(times.begin(), times.end());
    std::printf("keystroke \"%.*s\": %zu paths, best 200 in %.2f ms median, %.2f ms best, %.2f ms processor time"
                " (%d threads)\n",
                int(query.size()), query.data(), entries.size(), times[times.size() / 2], times.front(), processorPerRound,
                ranker.threadCount());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string_view rankQuery;
    bool rank = false;
    bool keystroke = false;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        constexpr std::string_view rankOption = "--rank=";
        constexpr std::string_view keystrokeOption = "--keystroke=";
        constexpr std::string_view threadsOption = "--threads=";
        constexpr std::string_view writeOption = "--write-paths=";
        if (argument.starts_with(rankOption)) {
            rank = true;
            rankQuery = argument.substr(rankOption.size());
        } else if (argument.starts_with(keystrokeOption)) {
            keystroke = true;
            rankQuery = argument.substr(keystrokeOption.size());
        } else if (argument.starts_with(threadsOption)) {
            const std::string_view value = argument.substr(threadsOption.size());
            if (std::from_chars(value.data(), value.data() + value.size(), threads).ec != std::errc() || threads < 1) {
                std::cerr << "--threads takes a positive count\n";
                return 2;
            }
        } else if (argument.starts_with(writeOption)) {
            std::ofstream out(std::string(argument.substr(writeOption.size())), std::ios::binary);
            const PathIndex &index = pathIndex();
            for (const PathIndex::Entry &entry : index.entries) out << index.path(entry) << '\n';
            if (!out) {
                std::cerr << "could not write the path list\n";
                return 1;
            }
            return 0;
        }
    }
    const int threadsToUse = threads > 0 ? threads : std::max(1, int(std::thread::hardware_concurrency()));
    if (rank) return rankStandardInput(rankQuery, threadsToUse);
    if (keystroke) return rankKeystrokes(rankQuery, threadsToUse);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
