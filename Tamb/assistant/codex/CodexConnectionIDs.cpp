/*
 * Tries integer, then string, then serialized JSON, so the number 7 and the string "7" both give
 * 7.
 */
#include "assistant/codex/CodexConnectionIDs.h"

#include "foundation/JSONValue.h"

namespace tamb {

std::string codexIDText(const JSONValue &id)
{
    if (id.isInteger())
        if (const auto value = id.asInteger())
            return std::to_string(*value);
    if (const auto text = id.asString())
        return *text;
    return id.serialize();
}

} // namespace tamb
