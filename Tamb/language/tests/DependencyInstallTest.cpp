// The install command of a manifest, from its name, its content and the
// lock files near it, over real folders.

#include "language/DependencyInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;

// Each row builds a small project on disk, asks for the command of one manifest and compares it.
// For package.json the rows fix an order: a known packageManager field, then the nearest folder
// with a lock file, then yarn.lock before package-lock.json, then pnpm as the fallback.
TEST(DependencyInstall, CommandsForManifests)
{
    struct Row {
        const char *label;
        // An empty list leaves the manifest itself missing, as in the unreadable pubspec row.
        std::vector<std::pair<std::string, std::string>> files; // path under the root, content
        std::string manifest;
        bool withRoot;
        // Empty means that the file gets no install command at all.
        std::optional<std::string> command;
    };
    const Row rows[] = {
        {"a packageManager field wins over a lock file",
         {{"package.json", R"({"packageManager":"yarn@4.1.0"})"}, {"package-lock.json", "{}"}}, "package.json", true, "yarn install"},
        {"a manager outside the set is ignored", {{"package.json", R"({"packageManager":"deno@1"})"}, {"package-lock.json", "{}"}},
         "package.json", true, "npm install"},
        {"a field starting with an at sign is ignored", {{"package.json", R"({"packageManager":"@npm"})"}, {"bun.lockb", ""}},
         "package.json", true, "bun install"},
        {"a lock file at the root serves a sub-folder", {{"web/package.json", "{}"}, {"pnpm-lock.yaml", ""}}, "web/package.json", true,
         "pnpm install"},
        {"yarn.lock comes before package-lock.json", {{"package.json", "{}"}, {"yarn.lock", ""}, {"package-lock.json", "{}"}},
         "package.json", true, "yarn install"},
        {"a nearer folder wins", {{"web/package.json", "{}"}, {"web/package-lock.json", "{}"}, {"yarn.lock", ""}}, "web/package.json", true,
         "npm install"},
        {"no field and no lock file: pnpm", {{"package.json", "{}"}}, "package.json", true, "pnpm install"},
        {"pyproject beside poetry.lock", {{"pyproject.toml", ""}, {"poetry.lock", ""}}, "pyproject.toml", true, "poetry install"},
        {"pyproject with a poetry section", {{"pyproject.toml", "[tool.poetry]\nname = \"x\"\n"}}, "pyproject.toml", true, "poetry install"},
        {"a poetry sub-table alone is a project", {{"pyproject.toml", "[tool.poetry.dependencies]\n  [project]  \n"}}, "pyproject.toml", true,
         "pip install -e ."},
        {"pyproject without either section", {{"pyproject.toml", "[build-system]\n"}}, "pyproject.toml", true, std::nullopt},
        {"requirements with a plain name", {{"requirements-dev.txt", ""}}, "requirements-dev.txt", true, "pip install -r requirements-dev.txt"},
        {"requirements with a blank is quoted", {{"requirements dev.txt", ""}}, "requirements dev.txt", true,
         "pip install -r 'requirements dev.txt'"},
        {"requirements.in is none", {{"requirements.in", ""}}, "requirements.in", true, std::nullopt},
        {"the match is case-sensitive", {{"Requirements.txt", ""}}, "Requirements.txt", true, std::nullopt},
        {"a flutter pubspec", {{"pubspec.yaml", "name: app\n  flutter:\n"}}, "pubspec.yaml", true, "flutter pub get"},
        {"an unreadable pubspec still gets dart", {}, "pubspec.yaml", true, "dart pub get"},
        {"a Gemfile", {{"Gemfile", ""}}, "Gemfile", true, "bundle install"},
        {"Gemfile.lock is none", {{"Gemfile.lock", ""}}, "Gemfile.lock", true, std::nullopt},
        {"submodules", {{".gitmodules", ""}}, ".gitmodules", true, "git submodule update --init --recursive"},
    };
    for (const Row &row : rows) {
        // A folder of its own for each row keeps one row's lock files from deciding the command of
        // the next.
        const std::string root = testing::makeTemporaryFolder("dependency-install");
        for (const auto &[path, content] : row.files) {
            // A path such as web/package.json needs its folder first, since an output stream
            // creates the file but not its parents.
            fs::create_directories(fs::path(root + "/" + path).parent_path());
            // The temporary stream is closed at the end of this statement, so the content is on
            // disk before the lookup reads it.
            std::ofstream(root + "/" + path) << content;
        }
        const std::string manifest = root + "/" + row.manifest;
        const std::optional<DependencyInstall> install = DependencyInstall::forManifest(manifest, root);
        // The label names the failing row, and the check does not stop the loop, so the later rows
        // still run.
        EXPECT_EQ(install ? std::optional<std::string>(install->command) : std::nullopt, row.command) << row.label;
        if (install) {
            // The command runs in the manifest's folder even when the lock file lies higher up:
            // web/package.json with pnpm-lock.yaml at the root gives the web folder, not the root.
            EXPECT_EQ(install->directory, fs::path(manifest).parent_path().string()) << row.label;
        }
    }
}

// One tree serves three calls, and just the root argument changes. The yarn.lock lies two folders
// above the manifest, so "yarn install" shows that the search reached it and "pnpm install", the
// fallback, that it stopped before.
TEST(DependencyInstall, LockFilesOutsideTheRootAreNotLookedFor)
{
    const std::string outer = testing::makeTemporaryFolder("dependency-outer");
    fs::create_directories(outer + "/work/app");
    std::ofstream(outer + "/yarn.lock") << "";
    std::ofstream(outer + "/work/app/package.json") << "{}";
    // Within a root below the lock file: not found.
    EXPECT_EQ(DependencyInstall::forManifest(outer + "/work/app/package.json", outer + "/work")->command, "pnpm install");
    // Without a root, every parent is searched.
    EXPECT_EQ(DependencyInstall::forManifest(outer + "/work/app/package.json", std::nullopt)->command, "yarn install");
    // A manifest outside the root: its own folder only.
    EXPECT_EQ(DependencyInstall::forManifest(outer + "/work/app/package.json", outer + "/elsewhere")->command, "pnpm install");
}

} // namespace
} // namespace tamb
