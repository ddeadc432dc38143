#pragma once

#include <string>
#include <vector>

namespace tamb {

// The names of a folder's entries but "." and "..", in the order the folder
// gives them; none when it cannot be listed (gone, not a folder, unreadable).
std::vector<std::string> folderEntryNames(const std::string &folder);

} // namespace tamb
