#pragma once

#include <string>
#include <vector>

namespace tamb {

// The text typed into a shell for dropped files: each path as is when it
// holds only letters, digits and "_-./", else in single quotes (a quote
// written '\''); a path with control characters is written $'...' with
// every control character escaped, so that none of it reaches the line
// editor as a key. Joined with spaces, with a trailing space.
std::string droppedPathsText(const std::vector<std::string> &paths);

} // namespace tamb
