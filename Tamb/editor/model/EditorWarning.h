#pragma once

#include <optional>
#include <string>

#include "foundation/Uuid.h"

namespace tamb {

// The warning pill of a window.
struct EditorWarning {
    Uuid id;
    std::string message;
    std::string label;
    std::optional<std::string> detail;
    friend bool operator==(const EditorWarning &, const EditorWarning &) = default;
    // label: the message up to the first ": "; detail: the rest.
    static EditorWarning make(const std::string &message);
    // What the pill shows: the label, or its first 44 characters trimmed
    // and an ellipsis.
    std::string shortLabel() const;
};

} // namespace tamb
