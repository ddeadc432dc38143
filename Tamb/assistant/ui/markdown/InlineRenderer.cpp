#include "assistant/ui/markdown/InlineRenderer.h"

#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/InlineParser.h"
#include "assistant/ui/markdown/InlinePreparation.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/MarkdownImages.h"
#include "richtext/RichTextFonts.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QUrl>

#include <limits>

namespace tamb {

namespace {

using Range = AttrString::Range;

bool hasColourGlyphs(const QRawFont &font)
{
    for (const char *table : {"COLR", "CBDT", "sbix", "SVG "})
        if (!font.fontTable(table).isEmpty()) return true;
    return false;
}

// Emoji in inline code would be set in the code font's fallback at the
// code size, larger than the letters beside them: each one that the
// layout draws as a single glyph of a colour font gets that font at 0.9 of
// the code size. The span keeps the code font as its inline code font.
// The emoji found are added to `ranges` and their fonts to `fonts`.
void findEmojiInCode(const AttrString &out, Range span, std::vector<Range> &ranges, std::vector<QFont> &fonts)
{
    const QString spanText = out.text().mid(span.location, span.length);
    if (!containsNonASCII(spanText)) return;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, spanText);
    qsizetype start = 0;
    while (start < spanText.size()) {
        graphemes.setPosition(int(start));
        qsizetype end = graphemes.toNextBoundary();
        if (end <= start) end = spanText.size();
        const QString grapheme = spanText.mid(start, end - start);
        if (containsNonASCII(grapheme)) {
            const Range range{span.location + start, end - start};
            const QFont codeFont = *out.attributesAt(range.location).font;
            QTextLayout layout(grapheme, codeFont);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            if (runs.size() == 1 && runs.front().glyphIndexes().size() == 1 && hasColourGlyphs(runs.front().rawFont())) {
                ranges.push_back(range);
                fonts.push_back(withTextSize(QFont(runs.front().rawFont().familyName()), inlineCodeEmojiScale * textSize(codeFont)));
            }
        }
        start = end;
    }
}

// Every code span's emoji at their size, the text's runs rebuilt once.
void scaleEmojiInCode(AttrString &out, const std::vector<Range> &spans)
{
    std::vector<Range> ranges;
    std::vector<QFont> fonts;
    for (const Range span : spans)
        if (span.length > 0) findEmojiInCode(out, span, ranges, fonts);
    out.modifyEach(ranges, [&](std::size_t k, TextAttributes &a) { a.font = fonts[k]; });
}

// The composed character that ends at `end` (a grapheme cluster), read
// by one finder over the whole text.
Range characterBefore(QTextBoundaryFinder &graphemes, qsizetype end)
{
    graphemes.setPosition(int(end));
    qsizetype start = graphemes.toPreviousBoundary();
    if (start < 0) start = end - 1;
    return {start, end - start};
}

bool isWhiteSpaceAt(const QString &text, qsizetype index)
{
    const QChar c = text.at(index);
    if (c.isHighSurrogate() && index + 1 < text.size()) return QChar::isSpace(QChar::surrogateToUcs4(c, text.at(index + 1)));
    return c.isSpace();
}

// Room for the pill drawn behind inline code: kerning after the character
// before each span and after each span's last character, smaller next to
// white space. The text's boundaries are found once and its runs rebuilt
// once, however many spans it has.
void padCodeSpans(AttrString &out, const std::vector<Range> &spans)
{
    const QString &text = out.text();
    std::optional<QTextBoundaryFinder> graphemes;
    std::vector<Range> ranges;
    std::vector<double> kerns;
    // The characters come in order; where two spans pad the same units
    // (the last character of one is the one before the next) the later
    // kern holds there, as when each span is padded in turn.
    const auto pad = [&](Range character, double kern) {
        while (!ranges.empty() && ranges.back().end() > character.location) {
            if (ranges.back().location < character.location) {
                ranges.back().length = character.location - ranges.back().location;
                break;
            }
            ranges.pop_back();
            kerns.pop_back();
        }
        ranges.push_back(character);
        kerns.push_back(kern);
    };
    for (const Range span : spans) {
        if (span.length <= 0) continue;
        if (!graphemes) graphemes.emplace(QTextBoundaryFinder::Grapheme, text);
        if (span.location > 0) {
            const Range before = characterBefore(*graphemes, span.location);
            pad(before, isWhiteSpaceAt(text, before.location) ? 1.5 : 3);
        }
        if (span.end() < out.length()) pad(characterBefore(*graphemes, span.end()), isWhiteSpaceAt(text, span.end()) ? 1.5 : 3);
    }
    out.modifyEach(ranges, [&](std::size_t k, TextAttributes &a) { a.kern = kerns[k]; });
}

// The source of an HTML image tag as a URL: as written when that is a
// valid URL, else with the characters a URL path may not hold
// percent-encoded; nothing when neither is valid.
std::optional<std::string> tagURL(const std::string &source)
{
    QString text = QString::fromStdString(source);
    // A data URL's base64 may be wrapped over lines; the white space is no
    // part of the data, and encoded it would survive the decoding.
    if (text.trimmed().startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        text.removeIf([](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; });
        if (QUrl(text, QUrl::StrictMode).isValid()) return text.toStdString();
    }
    if (QUrl(text, QUrl::StrictMode).isValid()) return source;
    const QByteArray encoded = QUrl::toPercentEncoding(text, "/:~@!$&'()*+,;=%");
    if (QUrl(QString::fromLatin1(encoded), QUrl::StrictMode).isValid()) return encoded.toStdString();
    return std::nullopt;
}

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

} // namespace

