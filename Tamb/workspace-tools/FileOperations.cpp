/*
 * Carries out file operations on the disk and answers with the new path, with nothing, or with an
 * error whose text is ready to show. An operation on an existing item first resolves the links in
 * its folder, sorts out the cases with nothing to do, notes the paths it will touch, and only then
 * acts. The inner helpers return 0 or an errno, which the outer functions turn into text. Moves
 * try a rename and fall back to a copy followed by removal of the original; copies undo a partial
 * result. The later functions compute names and paths, and pick the tree row to select after a
 * removal.
 */
#include "workspace-tools/FileOperations.h"
#include "foundation/VisibleEscapes.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/LineUtilities.h"
#include "foundation/PathComponents.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "foundation/XdgFolders.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileSystemWatcher.h"

namespace tamb::FileOperations {

namespace {

// The warning is shown to the user: a name that is not valid UTF-8 is
// shown with its bad bytes as visible escapes.
Error failure(const std::string &action, const std::string &reason)
{
    return Error(visiblePath("Couldn\u2019t " + action + ": " + reason));
}
Error failure(const std::string &action, int error) { return failure(action, std::strerror(error)); }

bool exists(const std::string &path)
{
    // lstat looks at the link itself, so a link whose target is gone still counts as an item and
    // its name as taken.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A name typed for a new or renamed item must stay in its folder.
bool isPlainName(const std::string &name)
{
    // The null test matters because the name reaches the system as a C string, which ends at the
    // first null: "a\0b" would act on "a".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A typed name for a new item may name a subfolder ("sub/a.txt") but must
// not climb out of the folder it is created in.
bool staysInFolder(const std::string &name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    // Only a whole component equal to ".." is refused: "a..b" passes, "sub/../x" does not.
    for (const std::string_view component : allParts(name, "/"))
        if (component == "..") return false;
    return name != ".";
}

// 0 or an errno. Never replaces an existing item.
int renameNoReplace(const std::string &from, const std::string &to)
{
    // The flag makes the existence test and the rename one step in the kernel, so an item that
    // appears at `to` at the last moment gives EEXIST and is not replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    // EINVAL means the file system does not support the flag, ENOSYS that the kernel lacks the
    // call. Other errors go back unchanged; moveAcross depends on seeing EXDEV here.
    if (error != EINVAL && error != ENOSYS) return error;
    // The file system cannot refuse for us: check, then rename.
    if (exists(to)) return EEXIST;
    // EINVAL also comes from renaming a folder into its own subtree. The plain rename then fails
    // with the same error, so the fallback does not hide it.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Copies the bytes and the permission bits of a regular file, not its owner or times. Returns 0 or
// an errno, and on failure leaves nothing of its own at `to`.
int copyFileContents(const std::string &from, const std::string &to, mode_t mode)
{
    // The caller saw a regular file here. If a link has taken its place since, O_NOFOLLOW makes
    // the open fail instead of reading what the link points to.
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (source < 0) return errno;
    // O_EXCL fails with EEXIST on an existing item. Nothing has been created at that point, so the
    // early return must not unlink `to`.
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
    if (target < 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(source);
        return error;
    }
    int error = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) break;
        // A write may take fewer bytes than asked. If n is 65536 and the first write takes 40000,
        // the next starts at buffer + 40000 and asks for the remaining 25536.
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(target, buffer + written, size_t(n - written));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            written += w;
        }
        // The break above leaves only the write loop; this one ends the reading as well.
        if (error) break;
    }
    ::close(source);
    // Some file systems report a failed write only at close, so that counts as a failed copy. An
    // earlier error is kept, being the first cause.
    if (::close(target) != 0 && !error) error = errno;
    // This point is reached only after the exclusive open succeeded, so the file removed is the
    // one made here.
    if (error) ::unlink(to.c_str());
    return error;
}

// Copies an item as it is: links as links, folders with everything in
// them. Creates, never replaces. 0 or an errno; `created` tells whether
// `to` itself was made (and so may be removed again).
int copyTree(const std::string &from, const std::string &to, bool &created)
{
    // Cleared before anything can fail, so an early return tells the caller that whatever is at
    // `to` is not ours to remove.
    created = false;
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) return errno;
    if (S_ISLNK(info.st_mode)) {
        // readlink adds no terminator and returns the length, so the buffer is cut to it. The text
        // is copied as it stands: a relative link stays relative and resolves from its new folder.
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0) return errno;
        target.resize(size_t(n));
        if (::symlink(target.c_str(), to.c_str()) != 0) return errno;
        created = true;
        return 0;
    }
    if (S_ISREG(info.st_mode)) {
        // Removes its own half-written file.
        const int error = copyFileContents(from, to, info.st_mode);
        // Stays false on failure, because the half-written file is already gone and copyOrNothing
        // must not remove whatever may be at that path by then.
        created = error == 0;
        return error;
    }
    // Sockets, pipes and devices are not copied. One of them inside a folder makes the copy of the
    // whole folder fail.
    if (!S_ISDIR(info.st_mode)) return ENOTSUP;
    // The owner's bits are added so that a read-only folder can be filled: 0555 is created as 0755
    // and set back to 0555 after its contents are in.
    if (::mkdir(to.c_str(), (info.st_mode & 07777) | S_IRWXU) != 0) return errno;
    // From here on a failure leaves a folder behind, and this flag is what makes copyOrNothing
    // remove it.
    created = true;
    DIR *directory = ::opendir(from.c_str());
    if (!directory) return errno;
    int error = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Not looked at afterwards: the enclosing folder was made here, so removing it takes the
        // inner items along.
        bool inner = false;
        error = copyTree(joinedPath(from, name), joinedPath(to, name), inner);
        if (error) break;
    }
    ::closedir(directory);
    // Done last, since an earlier chmod could take away the right to add entries. Unlike mkdir,
    // chmod does not apply the umask. After an error the folder stays writable, which lets the
    // cleanup empty it.
    if (!error) ::chmod(to.c_str(), info.st_mode & 07777);
    return error;
}

