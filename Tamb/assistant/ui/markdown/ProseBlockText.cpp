#include "assistant/ui/markdown/ProseBlockText.h"

#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/InlinePreparation.h"
#include "assistant/ui/markdown/InlineRenderer.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/MarkdownText.h"
#include "assistant/ui/markdown/ProseText.h"
#include "richtext/RichTextFonts.h"

#include <QChar>
#include <QFontMetricsF>

#include <cmath>

namespace tamb {

using namespace AssistantMarkdown::detail;

namespace {

constexpr double kNarrowestLabelColumn = 22;
constexpr double kLabelGap = 8;

// The tallest line an attachment forces in a paragraph of `font`, as the
// prose builder caps its paragraphs.
void capParagraph(ParagraphStyle &style, const AttrString &text, AttrString::Range paragraph, const QFont &font)
{
    double extent = 0;
    const QFontMetricsF metrics(font);
    text.forEachRun(paragraph, [&](AttrString::Range, const TextAttributes &a) {
        if (!a.attachment || a.attachment->bounds.height() <= 0) return;
        const QRectF &bounds = a.attachment->bounds;
        extent = std::max(extent, std::max(bounds.y() + bounds.height(), metrics.ascent()) - std::min(bounds.y(), -metrics.descent()));
    });
    const double line = cachedDefaultLineHeight(font);
    const double multiple = style.lineHeightMultiple;
    if ((multiple <= 1 && line < extent) || (multiple > 1 && line * multiple < extent)) style.maximumLineHeight = extent;
}

} // namespace

bool isReferenceDefinitionLine(std::string_view line)
{
    if (line.empty() || line[0] != '[') return false;
    const std::size_t close = line.find(']');
    return close != std::string_view::npos && close + 1 < line.size() && line[close + 1] == ':';
}

bool isBareListMarker(std::string_view line)
{
    if (line.empty()) return false;
    if (line[0] == '-' || line[0] == '*' || line[0] == '+') return trimmed(line.substr(1), WhiteSpace::Unicode).empty();
    std::size_t end = 0;
    int numerals = 0;
    while (end < line.size() && numerals <= 3) {
        std::size_t length = 0;
        if (!QChar::isNumber(codePointAt(line, end, length))) break;
        end += length;
        ++numerals;
    }
    if (numerals < 1 || numerals > 3) return false;
    if (end == line.size()) return true;
    if (line[end] != '.' && line[end] != ')') return false;
    return trimmed(line.substr(end + 1), WhiteSpace::Unicode).empty();
}

std::string headingLineAsBold(std::string_view line)
{
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    const std::string_view rest = line.substr(hashes);
    if (hashes == 0 || rest.empty() || rest[0] != ' ') return std::string(line);
    return "**" + std::string(rest.substr(1)) + "**";
}

std::string trimOpenTrailingLine(std::string_view text)
{
    const std::size_t lineFeed = text.rfind('\n');
    const std::string_view last = lineFeed == std::string_view::npos ? text : text.substr(lineFeed + 1);
    const std::string_view line = trimmed(last, WhiteSpace::Horizontal);
    if ((!line.empty() && line[0] == '|') || isReferenceDefinitionLine(line) || isBareListMarker(line))
        return lineFeed == std::string_view::npos ? std::string() : std::string(text.substr(0, lineFeed));
    return std::string(text);
}

AttrString proseBlockText(const std::string &text, const PathPredicate &resolvePath, const std::optional<std::string> &imageBase,
                          const std::optional<std::string> &memoScope, double size, double lineSpacing)
{
    std::string_view source = text;
    bool trimmedBreak = false;
    if (!source.empty() && source.back() == '\n') {
        source.remove_suffix(1);
        trimmedBreak = true;
    }
    const std::string body = trimOpenTrailingLine(source);
    std::string_view line = body;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.find('\n') == std::string_view::npos && AssistantMarkdown::listItem(line)) {
        const std::string inlined = AssistantMarkdown::inlineReferenceLinks(body);
        const auto lines = AssistantMarkdown::lines(inlined);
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
    const double multiple = lineHeight > 0 ? (lineSpacing + lineHeight) / lineHeight : 1;
    qsizetype paragraphStart = 0;
    while (paragraphStart < rendered.length()) {
        const qsizetype lineFeed = rendered.text().indexOf(QLatin1Char('\n'), paragraphStart);
        const qsizetype end = lineFeed < 0 ? rendered.length() : lineFeed + 1;
        const AttrString::Range paragraph{paragraphStart, end - paragraphStart};
        ParagraphStyle style;
        style.lineHeightMultiple = multiple;
        capParagraph(style, rendered, paragraph, font);
        const auto shared = std::make_shared<const ParagraphStyle>(style);
        rendered.modify(paragraph, [&](TextAttributes &a) { a.paragraphStyle = shared; });
        paragraphStart = end;
    }
    return rendered;
}

AttrString numberedCodeText(const AttrString &code, const std::vector<std::string> &labels, double size)
{
    AttrString out = code;
    const QFontMetricsF metrics(monospacedSystemFont(size));
    double widest = 0;
    for (const std::string &label : labels) widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(label)));
    const double indent = std::max(std::ceil(widest), kNarrowestLabelColumn) + kLabelGap;
    auto spaced = std::make_shared<ParagraphStyle>();
    spaced->firstLineHeadIndent = indent;
    spaced->headIndent = indent;
    spaced->paragraphSpacing = 1;
    auto last = std::make_shared<ParagraphStyle>(*spaced);
    last->paragraphSpacing = 0;
    qsizetype position = 0;
    for (std::size_t number = 0;; ++number) {
        const qsizetype lineFeed = out.text().indexOf(QLatin1Char('\n'), position);
        const qsizetype end = lineFeed < 0 ? out.length() : lineFeed + 1;
        if (end > position) {
            const std::shared_ptr<const ParagraphStyle> style = lineFeed < 0 ? last : spaced;
            out.modify({position, end - position}, [&](TextAttributes &a) { a.paragraphStyle = style; });
            if (number < labels.size() && !labels[number].empty())
                out.modify({position, 1}, [&](TextAttributes &a) { a.lineNumber = labels[number]; });
        }
        if (lineFeed < 0) break;
        position = end;
    }
    return out;
}

} // namespace tamb
