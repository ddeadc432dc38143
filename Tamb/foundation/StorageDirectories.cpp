/*
 * Works out where the application keeps its files, makes those folders on demand and clears away
 * what ended processes left behind. Storage paths are built from the user's data folder down: a
 * root is chosen first, then a named folder is created below it. The first request for a swept
 * folder also records this process in a marker file and may start a background thread that deletes
 * old scopes whose recorded process is gone. Isolated processes share nothing with normal ones:
 * their shared folder carries their process number and is removed at exit or by a later isolated
 * process. Runtime folders take a stricter path that checks owner, type and mode before use.
 */
#include "foundation/StorageDirectories.h"

#include "foundation/Spawn.h"

#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "foundation/FolderNames.h"
#include "foundation/Log.h"
#include "foundation/ProcessStartTime.h"
#include "foundation/XdgFolders.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef TAMB_STORAGE_SCOPE
#define TAMB_STORAGE_SCOPE ""
#endif

namespace tamb {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSharedFolderIdentifier = "org.tamb.Tamb";
// The process number follows this prefix, so process 4321 uses "Shared.isolated-tests.4321".
// Building the name and finding stale folders both depend on it.
constexpr std::string_view kIsolatedSharedPrefix = "Shared.isolated-tests.";

std::string sharedIsolatedName() { return std::string(kIsolatedSharedPrefix) + std::to_string(::getpid()); }

// lstat dates a symbolic link itself, not its target. Seconds and nanoseconds are joined into one
// number: 1700000000 s and 250000000 ns give 1700000000.25.
std::optional<double> modificationTime(const std::string &path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
}

// Removes a file or a whole tree; a symbolic link is removed without touching its target. Errors
// are dropped because cleaning up is best effort.
void removeQuietly(const std::string &path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Creates the user's data folder when missing; nothing when impossible.
std::optional<std::string> applicationSupportFolder(bool create)
{
    const std::string folder = xdg::dataHome();
    if (create) {
        if (!ensureFolder(folder, 0700)) return std::nullopt;
    } else {
        struct stat info {};
        // Without `create` a missing folder is an ordinary "nothing", so cleanup at exit does not
        // bring the data folder into being.
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    }
    return folder;
}

// Runs as an exit handler, which receives no arguments, so the path is worked out again from the
// process number.
void removeOwnIsolatedSharedFolder()
{
    if (auto support = applicationSupportFolder(false))
        removeQuietly(*support + "/" + std::string(kSharedFolderIdentifier) + "/" + sharedIsolatedName());
}

void prepareIsolatedSharedDirectory()
{
    std::optional<std::string> support = applicationSupportFolder(false);
    if (!support) return;
    const std::string base = *support + "/" + std::string(kSharedFolderIdentifier);
    storage::removeStaleIsolatedSharedDirectories(base);
    std::atexit(removeOwnIsolatedSharedFolder);
}

// Runs once per process, through sweptStorageDirectory. The marker is written before the isolation
// check, so an isolated process also announces its scope even though it never sweeps.
void startStorageSweep()
{
    const std::string &scope = storage::storageScope();
    std::optional<std::string> root = appStorageRoot(false);
    if (root) storage::writeScopeMarker(*root, scope);
    if (appDefaultsIsolated()) return; // isolated processes never sweep
    if (!root) return;
    // The thread is detached and outlives this function, so it holds its own copies of the root
    // and the scope.
    std::thread([root = *root, scope] {
        ::setpriority(PRIO_PROCESS, 0, 10); // this thread only, on Linux
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        // The cutoff is in seconds since the epoch, the same scale as modificationTime, so the two
        // can be compared directly.
        storage::sweepStaleScopes(root, scope, now - storage::kScopeRetentionSeconds, &appDefaults());
    }).detach();
}

} // namespace

// Creates missing parents first by calling itself: for "/a/b/c" with only "/a" present, it makes
// "/a/b" and then "/a/b/c". `mode` applies to folders created here; existing ones keep theirs. A
// link to a folder is accepted, since stat follows it.
Result<void> ensureFolder(const std::string &path, mode_t mode)
{
    if (path.empty()) return Error("no folder given");
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return success();
        return Error(path + " exists and is not a folder", ENOTDIR);
    }
    const size_t slash = path.find_last_of('/');
    // The recursion ends at a name directly below "/" or at a relative name without a slash.
    if (slash != std::string::npos && slash > 0) {
        Result<void> parent = ensureFolder(path.substr(0, slash), mode);
        if (!parent) return parent;
    }
    // EEXIST is not a failure: another process may have made the folder since the first stat, and
    // a path with a trailing slash was already made as its own parent. The stat below then decides
    // whether it really is a folder.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return Error("cannot create the folder " + path + ": " + std::strerror(errno), errno);
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Error(path + " exists and is not a folder", ENOTDIR);
    return success();
}

