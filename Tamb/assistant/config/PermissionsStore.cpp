/*
 * Adds and removes entries in the permission lists of the agent's settings files and leaves the
 * other members of each file in place. Every edit goes through apply(): fileURL() picks the file,
 * its JSON is read whole, the changes are made in the `permissions` object, and the result is
 * written only if a second read still gives the same bytes. Links are followed for the user's file
 * but refused for a workspace's `.claude` folder and the files in it. An outcome of none means
 * success, and apply() does not raise the revision itself.
 */
#include "assistant/config/PermissionsStore.h"

#include <QtCore/QDir>

#include <filesystem>
#include <functional>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assistant/config/AssistantSettings.h"
#include "foundation/AtomicFile.h"
#include "foundation/Graphemes.h"
#include "foundation/JSONPretty.h"
#include "foundation/JSONValue.h"

namespace tamb {

namespace {

namespace fs = std::filesystem;
using WriteError = PermissionsStore::WriteError;

std::vector<std::string> stringsOf(const JSONValue::Object &permissions, const std::string &member)
{
    std::vector<std::string> strings;
    const auto found = permissions.find(member);
    // A missing member and one that is not an array both read as an empty list.
    if (found == permissions.end() || !found->second.isArray()) return strings;
    for (const JSONValue &item : *found->second.asArray()) {
        std::optional<std::string> text = item.asString();
        if (!text) return {}; // a list with anything but strings counts as empty
        strings.push_back(std::move(*text));
    }
    return strings;
}

JSONValue arrayOf(const std::vector<std::string> &strings)
{
    JSONValue::Array items;
    for (const std::string &text : strings) items.emplace_back(text);
    return JSONValue(std::move(items));
}

void addTo(JSONValue::Object &permissions, const std::string &member, const std::string &text)
{
    std::vector<std::string> strings = stringsOf(permissions, member);
    // Compared with canonicallyEqual() and not byte by byte, so two spellings it holds equal are
    // not both listed. An entry already there keeps its place.
    for (const std::string &present : strings)
        if (canonicallyEqual(present, text)) return;
    strings.push_back(text);
    permissions[member] = arrayOf(strings);
}

void removeFrom(JSONValue::Object &permissions, const std::string &member, const std::string &text)
{
    std::vector<std::string> strings = stringsOf(permissions, member);
    // Takes out every match, duplicates too: a, b, a without a leaves b.
    std::erase_if(strings, [&](const std::string &present) { return canonicallyEqual(present, text); });
    // An emptied list goes together with its key, which lets apply() drop `permissions` once
    // nothing is left in it.
    if (strings.empty())
        permissions.erase(member);
    else
        permissions[member] = arrayOf(strings);
}

// Takes the code as an argument because errno may be changed by any library call made before the
// message is built.
std::string systemMessage(int error) { return std::error_code(error, std::generic_category()).message(); }

WriteError failed(std::string message) { return WriteError{WriteError::Kind::Failed, std::move(message)}; }

// Where an edit of the user's file lands: the file itself, or the end of its
// chain of links (a settings file kept elsewhere and linked in stays
// linked). Relative links resolve against the folder holding the link.
Result<fs::path> userTarget(fs::path file)
{
    // The bound turns a loop such as a to b to a into an error instead of an endless walk.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(file, error);
        // A path that does not exist ends the walk too, so a link to a missing file yields the
        // target, and the write creates it there.
        if (error || status.type() != fs::file_type::symlink) return file;
        const fs::path target = fs::read_symlink(file, error);
        if (error) return Error("Could not read the link " + file.string() + ": " + error.message());
        // For the link /h/.claude/settings.json to ../dots/s.json this gives
        // /h/.claude/../dots/s.json, which the system resolves when the file is opened.
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return Error(file.string() + " is a chain of links that does not end.");
}

// The bytes of the file, none when it does not exist. Only a regular file
// is read: a FIFO or device fails at once instead of blocking, and with
// `noLinks` a link is refused rather than followed.
Result<std::optional<std::string>> readSettings(const fs::path &file, bool noLinks)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. O_NOFOLLOW looks at the last path component only, so the
    // folder above needs its own check.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (noLinks ? O_NOFOLLOW : 0);
    const int descriptor = ::open(file.c_str(), flags);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT) return std::optional<std::string>();
        // ELOOP is how open() reports a link under O_NOFOLLOW on Linux and macOS.
        if (error == ELOOP) return Error(file.filename().string() + " is a link; Tamb does not follow links in a workspace\u2019s .claude folder.");
        return Error("Could not read " + file.string() + ": " + systemMessage(error));
    }
    struct stat info {};
    // Asks the open descriptor and not the path, so the file checked is the file read even if the
    // path is replaced meanwhile.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return Error(file.filename().string() + " is not a regular file.");
    }
    // The limit is 64 * 2^20 = 67,108,864 bytes. The descriptor is closed before the result is
    // looked at, so a failed read leaks nothing.
    std::optional<std::string> bytes = readUpTo(descriptor, size_t(64) << 20);
    ::close(descriptor);
    if (!bytes) return Error("Could not read " + file.string() + ".");
    return bytes;
}

