// Markdown emphasis shown by the faces of the view's font rather than by
// colour, where the font family has those faces.

#include "syntax/TreeSitterHighlighter.h"

#include "syntax/QueryPredicates.h"

#include "look/palette/SyntaxTheme.h"

#include <algorithm>

namespace tamb::syntax {

using wordloom::TreeSitterLanguage;

// The faces are worked out again only when the view's font differs from the cached base in family,
// size, weight or slant. Null means there is no view or it has no font. The pointer leads into the
// cache, so a later call that meets a changed font overwrites what it points to.
const preview::EmphasisFaces *TreeSitterHighlighter::emphasisFaces()
{
    auto view = m_view.lock();
    if (!view) return nullptr;
    std::optional<preview::TextFont> font = view->font();
    if (!font) return nullptr;
    if (!m_emphasisFacesCache || !(m_emphasisFacesCache->base == *font)) {
        HighlightView &fonts = *view;
        m_emphasisFacesCache = preview::makeEmphasisFaces(*font, [&fonts](const std::string &family, double size, preview::MarkdownEmphasis traits) {
            return fonts.fontFace(family, size, traits);
        });
    }
    return &*m_emphasisFacesCache;
}

// An injector is made on the first request for its name and then reused. A name for which none can
// be made is not recorded, so the next request tries again. The map holds pointers, so adding
// further injectors does not move one already handed out.
const Injector *TreeSitterHighlighter::injectorFor(const std::string &name)
{
    if (auto found = m_injectors.find(name); found != m_injectors.end()) return found->second.get();
    std::optional<Injector> made = makeInjector(name, SyntaxTheme::current(m_dark));
    if (!made) return nullptr;
    if (name == "markdown_inline" && made->query) {
        if (const preview::EmphasisFaces *faces = emphasisFaces()) {
            const uint32_t count = ts_query_capture_count(made->query.get());
            for (uint32_t index = 0; index < count; ++index) {
                const std::string_view capture = captureName(made->query.get(), index);
                // A capture loses its colour only when its own trait has a face. With an italic
                // face but no bold one, text.emphasis is dropped from the colours while
                // text.strong keeps its colour, so strong text still stands out.
                if ((capture == "text.emphasis" && faces->expressesItalic()) || (capture == "text.strong" && faces->expressesBold())) {
                    made->colorForCapture.erase(index);
                }
            }
        }
    }
    return m_injectors.emplace(name, std::make_unique<Injector>(std::move(*made))).first->second.get();
}

std::vector<TreeSitterHighlighter::EmphasisFontRun> TreeSitterHighlighter::markdownEmphasisFontRuns(TextRange range, int64_t maxSyncLength)
{
    std::vector<EmphasisFontRun> runs;
    const preview::EmphasisFaces *faces = emphasisFaces();
    if (!faces || faces->faces.empty()) return runs;
    // Copied: the runs below may build injectors, which may make the faces
    // again.
    const preview::EmphasisFaces current = *faces;
    for (const EmphasisRun &run : markdownEmphasisRuns(range, maxSyncLength)) {
        if (std::optional<preview::TextFont> face = preview::faceForRun(current, run.bits)) runs.push_back({run.range, *face});
    }
    return runs;
}

void TreeSitterHighlighter::applyMarkdownEmphasisFonts(TextRange range, TextAttributes &target, int64_t maxSyncLength)
{
    auto view = m_view.lock();
    if (!view || m_language.id() != TreeSitterLanguage::markdown || range.length <= 0) return;
    const std::optional<preview::TextFont> font = view->font();
    if (!font) return;
    // One entry per unit, filled with the view's own font first, so that text which is no longer
    // emphasised gets the plain font back. Where runs overlap, the later one wins.
    std::vector<preview::TextFont> fonts(static_cast<size_t>(range.length), *font);
    for (const EmphasisFontRun &run : markdownEmphasisFontRuns(range, maxSyncLength)) {
        // Runs are clipped before indexing. For a range of 100 to 110, a run of 95 to 103 gives lo
        // 100 and hi 103 and fills entries 0 to 2.
        const int64_t lo = std::max<int64_t>(run.range.location, range.location);
        const int64_t hi = std::min<int64_t>(run.range.end(), range.end());
        for (int64_t i = lo; i < hi; ++i) fonts[static_cast<size_t>(i - range.location)] = run.font;
    }
    // Only runs that differ from what the target holds are written.
    const std::vector<std::optional<preview::TextFont>> existing = target.fonts(range);
    size_t i = 0;
    while (i < fonts.size()) {
        size_t j = i + 1;
        while (j < fonts.size() && fonts[j] == fonts[i]) ++j;
        bool differs = false;
        // A unit the target has no font for counts as different, also when the target returned
        // fewer entries than asked. One differing unit is enough to write the whole stretch i to
        // j.
        for (size_t k = i; k < j && !differs; ++k) differs = k >= existing.size() || !existing[k] || !(*existing[k] == fonts[i]);
        if (differs) target.setFont({static_cast<std::ptrdiff_t>(range.location + i), static_cast<std::ptrdiff_t>(j - i)}, fonts[i]);
        i = j;
    }
}

} // namespace tamb::syntax
