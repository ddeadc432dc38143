/*
 * Works out the shell command that would install a manifest's dependencies. forManifest chooses by
 * file name: package.json and pyproject.toml combine their own content with lock files in nearby
 * folders, pubspec.yaml is judged by content, requirements files by name, and other names go
 * through a fixed table. Content is read through smallFile, so an unreadable or oversized file
 * counts as having nothing to say and the next rule applies. Nothing is remembered between calls
 * except the constant tables.
 */
#include "language/DependencyInstall.h"

#include <filesystem>

#include "foundation/AtomicFile.h"
#include "foundation/JSONValue.h"
#include "foundation/ShellQuoting.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t maximumBytes = 4'000'000;

// The file's text, none when it cannot be read or holds too much.
std::optional<std::string> smallFile(const fs::path &file)
{
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    const uintmax_t size = fs::file_size(file, error);
    if (error || size >= maximumBytes) return std::nullopt;
    Result<std::string> bytes = readFile(file.string());
    // The size is checked again because the file may have grown since file_size was asked.
    if (!bytes || bytes->size() >= maximumBytes) return std::nullopt;
    return std::move(*bytes);
}

// The views point into `text`, which must stay alive while they are used. Text after the last line
// feed counts as a line, even when empty.
std::vector<std::string_view> trimmedLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (true) {
        const size_t feed = text.find('\n');
        lines.push_back(trimmed(text.substr(0, feed), WhiteSpace::SpacesAndTabs));
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    return lines;
}

// Compares whole path components, so /a/bc is not within /a/b, while a folder is within itself.
bool isWithin(const fs::path &folder, const fs::path &root)
{
    auto f = folder.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (r->empty()) continue; // a trailing separator
        if (f == folder.end() || *f != *r) return false;
    }
    return true;
}

fs::path standardized(const std::string &path)
{
    // Purely textual: "." and ".." are resolved without touching the disk, and symbolic links are
    // not followed.
    fs::path made = fs::path(path).lexically_normal();
    if (made.has_filename() || made == made.root_path()) return made;
    // "/a/b/" becomes "/a/b". lockFileCommand compares paths for equality, and a trailing
    // separator would make it climb past its root.
    return made.parent_path(); // no trailing separator
}

// The order decides when one folder holds several lock files: pnpm-lock.yaml beats
// package-lock.json.
const std::vector<std::pair<std::string, std::string>> &packageLockFiles()
{
    static const std::vector<std::pair<std::string, std::string>> table{
        {"pnpm-lock.yaml", "pnpm"}, {"yarn.lock", "yarn"}, {"package-lock.json", "npm"},
        {"npm-shrinkwrap.json", "npm"}, {"bun.lock", "bun"}, {"bun.lockb", "bun"}};
    return table;
}

const std::vector<std::pair<std::string, std::string>> &pythonLockFiles()
{
    static const std::vector<std::pair<std::string, std::string>> table{
        {"uv.lock", "uv sync"}, {"poetry.lock", "poetry install"}, {"pdm.lock", "pdm sync"}};
    return table;
}

} // namespace

const std::vector<std::string> &DependencyInstall::packageManagers()
{
    static const std::vector<std::string> managers{"pnpm", "yarn", "npm", "bun"};
    return managers;
}

const std::vector<std::pair<std::string, std::string>> &DependencyInstall::commandsByFile()
{
    static const std::vector<std::pair<std::string, std::string>> table{
        {"Gemfile", "bundle install"},       {"Podfile", "pod install"},
        {"Package.swift", "swift package resolve"}, {"go.mod", "go mod download"},
        {"Cargo.toml", "cargo fetch"},      {"composer.json", "composer install"},
        {"mix.exs", "mix deps.get"},        {"Brewfile", "brew bundle install"},
        {".tool-versions", "asdf install"}, {"mise.toml", "mise install"},
        {".mise.toml", "mise install"},     {"deno.json", "deno install"},
        {"deno.jsonc", "deno install"},     {".gitmodules", "git submodule update --init --recursive"}};
    return table;
}

