#pragma once

#include "language/formatting/FormatCaretMap.h"

#include <memory>
#include <string>

namespace tamb {

// What formatting a text gave: a new text, a failure with a message for the
// user (the text left alone), or nothing to apply. A run that a later one
// superseded reports `superseded`, so that a save waiting on it still
// writes its file.
struct FormatOutcome {
    enum class Kind { Formatted, Failed, Unchanged, Superseded };
    Kind kind = Kind::Unchanged;
    std::string text;    // Formatted
    std::string message; // Failed
    // Beside any other kind: the tools that were not run, and why (a
    // workspace that is not trusted to run its own code).
    std::string notice;
    // Formatted: how the text sent moved to `text`, made where the tools
    // ran so that carets are carried without a diff on the main thread.
    // Derived from the two texts, so outcomes compare without it.
    std::shared_ptr<const FormatCaretMap::Mapping> caretMap;

    static FormatOutcome formatted(std::string text) { return {Kind::Formatted, std::move(text), {}, {}, {}}; }
    static FormatOutcome failed(std::string message) { return {Kind::Failed, {}, std::move(message), {}, {}}; }
    static FormatOutcome unchanged() { return {}; }
    static FormatOutcome superseded() { return {Kind::Superseded, {}, {}, {}, {}}; }
    friend bool operator==(const FormatOutcome &a, const FormatOutcome &b)
    {
        return a.kind == b.kind && a.text == b.text && a.message == b.message && a.notice == b.notice;
    }
};

} // namespace tamb
