#pragma once

// What the whole-text segmenter and the streaming one share (not a public
// header).

#include "assistant/ui/markdown/StreamSegments.h"

#include <functional>

namespace tamb::AssistantMarkdown::detail {

// The fence-context cache holds at most this many texts.
inline constexpr std::size_t kFenceContextCacheLimit = 16;
// An indented fence with more list context above it than this is prose.
inline constexpr std::size_t kFenceContextLineLimit = 400;

struct FenceCandidate {
    int count = 0;
    std::optional<std::string> language;
    int strip = 0; // columns removed from the content lines
    std::vector<ListItemColumn> columns;
};

// Whether the line at `index` opens a fence for the segmenter, and how.
std::optional<FenceCandidate> fenceCandidateAt(const std::function<std::string_view(std::size_t)> &lineAt,
                                               std::size_t index);
std::optional<std::vector<ListItemColumn>> fenceColumnsAt(const std::function<std::string_view(std::size_t)> &lineAt,
                                                          std::size_t index, int fenceCount);

} // namespace tamb::AssistantMarkdown::detail