// Creates the data folder but not the root it returns; callers make what they need below it.
std::optional<std::string> appStorageRoot(bool shared)
{
    std::optional<std::string> support = applicationSupportFolder(true);
    if (!support) return std::nullopt;
    if (!shared) return *support + "/" + appIdentifier();
    const std::string base = *support + "/" + std::string(kSharedFolderIdentifier);
    if (!appDefaultsIsolated()) return base + "/Shared";
    static std::once_flag prepared;
    // Once is enough: the stale folders are cleared and the exit handler is registered a single
    // time, however often the shared root is asked for.
    std::call_once(prepared, prepareIsolatedSharedDirectory);
    return base + "/" + sharedIsolatedName();
}

std::optional<std::string> appStorageDirectory(const std::string &name, bool shared)
{
    std::optional<std::string> root = appStorageRoot(shared);
    if (!root) return std::nullopt;
    std::string folder = *root + "/" + name;
    Result<void> created = ensureFolder(folder, 0700);
    // A failed creation is logged and the path still returned. Nothing is returned only when the
    // root itself is unavailable.
    if (!created) Log::app().error("cannot create the storage folder " + folder + ": " + created.error().message);
    return folder;
}

std::optional<std::string> sweptStorageDirectory(const std::string &name)
{
    static std::once_flag started;
    // Concurrent first callers wait for the marker to be written, but not for the deletions, which
    // go on in the thread.
    std::call_once(started, startStorageSweep);
    return appStorageDirectory(name, false);
}

// Tries the XDG runtime folder first, then the temporary folder. When both fail, the caller gets
// the second error; the first appears only in the log.
Result<std::string> appRuntimeDirectory()
{
    std::string refusal;
    const std::string runtime = xdg::runtimeDirectory();
    if (!runtime.empty()) {
        const std::string folder = runtime + "/" + appIdentifier();
        Result<void> ready = storage::ensurePrivateFolder(folder);
        if (ready) return folder;
        refusal = ready.error().message;
        Log::app().error("runtime folder unusable, using the temporary folder: " + refusal);
    }
    const char *temporary = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored, since the result would depend on the working
    // directory.
    const std::string parent = temporary && temporary[0] == '/' ? temporary : "/tmp";
    // The temporary folder may be shared between users, so the effective user number keeps their
    // names apart: user 1000 gets a name ending in "-1000".
    const std::string folder = parent + "/" + appIdentifier() + "-" + std::to_string(::geteuid());
    Result<void> ready = storage::ensurePrivateFolder(folder);
    if (ready) return folder;
    Log::app().error("no private runtime folder: " + ready.error().message);
    return ready.error();
}

std::optional<std::string> appStorageDirectoryOrRuntimeFallback(const std::string &name)
{
    // The runtime folder is used only when there is no storage root.
    if (auto folder = appStorageDirectory(name, false)) return folder;
    Result<std::string> runtime = appRuntimeDirectory();
    if (!runtime) return std::nullopt;
    const std::string folder = *runtime + "/" + name;
    Result<void> ready = storage::ensurePrivateFolder(folder);
    if (!ready) {
        Log::app().error(ready.error().message);
        return std::nullopt;
    }
    return folder;
}

namespace storage {

const std::string &storageScope()
{
    static const std::string scope = TAMB_STORAGE_SCOPE;
    return scope;
}

// A scope name becomes part of file names and defaults keys. A slash is refused, so it stays one
// path component, and a leading dot is refused, which rules out "." and "..".
bool isValidScopeName(std::string_view name)
{
    if (name.empty() || name.front() == '.') return false;
    const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    // Decoding replaces malformed bytes, so encoding the text again gives different bytes exactly
    // when the input was not valid UTF-8.
    if (text.toUtf8() != QByteArray(name.data(), qsizetype(name.size()))) return false; // not UTF-8
    // Whole code points are checked, because a letter outside the basic plane takes two QChars.
    const QList<uint> codePoints = text.toUcs4();
    for (uint codePoint : codePoints) {
        if (codePoint == '.' || codePoint == '_' || codePoint == '-') continue;
        // A combining mark belongs to the letter before it.
        if (!QChar::isLetterOrNumber(char32_t(codePoint)) && !QChar::isMark(char32_t(codePoint))) return false;
    }
    // The limit of 64 counts characters as a reader sees them: "e" followed by a combining accent
    // is one.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++characters > 64) return false;
    }
    return characters >= 1;
}

