#pragma once

#include "assistant/ui/markdown/LinkDetection.h"
#include "assistant/ui/markdown/ProseBlockLines.h"
#include "git/diff/EditDiff.h"
#include "richtext/AttrString.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// A short block of assistant prose that is mostly inline markdown (a prose
// row, the status line of a running turn): a lone list item renders as a
// real list, anything else line by line as inline markdown with headings as
// bold lines, in "proseText" at `size` with `lineSpacing` between lines.
// The memo scope is used only for a text that ended with a line break.
AttrString proseBlockText(const std::string &text, const PathPredicate &resolvePath, const std::optional<std::string> &imageBase,
                          const std::optional<std::string> &memoScope, double size, double lineSpacing);

// Code lines with their line numbers: each line gets `labels[i]` as its
// line number and a hanging indent wide enough for the widest label (at
// least 22 points, then 8 more).
AttrString numberedCodeText(const AttrString &code, const std::vector<std::string> &labels, double size);
// That hanging indent: the widest label in the code font of `size`, at
// least 22 points, then the 8-point gap before the code.
double numberedCodeIndent(const std::vector<std::string> &labels, double size);
inline constexpr double kNumberedCodeLabelGap = 8;

// An edit's diff as one monospaced text at the code size: each line behind
// its prefix ("  ", "+ ", "− "), added and removed lines in their
// colours over a wash, characters the font lacks kept on its grid; past 400
// lines, a faint note of how many more. Without `coloured`, the same text
// in the same fonts, uncoloured: what shows until the colours land.
AttrString editDiffText(const std::vector<EditDiff::Line> &lines, double size, bool coloured = true);
inline constexpr std::size_t kEditDiffMostLines = 400;
// That note stands this far under the diff's lines, in this font: the
// system font a point under the code's `size`.
inline constexpr double kEditDiffNoteSpacing = 2;
QFont editDiffNoteFont(double size);

// The monospace grid's fallback runs over attributed text: characters the
// code font `font` lacks keep to its cells.
void applyGridFallbackFonts(AttrString &text, const QFont &font);

} // namespace tamb
