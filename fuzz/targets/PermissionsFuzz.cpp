// The agent's settings files that the permissions sheet edits, as a user or
// the agent may have left them, and the agent's own report of its rules.
// An edit either fails and leaves the file byte for byte as it was, or
// writes a file that keeps every member it did not change and every entry
// of the lists it changed but the one it removed. (A `permissions` that is
// not an object, and a list that is not one of strings, are read as empty
// and so replaced: that is the edit's rule.)

#include "FuzzSupport.h"

#include <algorithm>
#include <filesystem>

#include "assistant/config/PermissionRule.h"
#include "assistant/config/PermissionsStore.h"
#include "foundation/AtomicFile.h"
#include "foundation/Graphemes.h"
#include "foundation/JSONValue.h"

using namespace tamb;

namespace {

constexpr const char *added = "Bash(fuzz *)";
constexpr const char *removed = "Read";

const JSONValue::Object *permissionsOf(const JSONValue &document)
{
    const JSONValue *permissions = document.find("permissions");
    return permissions ? permissions->asObject() : nullptr;
}

// The list as the edit reads it: an array of strings, else nothing.
JSONValue::Array listOf(const JSONValue::Object *permissions, const std::string &name)
{
    if (!permissions) return {};
    const auto found = permissions->find(name);
    if (found == permissions->end() || !found->second.isArray()) return {};
    const JSONValue::Array &items = *found->second.asArray();
    if (!std::all_of(items.begin(), items.end(), [](const JSONValue &item) { return item.isString(); })) return {};
    return items;
}

bool holds(const JSONValue::Array &list, const JSONValue &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    (void)PermissionsSnapshot::parseReply(input, "/home/fuzz");
    for (const std::string_view line : fuzzing::lines(input))
        (void)PermissionRule::parse(line, PermissionRule::Behavior::Allow, PermissionRule::Source::LocalSettings);

    const std::string root = std::string(fuzzing::temporaryFolder()) + "/workspace";
    std::filesystem::create_directories(root + "/.claude");
    const auto file = PermissionsStore::fileURL(PermissionRule::Source::LocalSettings, root);
    TAMB_FUZZ_CHECK(file);
    TAMB_FUZZ_CHECK(writeFileAtomically(*file, input));

    const PermissionsStore::Outcome outcome = PermissionsStore::apply(
        PermissionRule::Source::LocalSettings, root,
        {PermissionsStore::Change::addRule(PermissionRule::Behavior::Allow, added),
         PermissionsStore::Change::removeRule(PermissionRule::Behavior::Deny, removed)});
    const Result<std::string> after = readFile(*file);
    TAMB_FUZZ_CHECK(after);
    if (outcome) {
        TAMB_FUZZ_CHECK(*after == input);
        return 0;
    }
    auto written = JSONValue::parseStrict(*after);
    TAMB_FUZZ_CHECK(written && written->isObject());
    const JSONValue before = input.find_first_not_of(" \t\r\n") == std::string_view::npos ? JSONValue::object()
                                                                                          : *JSONValue::parseStrict(input);
    for (const auto &[key, value] : *before.asObject())
        if (key != "permissions") TAMB_FUZZ_CHECK(written->find(key) && *written->find(key) == value);
    const JSONValue::Object *old = permissionsOf(before);
    const JSONValue::Object *now = permissionsOf(*written);
    TAMB_FUZZ_CHECK(now);
    if (old)
        for (const auto &[key, value] : *old)
            if (key != "allow" && key != "deny") TAMB_FUZZ_CHECK(now->count(key) && now->at(key) == value);
    const JSONValue::Array allow = listOf(now, "allow");
    const bool hasAdded = std::any_of(allow.begin(), allow.end(), [](const JSONValue &item) {
        return item.isString() && canonicallyEqual(*item.asString(), added);
    });
    TAMB_FUZZ_CHECK(hasAdded);
    for (const JSONValue &item : listOf(old, "allow")) TAMB_FUZZ_CHECK(holds(allow, item));
    const JSONValue::Array deny = listOf(now, "deny");
    for (const JSONValue &item : listOf(old, "deny"))
        if (!item.isString() || !canonicallyEqual(*item.asString(), removed)) TAMB_FUZZ_CHECK(holds(deny, item));
    return 0;
}
