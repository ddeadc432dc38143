#pragma once

#include <string_view>

namespace tamb {

class DefaultsStore;

// The application's appearance as the user chose it: following the
// desktop, or always light or dark. Stored under "appAppearance" as
// "system", "light" or "dark"; anything else reads as system.
enum class AppearancePreference { system, light, dark };

AppearancePreference appearancePreference(std::string_view stored);
AppearancePreference storedAppearancePreference(const DefaultsStore &defaults);

} // namespace tamb
