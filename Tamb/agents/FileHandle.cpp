/*
 * Stores -1 after closing, the value that isOpen() and later close() calls test.
 */
#include "agents/FileHandle.h"

#include <unistd.h>

namespace tamb {

void FileHandle::close()
{
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_descriptor = -1;
}

} // namespace tamb
