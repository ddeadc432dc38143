/*
 * Declares the transcript detail levels, the array that lists them and their conversion to and
 * from strings.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "agents/ProviderKind.h"

namespace tamb {

// How much detail a chat transcript shows.
enum class TranscriptMode { Summary, Normal, Thinking, Verbose };

// Pickers built from this array keep its order, and a mode left out is not offered.
inline constexpr std::array<TranscriptMode, 4> allTranscriptModes{
    TranscriptMode::Summary, TranscriptMode::Normal, TranscriptMode::Thinking, TranscriptMode::Verbose};

std::string_view rawValue(TranscriptMode mode);
std::optional<TranscriptMode> transcriptModeFromRaw(std::string_view raw);

} // namespace tamb
