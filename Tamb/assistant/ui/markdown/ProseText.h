#pragma once

#include "assistant/ui/markdown/LinkDetection.h"
#include "assistant/ui/markdown/MarkdownChunk.h"
#include "richtext/AttrString.h"

#include <QFont>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

// A run of markdown blocks as one attributed text that any drawer honouring
// paragraph styles lays out alike: headings, paragraphs, lists with their
// markers, quotes, code, tables and rules, the rhythm between them only in
// paragraph spacing. `lineSpacing` is the extra space between the lines of
// a paragraph (the transcript passes size × 0.32); without `color` text is
// "proseText"; `dark` chooses the grid colours of tables and rules. With a
// `memoScope`, single lines pass through a process-wide memo. Tables take
// `answersScope` (see tableAttributedText).
AttrString proseRunAttributedString(const std::vector<MarkdownChunk> &chunks, double size, double lineSpacing,
                                    const std::optional<RichColor> &color, bool dark, const PathPredicate &resolvePath = {},
                                    const std::optional<std::string> &imageBase = std::nullopt,
                                    const std::optional<std::string> &memoScope = std::nullopt,
                                    const std::optional<std::string> &answersScope = std::nullopt);

// The point size at which the system font draws `marker` with an ink height
// of three quarters of `font`'s x-height. Remembered (at most 256 keys).
double bulletPointSize(const QString &marker, const QFont &font);
std::size_t bulletPointSizeEntries();
// A space in `font` whose advance is exactly `width`, then a word joiner so
// no line breaks after a list marker.
AttrString listMarkerGap(const QFont &font, double width);
// The text of a code block inside prose: one final line break, the code
// font one point under the body, indented under its list item.
AttrString codeBlockText(const std::string &text, const RichColor &color, double size, double indent);

// Lines of `font` that an inline image would crowd: the tallest extent an
// attachment in `paragraph` of `text` forces becomes the style's maximum
// line height.
void capForAttachments(ParagraphStyle &style, const AttrString &text, AttrString::Range paragraph, const QFont &font);

void setFirstParagraphSpacingBefore(AttrString &text, double value);
void setLastParagraphSpacingAfter(AttrString &text, double value);

// The word joiner after every list marker gap (U+2060).
inline constexpr char16_t listMarkerJoiner = u'\u2060';

namespace InlineRenderMemo {
// Entries held now, and lookups that found one, for tests.
std::size_t size();
std::size_t hits();
void clear();
} // namespace InlineRenderMemo

} // namespace tamb
