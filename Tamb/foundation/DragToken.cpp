/*
 * Builds the token on first call; C++ initialises the static once, even across threads.
 */
#include "foundation/DragToken.h"

#include "foundation/Uuid.h"

namespace tamb {

const std::string &dragProcessToken()
{
    static const std::string token = Uuid::random().toString();
    return token;
}

} // namespace tamb
