/*
 * Turns the appearance preference into its stored string and back, with system standing in for a
 * string that is missing or unknown.
 */
#include "settings/AppearancePreference.h"

#include "foundation/DefaultsStore.h"
#include "foundation/RawValues.h"

#include <string>

namespace tamb {

std::string_view rawValue(AppearancePreference preference)
{
    switch (preference) {
    case AppearancePreference::system: return "system";
    case AppearancePreference::light: return "light";
    case AppearancePreference::dark: return "dark";
    }
    // Reached only by a value outside the enum, such as one made by a cast; the switch covers all
    // three members.
    return "system";
}

std::optional<AppearancePreference> appearancePreferenceFromRaw(std::string_view raw)
{
    return memberForRaw(allAppearancePreferences, raw);
}

AppearancePreference appearancePreference(std::string_view stored)
{
    return appearancePreferenceFromRaw(stored).value_or(AppearancePreference::system);
}

AppearancePreference storedAppearancePreference(const DefaultsStore &defaults)
{
    return appearancePreference(defaults.string(appearancePreferenceKey).value_or(""));
}

} // namespace tamb
