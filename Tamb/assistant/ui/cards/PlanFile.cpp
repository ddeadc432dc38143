#include "assistant/ui/cards/PlanFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "foundation/PathComponents.h"
#include "foundation/Utf8.h"

namespace tamb {

namespace {

std::optional<std::string> realPath(const std::string &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

} // namespace

std::string agentPlansFolder()
{
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.claude/plans";
}

std::optional<std::string> editedPlanText(const std::optional<std::string> &planFilePath,
                                          const std::optional<std::string> &shownPlan,
                                          const std::vector<std::string> &allowedFolders)
{
    if (!planFilePath || planFilePath->empty()) return std::nullopt;
    // O_NOFOLLOW refuses a link as the last component, O_NONBLOCK keeps a
    // FIFO from holding the main thread; the descriptor is then checked to
    // be a regular file before anything is read.
    const int fd = ::open(planFilePath->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxPlanFileBytes) return std::nullopt;
    // The file opened must be the one the real path names, and that path
    // must lie in a folder the agent may write plans to.
    const std::optional<std::string> real = realPath(*planFilePath);
    if (!real) return std::nullopt;
    struct stat named{};
    if (::stat(real->c_str(), &named) != 0 || named.st_dev != info.st_dev || named.st_ino != info.st_ino) return std::nullopt;
    bool allowed = false;
    for (const std::string &folder : allowedFolders)
        if (const std::optional<std::string> root = realPath(folder); root && isPathBelow(*real, *root)) allowed = true;
    if (!allowed) return std::nullopt;
    std::string text;
    text.resize(size_t(info.st_size));
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += size_t(n);
    }
    text.resize(got);
    // A file that grew past the cap since fstat is not read to its end.
    char extra;
    if (::read(fd, &extra, 1) > 0) return std::nullopt;
    if (!isValidUtf8(text)) return std::nullopt;
    if (shownPlan && *shownPlan == text) return std::nullopt;
    return text;
}

} // namespace tamb