// A copy that removes what it made when it fails half way, and only that.
int copyOrNothing(const std::string &from, const std::string &to)
{
    bool created = false;
    const int error = copyTree(from, to, created);
    if (error && created) {
        // A failed cleanup is not reported; the copy's own errno is the one the user needs.
        // remove_all removes links themselves, not their targets.
        std::error_code ignored;
        std::filesystem::remove_all(to, ignored);
    }
    return error;
}

// The default behind detail::removeMovedOriginal. On an error part of the tree may already be
// gone; a path that does not exist counts as success.
int removeOriginal(const std::string &path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return error.value();
}

// A rename, or across file systems a copy followed by removing the
// original. 0 or an errno; `originalError` is set when the copy is whole
// but the original could not be (wholly) removed.
int moveAcross(const std::string &from, const std::string &to, int &originalError)
{
    originalError = 0;
    const int error = renameNoReplace(from, to);
    // Both a finished rename and a refusal other than "different file system" end here, so the
    // copy below runs for EXDEV alone.
    if (error != EXDEV) return error;
    // The kernel refuses a move to another file system before it looks at
    // the destination: an item there must stop the copy, not be replaced.
    if (exists(to)) return EEXIST;
    // The original is not touched until the copy is complete; on a copy error it is still whole.
    if (const int copyError = copyOrNothing(from, to)) return copyError;
    // Kept apart from the return value: the item already is at `to`, so the move counts as done
    // and callers only add a warning.
    originalError = detail::removeMovedOriginal(from);
    return 0;
}

std::string originalLeftText(const std::string &name, const std::string &destination, int error)
{
    return visiblePath("Couldn\u2019t move " + name + ": it was copied to \u201c" + destination +
                       "\u201d, but the original couldn\u2019t be removed: " + std::strerror(error));
}

// A finished move, with the warning of an original left behind.
MoveOutcome moved(const std::string &item, const std::string &destination, int originalError)
{
    Moved result{destination, std::nullopt};
    if (originalError) result.warning = originalLeftText(lastPathComponent(item), destination, originalError);
    return std::optional<Moved>(std::move(result));
}

// `destination` lies in (or is) `item`, both canonical.
bool intoItself(const std::string &item, const std::string &destination)
{
    return destination == item || isPathBelow(destination, item);
}

// Resolves links when the folder exists. realpath fails for a missing folder, and then the path is
// only tidied as text, so a destination whose folder is yet to be created still gets a path that
// can be compared.
std::string canonicalFolder(const std::string &folder)
{
    if (char *resolved = ::realpath(folder.c_str(), nullptr)) {
        std::string out(resolved);
        // realpath allocates the buffer with malloc when given none, so it must be freed here.
        std::free(resolved);
        return out;
    }
    return std::filesystem::path(folder).lexically_normal().string();
}

