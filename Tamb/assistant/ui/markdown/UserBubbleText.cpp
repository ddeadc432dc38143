/*
 * Renders a user's message for its bubble, either whole or cut to the fold's head, and keeps the
 * results in the shared MarkdownRenderCache. userBubbleText builds a key and returns at once on a
 * hit. On a miss it gets the parsed chunks from the same cache, preserves the typed line breaks,
 * styles the prose, adds the fold link where the message is foldable, and stores the result.
 */
#include "assistant/ui/markdown/UserBubbleText.h"

#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseText.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Digest128.h"
#include "foundation/Graphemes.h"
#include "richtext/RichTextFonts.h"

#include <QUrl>

namespace tamb {

namespace {

// What the user typed on separate lines stays on separate lines: the line
// breaks inside a paragraph become line separators, which break the line
// without starting a paragraph.
std::vector<MarkdownChunk> keepingHardLineBreaks(const std::vector<MarkdownChunk> &chunks)
{
    static const std::string lineSeparator = "\u2028";
    std::vector<MarkdownChunk> kept;
    kept.reserve(chunks.size());
    for (const MarkdownChunk &chunk : chunks) {
        const auto *paragraph = chunk.as<MarkdownChunk::Paragraph>();
        // Other kinds of chunk, and paragraphs on a single line, pass through unchanged.
        if (!paragraph || paragraph->text.find('\n') == std::string::npos) {
            kept.push_back(chunk);
            continue;
        }
        std::string text;
        // A line separator takes three bytes in UTF-8 where the newline took one, so the 8 spare
        // bytes cover four breaks; more only cost a reallocation.
        text.reserve(paragraph->text.size() + 8);
        for (char c : paragraph->text) {
            if (c == '\n') text += lineSeparator;
            else text += c;
        }
        kept.push_back(MarkdownChunk::Paragraph{std::move(text)});
    }
    return kept;
}

QString foldLabel(const UserBubbleFold &fold)
{
    // The label names what the link will do, not the present state: an open message offers "Show
    // less", one with 3 hidden lines "Show 3 more lines".
    if (!fold.folded()) return QStringLiteral("Show less");
    return QStringLiteral("Show %1 more line%2").arg(fold.hiddenLines).arg(fold.hiddenLines == 1 ? "" : "s");
}

} // namespace

std::shared_ptr<const AttrString> userBubbleText(const std::string &text, const Uuid &messageID, const UserBubbleFold &fold,
                                                 std::string_view token, const std::optional<std::string> &imageFolder, double size,
                                                 double lineSpacing, const PathPredicate &resolvePath, bool dark)
{
    MarkdownRenderCache &cache = MarkdownRenderCache::shared();
    const bool folded = fold.folded();
    // An unfolded message writes 0 for the columns, so its key stays the same as the bubble's
    // width changes.
    std::string sourceKey = std::string("bubble|") + (folded ? "true" : "false") + "|" + (fold.foldable ? "true" : "false") + "|"
        + std::to_string(folded ? fold.proseColumns : 0) + "|" + std::to_string(graphemeCount(text)) + ":" + digest128(text).hex();
    // The head follows from the text and both column counts, and the key
    // holds only the prose one: it names the head itself, so two widths
    // that share a prose count never share a folded rendering.
    if (folded) sourceKey += "|" + std::to_string(fold.hiddenLines) + ":" + digest128(fold.head).hex();
    const std::string key = markdownRenderKey(sourceKey, size, lineSpacing, token, dark);
    if (auto hit = cache.rendered(key)) return hit;

    const auto chunks = cache.chunks(folded ? fold.head : text);
    // An empty folder counts as none.
    const std::optional<std::string> imageBase = imageFolder && !imageFolder->empty() ? imageFolder : std::nullopt;
    AttrString rendered = proseRunAttributedString(keepingHardLineBreaks(*chunks), size, lineSpacing, userBubbleTextColor(), dark,
                                                   resolvePath, imageBase, std::nullopt);
    // Added in both states, since an open message needs the link to fold again.
    if (fold.foldable) rendered.append(bubbleFoldLink(foldLabel(fold), messageID, size));
    auto shared = std::make_shared<const AttrString>(std::move(rendered));
    cache.store(key, shared);
    return shared;
}

AttrString bubbleFoldLink(const QString &label, const Uuid &messageID, double size)
{
    // The newline put before the label ends the prose's last paragraph, so the label is a
    // paragraph of its own and the spacing applies to it alone.
    auto style = std::make_shared<ParagraphStyle>();
    style->paragraphSpacingBefore = 6;
    TextAttributes attributes;
    attributes.font = systemFont(size - 1);
    attributes.foreground = RichColor(transcriptSecondaryColor());
    attributes.paragraphStyle = style;
    const std::string url = std::string(kBubbleFoldScheme) + messageID.toString();
    // If the address does not parse strictly, the label is still shown but carries no link.
    if (QUrl(QString::fromStdString(url), QUrl::StrictMode).isValid()) attributes.link = url;
    return AttrString(QStringLiteral("\n") + label, attributes);
}

RichColor userBubbleTextColor()
{
    // The theme key is part of the name and is read on each call, so colours of different themes
    // do not share a name; a static here would hold on to the first theme's.
    return RichColor(makeNamedColor("assistantUserBubbleText\u00B7" + EditorPalette::themeKey(), [](bool dark) {
        QColor color = EditorPalette::tintTowardsPlain(EditorPalette::resolvedLabelColor(dark), dark, 0.4);
        // Set after the tint, so the final opacity is 0.9 whatever alpha the label colour brought.
        color.setAlphaF(0.9f);
        return color;
    }));
}

} // namespace tamb
