#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tamb {

class DefaultsStore;

// The application's appearance as the user chose it: following the
// desktop, or always light or dark. Stored under "appAppearance" as
// "system", "light" or "dark"; anything else reads as system.
enum class AppearancePreference { system, light, dark };

inline constexpr std::string_view appearancePreferenceKey = "appAppearance";
inline constexpr std::array<AppearancePreference, 3> allAppearancePreferences{
    AppearancePreference::system, AppearancePreference::light, AppearancePreference::dark};

// The stored form ("system", "light", "dark"), which is also its identity.
std::string_view rawValue(AppearancePreference preference);
// Exactly the three raw values, case and all; none for anything else.
std::optional<AppearancePreference> appearancePreferenceFromRaw(std::string_view raw);
// As stored: an unknown string reads as system.
AppearancePreference appearancePreference(std::string_view stored);
AppearancePreference storedAppearancePreference(const DefaultsStore &defaults);

} // namespace tamb
