#include "assistant/ui/markdown/UserBubbleText.h"

#include "assistant/ui/colors/TranscriptColors.h"
#include "editor/palette/EditorPalette.h"
#include "richtext/RichTextFonts.h"

#include <QUrl>

namespace tamb {

AttrString bubbleFoldLink(const QString &label, const Uuid &messageID, double size)
{
    auto style = std::make_shared<ParagraphStyle>();
    style->paragraphSpacingBefore = 6;
    TextAttributes attributes;
    attributes.font = systemFont(size - 1);
    attributes.foreground = RichColor(transcriptSecondaryColor());
    attributes.paragraphStyle = style;
    const std::string url = std::string(kBubbleFoldScheme) + messageID.toString();
    if (QUrl(QString::fromStdString(url), QUrl::StrictMode).isValid()) attributes.link = url;
    return AttrString(QStringLiteral("\n") + label, attributes);
}

RichColor userBubbleTextColor()
{
    return RichColor(makeNamedColor("assistantUserBubbleText\u00B7" + EditorPalette::themeKey(), [](bool dark) {
        QColor color = EditorPalette::tintTowardsPlain(EditorPalette::resolvedLabelColor(dark), dark, 0.4);
        color.setAlphaF(0.9f);
        return color;
    }));
}

} // namespace tamb
