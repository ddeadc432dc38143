/*
 * Splits a warning message into label and detail, and shortens the label for display.
 */
#include "editor/model/EditorWarning.h"

#include "foundation/Utf8.h"

namespace tamb {

EditorWarning EditorWarning::make(const std::string &message)
{
    EditorWarning warning;
    warning.id = Uuid::random();
    warning.message = message;
    // Only the first separator counts: "Save: disk: full" gives the label "Save" and the detail
    // "disk: full". Without one the whole message is the label and detail stays unset.
    const size_t colon = message.find(": ");
    warning.label = colon == std::string::npos ? message : message.substr(0, colon);
    if (colon != std::string::npos) warning.detail = message.substr(colon + 2);
    return warning;
}

std::string EditorWarning::shortLabel() const
{
    // 44 characters (Unicode scalars), never cut inside one.
    const size_t cut = leadingScalars(label, 44).size();
    // A label that fits is returned untrimmed.
    if (cut == label.size()) return label;
    std::string head = label.substr(0, cut);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.pop_back();
    size_t start = 0;
    while (start < head.size() && (head[start] == ' ' || head[start] == '\t')) ++start;
    return head.substr(start) + "\u2026";
}

} // namespace tamb