// Gives the process number, a space and the start time, such as "4321 1700000000.25". An unknown
// start is written as "0.0".
std::string scopeMarkerText(pid_t pid, std::optional<double> startSeconds)
{
    std::string start = "0.0";
    if (startSeconds && std::isfinite(*startSeconds)) {
        char buffer[64];
        // Plain decimal digits for any time of day, as the reading side
        // expects ("1700000000.25", not "1.70000000025e+09").
        const auto format = std::fabs(*startSeconds) < 9007199254740992.0 ? std::chars_format::fixed : std::chars_format::general;
        // Without a precision, to_chars writes the shortest digits that read back as the same
        // double, whatever the locale. A whole number comes out bare, so "1700000000" gets ".0"
        // added below.
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *startSeconds, format);
        if (error == std::errc()) {
            start.assign(buffer, end);
            if (start.find_first_of(".e") == std::string::npos) start += ".0";
        }
    }
    return std::to_string(pid) + " " + start;
}

void writeScopeMarker(const std::string &root, const std::string &scope)
{
    if (!isValidScopeName(scope)) return;
    const std::string folder = root + "/scopes";
    if (!ensureFolder(folder, 0700)) return;
    std::optional<double> start;
    // isScopeAlive divides by 1e6 in the same way, so a process that is still running matches its
    // own marker.
    if (auto micros = processStartTimeMicroseconds(::getpid())) start = double(*micros) / 1e6;
    // A failed write is tolerated: without a marker the scope does not count as alive, and sweeps
    // judge it by the age of its folders.
    ignoreResult(writeFileAtomically(folder + "/" + scope, scopeMarkerText(::getpid(), start), AtomicWriteOptions{.newFileMode = 0600}),
                 "scope marker");
}

