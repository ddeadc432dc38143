#pragma once

#include "git/GitHunk.h"

#include <string_view>
#include <vector>

namespace tamb {

// The editor gutter's change marks: the text's lines against its base,
// as modified and added hunks in order, then every deleted hunk. Nothing
// when either side has more than 100,000 lines; one coarse hunk over the
// differing middle when the diff gives up.
std::vector<GitHunk> lineChangeRuns(std::string_view baseText, std::string_view text);

} // namespace tamb
