#pragma once

#include "foundation/Observable.h"

#include <QObject>
#include <QColor>

#include <optional>
#include <memory>
#include <string>

class QPainter;
class QPainterPath;
class QRectF;
class QWidget;

namespace tamb {

// The material of a floating control's surface: the regular glass,
// optionally tinted with a colour.
struct Glass {
    std::optional<QColor> tint;
    static Glass regular() { return {}; }
    static Glass tinted(QColor colour) { return {colour}; }
};

// The outline of a glass surface.
struct GlassShape {
    enum class Kind { Capsule, RoundedRectangle };
    Kind kind = Kind::Capsule;
    double cornerRadius = 0; // a rounded rectangle's

    static GlassShape capsule() { return {}; }
    static GlassShape roundedRectangle(double radius) { return {Kind::RoundedRectangle, radius}; }
    QPainterPath path(const QRectF &bounds) const;
};

// The glass under a floating control (a pill, a bar, a card). The control
// keeps one as a member built over itself and paints it first in its paint
// event, so its own content lies on the glass.
//
// The glass is built for the colour scheme (light or dark) of the control's
// palette. With `rebuild`, a flip of the scheme builds it afresh, and so does
// a change of the stored appearance token ("effectiveAppearanceToken", which
// the appearance settings change with the effective appearance); without,
// it keeps the look it was built with until the control goes. A change that
// keeps the scheme never rebuilds it. Main thread only; owned by `content`
// as a child object.
class TambGlass final : public QObject {
public:
    TambGlass(QWidget *content, Glass glass, GlassShape shape, std::string name, bool rebuild);
    ~TambGlass() override;

    static constexpr const char *appearanceTokenKey = "effectiveAppearanceToken";

    // Draws the glass over the content's whole rectangle, or over `bounds`.
    void paint(QPainter &painter) const;
    void paint(QPainter &painter, const QRectF &bounds) const;

    const std::string &name() const { return m_name; }
    const GlassShape &shape() const { return m_shape; }
    bool rebuilds() const { return m_rebuild; }
    // The scheme the glass was last built for, and how many times it was
    // built (once when made, once more per rebuild).
    bool builtDark() const { return m_dark; }
    int generation() const { return m_generation; }

    // Whether a widget's palette is the dark scheme: its window colour is
    // darker than middle grey.
    static bool isDark(const QWidget &widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();

    QWidget *m_content;
    Glass m_glass;
    GlassShape m_shape;
    std::string m_name;
    bool m_rebuild;
    bool m_dark = false;
    int m_generation = 0;
    QColor m_fill, m_sheen, m_edge;
    // Cleared when the glass goes, so that a token change still on its way
    // to the main thread finds nothing to rebuild.
    std::shared_ptr<TambGlass *> m_self;
    Connection m_tokenChanged;
};

} // namespace tamb