std::optional<AttrString> inlineImageString(std::string_view url, const QFont &font, const std::optional<std::string> &imageBase,
                                            double maxWidth, double maxHeight)
{
    const std::shared_ptr<const RichImage> image = loadMarkdownImage(url, imageBase);
    if (!image) return std::nullopt;
    TextAttributes attributes;
    attributes.attachment = inlineImageAttachment(image, font, maxWidth, maxHeight);
    attributes.assistantImage = image;
    attributes.font = font;
    if (const std::optional<std::string> file = resolveMarkdownImageFile(url, imageBase))
        attributes.assistantImageSource = QUrl::fromLocalFile(QString::fromStdString(*file)).toString(QUrl::FullyEncoded).toStdString();
    return AttrString(QStringLiteral("\uFFFC"), attributes);
}

void appendRunWithHTMLImages(std::string_view text, const TextAttributes &attributes, const QFont &font,
                             const std::optional<std::string> &imageBase, AttrString &into)
{
    const auto piece = [&](std::size_t from, std::size_t to) { into.append(QString::fromUtf8(text.data() + from, qsizetype(to - from)), attributes); };
    std::size_t cursor = 0;
    for (const AssistantMarkdown::HTMLImageTag &tag : AssistantMarkdown::htmlImageTags(text)) {
        const std::optional<std::string> url = tagURL(tag.src);
        const std::optional<AttrString> image =
            url ? inlineImageString(*url, font, imageBase, tag.width.value_or(kUnbounded), tag.height.value_or(kUnbounded)) : std::nullopt;
        piece(cursor, tag.location);
        cursor = tag.location + tag.length;
        if (image) {
            into.append(*image);
            continue;
        }
        // An image that cannot be shown reads as its label, as a Markdown
        // image does, never as the tag's markup.
        TextAttributes label = attributes;
        label.font = font;
        into.append(QString::fromStdString(markdownImageLabel(tag.alt.value_or(""), url.value_or(tag.src))), label);
    }
    piece(cursor, text.size());
}

AttrString renderInlineMarkdown(std::string_view text, const QFont &font, const RichColor &color, const PathPredicate &resolvePath,
                                const std::optional<std::string> &imageBase)
{
    AttrString out;
    if (text.empty()) return out;
    const std::string escaped = AssistantMarkdown::escapingUnpairedBackticks(text);
    std::vector<AssistantMarkdown::InlineRun> runs;
    if (auto parsed = AssistantMarkdown::parseInlineMarkdown(escaped)) runs = std::move(*parsed);
    else runs.push_back({std::string(text), 0, std::nullopt, std::nullopt});

    std::vector<Range> codeSpans;
    for (const AssistantMarkdown::InlineRun &run : runs) {
        TextAttributes attributes;
        attributes.foreground = color;
        const bool code = run.intent & AssistantMarkdown::CodeIntent;
        if (run.imageURL) {
            if (const std::optional<AttrString> image = inlineImageString(*run.imageURL, font, imageBase, kUnbounded, kUnbounded)) {
                out.append(*image);
                continue;
            }
            // The label stands in, linked to the image unless it is a data URL.
            attributes.font = font;
            const QUrl url(QString::fromStdString(*run.imageURL));
            if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) attributes.link = *run.imageURL;
            out.append(QString::fromStdString(markdownImageLabel(run.text, *run.imageURL)), attributes);
            continue;
        }
        std::string runText = run.text;
        // Break tags in prose are line feeds, and image tags images; in
        // code both are code.
        const bool mayHoldTags = !code && runText.find('<') != std::string::npos;
        if (mayHoldTags) runText = AssistantMarkdown::replacingBreakTags(runText);
        if (code) {
            const QFont codeFont = monospacedSystemFont(textSize(font) - 1);
            attributes.font = codeFont;
            attributes.inlineCode = codeFont;
        } else {
            QFont styled = font;
            if (run.intent & AssistantMarkdown::StronglyEmphasized) styled.setWeight(QFont::Bold);
            if (run.intent & AssistantMarkdown::Emphasized) styled.setItalic(true);
            if (run.intent & AssistantMarkdown::Strikethrough) {
                attributes.strikethrough = 1;
                attributes.strikethroughColor = color;
            }
            attributes.font = styled;
        }
        if (run.link) attributes.link = *run.link;
        if (mayHoldTags) {
            appendRunWithHTMLImages(runText, attributes, font, imageBase, out);
            continue;
        }
        const QString piece = QString::fromStdString(runText);
        if (code) codeSpans.push_back({out.length(), piece.size()});
        out.append(piece, attributes);
    }
    scaleEmojiInCode(out, codeSpans);
    padCodeSpans(out, codeSpans);
    detectLinks(out, resolvePath);
    return out;
}

} // namespace tamb