void noteOwn(const std::string &path) { FileSystemWatcher::noteOwnChange(path); }

std::pair<std::string, std::string> splitExtension(const std::string &name)
{
    const size_t dot = name.find_last_of('.');
    // Only the last dot splits, so "a.tar.gz" gives "a.tar" and "gz". A dot in first place starts
    // a hidden name, not an extension: ".bashrc" stays whole.
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// A folder we own, made when missing; refuses a link or someone else's folder.
bool ensurePrivateFolder(const std::string &path, unsigned uid)
{
    // An existing item is no failure yet; the checks below decide whether it can be used. They
    // need lstat, because stat would take a link to a folder for the folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
}

// Climbs while the parent is still on `device` and returns the highest path reached. With a volume
// mounted at "/mnt/usb", "/mnt/usb/a/b" climbs to "/mnt/usb" and stops there because "/mnt" is on
// another device.
std::string mountTop(const std::string &path, dev_t device)
{
    std::string top = path;
    while (top != "/") {
        const std::string up = parentFolder(top);
        struct stat info {};
        if (::stat(up.c_str(), &info) != 0 || info.st_dev != device) break;
        top = up;
    }
    return top;
}

} // namespace

int (*detail::removeMovedOriginal)(const std::string &path) = removeOriginal;

bool isFolder(const std::string &path)
{
    struct stat info {};
    // A missing path or a link without a target gives false.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string canonicalItemPath(const std::string &path)
{
    // Normalising keeps a trailing slash, and "/a/b/" would then have an empty last component, so
    // slashes are trimmed before the path is split.
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    std::string trimmedPath = normal;
    while (trimmedPath.size() > 1 && trimmedPath.back() == '/') trimmedPath.pop_back();
    // The root has no parent and no last component to split off.
    if (trimmedPath == "/") return trimmedPath;
    // If "/link" points to "/real", "/link/x" becomes "/real/x", even when x is itself a link.
    return joinedPath(canonicalFolder(parentFolder(trimmedPath)), lastPathComponent(trimmedPath));
}

Outcome createFile(const std::string &name, const std::string &folder)
{
    const std::string action = "create " + name;
    if (!staysInFolder(name)) return failure(action, EINVAL);
    const std::string path = joinedPath(folder, name);
    noteOwn(path);
    // O_EXCL also refuses a link without a target. Only the file is created: "sub/a.txt" fails
    // when "sub" is missing.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return failure(action, errno);
    ::close(fd);
    return std::optional<std::string>(path);
}

Outcome createFolder(const std::string &name, const std::string &folder)
{
    const std::string action = "create " + name;
    if (!staysInFolder(name)) return failure(action, EINVAL);
    const std::string path = joinedPath(folder, name);
    noteOwn(path);
    // Creates the last component only, and fails with EEXIST whatever kind of item has the name.
    if (::mkdir(path.c_str(), 0777) != 0) return failure(action, errno);
    return std::optional<std::string>(path);
}

Outcome renameItem(const std::string &itemPath, const std::string &newName)
{
    const std::string item = canonicalItemPath(itemPath);
    // Blanks around the typed name are dropped before the comparison, so " a.txt " typed for
    // "a.txt" counts as unchanged.
    const std::string name(tamb::trimmed(newName, WhiteSpace::Ascii));
    const std::string current = lastPathComponent(item);
    // Comes before the name check, so an emptied field means "nothing to do" and not an invalid
    // name.
    if (name.empty() || name == current) return std::optional<std::string>();
    const std::string action = "rename " + current;
    if (!isPlainName(name)) return failure(action, EINVAL);
    const std::string destination = joinedPath(parentFolder(item), name);
    noteOwn(item);
    noteOwn(destination);
    if (const int error = renameNoReplace(item, destination)) return failure(action, error);
    return std::optional<std::string>(destination);
}

MoveOutcome moveItemToPath(const std::string &itemPath, const std::string &typedPath,
                           const std::optional<std::string> &workspaceRoot)
{
    const std::string item = canonicalItemPath(itemPath);
    std::string path(tamb::trimmed(typedPath, WhiteSpace::Ascii));
    if (path.empty()) return std::optional<Moved>();
    // Only "~" alone or before a slash is expanded; "~x/y" is taken as a relative path. The slash
    // stays in the remainder, so "~/docs" becomes the home folder followed by "/docs".
    if (path == "~" || path.starts_with("~/")) path = xdg::homeFolder() + path.substr(1);
    if (path.front() != '/') path = joinedPath(workspaceRoot ? *workspaceRoot : parentFolder(item), path);
    std::string destination = std::filesystem::path(path).lexically_normal().string();
    while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
    const std::string name = lastPathComponent(item);
    // The dialog's default is the item's own path: for a folder that must
    // not turn into a move into itself.
    if (canonicalItemPath(destination) == item) return std::optional<Moved>();
    // With item "/w/a.txt" and "docs" typed at root "/w", an existing folder "/w/docs" gives
    // "/w/docs/a.txt"; without it the item itself becomes "/w/docs".
    if (isFolder(destination)) destination = joinedPath(destination, name);
    // The folder may have been reached through a link, and the comparisons below work on text, so
    // both sides must be canonical. Typing the item's own folder ends in the next test.
    destination = canonicalItemPath(destination);
    if (destination == item) return std::optional<Moved>();
    // Tested early for a message that names the item in the way. One that appears later is still
    // refused by moveAcross.
    if (exists(destination))
        return Error(visiblePath("Couldn\u2019t move " + name + ": \u201c" + lastPathComponent(destination) +
                                 "\u201d already exists."));
    const std::string action = "move " + name;
    // Must come before the folders are created, which would otherwise make new folders inside the
    // item being moved.
    if (intoItself(item, destination)) return failure(action, "A folder can\u2019t be moved into itself.");
    std::error_code folderError;
    std::filesystem::create_directories(parentFolder(destination), folderError);
    if (folderError) return failure(action, folderError.value());
    noteOwn(item);
    noteOwn(destination);
    int originalError = 0;
    if (const int error = moveAcross(item, destination, originalError)) return failure(action, error);
    return moved(item, destination, originalError);
}

MoveOutcome moveItem(const std::string &itemPath, const std::string &folderPath)
{
    const std::string item = canonicalItemPath(itemPath);
    const std::string folder = canonicalFolder(folderPath);
    const std::string destination = joinedPath(folder, lastPathComponent(item));
    // A drop onto the item itself, into its subtree or onto its current folder quietly does
    // nothing, where moveItemToPath reports a move into itself as an error.
    if (destination == item || folder == item || isPathBelow(folder, item) || folder == parentFolder(item))
        return std::optional<Moved>();
    noteOwn(item);
    noteOwn(destination);
    int originalError = 0;
    if (const int error = moveAcross(item, destination, originalError)) return failure("move " + lastPathComponent(item), error);
    return moved(item, destination, originalError);
}

Outcome copyItem(const std::string &itemPath, const std::string &destinationPath, const std::string &action)
{
    const std::string item = canonicalItemPath(itemPath);
    const std::string destination = canonicalItemPath(destinationPath);
    // Without this check copyTree would be reading a folder while filling it with its own copy.
    if (intoItself(item, destination)) return failure(action, "A folder can\u2019t be copied into itself.");
    if (exists(destination)) return failure(action, EEXIST);
    // Only the destination is noted, as the source does not change.
    noteOwn(destination);
    if (const int error = copyOrNothing(item, destination)) return failure(action, error);
    return std::optional<std::string>(destination);
}

Outcome duplicateItem(const std::string &itemPath)
{
    const std::string item = canonicalItemPath(itemPath);
    const std::string name = lastPathComponent(item);
    // The word is added first and the number after it: "notes.txt" gives "notes copy.txt", and the
    // next time "notes copy 2.txt".
    return copyItem(item, uniqueDestination(copyName(name), parentFolder(item)), "duplicate " + name);
}

// Handles each item on its own: a failure sets the warning and the loop goes on, so the lists hold
// what did succeed.
PasteResult paste(const std::vector<std::string> &items, bool isCut, const std::string &target)
{
    PasteResult result;
    const std::string folder = canonicalFolder(containingDirectory(target));
    for (const auto &itemPath : items) {
        const std::string item = canonicalItemPath(itemPath);
        const std::string name = lastPathComponent(item);
        if (isCut) {
            if (folder == item || folder == parentFolder(item) || isPathBelow(folder, item)) continue;
            // A cut item keeps its name, and a taken name becomes a warning. A copied item gets a
            // free name instead, so pasting "a.txt" into its own folder gives "a 2.txt".
            const std::string destination = joinedPath(folder, name);
            noteOwn(item);
            noteOwn(destination);
            int originalError = 0;
            if (const int error = moveAcross(item, destination, originalError)) {
                result.warning = failure("move " + name, error).message;
                continue;
            }
            result.moved.emplace_back(item, destination);
            if (originalError) result.warning = originalLeftText(name, destination, originalError);
        } else {
            auto copied = copyItem(item, uniqueDestination(name, folder), "copy " + name);
            if (!copied) result.warning = copied.error().message;
            else if (*copied) result.created.push_back(**copied);
        }
    }
    return result;
}

Result<std::string> volumeTrashFolder(const std::string &topFolder, unsigned uid)
{
    const std::string shared = joinedPath(topFolder, ".Trash");
    struct stat info {};
    // lstat keeps a linked ".Trash" out. The sticky bit stops users from removing or renaming one
    // another's entries in a folder that all can write to.
    if (::lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
        const std::string mine = joinedPath(shared, std::to_string(uid));
        if (ensurePrivateFolder(mine, uid)) return mine;
    }
    // Also tried when the user's folder inside ".Trash" cannot be used. For uid 1000 the two
    // candidates are ".Trash/1000" and ".Trash-1000".
    const std::string own = joinedPath(topFolder, ".Trash-" + std::to_string(uid));
    if (ensurePrivateFolder(own, uid)) return own;
    return Error("There is no Trash on this volume that can be used.", EACCES);
}

Outcome trashItem(const std::string &itemPath)
{
    const std::string item = canonicalItemPath(itemPath);
    const std::string name = lastPathComponent(item);
    const std::string action = "delete " + name;
    struct stat itemInfo {};
    if (::lstat(item.c_str(), &itemInfo) != 0) return failure(action, errno);
    const unsigned uid = ::getuid();

    std::string trash;
    std::string recordedPath = item;
    const std::string dataHome = xdg::dataHome();
    std::error_code ignored;
    // The folder may not exist yet. A failure needs no handling here, because the stat below then
    // fails and the volume's Trash is used.
    std::filesystem::create_directories(dataHome, ignored);
    struct stat homeInfo {};
    // The item is moved by rename, which works only within one file system, so the device numbers
    // decide which Trash is used.
    if (::stat(dataHome.c_str(), &homeInfo) == 0 && homeInfo.st_dev == itemInfo.st_dev) {
        trash = joinedPath(dataHome, "Trash");
        if (!ensurePrivateFolder(trash, uid)) return failure(action, "The Trash folder can\u2019t be used.");
    } else {
        const std::string top = mountTop(item, itemInfo.st_dev);
        auto volume = volumeTrashFolder(top, uid);
        if (!volume) return failure(action, volume.error().message);
        trash = *volume;
        // A volume's Trash records the path from the volume's top, so it holds wherever the volume
        // is mounted. For "/mnt/usb/a/b.txt" with top "/mnt/usb" this cuts 9 characters and leaves
        // "a/b.txt".
        recordedPath = item.substr(top == "/" ? 1 : top.size() + 1);
    }
    const std::string files = joinedPath(trash, "files");
    const std::string info = joinedPath(trash, "info");
    if (!ensurePrivateFolder(files, uid) || !ensurePrivateFolder(info, uid))
        return failure(action, "The Trash folder can\u2019t be used.");

    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string record =
        "[Trash Info]\nPath=" + percentEncoded(recordedPath, "/") + "\nDeletionDate=" + date + "\n";

    const auto [base, extension] = splitExtension(name);
    // The first try uses the item's own name, later ones "a 2.txt", "a 3.txt" and so on. When all
    // 9999 are taken, the operation fails with EEXIST.
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate =
            n == 1 ? name : base + " " + std::to_string(n) + (extension.empty() ? "" : "." + extension);
        const std::string infoPath = joinedPath(info, candidate + ".trashinfo");
        // Creating the record exclusively reserves the name: of two processes trashing an "a.txt"
        // at once, only one gets it. It also means the item has its record by the time it arrives.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return failure(action, errno);
        }
        // A short write counts as a failure, so a truncated record does not stay behind. The file
        // is closed in either case.
        const bool written = ::write(fd, record.data(), record.size()) == ssize_t(record.size());
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(infoPath.c_str());
            return failure(action, "The Trash’s record couldn\u2019t be written.");
        }
        const std::string destination = joinedPath(files, candidate);
        noteOwn(item);
        const int error = renameNoReplace(item, destination);
        if (error == 0) return std::optional<std::string>(destination);
        ::unlink(infoPath.c_str());
        // EEXIST means "files" holds an item of that name without a record. Our record has just
        // been removed, so the next number can be tried.
        if (error != EEXIST) return failure(action, error);
    }
    return failure(action, EEXIST);
}

