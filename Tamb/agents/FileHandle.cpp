#include "agents/FileHandle.h"

#include <unistd.h>

namespace tamb {

void FileHandle::close()
{
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_descriptor = -1;
}

int FileHandle::release()
{
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
}

} // namespace tamb
