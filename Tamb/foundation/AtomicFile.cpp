#include "foundation/AtomicFile.h"
#include "foundation/KernelRandom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstring>

namespace tamb {

namespace {

Error systemError(const std::string &what, const std::string &path, int error)
{
    return Error(what + " \"" + path + "\": " + std::strerror(error), error);
}

std::string randomSuffix()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8];
    if (fillFromKernelRandom(bytes, sizeof bytes) < sizeof bytes) {
        // Uniqueness, not secrecy, is what matters here; O_EXCL catches clashes.
        const auto seed = uint64_t(::getpid()) * 2654435761u ^ uint64_t(::clock());
        std::memcpy(bytes, &seed, sizeof bytes);
    }
    std::string suffix;
    for (unsigned char b : bytes) suffix += alphabet[b % (sizeof alphabet - 1)];
    return suffix;
}

// The replaced file's owner and group go to its replacement where this
// user may give them: an owner other than the writer takes privileges,
// and then the group alone is kept when the writer is one of its members.
void keepOwner(int fd, const struct stat &existing)
{
    if (::fchown(fd, existing.st_uid, existing.st_gid) == 0) return;
    (void)::fchown(fd, uid_t(-1), existing.st_gid);
}

// The replaced file's extended attributes (its ACLs among them, stored as
// "system.posix_acl_*") go to the replacement, each as far as the file
// system and this user allow: a label only the system may set stays off.
void keepExtendedAttributes(const std::string &path, int fd)
{
    ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::string names(size_t(size), '\0');
    size = ::llistxattr(path.c_str(), names.data(), names.size());
    if (size <= 0) return;
    names.resize(size_t(size));
    for (size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        if (name.empty()) continue;
        ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (length < 0) continue;
        std::string value(size_t(length), '\0');
        length = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (length < 0) continue;
        value.resize(size_t(length));
        (void)::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
    }
}

int closeKeepingErrno(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

} // namespace

Result<void> writeFileAtomically(const std::string &path, std::string_view contents, AtomicWriteOptions options)
{
    if (path.empty()) return Error("Cannot write a file without a path.", EINVAL);
    if (path.back() == '/') return systemError("Cannot write a file at the folder path", path, EISDIR);

    mode_t mode = options.newFileMode & 07777;
    struct stat existing {};
    bool replacing = false;
    if (::lstat(path.c_str(), &existing) == 0) {
        replacing = true;
        if (S_ISLNK(existing.st_mode))
            return Error("Refusing to replace the symbolic link \"" + path + "\" with a file.", ELOOP);
        if (!S_ISREG(existing.st_mode)) return systemError("Cannot replace a non-regular file", path, EISDIR);
        if (!options.alwaysUseNewFileMode) mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        return systemError("Cannot inspect", path, errno);
    }

    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary name must fit in NAME_MAX (255) with its decoration.
    if (base.size() > 200) base.resize(200);

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." + base + ".tmp-" + randomSuffix();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) return systemError("Cannot create a temporary file in", folder, errno);
    }
    if (fd < 0) return systemError("Cannot create a temporary file in", folder, EEXIST);

    const auto fail = [&](const std::string &what) -> Result<void> {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return systemError(what, path, error);
    };

    size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("Cannot write");
        }
        written += size_t(n);
    }
    // A replacement is the same file to its readers: its owner, group and
    // extended attributes, best effort (never for private contents, whose
    // older, wider access must not carry over).
    if (replacing && !options.alwaysUseNewFileMode) {
        keepOwner(fd, existing);
        keepExtendedAttributes(path, fd);
    }
    // Exactly the wanted mode, whatever the umask says (after the owner:
    // a change of owner drops the set-id bits).
    if (::fchmod(fd, mode) != 0) return fail("Cannot set the mode of");
    if (::fsync(fd) != 0) return fail("Cannot flush");
    if (options.writtenStamp) {
        struct stat written {};
        if (::fstat(fd, &written) != 0) return fail("Cannot inspect the new contents of");
        *options.writtenStamp = fileStampOf(written);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return systemError("Cannot finish writing", path, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return systemError("Cannot replace", path, error);
    }
    if (options.syncDirectory) {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            // Some file systems refuse fsync on a folder; the data is in place either way.
            (void)::fsync(dir);
            ::close(dir);
        }
    }
    return success();
}

FileStamp fileStampOf(const struct stat &info)
{
    return {int64_t(info.st_mtim.tv_sec), int64_t(info.st_mtim.tv_nsec), int64_t(info.st_size), uint64_t(info.st_ino)};
}

std::optional<FileStamp> fileStamp(const std::string &path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return fileStampOf(info);
}

bool fileHoldsAlready(const std::string &path, std::string_view contents, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
                (status.st_mode & 07777) == mode && status.st_size == off_t(contents.size());
    std::string held(same ? contents.size() : 0, '\0');
    for (size_t read = 0; same && read < held.size();) {
        const ssize_t count = ::read(fd, held.data() + read, held.size() - read);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) same = false;
        else read += size_t(count);
    }
    ::close(fd);
    return same && held == contents;
}

Result<std::string> readFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return systemError("Cannot open", path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        closeKeepingErrno(fd);
        return systemError("Cannot inspect", path, error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return systemError("Cannot read", path, EISDIR);
    }
    std::string contents;
    if (S_ISREG(info.st_mode) && info.st_size > 0) contents.reserve(size_t(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return systemError("Cannot read", path, error);
        }
        if (n == 0) break;
        contents.append(buffer, size_t(n));
    }
    ::close(fd);
    return contents;
}

std::optional<std::string> readUpTo(int descriptor, size_t limit)
{
    // The buffer grows with what arrives: a generous cap costs nothing
    // for a small file.
    std::string bytes;
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.reserve(std::min(size_t(info.st_size), limit));
    char buffer[65536];
    while (bytes.size() < limit) {
        const ssize_t count = ::read(descriptor, buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        bytes.append(buffer, size_t(count));
    }
    return bytes;
}

} // namespace tamb