// ---- Names and paths ----

std::string containingDirectory(const std::string &path) { return isFolder(path) ? path : parentFolder(path); }

// The answer holds only for the moment of asking. Callers still create exclusively, so a name
// taken in between gives an error, not a replacement.
std::string uniqueDestination(const std::string &name, const std::string &folder)
{
    const std::string first = joinedPath(folder, name);
    if (!exists(first)) return first;
    const auto [base, extension] = splitExtension(name);
    for (int n = 2;; ++n) {
        const std::string candidate =
            joinedPath(folder, base + " " + std::to_string(n) + (extension.empty() ? "" : "." + extension));
        if (!exists(candidate)) return candidate;
    }
}

std::string copyName(const std::string &name)
{
    const auto [base, extension] = splitExtension(name);
    return extension.empty() ? base + " copy" : base + " copy." + extension;
}

std::optional<std::string> remappedPath(const std::string &path, const std::string &from, const std::string &to)
{
    if (path == from) return to;
    // The remainder keeps its leading slash: moving "/w/a" to "/w/b" turns "/w/a/x.txt" into
    // "/w/b/x.txt". For the root the whole path is kept, since cutting one character would lose
    // that slash.
    if (isPathBelow(path, from)) return to + path.substr(from == "/" ? 0 : from.size());
    return std::nullopt;
}

