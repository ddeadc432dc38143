#pragma once

#include "foundation/RGBColor.h"
#include "foundation/TextRange.h"
#include "git/diff/DiffDocument.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tamb {

// The syntax colours of a diff's two sides, and a colouring kept together
// with what it is valid for.
struct DiffSyntaxColoring {
    struct Span {
        TextRange range; // UTF-16 units from the start of the line, never empty
        RGBColor color;
        friend bool operator==(const Span &, const Span &) = default;
    };
    // Per side, a 1-based line number of that side to its coloured ranges,
    // in the order the highlighter reported them. Lines without colour have
    // no entry.
    struct SideSpans {
        std::map<int, std::vector<Span>> oldSide;
        std::map<int, std::vector<Span>> newSide;
        friend bool operator==(const SideSpans &, const SideSpans &) = default;
    };

    struct Precomputed {
        // What the colouring is valid for: every document over the same side
        // texts (the sides' fingerprint), or exactly one document without
        // sides.
        using Tag = std::variant<uint64_t, DiffDocument>;
        // The first colouring of a landed diff, or the result of the
        // whole-file step (also when that step fell back to rows).
        enum class Quality { Rows, WholeFile };

        Tag tag;
        Quality quality = Quality::Rows;
        bool dark = false;
        std::string themeToken;
        SideSpans spans;

        // The tag a colouring of `document` carries.
        static Tag tagFor(const DiffDocument &document);
        // The spans when the record was made for this appearance and theme
        // and its tag fits the document; none otherwise.
        std::optional<SideSpans> spansFor(const DiffDocument &document, bool dark, const std::string &themeToken) const;

        friend bool operator==(const Precomputed &, const Precomputed &) = default;
    };
};

} // namespace tamb
