/*
 * Converts transcript modes to their raw strings and back, with allTranscriptModes as the
 * candidates for the way back.
 */
#include "assistant/model/TranscriptMode.h"
#include "foundation/RawValues.h"

namespace tamb {

std::string_view rawValue(TranscriptMode mode)
{
    switch (mode) {
    case TranscriptMode::Summary: return "summary";
    case TranscriptMode::Normal: return "normal";
    case TranscriptMode::Thinking: return "thinking";
    case TranscriptMode::Verbose: return "verbose";
    }
    // Reached just for a value outside the enumerators.
    return "normal";
}

std::optional<TranscriptMode> transcriptModeFromRaw(std::string_view raw)
{
    return memberForRaw(allTranscriptModes, raw);
}

} // namespace tamb
