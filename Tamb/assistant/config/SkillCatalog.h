#pragma once

#include <map>
#include <string>

namespace tamb {

// The skills the agents offer for a workspace. Only its file reader so far.
namespace SkillCatalog {

// The key-value pairs between a skill file's opening "---" line and the
// next "---" line, read from at most its first 8192 bytes ("name: simplify").
// Empty when the file cannot be read or does not begin with a "---" line.
// Any thread.
std::map<std::string, std::string> frontMatter(const std::string &path);

} // namespace SkillCatalog
} // namespace tamb
