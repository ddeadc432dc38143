/*
 * Keeps one plain, unclamped counter, so each stopped() must match an earlier started().
 */
#include "foundation/TabGlides.h"

namespace tamb::TabGlides {

namespace {

int g_running = 0;

} // namespace

void started() { ++g_running; }
void stopped() { --g_running; }
int running() { return g_running; }

} // namespace tamb::TabGlides
