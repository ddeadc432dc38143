#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

// How a project manifest's dependencies are installed: the shell command
// and the folder it runs in (always the manifest's own), decided from the
// file's name, its content and the lock files near it. Runs nothing.
struct DependencyInstall {
    enum class RunState { Running, Failed };

    std::string command;
    std::string directory;

    // None when the file is no manifest known here, or there is no telling
    // how to install it. Reads files (at most 4,000,000 bytes each);
    // blocking, but quick enough for building a menu.
    static std::optional<DependencyInstall> forManifest(const std::string &manifest, const std::optional<std::string> &root);

    static const std::vector<std::string> &packageManagers();
    // The manifests known by name alone, and their commands.
    static const std::vector<std::pair<std::string, std::string>> &commandsByFile();
    // The manager named by a package.json's "packageManager" ("pnpm@9" is
    // pnpm); none outside packageManagers() or when the file does not read.
    static std::optional<std::string> packageManagerField(const std::string &packageJSON);
    // The value of the first lock file found, nearest folder first: the
    // folder and its parents up to `root` (the folder alone outside it; up
    // to the file system's root without one), the table's order within a
    // folder.
    static std::optional<std::string> lockFileCommand(const std::vector<std::pair<std::string, std::string>> &table,
                                                      const std::string &folder, const std::optional<std::string> &root);
    static bool hasTOMLSection(std::string_view text, std::string_view section);
    static std::string pubCommand(const std::string &folder);

    friend bool operator==(const DependencyInstall &, const DependencyInstall &) = default;
};

} // namespace tamb
