#pragma once

#include "foundation/RGBColor.h"
#include "settings/AppearancePreference.h"

#include <QtGui/QColor>
#include <QtGui/QPalette>

#include <optional>

namespace tamb {

// How the application looks, as the desktop tells it and the user chose.
// System keeps the palette the desktop gave at launch, unless the desktop
// portal's colour scheme asks for the other darkness; Light and Dark set
// the Fusion style with a light or dark palette. The style in force is an
// application style (settings/appearance/ApplicationStyle.h), from the
// first preference set, which the launch sets before it makes a window.
// Every window follows at once. Main thread only, after the QApplication
// exists.
class DesktopAppearance {
public:
    static DesktopAppearance &shared();

    // The preference in force (the last one set).
    AppearancePreference preference() const { return m_preference; }
    // The portal's answers: dark, light or no preference; its accent.
    // Either may be unknown (no portal, no answer yet, no such setting).
    void setPortalColorScheme(std::optional<bool> dark);
    void setPortalAccent(std::optional<RGBColor> accent);
    std::optional<bool> portalColorScheme() const { return m_portalDark; }

    // The desktop's accent: the portal's, else the launch palette's
    // highlight.
    RGBColor accent() const;
    // Whether the desktop is dark: the portal's scheme, else the launch
    // palette's window colour.
    bool desktopIsDark() const;

    // Sets the application's palette (and style) for `preference`.
    void setApplicationAppearance(AppearancePreference preference);

private:
    DesktopAppearance();
    void reapply();

    QPalette m_launchPalette;
    QString m_launchStyle;
    AppearancePreference m_preference = AppearancePreference::system;
    std::optional<bool> m_portalDark;
    std::optional<RGBColor> m_portalAccent;
};

// Stores `preference` under "appAppearance" (on every call, changed or
// not) and sets the application's look.
void applyAppearancePreference(AppearancePreference preference);

// The Fusion palette of one darkness, highlighted in `accent`.
QPalette fusionPalette(bool dark, const QColor &accent);
bool paletteIsDark(const QPalette &palette);
// Whether the application draws dark now.
bool applicationIsDark();

} // namespace tamb
