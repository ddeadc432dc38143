/*
 * Owns the engine's logging category and reports self-repairs to it, then to an observer where the
 * executable defines one.
 */
#include "WordloomTextView/base/EngineLog.h"

#include <string>

// Defined only by test executables; absent from the application.
extern "C" void wordloomSelfRepairObserved(const char *what) __attribute__((weak));

namespace wordloom {

const QLoggingCategory &engineLog()
{
    static const QLoggingCategory category("com.Wordloom.WordloomTextView.TextView");
    return category;
}

void reportSelfRepair(std::string_view what)
{
    const std::string text(what);
    qCCritical(engineLog).noquote() << QString::fromStdString(text);
    // A weak function left undefined has a null address, so without an observer the call is
    // skipped.
    if (wordloomSelfRepairObserved)
        wordloomSelfRepairObserved(text.c_str());
}

} // namespace wordloom
