/*
 * Looks a key up in one map of strings: the build's values, or the map that replaces them while an
 * override is set.
 */
#include "foundation/InfoDictionary.h"

#include "foundation/WhiteSpace.h"

namespace tamb {

namespace detail {
// The build's values; BuildInfoValues.cpp, the one unit that changes with
// every commit.
const std::map<std::string, std::string> &buildInfoValues();
} // namespace detail

namespace {

std::optional<std::map<std::string, std::string>> &overrides()
{
    static std::optional<std::map<std::string, std::string>> values;
    return values;
}

} // namespace

std::optional<std::string> infoDictionaryString(std::string_view key)
{
    // An override replaces the whole map: a key it lacks is not sought in the build's values.
    const std::map<std::string, std::string> &values = overrides() ? *overrides() : detail::buildInfoValues();
    const auto found = values.find(std::string(key));
    if (found == values.end()) return std::nullopt;
    // This views the map's own string, hence the copy returned below.
    const std::string_view value = trimmed(found->second, WhiteSpace::SpacesAndTabs);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

void overrideInfoDictionaryForTesting(std::optional<std::map<std::string, std::string>> values) { overrides() = std::move(values); }

} // namespace tamb
