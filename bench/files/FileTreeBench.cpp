// The file tree over a 100,000-file workspace: listing the first level and
// expanding every folder down to depth 5. The refresh after watcher
// batches and bursts is timed through the window's model, as the window
// runs it, in bench/workspace/WatcherBatchBench.cpp.
//
// The tree is built once per run in $TMPDIR: 1,365 folders (four
// subfolders each, five levels deep) holding 73 files each, under a root
// ".gitignore" with a few patterns.

#include "../BenchTemporaryFolder.h"

#include <benchmark/benchmark.h>

#include "workspace-tools/FileNode.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace tamb;
namespace fs = std::filesystem;

constexpr int kFanOut = 4;
constexpr int kDepth = 5;
constexpr int kFilesPerFolder = 73;

struct Tree {
    std::string root;
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

void build(const std::string &folder, int depth, Tree &tree)
{
    fs::create_directories(folder);
    tree.folders.push_back(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
        const std::string path = folder + "/file" + std::to_string(i) + (i % 3 ? ".cpp" : ".txt");
        std::ofstream(path) << "x";
        tree.files.push_back(path);
    }
    if (depth == kDepth) return;
    for (int i = 0; i < kFanOut; ++i) build(folder + "/dir" + std::to_string(i), depth + 1, tree);
}

const Tree &tree()
{
    // Declared first, so it goes after the tree, taking its files along.
    static const benchsupport::TemporaryFolder folder("tamb-files-bench");
    static const Tree built = [] {
        Tree t;
        t.root = folder.path();
        std::ofstream(t.root + "/.gitignore") << "*.o\nbuild/\n/dist\n**/cache/\n";
        build(t.root + "/w", 0, t);
        t.root += "/w";
        std::ofstream(t.root + "/.gitignore") << "*.log\n!keep.log\n";
        return t;
    }();
    return built;
}

void loadDown(FileNode &node, int depth)
{
    node.loadChildren();
    node.setExpanded(true);
    if (depth == kDepth || !node.children) return;
    for (const auto &child : *node.children)
        if (child->isDirectory) loadDown(*child, depth + 1);
}

void FirstLevel(benchmark::State &state)
{
    const Tree &t = tree();
    for (auto _ : state) {
        auto root = FileNode::makeRoot(t.root, false);
        root->loadChildren();
        benchmark::DoNotOptimize(root->children);
    }
}
BENCHMARK(FirstLevel)->Unit(benchmark::kMicrosecond);

void ExpandToDepth5(benchmark::State &state)
{
    const Tree &t = tree();
    for (auto _ : state) {
        auto root = FileNode::makeRoot(t.root, false);
        loadDown(*root, 0);
        benchmark::DoNotOptimize(root->children);
    }
    state.counters["entries"] = double(t.files.size() + t.folders.size());
}
BENCHMARK(ExpandToDepth5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
