#include "foundation/Result.h"

#include <cstdio>

namespace tamb {

void logIgnoredError(const Error &error, const char *where)
{
    std::fprintf(stderr, "[app] ignored failure at %s: %s\n", where, error.message.c_str());
}

} // namespace tamb
