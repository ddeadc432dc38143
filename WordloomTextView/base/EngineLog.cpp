#include "WordloomTextView/base/EngineLog.h"

namespace wordloom {

const QLoggingCategory &engineLog()
{
    static const QLoggingCategory category("com.Wordloom.WordloomTextView.TextView");
    return category;
}

} // namespace wordloom
