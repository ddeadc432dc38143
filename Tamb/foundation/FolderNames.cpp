/*
 * Lists a folder by reading it entry by entry, unsorted, into a vector.
 */
#include "foundation/FolderNames.h"

#include <dirent.h>

#include <string_view>

namespace tamb {

std::vector<std::string> folderEntryNames(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *directory = ::opendir(folder.c_str());
    if (!directory) return names;
    while (const dirent *entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        // Copies the name, since the next readdir may overwrite the entry it points into.
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    return names;
}

} // namespace tamb
