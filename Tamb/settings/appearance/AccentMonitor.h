#pragma once

#include "foundation/RGBColor.h"

#include <QtCore/QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tamb {

class Clock;
class DefaultsStore;

// Keeps two strings in the settings store up to date, so views and caches
// that must follow the look key on them instead of watching the desktop:
// - "accentColorToken": the desktop's accent as six hex digits (RRGGBB),
//   rewritten after every change of the palette, possibly unchanged;
// - "effectiveAppearanceToken": the application's effective appearance
//   ("light" or "dark"), "#", and a counter: written at creation ("#1"),
//   and after every change of the effective appearance at once and again
//   0.05, 0.2 and 0.6 s later, never twice the same in one process.
// Nothing else writes either key. Main thread only.
class AccentMonitor final : public QObject {
public:
    static constexpr std::string_view tokenKey = "accentColorToken";
    static constexpr std::string_view appearanceTokenKey = "effectiveAppearanceToken";

    struct Sources {
        // The effective appearance's name, and the accent colour (sRGB).
        std::function<std::string()> appearanceName;
        std::function<RGBColor()> accent;
    };

    // Made on first use, on the application's store and clock, reading the
    // application's palette and the desktop's accent.
    static AccentMonitor &shared();
    AccentMonitor(DefaultsStore &defaults, Clock &clock, Sources sources);
    ~AccentMonitor() override;

    void update();
    void bumpAppearanceToken();
    // Tells the monitor the effective appearance may have changed; bumps
    // when its name did.
    void appearanceMayHaveChanged();
    int64_t appearanceGeneration() const { return m_generation; }

    // Six uppercase hex digits, each channel rounded half away from zero;
    // empty for a colour outside sRGB.
    static std::string hexToken(RGBColor colour);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DefaultsStore &m_defaults;
    Clock &m_clock;
    Sources m_sources;
    std::string m_appearance;
    int64_t m_generation = 0;
};

} // namespace tamb
