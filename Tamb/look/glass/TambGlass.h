#pragma once

#include "foundation/Observable.h"

#include <QBoxLayout>
#include <QObject>
#include <QColor>
#include <QWidget>

#include <chrono>
#include <optional>
#include <memory>
#include <string>

class QPainter;
class QPainterPath;
class QRectF;
class QWidget;

namespace tamb {

class Clock;
class WorkItem;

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
// palette, or for the scheme the control was told to show (`dark`): a
// control told of a flip while its parent's palette change is still on its
// way down the tree builds for the scheme it shows, not the palette it is
// leaving. With `rebuild`, a flip of the scheme builds it afresh, and so does
// a change of the stored appearance token ("effectiveAppearanceToken", which
// the appearance settings change with the effective appearance); without,
// it keeps the look it was built with until the control goes. A change that
// keeps the scheme never rebuilds it. Main thread only; owned by `content`
// as a child object.
class TambGlass final : public QObject {
public:
    TambGlass(QWidget *content, Glass glass, GlassShape shape, std::string name, bool rebuild,
              std::optional<bool> dark = std::nullopt);
    ~TambGlass() override;

    static constexpr const char *appearanceTokenKey = "effectiveAppearanceToken";

    // Draws the glass over the content's whole rectangle, or over `bounds`.
    void paint(QPainter &painter) const;
    void paint(QPainter &painter, const QRectF &bounds) const;
    // Draws the glass in an outline of any shape: controls that share one
    // surface (a pill whose parts merge) give the union of their shapes,
    // so the surface shows no seam or double edge where they meet.
    void paint(QPainter &painter, const QPainterPath &outline) const;

    const std::string &name() const { return m_name; }
    const GlassShape &shape() const { return m_shape; }
    bool rebuilds() const { return m_rebuild; }
    // The scheme the glass is drawn for (a kept glass takes the tones of a
    // scheme its control's palette flips to, unless it was told one), and
    // how many times it was built (once when made, once more per rebuild).
    bool builtDark() const { return m_dark; }
    int generation() const { return m_generation; }

    // Whether a widget's palette is the dark scheme: its window colour is
    // darker than middle grey.
    static bool isDark(const QWidget &widget);
    // Builds the glass afresh for the content's palette now (a scheme it
    // was told is forgotten), and repaints.
    void buildAfresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    // The tones of the scheme the glass is for, without building it anew.
    void colour();

    QWidget *m_content;
    Glass m_glass;
    GlassShape m_shape;
    std::string m_name;
    bool m_rebuild;
    std::optional<bool> m_told; // the scheme the control was told, if any
    bool m_dark = false;
    int m_generation = 0;
    QColor m_fill, m_sheen, m_edge;
    // Cleared when the glass goes, so that a token change still on its way
    // to the main thread finds nothing to rebuild.
    std::shared_ptr<TambGlass *> m_self;
    Connection m_tokenChanged;
};

// An opaque underlay of the surface's colour that a floating control shows
// for a while after every change of the stored appearance token, so the
// glass over it is hidden while the new look settles: each token change
// (not the value present when made) shows it and restarts a window of
// `holdTime` on `clock`, and it goes when a window ends with no later
// change. The colour is `fill`, else the editor background for the
// content's scheme, chosen anew at each paint. The control paints the mask
// first and its glass over it. Main thread only; owned by `content`.
class AppearanceMask final : public QObject {
public:
    static constexpr std::chrono::milliseconds holdTime{1500};

    AppearanceMask(QWidget *content, GlassShape shape, std::optional<QColor> fill = {});
    AppearanceMask(QWidget *content, GlassShape shape, std::optional<QColor> fill, Clock &clock);
    ~AppearanceMask() override;

    bool masking() const { return m_masking; }
    // The number of token changes seen.
    int generation() const { return m_generation; }
    QColor underlayColour() const;

    // Fills the shape over the content's rectangle (or `bounds`) while
    // masking; draws nothing otherwise.
    void paint(QPainter &painter) const;
    void paint(QPainter &painter, const QRectF &bounds) const;
    // Draws the glass in an outline of any shape: controls that share one
    // surface (a pill whose parts merge) give the union of their shapes,
    // so the surface shows no seam or double edge where they meet.
    void paint(QPainter &painter, const QPainterPath &outline) const;

private:
    void tokenChanged();

    QWidget *m_content;
    GlassShape m_shape;
    std::optional<QColor> m_fill;
    Clock &m_clock;
    bool m_masking = false;
    int m_generation = 0;
    std::shared_ptr<AppearanceMask *> m_self;
    std::shared_ptr<WorkItem> m_pending; // the end of the current window
    Connection m_tokenChanged;
};

// A row or column of glass controls that is built afresh when its scheme
// flips between light and dark: every glass inside it, rebuilding or not,
// is built again for the new scheme, so the group never keeps the look of
// the scheme it was made in. A change that keeps the scheme leaves it be.
// `spacing` none keeps the layout's own default spacing.
class ModeKeyedGlassContainer final : public QWidget {
public:
    ModeKeyedGlassContainer(QBoxLayout::Direction direction, std::optional<int> spacing, QWidget *parent = nullptr);

    QBoxLayout *contentLayout() const { return m_layout; }
    // The scheme the group was last built for, and how many times it was
    // built (once when made, once more per flip).
    bool builtDark() const { return m_dark; }
    int generation() const { return m_generation; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QBoxLayout *m_layout;
    bool m_dark;
    int m_generation = 1;
};

} // namespace tamb
