#pragma once

class QDBusConnection;

namespace tamb {

class DefaultsStore;

// The look at launch, in this order: the stored preference applied without
// rewriting its key, the appearance tokens, the window repair, and the
// desktop portal asked on `bus` (a time-out of 2 s; launch never waits).
// Main thread, after the QApplication exists; again does nothing.
void startAppearance(const DefaultsStore &defaults, const QDBusConnection &bus);

} // namespace tamb
