/*
 * Implements the two kinds of named colour and the queries of RichColor, which forwards to its
 * named colour when it has one and otherwise uses its fixed value. No resolved value is stored, so
 * each call follows the appearance it is given.
 */
#include "richtext/RichColor.h"

#include <cstdio>

namespace tamb {

namespace {

class FunctionColor final : public NamedColor {
public:
    FunctionColor(std::string name, std::function<QColor(bool)> resolve)
        : NamedColor(std::move(name)), m_resolve(std::move(resolve))
    {
    }
    QColor resolve(bool dark) const override { return m_resolve(dark); }

private:
    std::function<QColor(bool)> m_resolve;
};

class PairColor final : public NamedColor {
public:
    PairColor(std::string name, QColor light, QColor dark) : NamedColor(std::move(name)), m_light(light), m_dark(dark) {}
    QColor resolve(bool dark) const override { return dark ? m_dark : m_light; }

private:
    QColor m_light;
    QColor m_dark;
};

std::string hexOf(const QColor &color)
{
    char text[16];
    // Alpha comes first, so opaque red gives "#ffff0000": nine characters and the terminator,
    // within the buffer.
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", color.alpha(), color.red(), color.green(), color.blue());
    return text;
}

} // namespace

std::shared_ptr<const NamedColor> makeNamedColor(std::string name, std::function<QColor(bool dark)> resolve)
{
    return std::make_shared<FunctionColor>(std::move(name), std::move(resolve));
}

std::shared_ptr<const NamedColor> makeAppearanceColor(std::string name, QColor light, QColor dark)
{
    return std::make_shared<PairColor>(std::move(name), light, dark);
}

QColor RichColor::resolve(bool dark) const
{
    if (m_named) return m_named->resolve(dark);
    // An unset colour ends here too and yields an invalid QColor.
    return m_fixed;
}

std::string RichColor::description() const
{
    if (!m_set) return {};
    if (m_named) return m_named->name();
    return hexOf(m_fixed);
}

std::string RichColor::identity() const
{
    if (!m_set) return "-";
    // Two colour objects of one name share a description but not an identity; the address tells
    // them apart only while both live.
    if (m_named) return std::to_string(reinterpret_cast<std::uintptr_t>(m_named.get()));
    return hexOf(m_fixed);
}

} // namespace tamb
