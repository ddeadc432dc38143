/*
 * Wires the appearance parts together at launch, each step guarded by a flag so that it runs once.
 * The portal's answers arrive through callbacks and adjust the look already applied.
 */
#include "settings/appearance/AppearanceLaunch.h"

#include "settings/SettingsModel.h"
#include "settings/appearance/AccentMonitor.h"
#include "settings/appearance/Appearance.h"
#include "settings/appearance/AppearanceSync.h"
#include "settings/appearance/DesktopPortal.h"

#include <QtWidgets/QApplication>

namespace tamb {

void startAppearance(const DefaultsStore &defaults)
{
    static bool started = false;
    if (started) return;
    started = true;
    DesktopAppearance &appearance = DesktopAppearance::shared();
    // Comes before the monitors start: they record the current darkness as their starting point,
    // and would otherwise take the stored preference for a flip.
    appearance.setApplicationAppearance(storedAppearancePreference(defaults));
    SettingsModel::shared().setApplier(applyAppearancePreference);
    // Called only to create the monitor, whose constructor writes both tokens and starts watching.
    AccentMonitor::shared();
    AppearanceSync::shared().start();
}

void startAppearancePortal(const QDBusConnection &bus)
{
    static bool started = false;
    if (started) return;
    started = true;
    using namespace std::chrono_literals;
    auto *portal = new DesktopPortal(bus, 2000ms,
                                     DesktopPortal::Handlers{[](std::optional<bool> dark) { DesktopAppearance::shared().setPortalColorScheme(dark); },
                                                             [](std::optional<RGBColor> accent) { DesktopAppearance::shared().setPortalAccent(accent); }},
                                     qApp);
    portal->start();
}

} // namespace tamb