namespace {

// from_chars takes no leading plus, so one is removed first. The whole text must be used up: "12x"
// gives nothing, and so does a number beyond 32 bits.
std::optional<int32_t> parseInt32(std::string_view text)
{
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parseDouble(std::string_view text)
{
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The process number alone proves little, since numbers are reused. For "4321 1700000000.25",
// process 4321 must exist and must have started at that moment; a later process with the same
// number does not match. An unreadable or malformed marker counts as not alive.
bool isScopeAlive(const std::string &markerPath)
{
    Result<std::string> text = readFile(markerPath);
    if (!text) return false;
    std::vector<std::string_view> fields;
    std::string_view rest = *text;
    // Splits at spaces and skips empty fields, so repeated spaces do no harm. Other white space
    // stays in its field and makes the number fail to parse.
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        std::string_view field = rest.substr(0, space);
        if (!field.empty()) fields.push_back(field);
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    if (fields.size() != 2) return false;
    std::optional<int32_t> pid = parseInt32(fields[0]);
    std::optional<double> recorded = parseDouble(fields[1]);
    if (!pid || !recorded || *pid <= 0) return false;
    std::optional<int64_t> actual = processStartTimeMicroseconds(*pid);
    if (!actual) return false;
    // A recorded "nan" or "inf" parses as a double but fails this comparison, so it counts as not
    // alive.
    return std::fabs(double(*actual) / 1e6 - *recorded) < 0.000001;
}

} // namespace

void sweepStaleScopes(const std::string &root, const std::string &ownScope, double cutoff, DefaultsStore *store)
{
    std::map<std::string, std::vector<std::string>> scopes;
    const std::string scopesFolder = root + "/scopes";
    for (const std::string &name : folderEntryNames(scopesFolder)) {
        // A scope known only by its marker is entered with no folders, so that its marker and
        // defaults are cleaned up too.
        if (name != ownScope && isValidScopeName(name)) scopes.try_emplace(name);
    }
    for (const std::string &name : folderEntryNames(root)) {
        // The first dot separates base from scope, so a scope may contain dots itself: what
        // follows the base in "base.one.two" is "one.two".
        const size_t dot = name.find('.');
        if (dot == std::string::npos) continue;
        const std::string_view base = std::string_view(name).substr(0, dot);
        if (std::find(kScopedDirectoryBases.begin(), kScopedDirectoryBases.end(), base) == kScopedDirectoryBases.end()) continue;
        const std::string scope = name.substr(dot + 1);
        if (scope == ownScope || !isValidScopeName(scope)) continue;
        scopes[scope].push_back(root + "/" + name);
    }
    for (const auto &[scope, folders] : scopes) {
        const std::string marker = scopesFolder + "/" + scope;
        if (isScopeAlive(marker)) continue;
        // The newest date of the marker and all the folders decides for the whole scope. With a
        // cutoff of 1000, a marker from 900 and a folder from 1200 are both kept. If no date can
        // be read, the scope counts as old.
        double newest = -HUGE_VAL; // the distant past
        if (auto date = modificationTime(marker)) newest = std::max(newest, *date);
        for (const std::string &folder : folders)
            if (auto date = modificationTime(folder)) newest = std::max(newest, *date);
        if (!(newest < cutoff)) continue;
        // The marker is removed after the folders, so if the process ends while folders are being
        // deleted, an existing marker still leads a later sweep to this scope.
        for (const std::string &folder : folders) removeQuietly(folder);
        ::unlink(marker.c_str());
        if (store) removeScopeDefaults(scope, *store);
    }
}

void removeScopeDefaults(const std::string &scope, DefaultsStore &store)
{
    const std::string suffix = "." + scope;
    for (const auto &[key, value] : store.dictionaryRepresentation()) {
        if (!key.ends_with(suffix)) continue;
        // The ending alone is not enough: a key whose part before the first dot is not a listed
        // base is kept.
        const std::string_view base = std::string_view(key).substr(0, key.find('.'));
        if (std::find(kScopedDefaultsKeyBases.begin(), kScopedDefaultsKeyBases.end(), base) != kScopedDefaultsKeyBases.end())
            store.remove(key);
    }
}

std::optional<int32_t> sharedFolderProcessId(std::string_view processText)
{
    if (processText.empty()) return std::nullopt;
    // Checked before parseInt32, which would also accept a sign.
    if (!std::all_of(processText.begin(), processText.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::optional<int32_t> value = parseInt32(processText);
    // Zero is refused because kill would take it to mean the caller's own process group.
    if (!value || *value <= 0) return std::nullopt;
    return value;
}

void removeStaleIsolatedSharedDirectories(const std::string &base)
{
    for (const std::string &name : folderEntryNames(base)) {
        if (!name.starts_with(kIsolatedSharedPrefix)) continue;
        std::optional<int32_t> pid = sharedFolderProcessId(std::string_view(name).substr(kIsolatedSharedPrefix.size()));
        if (!pid) continue;
        // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH proves it
        // gone; EPERM means it is running under another user, so its folder stays.
        if (::kill(*pid, 0) == -1 && errno == ESRCH) removeQuietly(base + "/" + name);
    }
}

// Makes or adopts a folder that only the current user can enter. The parents get only
// ensureFolder's treatment: they may be links or belong to others, as "/tmp" does.
Result<void> ensurePrivateFolder(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        Result<void> parent = ensureFolder(path.substr(0, slash), 0700);
        if (!parent) return parent;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Error("cannot create the private folder " + path + ": " + std::strerror(errno), errno);
    struct stat info {};
    // An existing folder passes mkdir as EEXIST, so everything is checked afterwards. lstat is
    // used here so that a link is seen as a link and refused.
    if (::lstat(path.c_str(), &info) != 0) return Error("cannot inspect " + path + ": " + std::strerror(errno), errno);
    if (S_ISLNK(info.st_mode)) return Error(path + " is a symbolic link; refusing to use it as a private folder", ELOOP);
    if (!S_ISDIR(info.st_mode)) return Error(path + " is not a folder", ENOTDIR);
    if (info.st_uid != ::geteuid()) return Error(path + " belongs to another user; refusing to use it", EPERM);
    // The mask includes the set-id and sticky bits. An adopted 0755 folder is tightened to 0700,
    // and so is a new one whose mode was altered by the umask or by a set-group-id parent.
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return Error("cannot make " + path + " private: " + std::strerror(errno), errno);
    return success();
}

} // namespace storage

std::optional<std::string> applicationResourceDirectory()
{
    const std::string own = ownExecutablePath();
    if (own.empty()) return std::nullopt;
    const std::filesystem::path self(own);
    std::error_code error;
    // The resources sit beside the executable's folder: for "/opt/x/bin/program" this is
    // "/opt/x/share/tamb".
    const std::filesystem::path resources = self.parent_path().parent_path() / "share" / "tamb";
    // With the error code argument, a failed lookup does not throw and counts as no folder.
    if (!std::filesystem::is_directory(resources, error)) return std::nullopt;
    return resources.string();
}

} // namespace tamb
