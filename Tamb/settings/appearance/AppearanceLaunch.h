#pragma once

class QDBusConnection;

namespace tamb {

class DefaultsStore;

// The look at launch, in this order: the stored preference applied without
// rewriting its key, the appearance tokens and the window repair. Main
// thread, after the QApplication exists; again does nothing.
void startAppearance(const DefaultsStore &defaults);

// Then the desktop portal asked on `bus` (a time-out of 2 s; launch never
// waits), once the session bus is connected. Main thread; again does
// nothing.
void startAppearancePortal(const QDBusConnection &bus);

} // namespace tamb