// Whether the workspace's `.claude` folder is there; refused when it is a
// link or not a folder.
Result<bool> workspaceFolderPresent(const fs::path &folder)
{
    struct stat info {};
    // lstat() describes the link itself; stat() would report the folder behind it and the test for
    // links could never match.
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT) return false;
        return Error("Could not look at " + folder.string() + ": " + systemMessage(errno));
    }
    if (S_ISLNK(info.st_mode)) return Error(folder.string() + " is a link; Tamb does not follow links in a workspace\u2019s .claude folder.");
    if (!S_ISDIR(info.st_mode)) return Error(folder.string() + " is not a folder.");
    return true;
}

// The workspace's `.claude` folder, made when missing.
Result<void> workspaceFolder(const fs::path &folder)
{
    Result<bool> present = workspaceFolderPresent(folder);
    if (!present) return present.error();
    if (*present) return {};
    // Makes one level only, so the workspace root must exist. EEXIST counts as success because
    // another process may have made the folder since the check.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return Error("Could not create " + folder.string() + ": " + systemMessage(errno));
    return {};
}

} // namespace

// Called by apply() with the path just before its second read, when set; it is static, so one
// function serves the whole process.
std::function<void(const std::string &path)> PermissionsStore::betweenReadAndWrite;

PermissionsStore::Change PermissionsStore::Change::addRule(PermissionRule::Behavior behavior, std::string text)
{
    // The behaviour's raw value is also the key of its list inside `permissions`.
    return {Op::Add, std::string(rawValue(behavior)), std::move(text)};
}

PermissionsStore::Change PermissionsStore::Change::removeRule(PermissionRule::Behavior behavior, std::string text)
{
    return {Op::Remove, std::string(rawValue(behavior)), std::move(text)};
}

// The folder list sits beside the rule lists in `permissions`, so the same add and remove code
// serves both.
PermissionsStore::Change PermissionsStore::Change::addDirectory(std::string path) { return {Op::Add, "additionalDirectories", std::move(path)}; }

PermissionsStore::Change PermissionsStore::Change::removeDirectory(std::string path)
{
    return {Op::Remove, "additionalDirectories", std::move(path)};
}

