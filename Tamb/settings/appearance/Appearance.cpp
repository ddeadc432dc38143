/*
 * Combines the user's preference, the portal's answers and the palette found at launch into the
 * application's style and palette. The setters record their input and lead to reapply(), which
 * works the whole look out again from that state, so the inputs may arrive in any order. The
 * launch palette is kept unmodified as the way back to the desktop's own look.
 */
#include "settings/appearance/Appearance.h"

#include "foundation/ChangedField.h"
#include "foundation/DefaultsStore.h"
#include "settings/appearance/ApplicationStyle.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>

#include <string>

namespace tamb {

// Judged by the window background alone. The dark palette below has a window of 2b2b2d, a
// lightness of about 0.17, and so counts as dark.
bool paletteIsDark(const QPalette &palette) { return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5; }

bool applicationIsDark() { return paletteIsDark(QApplication::palette()); }

QPalette fusionPalette(bool dark, const QColor &accent)
{
    // Stays a default palette if the Fusion style cannot be made.
    QPalette palette;
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        palette = fusion->standardPalette();
        // The factory hands the style over to the caller; the palette is already copied out.
        delete fusion;
    }
    if (dark) {
        const QColor window(0x2b, 0x2b, 0x2d), base(0x1e, 0x1e, 0x20), text(0xe6, 0xe6, 0xe6), muted(0x6e, 0x6e, 0x6e);
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, window);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Button, window);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::BrightText, Qt::white);
        palette.setColor(QPalette::ToolTipBase, base);
        palette.setColor(QPalette::ToolTipText, text);
        palette.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8a));
        palette.setColor(QPalette::Light, QColor(0x48, 0x48, 0x4c));
        palette.setColor(QPalette::Midlight, QColor(0x3a, 0x3a, 0x3e));
        palette.setColor(QPalette::Mid, QColor(0x26, 0x26, 0x28));
        palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
        palette.setColor(QPalette::Shadow, Qt::black);
        // Setting a colour without a group fills the disabled group too, so these three must
        // follow the general text colours above or they would be overwritten.
        palette.setColor(QPalette::Disabled, QPalette::Text, muted);
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    }
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, dark ? accent.lighter(130) : accent);
    return palette;
}

DesktopAppearance &DesktopAppearance::shared()
{
    static DesktopAppearance appearance;
    return appearance;
}

// Must run before anything replaces the application's palette or style: what is read here serves
// as the desktop's own look for the rest of the run.
DesktopAppearance::DesktopAppearance()
    : m_launchPalette(QApplication::palette()), m_launchStyle(styleName(QApplication::style()))
{
}

void DesktopAppearance::setPortalColorScheme(std::optional<bool> dark)
{
    // Light and Dark ignore the scheme, so it is only kept for a later switch to System.
    if (storeIfChanged(m_portalDark, dark)) if (m_preference == AppearancePreference::system) reapply();
}

void DesktopAppearance::setPortalAccent(std::optional<RGBColor> accent)
{
    // Reapplied under each preference, since the highlight follows the accent in all of them. An
    // empty value returns to the launch highlight.
    if (storeIfChanged(m_portalAccent, accent)) reapply();
}

RGBColor DesktopAppearance::accent() const
{
    if (m_portalAccent) return *m_portalAccent;
    const QColor highlight = m_launchPalette.color(QPalette::Active, QPalette::Highlight).toRgb();
    return {highlight.redF(), highlight.greenF(), highlight.blueF(), 1};
}

bool DesktopAppearance::desktopIsDark() const { return m_portalDark.value_or(paletteIsDark(m_launchPalette)); }

void DesktopAppearance::setApplicationAppearance(AppearancePreference preference)
{
    m_preference = preference;
    reapply();
}

void DesktopAppearance::reapply()
{
    const RGBColor tone = accent();
    const QColor accentColour = QColor::fromRgbF(float(tone.red), float(tone.green), float(tone.blue));
    const bool launchDark = paletteIsDark(m_launchPalette);
    // Empty means the launch style and palette. With a light launch palette under System, a portal
    // answer of dark gives true here; a later answer of light matches the launch again, leaves
    // this empty and brings the launch palette back.
    std::optional<bool> fusionDark;
    if (m_preference == AppearancePreference::light) fusionDark = false;
    else if (m_preference == AppearancePreference::dark) fusionDark = true;
    else if (desktopIsDark() != launchDark) fusionDark = desktopIsDark();

    // The first call puts the launch's style in the application style's
    // form, before any window is made.
    const QString name = fusionDark ? QStringLiteral("Fusion") : m_launchStyle;
    // The style is replaced only when its name differs or it is not yet wrapped, so a mere change
    // of colour keeps the current object. If the named style cannot be made, the current one
    // stays. QApplication takes ownership of the new one.
    if (!name.isEmpty() && !isApplicationStyle(QApplication::style(), name))
        if (QStyle *style = makeApplicationStyle(name)) QApplication::setStyle(style);
    // Set after the style, so the colours chosen here are the last ones applied.
    if (fusionDark) {
        QApplication::setPalette(fusionPalette(*fusionDark, accentColour));
    } else {
        // A copy, so the portal's highlight never leaks into the stored launch palette, which
        // accent() and the darkness test still read.
        QPalette palette = m_launchPalette;
        if (m_portalAccent) palette.setColor(QPalette::Highlight, accentColour);
        QApplication::setPalette(palette);
    }
}

void applyAppearancePreference(AppearancePreference preference)
{
    appDefaults().setString(appearancePreferenceKey, std::string(rawValue(preference)));
    DesktopAppearance::shared().setApplicationAppearance(preference);
}

} // namespace tamb
