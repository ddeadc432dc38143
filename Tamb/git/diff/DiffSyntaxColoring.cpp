#include "git/diff/DiffSyntaxColoring.h"

namespace tamb {

DiffSyntaxColoring::Precomputed::Tag DiffSyntaxColoring::Precomputed::tagFor(const DiffDocument &document)
{
    if (document.sides) return document.sides->fingerprint;
    return document;
}

std::optional<DiffSyntaxColoring::SideSpans>
DiffSyntaxColoring::Precomputed::spansFor(const DiffDocument &document, bool forDark, const std::string &forToken) const
{
    if (dark != forDark || themeToken != forToken) return std::nullopt;
    if (const auto *fingerprint = std::get_if<uint64_t>(&tag)) {
        if (!document.sides || document.sides->fingerprint != *fingerprint) return std::nullopt;
    } else if (std::get<DiffDocument>(tag) != document) {
        return std::nullopt;
    }
    return spans;
}

} // namespace tamb