PermissionsStore::Outcome PermissionsStore::apply(PermissionRule::Source source, const std::optional<std::string> &root,
                                                  const std::vector<Change> &changes)
{
    const std::optional<std::string> url = fileURL(source, root);
    // Covers a workspace scope without a root as well as flag and policy settings; past this line
    // the source is one of the three with a file.
    if (!url) return WriteError{WriteError::Kind::NoWorkspace, {}};
    const bool inWorkspace = source != PermissionRule::Source::UserSettings;
    fs::path file = *url;
    // Taken before links are resolved, so messages name the settings file and not the file it is
    // linked to.
    const std::string name = file.filename().string();
    if (inWorkspace) {
        if (Result<void> folder = workspaceFolder(file.parent_path()); !folder) return failed(folder.error().message);
    } else {
        Result<fs::path> target = userTarget(file);
        if (!target) return failed(target.error().message);
        file = *target;
        std::error_code made;
        fs::create_directories(file.parent_path(), made);
        if (made) return failed("Could not create " + file.parent_path().string() + ": " + made.message());
    }

    // Another writer (the agent, an editor) may change the file between our
    // read and our write: start over once on what it wrote, then give up
    // rather than overwrite it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Result<std::optional<std::string>> bytes = readSettings(file, inWorkspace);
        if (!bytes) return failed(bytes.error().message);
        // A missing or empty file starts as an empty object, so the first rule creates the file.
        JSONValue document = JSONValue::object();
        if (*bytes && !(*bytes)->empty()) {
            Result<JSONValue> parsed = JSONValue::parseStrict(**bytes);
            // A file that is not a JSON object is never replaced by a guess.
            if (!parsed || !parsed->isObject()) return WriteError{WriteError::Kind::Unreadable, name};
            document = std::move(parsed).value();
        }
        // A reference into the document, so changes to it are part of what is serialized;
        // `permissions` below is a copy that has to be put back.
        JSONValue::Object &members = *document.asObject();
        JSONValue::Object permissions;
        if (const auto found = members.find("permissions"); found != members.end() && found->second.isObject())
            permissions = *found->second.asObject();
        // The order matters. An entry saved unchanged is removed and then added, and ends up last
        // in its list; the other way round, the add would find it present and the remove would
        // then lose it.
        for (const Change &change : changes) {
            if (change.op == Change::Op::Add) addTo(permissions, change.member, change.text);
            else removeFrom(permissions, change.member, change.text);
        }
        if (permissions.empty()) members.erase("permissions");
        else members["permissions"] = JSONValue(std::move(permissions));
        // Serialized before the second read, to keep the time between that check and the write
        // short.
        const std::string written = serializePretty(document, " : ");
        if (betweenReadAndWrite) betweenReadAndWrite(file.string());

        Result<std::optional<std::string>> again = readSettings(file, inWorkspace);
        if (!again) return failed(again.error().message);
        // The optionals are compared, so a file that appeared or vanished counts as changed too.
        // The next pass applies the same changes to the new contents.
        if (*again != *bytes) continue;
        if (Result<void> saved = writeFileAtomically(file.string(), written); !saved) return failed(saved.error().message);
        return std::nullopt;
    }
    return failed(name + " kept changing while Tamb edited it; try again.");
}

std::string PermissionsStore::WriteError::description() const

{
    // The detail is a file name for Unreadable, the whole message for Failed and unused for
    // NoWorkspace.
    switch (kind) {
    case Kind::Unreadable: return detail + " isn\u2019t valid JSON \u2014 fix it by hand first.";
    case Kind::Failed: return detail;
    case Kind::NoWorkspace: return "That scope needs a folder open.";
    }
    return detail;
}

Result<std::optional<std::string>> PermissionsStore::readWorkspaceFile(PermissionRule::Source source, const std::optional<std::string> &root)
{
    if (source != PermissionRule::Source::ProjectSettings && source != PermissionRule::Source::LocalSettings) return std::optional<std::string>();
    const std::optional<std::string> url = fileURL(source, root);
    if (!url) return std::optional<std::string>();
    const fs::path file = *url;
    // Only looks: unlike apply(), a read never creates the folder.
    Result<bool> present = workspaceFolderPresent(file.parent_path());
    if (!present) return present.error();
    if (!*present) return std::optional<std::string>();
    return readSettings(file, true);
}

std::optional<std::string> PermissionsStore::fileURL(PermissionRule::Source source, const std::optional<std::string> &root)
{
    switch (source) {
    case PermissionRule::Source::UserSettings: return (fs::path(QDir::homePath().toStdString()) / ".claude" / "settings.json").string();
    case PermissionRule::Source::ProjectSettings:
        // An empty root counts as none; joined to ".claude" it would give a relative path under
        // the process's current folder.
        if (!root || root->empty()) return std::nullopt;
        return (fs::path(*root) / ".claude" / "settings.json").string();
    case PermissionRule::Source::LocalSettings:
        if (!root || root->empty()) return std::nullopt;
        return (fs::path(*root) / ".claude" / "settings.local.json").string();
    // Without a path here, apply() turns down every edit of these two sources.
    case PermissionRule::Source::FlagSettings:
    case PermissionRule::Source::PolicySettings: return std::nullopt;
    }
    return std::nullopt;
}

PermissionsStore::Outcome PermissionsStore::removeRule(PermissionRule::Source source, const std::optional<std::string> &root,
                                                       PermissionRule::Behavior behavior, const std::string &text)
{
    return apply(source, root, {Change::removeRule(behavior, text)});
}

PermissionsStore::Outcome PermissionsStore::removeDirectory(PermissionRule::Source source, const std::optional<std::string> &root,
                                                            const std::string &path)
{
    return apply(source, root, {Change::removeDirectory(path)});
}

void PermissionsStore::raiseRevision()
{
    // Kept apart from apply() so that an edit across two files, which calls it twice, raises the
    // revision once.
    bumpPermissionsRevision();
}

} // namespace tamb
