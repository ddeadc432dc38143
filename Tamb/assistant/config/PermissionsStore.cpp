#include "assistant/config/PermissionsStore.h"

#include <QtCore/QDir>

#include <filesystem>
#include <functional>
#include <system_error>

#include "assistant/config/AssistantSettings.h"
#include "foundation/AtomicFile.h"
#include "foundation/Graphemes.h"
#include "foundation/JSONPretty.h"
#include "foundation/JSONValue.h"

namespace tamb {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> stringsOf(const JSONValue::Object &permissions, const std::string &member)
{
    std::vector<std::string> strings;
    const auto found = permissions.find(member);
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
    for (const std::string &present : strings)
        if (canonicallyEqual(present, text)) return;
    strings.push_back(text);
    permissions[member] = arrayOf(strings);
}

void removeFrom(JSONValue::Object &permissions, const std::string &member, const std::string &text)
{
    std::vector<std::string> strings = stringsOf(permissions, member);
    std::erase_if(strings, [&](const std::string &present) { return canonicallyEqual(present, text); });
    if (strings.empty())
        permissions.erase(member);
    else
        permissions[member] = arrayOf(strings);
}

using Change = std::function<void(JSONValue::Object &permissions)>;

PermissionsStore::Outcome edit(PermissionRule::Source source, const std::optional<std::string> &root, const Change &change)
{
    using WriteError = PermissionsStore::WriteError;
    const std::optional<std::string> file = PermissionsStore::fileURL(source, root);
    if (!file) return WriteError{WriteError::Kind::NoWorkspace, {}};
    const std::string name = fs::path(*file).filename().string();

    JSONValue document = JSONValue::object();
    std::error_code missing;
    const bool exists = fs::symlink_status(*file, missing).type() != fs::file_type::not_found && !missing;
    if (exists) {
        // A file that cannot be read is never replaced by a guess.
        Result<std::string> bytes = readFile(*file);
        if (!bytes) return WriteError{WriteError::Kind::Failed, bytes.error().message};
        if (!bytes->empty()) {
            Result<JSONValue> parsed = JSONValue::parseStrict(*bytes);
            if (!parsed || !parsed->isObject()) return WriteError{WriteError::Kind::Unreadable, name};
            document = std::move(parsed).value();
        }
    }

    JSONValue::Object &members = *document.asObject();
    JSONValue::Object permissions;
    if (const auto found = members.find("permissions"); found != members.end() && found->second.isObject())
        permissions = *found->second.asObject();
    change(permissions);
    if (permissions.empty())
        members.erase("permissions");
    else
        members["permissions"] = JSONValue(std::move(permissions));

    std::error_code made;
    fs::create_directories(fs::path(*file).parent_path(), made);
    if (made) return WriteError{WriteError::Kind::Failed, "Could not create " + fs::path(*file).parent_path().string() + ": " + made.message()};
    if (Result<void> written = writeFileAtomically(*file, serializePretty(document, " : ")); !written)
        return WriteError{WriteError::Kind::Failed, written.error().message};
    return std::nullopt;
}

} // namespace

std::string PermissionsStore::WriteError::description() const
{
    switch (kind) {
    case Kind::Unreadable: return detail + " isn\u2019t valid JSON \u2014 fix it by hand first.";
    case Kind::Failed: return detail;
    case Kind::NoWorkspace: return "That scope needs a folder open.";
    }
    return detail;
}

std::optional<std::string> PermissionsStore::fileURL(PermissionRule::Source source, const std::optional<std::string> &root)
{
    switch (source) {
    case PermissionRule::Source::UserSettings: return (fs::path(QDir::homePath().toStdString()) / ".claude" / "settings.json").string();
    case PermissionRule::Source::ProjectSettings:
        if (!root || root->empty()) return std::nullopt;
        return (fs::path(*root) / ".claude" / "settings.json").string();
    case PermissionRule::Source::LocalSettings:
        if (!root || root->empty()) return std::nullopt;
        return (fs::path(*root) / ".claude" / "settings.local.json").string();
    case PermissionRule::Source::FlagSettings:
    case PermissionRule::Source::PolicySettings: return std::nullopt;
    }
    return std::nullopt;
}

PermissionsStore::Outcome PermissionsStore::addRule(PermissionRule::Source source, const std::optional<std::string> &root,
                                                    PermissionRule::Behavior behavior, const std::string &text)
{
    return edit(source, root, [&](JSONValue::Object &permissions) { addTo(permissions, std::string(rawValue(behavior)), text); });
}

PermissionsStore::Outcome PermissionsStore::removeRule(PermissionRule::Source source, const std::optional<std::string> &root,
                                                       PermissionRule::Behavior behavior, const std::string &text)
{
    return edit(source, root, [&](JSONValue::Object &permissions) { removeFrom(permissions, std::string(rawValue(behavior)), text); });
}

PermissionsStore::Outcome PermissionsStore::addDirectory(PermissionRule::Source source, const std::optional<std::string> &root,
                                                         const std::string &path)
{
    return edit(source, root, [&](JSONValue::Object &permissions) { addTo(permissions, "additionalDirectories", path); });
}

PermissionsStore::Outcome PermissionsStore::removeDirectory(PermissionRule::Source source, const std::optional<std::string> &root,
                                                            const std::string &path)
{
    return edit(source, root, [&](JSONValue::Object &permissions) { removeFrom(permissions, "additionalDirectories", path); });
}

int PermissionsStore::revision()
{
    return permissionsRevision();
}

void PermissionsStore::raiseRevision()
{
    bumpPermissionsRevision();
}

} // namespace tamb
