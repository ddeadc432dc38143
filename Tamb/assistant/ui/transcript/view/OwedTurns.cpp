/*
 * Gives true only for the first ask until `runs` clears the mark.
 */
#include "assistant/ui/transcript/view/OwedTurns.h"

namespace tamb {

bool OwedTurns::ask(Turn turn)
{
    if (m_owed[index(turn)]) return false;
    m_owed[index(turn)] = true;
    return true;
}

} // namespace tamb
