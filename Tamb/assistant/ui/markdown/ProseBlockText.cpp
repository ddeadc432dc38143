/*
 * Builds the attributed text of short prose blocks, numbered code and edit diffs. Prose is first
 * cut of its open last line, then goes either through the chunk renderer as a list item or through
 * the inline renderer as joined lines, with paragraph styles laid on afterwards. Numbered code
 * copies an existing text run by run, adding labels and indents. Diffs are built line by line and
 * then given fallback fonts for the grid.
 */
#include "assistant/ui/markdown/ProseBlockText.h"

#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/InlinePreparation.h"
#include "assistant/ui/markdown/InlineRenderer.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/ProseText.h"
#include "editor/grid/MonospaceGrid.h"
#include "richtext/RichTextFonts.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

constexpr double kNarrowestLabelColumn = 22;

} // namespace

AttrString proseBlockText(const std::string &text, const PathPredicate &resolvePath, const std::optional<std::string> &imageBase,
                          const std::optional<std::string> &memoScope, double size, double lineSpacing)
{
    std::string_view source = text;
    bool trimmedBreak = false;
    // Exactly one closing line feed is taken off before the open tail is looked for. Left on, it
    // would make the last line empty, and an unfinished marker in front of it would stay visible.
    if (!source.empty() && source.back() == '\n') {
        source.remove_suffix(1);
        trimmedBreak = true;
    }
    const std::string body = trimOpenTrailingLine(source);
    std::string_view line = body;
    // The body can still end in a line feed, as with "- a\n\n", which would otherwise count as a
    // second line and keep a lone item out of the list path.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.find('\n') == std::string_view::npos && AssistantMarkdown::listItem(line)) {
        const std::string inlined = AssistantMarkdown::inlineReferenceLinks(body);
        const auto lines = AssistantMarkdown::lines(inlined);
        // Without a closing line break the text may still be growing, so no scope is passed and
        // its intermediate states are not memoized.
        return proseRunAttributedString(AssistantMarkdown::chunks(lines), size, lineSpacing, std::nullopt, false, resolvePath, imageBase,
                                        trimmedBreak ? memoScope : std::nullopt);
    }
    std::string joinedLines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = body.find('\n', start);
        joinedLines += headingLineAsBold(std::string_view(body).substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        joinedLines += '\n';
        start = end + 1;
    }
    const QFont font = systemFont(size);
    AttrString rendered = renderInlineMarkdown(joinedLines, font, proseTextColor(), resolvePath, imageBase);
    const double lineHeight = cachedDefaultLineHeight(font);
    // Expresses the wanted spacing as a factor of the font's line height: a height of 20 with a
    // spacing of 5 gives 1.25. A height of zero falls back to 1 rather than dividing by it.
    const double multiple = lineHeight > 0 ? (lineSpacing + lineHeight) / lineHeight : 1;
    // Paragraphs are found in the rendered text, not in the source, because rendering removes
    // markup and shifts positions. Each range includes its line feed, so the whole paragraph
    // carries one style, and the cap is worked out for each paragraph on its own.
    qsizetype paragraphStart = 0;
    while (paragraphStart < rendered.length()) {
        const qsizetype lineFeed = rendered.text().indexOf(QLatin1Char('\n'), paragraphStart);
        const qsizetype end = lineFeed < 0 ? rendered.length() : lineFeed + 1;
        const AttrString::Range paragraph{paragraphStart, end - paragraphStart};
        ParagraphStyle style;
        style.lineHeightMultiple = multiple;
        capForAttachments(style, rendered, paragraph, font);
        const auto shared = std::make_shared<const ParagraphStyle>(style);
        rendered.modify(paragraph, [&](TextAttributes &a) { a.paragraphStyle = shared; });
        paragraphStart = end;
    }
    return rendered;
}

// With no labels, or narrow ones, the column stays at its minimum: a widest label of 10 gives 22 +
// 8 = 30, one of 30.2 gives 31 + 8 = 39.
double numberedCodeIndent(const std::vector<std::string> &labels, double size)
{
    const QFontMetricsF metrics(monospacedSystemFont(size));
    // The code font keeps every character to one cell, so labels of one
    // length are one width: a read of thousands of lines measures a few.
    std::vector<std::size_t> measured;
    double widest = 0;
    for (const std::string &label : labels) {
        if (std::find(measured.begin(), measured.end(), label.size()) != measured.end()) continue;
        measured.push_back(label.size());
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(label)));
    }
    return std::max(std::ceil(widest), kNarrowestLabelColumn) + kNumberedCodeLabelGap;
}

