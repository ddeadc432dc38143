#include "workspace-tools/FileNode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/PerfLog.h"

namespace tamb {

namespace {

std::string lowercased(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Folders first, then by name without regard to letter case, then by name.
void sortForListing(std::vector<std::shared_ptr<FileNode>> &nodes)
{
    struct Keyed {
        bool folder;
        std::string folded;
        std::shared_ptr<FileNode> node;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(nodes.size());
    for (auto &node : nodes) keyed.push_back({node->isDirectory, lowercased(node->name), std::move(node)});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.folder != b.folder) return a.folder;
        if (a.folded != b.folded) return a.folded < b.folded;
        return a.node->name < b.node->name;
    });
    for (size_t i = 0; i < keyed.size(); ++i) nodes[i] = std::move(keyed[i].node);
}

std::optional<std::string> readLinkTarget(const std::string &path)
{
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    buffer.resize(size_t(n));
    return buffer;
}

} // namespace

std::shared_ptr<FileNode> FileNode::makeRoot(const std::string &path, bool showIgnored)
{
    auto node = std::make_shared<FileNode>();
    node->url = path;
    const size_t slash = path.find_last_of('/');
    node->name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (node->name.empty()) node->name = path;
    node->isDirectory = true;
    node->showIgnored = showIgnored;
    return node;
}

std::shared_ptr<FileNode> FileNode::child(const std::string &childName) const
{
    if (!children) return nullptr;
    for (const auto &node : *children)
        if (node->name == childName) return node;
    return nullptr;
}

void FileNode::loadChildren()
{
    if (!isDirectory) return;
    const double started = perfLogEnabled() ? PerfLog::now() : 0;

    IgnoreChain chain = parentIgnore;
    if (parent.expired()) chain = chain.appending(".git/info/exclude", url);
    chain = chain.appending(".gitignore", url);

    std::map<std::string, std::shared_ptr<FileNode>> previous;
    if (children)
        for (auto &node : *children) previous.emplace(node->name, node);

    std::vector<std::shared_ptr<FileNode>> loaded;
    if (DIR *directory = ::opendir(url.c_str())) {
        const std::string prefix = url == "/" ? url : url + "/";
        while (const dirent *entry = ::readdir(directory)) {
            const std::string entryName = entry->d_name;
            if (entryName == "." || entryName == ".." || entryName == ".git") continue;
            const std::string path = prefix + entryName;
            // The entry's type from the listing itself; a file system that
            // does not give it costs one lstat.
            bool link = entry->d_type == DT_LNK;
            bool directoryEntry = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat linkInfo {};
                if (::lstat(path.c_str(), &linkInfo) != 0) continue;
                link = S_ISLNK(linkInfo.st_mode);
                directoryEntry = S_ISDIR(linkInfo.st_mode);
            }
            if (link) {
                struct stat targetInfo {};
                directoryEntry = ::stat(path.c_str(), &targetInfo) == 0 && S_ISDIR(targetInfo.st_mode);
            }
            const bool ignored = chain.isIgnored(path, directoryEntry);
            if (ignored && !showIgnored) continue;

            std::shared_ptr<FileNode> node;
            auto found = previous.find(entryName);
            if (found != previous.end() && found->second->isDirectory == directoryEntry) node = found->second;
            else node = std::make_shared<FileNode>();
            node->url = path;
            node->name = entryName;
            node->isDirectory = directoryEntry;
            node->isSymlink = link;
            node->symlinkTarget = link ? readLinkTarget(path) : std::nullopt;
            node->parent = weak_from_this();
            node->parentIgnore = chain;
            node->showIgnored = showIgnored;
            node->isGitIgnored = ignored;
            loaded.push_back(std::move(node));
        }
        ::closedir(directory);
    }
    sortForListing(loaded);
    children = std::move(loaded);
    didLoad = true;
    needsReload = false;
    if (perfLogEnabled()) addFolderLoad((PerfLog::now() - started) * 1000);
}

void FileNode::reloadLoadedFolders()
{
    if (!isDirectory || !didLoad) return;
    loadChildren();
    for (const auto &node : *children)
        if (node->isDirectory && node->didLoad) {
            node->showIgnored = showIgnored;
            node->reloadLoadedFolders();
        }
}

} // namespace tamb
