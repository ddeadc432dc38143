#pragma once

#include <QLoggingCategory>

#include <string_view>

namespace wordloom {

// The engine's log channel: subsystem "com.Wordloom.WordloomTextView",
// category "TextView".
const QLoggingCategory &engineLog();

// A self-repair: engine state found out of step (the lines of a layout
// against their text) and rebuilt. It is logged as critical and the engine
// carries on with the repaired state; a test executable that defines
// wordloomSelfRepairObserved fails the running test instead of letting the
// repair hide the fault that made it necessary.
void reportSelfRepair(std::string_view what);

} // namespace wordloom
