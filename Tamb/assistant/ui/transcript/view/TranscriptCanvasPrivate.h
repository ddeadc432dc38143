#pragma once

// What the transcript canvas's sources share: its spacings, small helpers
// and the typeset of a row's text. Private to them.

#include "assistant/ui/transcript/view/TranscriptCanvasView.h"

#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "assistant/ui/composer/view/ImageStrip.h"
#include "look/lists/SidebarStyle.h"
#include "workspace-tools/FilePathToken.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "look/glyphs/FileGlyphs.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QWindow>

#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasAccessible.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "richtext/RichImage.h"
#include "look/palette/EditorPalette.h"
#include "richtext/RichTextLayout.h"
#include "richtext/WordWrapBreaks.h"
#include "assistant/ui/blocks/CodeRowView.h"

#include <algorithm>
#include <cmath>

namespace tamb {

namespace transcript_canvas_detail {

// The user's bubble: its text 11 points in from its sides and 8 from its
// top and bottom, on a plate of radius 12.
constexpr double bubbleHorizontalPadding = UserBubbleWidth::hPadding;
constexpr double bubbleVerticalPadding = 8;
// The first line's extra leading a row takes off above its text, in whole
// points: rows stay on the pixel grid, so no row's edge bleeds into the next.
inline double shownTrim(double trim) { return std::floor(std::max(trim, 0.0)); }
// A grouped box's chevron sits this far in past the box's left edge, and
// its titles keep this much room before the box's right edge.
constexpr double groupBoxLead = 10;
constexpr double groupBoxTrailing = 10;
constexpr double headerTrailingRoom = 8;
// Between a bubble's pictures and its plate.
constexpr double stripGap = 6;
constexpr double statusRowStripHeight = 28;

// The word (or run of other characters) around a character, as the
// text's word boundaries have it.
inline std::pair<int, int> wordRange(const QString &text, int at)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(at);
    int from = finder.isAtBoundary() ? at : int(finder.toPreviousBoundary());
    finder.setPosition(at);
    int to = int(finder.toNextBoundary());
    if (from < 0) from = 0;
    if (to < 0) to = int(text.size());
    return {from, std::max(from, to)};
}

inline QColor ink(bool dark, double alpha) { return dark ? QColor(255, 255, 255, int(255 * alpha)) : QColor(0, 0, 0, int(255 * alpha)); }

// A tile whose picture cannot be shown, in a bubble or an image row: a
// faint fill of the label colour, its glyph and "Image" in the secondary label colour.
inline ImageStrip::PlaceholderInks tilePlaceholderInks(bool dark) { return {labelTint(dark, 0.06), EditorPalette::secondaryLabelColor(dark)}; }

} // namespace transcript_canvas_detail
using namespace transcript_canvas_detail;

struct TranscriptCanvasView::Typeset {
    QString text;
    QFont font;
    double width = 0;
    bool wrap = true;
    QTextLayout layout;
    double height = 0;
    double naturalWidth = 0;
    // Text that keeps its lines (code that scrolls sideways) is not laid
    // out as a whole: its height is its lines', and a paint sets only the
    // lines it shows. A diff's closing note is set apart, in its own font.
    CodeLineGrid lines;
    bool note = false;
    double lineGap = 0;
    double rowGap = 0;
    // Code wrapped at its width keeps its lines on the grid too.
    bool grid = false;
    // The widest of those lines, measured at the first sideways scroll.
    std::optional<double> widestLine;
    // Code not coloured yet that holds characters the code font lacks:
    // the plain text with those kept to the grid, as the coloured text
    // keeps them, so nothing moves when the colours land. Made at the
    // first paint that needs it, for the appearance it was made in.
    mutable std::optional<std::pair<bool, std::shared_ptr<const AttrString>>> gridPlain;
    // The text as its characters are drawn, for measuring them: the plain
    // text with its fallback glyphs on the grid; none when it has none.
    const AttrString *gridText(bool dark, double size) const
    {
        if (!gridPlain) {
            const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
            gridPlain = {dark, ascii ? nullptr : std::make_shared<const AttrString>(snippetPlainText(text, dark, size))};
        }
        return gridPlain->second.get();
    }
    // Attributed prose, kept with the text it was set from, and whether
    // that text was as prose shows it, with no link to ink.
    std::shared_ptr<const AttrString> richSource;
    bool linksInked = false;
    std::optional<RichTextLayout> rich;
    // What the attributed prose marks for its drawer (code plates, quote
    // bars, list bullets), found once with the layout.
    TextDecorations decorations;

    void draw(QPainter &painter, QPointF origin, const QRectF &clip) const
    {
        if (rich) {
            paintTextDecorations(painter, decorations, origin, rich->dark(), clip);
            rich->draw(painter, origin, clip);
            return;
        }
        if (lines.starts.empty()) {
            layout.draw(&painter, origin, {}, clip);
            return;
        }
        const auto [first, last] = lines.linesMeeting(clip.top() - origin.y(), clip.bottom() - origin.y());
        for (int line = first; line < last; ++line) {
            const int start = lines.starts[size_t(line)];
            const int end = lines.lineEnd(line, text);
            painter.setFont(lines.isNote(line) ? lines.noteFont : font);
            painter.drawText(QPointF(origin.x(), origin.y() + lines.baseline(line)), text.mid(start, end - start));
        }
    }
};

namespace transcript_canvas_detail {

inline std::vector<std::string> tilePayloads(const std::vector<CanvasRow::ImageTile> &tiles)
{
    std::vector<std::string> payloads;
    payloads.reserve(tiles.size());
    for (const CanvasRow::ImageTile &tile : tiles) payloads.push_back(tile.payload);
    return payloads;
}

// The pictures a row shows as tiles: an image row's, or those under a user's bubble.
inline const std::vector<CanvasRow::ImageTile> *rowTiles(const CanvasRow &row)
{
    if (const auto *images = std::get_if<CanvasRow::Images>(&row.kind)) return &images->tiles;
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind)) return &bubble->tiles;
    return nullptr;
}

// The images a prose row's text shows inline, in order, with the index of
// the one at `offset` (none when it is not on an image). Not decoded here:
// the image window decodes those that are not yet, off the main thread.
inline std::pair<std::vector<ImagePreviewController::Pending>, std::optional<size_t>> inlineImages(const AttrString &text, int offset)
{
    std::vector<ImagePreviewController::Pending> items;
    std::optional<size_t> pressed;
    const RichImage *last = nullptr;
    text.forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
        const RichImage *image = attributes.assistantImage.get();
        if (!image) {
            last = nullptr;
            return;
        }
        if (image != last) {
            ImageBytes bytes;
            bytes.source = ImageBytes::Payload{image->bytes()};
            items.push_back({attributes.assistantImage, std::nullopt, std::move(bytes)});
        }
        last = image;
        if (offset >= range.location && offset < range.location + range.length) pressed = items.size() - 1;
    });
    return {std::move(items), pressed};
}

} // namespace transcript_canvas_detail
using namespace transcript_canvas_detail;

} // namespace tamb
