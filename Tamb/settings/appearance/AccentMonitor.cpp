/*
 * Turns the desktop's accent and the application's darkness into two stored strings. Construction
 * writes both, then an event filter on the application rewrites the accent at each palette change
 * and the appearance token when the appearance's name differs from the last one seen.
 */
#include "settings/appearance/AccentMonitor.h"

#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "settings/appearance/Appearance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace tamb {

std::string AccentMonitor::hexToken(RGBColor colour)
{
    // Checked before rounding, since lround has no useful result for NaN or infinity. A channel of
    // 0.5 gives 127.5, rounded to 128 and written as 80.
    const auto inRange = [](double component) { return std::isfinite(component) && component >= 0 && component <= 1; };
    if (!inRange(colour.red) || !inRange(colour.green) || !inRange(colour.blue)) return {};
    const auto byte = [](double component) { return unsigned(std::lround(component * 255)); };
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", byte(colour.red), byte(colour.green), byte(colour.blue));
    return text;
}

AccentMonitor &AccentMonitor::shared()
{
    static AccentMonitor *monitor = new AccentMonitor(
        appDefaults(), Clock::system(),
        Sources{[] { return std::string(applicationIsDark() ? "dark" : "light"); }, [] { return DesktopAppearance::shared().accent(); }});
    return *monitor;
}

AccentMonitor::AccentMonitor(DefaultsStore &defaults, Clock &clock, Sources sources)
    : m_defaults(defaults), m_clock(clock), m_sources(std::move(sources))
{
    update();
    // Recorded before the filter is installed, so the first palette change is compared with the
    // name at creation.
    m_appearance = m_sources.appearanceName();
    bumpAppearanceToken();
    if (QCoreApplication *application = QCoreApplication::instance()) application->installEventFilter(this);
}

AccentMonitor::~AccentMonitor() = default;

void AccentMonitor::update() { m_defaults.setString(tokenKey, hexToken(m_sources.accent())); }

void AccentMonitor::bumpAppearanceToken()
{
    ++m_generation;
    m_defaults.setString(appearanceTokenKey, m_sources.appearanceName() + "#" + std::to_string(m_generation));
}

void AccentMonitor::appearanceMayHaveChanged()
{
    const std::string name = m_sources.appearanceName();
    // Also stores the new name, so a second notice of the same flip stops here.
    if (!storeIfChanged(m_appearance, name)) return;
    bumpAppearanceToken();
    using namespace std::chrono_literals;
    // The delayed calls may outlive the monitor; the guarded pointer turns them into no-ops then.
    QPointer<AccentMonitor> self(this);
    // If a flip to dark writes "dark#2" at once, these write "dark#3", "dark#4" and "dark#5",
    // provided nothing else bumps the counter or changes the name meanwhile.
    for (const Clock::Duration delay : {Clock::Duration(50ms), Clock::Duration(200ms), Clock::Duration(600ms)})
        m_clock.schedule(delay, mainQueue(), [self] {
            if (self) self->bumpAppearanceToken();
        });
}

bool AccentMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        // Runs even when the darkness stays the same, because the accent can change alone.
        update();
        appearanceMayHaveChanged();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tamb