AttrString numberedCodeText(const AttrString &code, const std::vector<std::string> &labels, double size)
{
    const double indent = numberedCodeIndent(labels, size);
    auto spaced = std::make_shared<ParagraphStyle>();
    spaced->firstLineHeadIndent = indent;
    spaced->headIndent = indent;
    spaced->paragraphSpacing = 1;
    // Used only for a final line without a line feed, so that no spacing trails the text. Code
    // that ends in a line feed has the spaced style on all its lines.
    auto last = std::make_shared<ParagraphStyle>(*spaced);
    last->paragraphSpacing = 0;
    // Built run by run in one pass: a read of thousands of lines costs what
    // its runs cost, not a copy of the whole run list per line.
    AttrString out;
    const QString &text = code.text();
    qsizetype position = 0;
    for (std::size_t number = 0; position < text.size(); ++number) {
        const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), position);
        const qsizetype end = lineFeed < 0 ? text.size() : lineFeed + 1;
        const std::shared_ptr<const ParagraphStyle> style = lineFeed < 0 ? last : spaced;
        // Lines past the end of the labels, and those with an empty label, keep the indent but
        // show no number.
        const bool labelled = number < labels.size() && !labels[number].empty();
        code.forEachRun({position, end - position}, [&](AttrString::Range run, const TextAttributes &attributes) {
            TextAttributes shown = attributes;
            shown.paragraphStyle = style;
            // Only the first character of a line carries the label, so the run that starts the
            // line is split in two. For a run of 5 characters, 1 gets the label and 4 follow
            // without it; putting it on the whole run would repeat it wherever later runs are cut
            // from it.
            if (labelled && run.location == position) {
                TextAttributes first = shown;
                first.lineNumber = labels[number];
                out.append(text.mid(run.location, 1), first);
                if (run.length > 1) out.append(text.mid(run.location + 1, run.length - 1), shown);
            } else {
                out.append(text.mid(run.location, run.length), shown);
            }
        });
        position = end;
    }
    return out;
}

void applyGridFallbackFonts(AttrString &text, const QFont &font)
{
    for (const editor::MonospaceGrid::Run &run : editor::MonospaceGrid::fallbackRuns(text.text(), font)) {
        text.modify({run.location, run.length}, [&](TextAttributes &a) {
            a.font = run.font;
            // A zero kern leaves what the text already had, while the font is replaced in either
            // case. The text itself does not change, so the run positions stay valid throughout
            // the loop.
            if (run.kern != 0) a.kern = run.kern;
        });
    }
}

QFont editDiffNoteFont(double size) { return systemFont(size - 1); }

AttrString editDiffText(const std::vector<EditDiff::Line> &lines, double size, bool coloured)
{
    AttrString out;
    const QFont font = monospacedSystemFont(size);
    const std::size_t shown = std::min(lines.size(), kEditDiffMostLines);
    for (std::size_t i = 0; i < shown; ++i) {
        const EditDiff::Line &line = lines[i];
        TextAttributes attributes;
        attributes.font = font;
        QString prefix = QStringLiteral("  ");
        switch (line.kind) {
        case EditDiff::LineKind::Context: attributes.foreground = assistantSecondaryLabelColor(); break;
        case EditDiff::LineKind::Add:
            attributes.foreground = DiffInk::added();
            attributes.lineWash = DiffInk::addedWash();
            prefix = QStringLiteral("+ ");
            break;
        case EditDiff::LineKind::Remove:
            attributes.foreground = DiffInk::removed();
            attributes.lineWash = DiffInk::removedWash();
            prefix = QStringLiteral("\u2212 ");
            break;
        }
        // Only the colours are cleared here; prefixes and fonts stay, so the text keeps its layout
        // when the coloured one replaces it.
        if (!coloured) {
            attributes.foreground = {};
            attributes.lineWash = {};
        }
        // The last shown line gets no line feed, since the note below brings its own.
        out.append(prefix + QString::fromStdString(line.text) + (i + 1 < shown ? QStringLiteral("\n") : QString()), attributes);
    }
    // Has to run before the note is added: the note is in the system font and must not be fitted
    // to the code font's grid.
    applyGridFallbackFonts(out, font);
    // With 450 lines, 400 are shown and the note counts 50.
    if (lines.size() > kEditDiffMostLines) {
        TextAttributes note;
        note.font = editDiffNoteFont(size);
        note.foreground = assistantTertiaryLabelColor();
        auto style = std::make_shared<ParagraphStyle>();
        style->paragraphSpacingBefore = kEditDiffNoteSpacing;
        note.paragraphStyle = style;
        out.append(QStringLiteral("\n\u2026 %1 more lines").arg(lines.size() - kEditDiffMostLines), note);
    }
    return out;
}

} // namespace tamb
