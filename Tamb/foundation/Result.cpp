/*
 * Logs what ignoreResult drops, keeping Log.h out of Result.h.
 */
#include "foundation/Result.h"

#include "foundation/Log.h"

namespace tamb {

void logIgnoredError(const Error &error, const char *where)
{
    // A null `where` prints as "?"; `error.code` is not logged.
    Log::app().error(std::string("ignored failure at ") + (where ? where : "?") + ": " + error.message);
}

} // namespace tamb
