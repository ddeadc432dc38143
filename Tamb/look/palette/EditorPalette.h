#pragma once

#include <QColor>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tamb {

class DefaultsStore;
struct SyntaxTheme;

// A colour that has a light and a dark value, computed once per theme key
// and appearance when first asked for. Made by EditorPalette::dynamicColor;
// keeps resolving with the theme key it was made for. Thread-safe.
class DynamicColor {
public:
    DynamicColor(std::string name, std::string themeKey, std::function<QColor(bool dark)> compute);
    // "<name>·<theme key>".
    const std::string &name() const { return m_colorName; }
    const std::string &themeKey() const { return m_themeKey; }
    QColor resolve(bool dark) const;

private:
    std::string m_name;
    std::string m_themeKey;
    std::string m_colorName;
    std::function<QColor(bool dark)> m_compute;
};

// The standard named colours of the system, each with a value for the light
// and one for the dark appearance.
enum class SystemColor { purple, teal, blue, orange, green, brown, pink, yellow };

// The one place where the colours of editor-like surfaces come from: the
// editor canvas and text colour, tinted label colours, the accent wash,
// named colours other views register, and the find chips. Every function
// may be called from any thread; the caches are guarded.
class EditorPalette {
public:
    EditorPalette() = delete;

    // The settings store the palette reads (the application's unless set).
    // Tests point it at their own store.
    static void setDefaults(DefaultsStore *defaults);
    // Where the theme in force comes from (SyntaxTheme::current unless
    // set); the returned theme must outlive its use. Tests only.
    static void setThemeSource(std::function<const SyntaxTheme &(bool dark)> source);

    // The editor background: the theme's background weighted against black
    // (dark) or white (light) by its blend, or the plain canvas when the
    // theme has none. Memoised until the theme settings or the theme in
    // force change.
    static QColor background(bool dark);
    // The theme's text colour, else (171, 178, 191) dark or black light.
    static QColor foreground(bool dark);
    // The system's label and accent colours for the appearance, in sRGB:
    // the desktop palette's text colour when the palette is made for that
    // appearance (else near-opaque white or black), and the desktop's
    // highlight (else the standard blue). Read from a copy of the desktop
    // palette, so every thread gets the same answer.
    static QColor resolvedLabelColor(bool dark);
    static QColor resolvedAccentColor(bool dark);
    static QColor accentColor(bool dark) { return resolvedAccentColor(dark); }
    // The dimmed label colour of secondary text: the standard one of the
    // appearance (black at 50 %, white at 55 %).
    static QColor secondaryLabelColor(bool dark);
    // The fainter label colour of notes and captions: black at 26 %, white
    // at 25 %.
    static QColor tertiaryLabelColor(bool dark);
    static QColor systemColor(SystemColor color, bool dark);
    // The label colour 40 % of the way to the theme's plain text colour.
    static QColor labelTintedWithPlain(bool dark);
    // A faint accent band: a base grey blended 88 % towards the accent, at
    // alpha 0.08.
    static QColor accentWash(bool dark);

    // x·a + (1 − x)·b per channel, in sRGB, opaque.
    static QColor mix(const QColor &a, const QColor &b, double x);
    // `from` moved the fraction `x` of the way toward `to`, in the
    // perceptual (Oklab) colour space, opaque: an accent mixed a little
    // toward the text colour keeps its hue and lightness as the eye sees
    // them.
    static QColor mixPerceptually(const QColor &from, const QColor &to, double x);
    // The theme's plain text colour mixed into `color` by `x`, keeping the
    // colour's alpha.
    static QColor tintTowardsPlain(const QColor &color, bool dark, double x);

    // "<light theme>|<dark theme>|<accent token>" as the settings hold them.
    static std::string themeKey();
    // The named colour for the current theme key: the same object while the
    // key holds, a new one after it changed.
    static std::shared_ptr<const DynamicColor> dynamicColor(const std::string &name,
                                                             std::function<QColor(bool dark)> compute);
    // The appearance or the display options changed: every named colour
    // computes its values again.
    static void appearanceChanged();
    // Takes a new copy of the desktop palette's colours. GUI thread only
    // (elsewhere it does nothing); called by itself when the application's
    // palette changes once the palette has been read on the GUI thread.
    static void desktopColorsChanged();

    // Named colours of the corner pills: "pillWarning" (orange 28 % of the
    // way to yellow) and "pillWarningText" (the same in dark; in light 22 %
    // of the way, more saturated and a little darker).
    static std::shared_ptr<const DynamicColor> pillWarning();
    static std::shared_ptr<const DynamicColor> pillWarningText();

    static QColor findChipColor();
    static QColor findChipInactiveColor();
    static QColor findChipTextColor();

    static constexpr double canvasDilution = 0.88;
    static constexpr double proseTintFraction = 0.4;
    static constexpr double headerTintFraction = 0.3;
    static constexpr double findChipCornerRadius = 4;
    static constexpr double bandAccentFraction = 0.88;
    static constexpr double bandAlpha = 0.08;
    static constexpr double currentNumberAlphaDark = 0.95;
    static constexpr double currentNumberAlphaLight = 0.75;

    // How many times a named colour's values were computed (for tests of
    // the cache).
    static uint64_t resolvedComputations();
};

} // namespace tamb