std::optional<std::string> DependencyInstall::packageManagerField(const std::string &packageJSON)
{
    const std::optional<std::string> text = smallFile(packageJSON);
    if (!text) return std::nullopt;
    Result<JSONValue> parsed = JSONValue::parseStrict(*text);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const JSONValue *field = parsed->find("packageManager");
    if (!field || !field->asString()) return std::nullopt;
    std::string name = *field->asString();
    // Without an '@' find returns npos and the whole name is kept.
    name = name.substr(0, name.find('@'));
    for (const std::string &manager : packageManagers())
        if (manager == name) return name;
    return std::nullopt;
}

std::optional<std::string> DependencyInstall::lockFileCommand(const std::vector<std::pair<std::string, std::string>> &table,
                                                              const std::string &folder, const std::optional<std::string> &root)
{
    const fs::path start = standardized(folder);
    std::vector<fs::path> folders;
    if (root && !isWithin(start, standardized(*root))) {
        folders.push_back(start);
    } else {
        const std::optional<fs::path> top = root ? std::optional<fs::path>(standardized(*root)) : std::nullopt;
        // With folder /w/app/ui and root /w this collects /w/app/ui, /w/app and /w. A path that is
        // its own parent ends the climb when no root is given.
        for (fs::path at = start;; at = at.parent_path()) {
            folders.push_back(at);
            if ((top && at == *top) || at == at.parent_path()) break;
        }
    }
    for (const fs::path &at : folders)
        for (const auto &[name, value] : table) {
            std::error_code error;
            // symlink_status does not follow links, so a lock file that is a dangling link still
            // counts.
            if (fs::exists(fs::symlink_status(at / name, error))) return value;
        }
    return std::nullopt;
}

bool DependencyInstall::hasTOMLSection(std::string_view text, std::string_view section)
{
    const std::string header = "[" + std::string(section) + "]";
    // The whole trimmed line must equal the header, so "[project.scripts]" does not count as
    // "project".
    for (std::string_view line : trimmedLines(text))
        if (line == header) return true;
    return false;
}

std::string DependencyInstall::pubCommand(const std::string &folder)
{
    if (const std::optional<std::string> text = smallFile(fs::path(folder) / "pubspec.yaml"))
        for (std::string_view line : trimmedLines(*text))
            if (line == "flutter:" || line.starts_with("sdk: flutter")) return "flutter pub get";
    return "dart pub get";
}

std::optional<DependencyInstall> DependencyInstall::forManifest(const std::string &manifest, const std::optional<std::string> &root)
{
    const fs::path file = standardized(manifest);
    const std::string folder = file.parent_path().string();
    const std::string name = file.filename().string();
    std::optional<std::string> command;
    if (name == "package.json") {
        // The manifest's own field outranks lock files, and pnpm is the last resort, so a
        // package.json always gets a command.
        std::optional<std::string> manager = packageManagerField(file.string());
        if (!manager) manager = lockFileCommand(packageLockFiles(), folder, root);
        command = manager.value_or("pnpm") + " install";
    } else if (name == "pyproject.toml") {
        command = lockFileCommand(pythonLockFiles(), folder, root);
        // The content is consulted only when no lock file settles it. Poetry is tested first,
        // because a file may hold both sections.
        if (!command)
            if (const std::optional<std::string> text = smallFile(file)) {
                if (hasTOMLSection(*text, "tool.poetry")) command = "poetry install";
                else if (hasTOMLSection(*text, "project")) command = "pip install -e .";
            }
    } else if (name == "pubspec.yaml") {
        command = pubCommand(folder);
    } else if (name.starts_with("requirements") && name.ends_with(".txt")) {
        // The command runs in the manifest's folder, so the bare name is enough; it is quoted
        // because it may hold spaces or other shell characters.
        command = "pip install -r " + shellWord(name);
    } else {
        for (const auto &[known, install] : commandsByFile())
            if (known == name) command = install;
    }
    if (!command) return std::nullopt;
    return DependencyInstall{*command, folder};
}

} // namespace tamb
