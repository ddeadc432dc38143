/*
 * Supplies the font lookup, shared colours and image labels that assistant text is drawn with. A
 * colour here is a named object holding a resolver that takes the dark flag, so its actual value
 * is worked out when it is asked for and not when it is built. The label and diff colours sit in
 * function-local statics, built on first use and then handed out as copies of one RichColor. The
 * prose colour instead follows the palette and is wrapped again when the palette returns another
 * object.
 */
#include "assistant/ui/markdown/AssistantText.h"

#include "look/palette/EditorPalette.h"
#include "git/GitChangeColor.h"

#include <QUrl>

#include <mutex>

namespace tamb {

std::optional<QFont> assistantFont(const AttrString &text, qsizetype index)
{
    const TextAttributes &attributes = text.attributesAt(index);
    if (attributes.inlineCode) return attributes.inlineCode;
    return attributes.font;
}

bool containsNonASCII(const QString &text)
{
    // Tests UTF-16 units, not whole characters; both halves of a surrogate pair are above 0x80, so
    // an emoji counts as well.
    for (QChar c : text)
        if (c.unicode() >= 0x80) return true;
    return false;
}

namespace {

// The palette's dynamic colour as a named colour of rich text.
class PaletteColor final : public NamedColor {
public:
    explicit PaletteColor(std::shared_ptr<const DynamicColor> color) : NamedColor("proseText"), m_color(std::move(color)) {}
    QColor resolve(bool dark) const override { return m_color->resolve(dark); }
    const DynamicColor *source() const { return m_color.get(); }

private:
    // Shared ownership keeps the palette's colour alive as long as the wrapper, so the address
    // that proseTextColor() compares cannot be reused by a newer colour.
    std::shared_ptr<const DynamicColor> m_color;
};

} // namespace

RichColor proseTextColor()
{
    const auto dynamic = EditorPalette::dynamicColor("proseText", [](bool dark) { return EditorPalette::labelTintedWithPlain(dark); });
    // One wrapper per palette colour, so the colour stays one object (the
    // render memo keys on it) until the theme changes.
    static std::mutex mutex;
    static std::shared_ptr<const PaletteColor> wrapper;
    std::lock_guard lock(mutex);
    // Compares by identity: a different palette object means a new wrapper, while copies handed
    // out earlier keep the old one.
    if (!wrapper || wrapper->source() != dynamic.get()) wrapper = std::make_shared<PaletteColor>(dynamic);
    return RichColor(std::shared_ptr<const NamedColor>(wrapper));
}

namespace {

QColor qColor(const RGBColor &color, double alpha)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(alpha));
}

RichColor onceNamed(const char *name, std::function<QColor(bool)> resolve)
{
    return RichColor(makeNamedColor(name, std::move(resolve)));
}

} // namespace

RichColor assistantLabelColor()
{
    static const RichColor color = onceNamed("labelColor", [](bool dark) { return EditorPalette::resolvedLabelColor(dark); });
    return color;
}

RichColor assistantSecondaryLabelColor()
{
    static const RichColor color = onceNamed("secondaryLabelColor", [](bool dark) { return EditorPalette::secondaryLabelColor(dark); });
    return color;
}

RichColor assistantTertiaryLabelColor()
{
    static const RichColor color = onceNamed("tertiaryLabelColor", [](bool dark) { return EditorPalette::tertiaryLabelColor(dark); });
    return color;
}

namespace DiffInk {
RichColor added()
{
    static const RichColor color = onceNamed("diffAddedText", [](bool dark) { return qColor(GitChangeColor::addedTranscript(dark), 1); });
    return color;
}
RichColor removed()
{
    static const RichColor color = onceNamed("diffRemovedText", [](bool dark) { return qColor(GitChangeColor::deletedTranscript(dark), 1); });
    return color;
}
RichColor addedWash()
{
    // The wash takes the plain git colour at washOpacity, while the text colour above takes the
    // transcript variant at full opacity.
    static const RichColor color = onceNamed("diffAddedWash", [](bool dark) { return qColor(GitChangeColor::added(dark), washOpacity); });
    return color;
}
RichColor removedWash()
{
    static const RichColor color = onceNamed("diffRemovedWash", [](bool dark) { return qColor(GitChangeColor::deleted(dark), washOpacity); });
    return color;
}
} // namespace DiffInk

std::string markdownImageLabel(std::string_view altText, std::string_view url)
{
    std::string label;
    for (std::size_t i = 0; i < altText.size(); ++i) {
        // These three bytes are U+FFFC in UTF-8. Adding 2 here and 1 in the loop header steps over
        // the whole character, so "a", U+FFFC, "b" yields "ab".
        if (altText.substr(i, 3) == "\xEF\xBF\xBC") {
            i += 2;
            continue;
        }
        label += altText[i];
    }
    if (!label.empty()) return label;
    const QUrl parsed(QString::fromUtf8(url.data(), qsizetype(url.size())));
    // Tested before the file name is taken, since a slash inside a data URL's payload would
    // otherwise make part of the payload the label.
    if (parsed.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) return "image";
    // A path ending in "/" has no file name and falls back to "image"; a query is not part of it,
    // so "/a/b.png?x=1" gives "b.png".
    const QString name = parsed.isValid() ? parsed.fileName() : QString();
    return name.isEmpty() ? "image" : name.toStdString();
}

} // namespace tamb
