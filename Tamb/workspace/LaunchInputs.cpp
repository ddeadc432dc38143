/*
 * Tells directories from everything else; a failed stat counts as no directory.
 */
#include "workspace/LaunchInputs.h"

#include <sys/stat.h>

namespace tamb {

bool isExistingDirectory(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace tamb
