#include "settings/AppearancePreference.h"

#include "foundation/DefaultsStore.h"

namespace tamb {

AppearancePreference appearancePreference(std::string_view stored)
{
    if (stored == "light") return AppearancePreference::light;
    if (stored == "dark") return AppearancePreference::dark;
    return AppearancePreference::system;
}

AppearancePreference storedAppearancePreference(const DefaultsStore &defaults)
{
    return appearancePreference(defaults.string("appAppearance").value_or(""));
}

} // namespace tamb
