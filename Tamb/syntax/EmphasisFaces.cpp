#include "syntax/EmphasisFaces.h"

namespace tamb::preview {

std::optional<TextFont> emphasisFace(const TextFont &font, MarkdownEmphasis flags, const FaceLookup &lookup)
{
    if (!lookup || flags == 0 || flags > 3) return std::nullopt;
    std::optional<TextFont> face = lookup(font.family, font.pointSize, flags);
    if (!face || *face == font) return std::nullopt;
    // The font manager may answer with the nearest face; only one that
    // really has the asked trait counts. For bold italic either trait is
    // enough: a family without italics shows such a span in its bold face.
    const bool italic = face->italic, bold = face->weight >= 600;
    if (flags == (kEmphasisItalic | kEmphasisBold)) return italic || bold ? face : std::nullopt;
    if ((flags & kEmphasisItalic) && !italic) return std::nullopt;
    if ((flags & kEmphasisBold) && !bold) return std::nullopt;
    return face;
}

EmphasisFaces makeEmphasisFaces(const TextFont &base, const FaceLookup &lookup)
{
    EmphasisFaces faces;
    faces.base = base;
    for (MarkdownEmphasis flags : {MarkdownEmphasis{1}, MarkdownEmphasis{2}, MarkdownEmphasis{3}}) {
        std::optional<TextFont> face = emphasisFace(base, flags, lookup);
        if (!face) continue;
        faces.faces.emplace(flags, *face);
        if (flags != 3) faces.expresses |= flags;
    }
    return faces;
}

std::optional<TextFont> faceForRun(const EmphasisFaces &faces, MarkdownEmphasis flags)
{
    if (auto exact = faces.faces.find(flags); exact != faces.faces.end()) return exact->second;
    if (flags & kEmphasisBold) {
        if (auto bold = faces.faces.find(kEmphasisBold); bold != faces.faces.end()) return bold->second;
    }
    if (flags & kEmphasisItalic) {
        if (auto italic = faces.faces.find(kEmphasisItalic); italic != faces.faces.end()) return italic->second;
    }
    return std::nullopt;
}

} // namespace tamb::preview