std::string relativePath(const std::optional<std::string> &root, const std::string &path)
{
    if (!root) return lastPathComponent(path);
    if (path == *root) return ".";
    // Cuts the root and the slash after it; the root "/" is that slash already, so only one
    // character goes.
    if (isPathBelow(path, *root)) return path.substr(*root == "/" ? 1 : root->size() + 1);
    return lastPathComponent(path);
}

std::optional<std::string> trashWarning(bool isDirectory, bool hasUnsavedEdits, bool hasGitChanges)
{
    const std::string subject = isDirectory ? "It contains" : "It has";
    if (hasUnsavedEdits && hasGitChanges) return subject + " unsaved edits and uncommitted changes.";
    if (hasUnsavedEdits) return subject + " unsaved edits.";
    if (hasGitChanges) return subject + " uncommitted changes.";
    return std::nullopt;
}

// ---- Selection after a removal ----

std::shared_ptr<FileNode> parentNode(const std::string &path, const std::shared_ptr<FileNode> &node)
{
    // Folders whose children are not loaded are not searched, so an item below one is not found.
    if (!node || !node->children) return nullptr;
    for (const auto &child : *node->children) {
        if (child->url == path) return node;
        if (child->isDirectory)
            if (auto found = parentNode(path, child)) return found;
    }
    return nullptr;
}

// Looks the path up in the tree, so it must be called while the removed row is still there.
std::optional<std::string> nextSelectionAfterRemoving(const std::string &path, const std::shared_ptr<FileNode> &root)
{
    if (!root) return std::nullopt;
    auto parent = parentNode(path, root);
    if (!parent) return std::nullopt;
    const auto &siblings = *parent->children;
    size_t index = 0;
    while (index < siblings.size() && siblings[index]->url != path) ++index;
    if (index == siblings.size()) return std::nullopt;
    if (index + 1 < siblings.size()) return siblings[index + 1]->url;
    // An only child hands the selection to its folder. The root gives nothing instead.
    if (siblings.size() == 1) {
        if (parent == root) return std::nullopt;
        return parent->url;
    }
    // The row is the last of at least two siblings here, so index - 1 is valid.
    std::shared_ptr<FileNode> node = siblings[index - 1];
    // The row shown just above is not the previous sibling itself when that is an open folder, but
    // the last row inside it, at whatever depth the open folders end.
    while (node->isDirectory && node->isExpanded() && node->didLoad && node->children && !node->children->empty())
        node = node->children->back();
    return node->url;
}

} // namespace tamb::FileOperations
