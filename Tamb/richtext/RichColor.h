#pragma once

#include <QColor>

#include <functional>
#include <memory>
#include <string>

namespace tamb {

// A colour that has a name and a value per appearance, resolved only when
// the text is painted: text rendered once shows the right colour in light
// and dark.
class NamedColor {
public:
    explicit NamedColor(std::string name) : m_name(std::move(name)) {}
    virtual ~NamedColor() = default;
    const std::string &name() const { return m_name; }
    virtual QColor resolve(bool dark) const = 0;

private:
    std::string m_name;
};

// A named colour from a function of the appearance.
std::shared_ptr<const NamedColor> makeNamedColor(std::string name, std::function<QColor(bool dark)> resolve);
// A named colour with one fixed value for each appearance.
std::shared_ptr<const NamedColor> makeAppearanceColor(std::string name, QColor light, QColor dark);

// The colour a run of text carries: none, a fixed colour, or a named one.
// Two named colours are equal when they are the same object, as a text
// rendered with one colour object must not be taken for one rendered
// with another of the same name.
class RichColor {
public:
    RichColor() = default;
    RichColor(QColor fixed) : m_fixed(fixed), m_set(true) {}
    RichColor(std::shared_ptr<const NamedColor> named) : m_named(std::move(named)), m_set(m_named != nullptr) {}
    static RichColor clear() { return RichColor(QColor(0, 0, 0, 0)); }

    bool isSet() const { return m_set; }
    bool isNamed() const { return m_named != nullptr; }
    QColor resolve(bool dark) const;
    // The name of a named colour; "#aarrggbb" for a fixed one; "" unset.
    std::string description() const;
    // Stands for the colour object: the named colour's address, or the
    // fixed value.
    std::string identity() const;

    friend bool operator==(const RichColor &a, const RichColor &b)
    {
        return a.m_set == b.m_set && a.m_named == b.m_named && (a.m_named || a.m_fixed == b.m_fixed);
    }

private:
    std::shared_ptr<const NamedColor> m_named;
    QColor m_fixed;
    bool m_set = false;
};

} // namespace tamb
