#pragma once

#include <QLoggingCategory>

namespace wordloom {

// The engine's log channel: subsystem "com.Wordloom.WordloomTextView",
// category "TextView".
const QLoggingCategory &engineLog();

} // namespace wordloom
