/*
 * Hands out ids from an atomic counter, so threads calling at once get different ones.
 */
#include "WordloomTextView/base/ObjectId.h"

#include <atomic>

namespace wordloom {

ObjectId ObjectId::make()
{
    // Starts at 1 because 0 is the null id.
    static std::atomic<std::uint64_t> next{1};
    return ObjectId(next.fetch_add(1, std::memory_order_relaxed));
}

} // namespace wordloom
