/*
 * Turns the constant table into registered defaults and reads settings back with a fallback for
 * values of the wrong type. Reads go through DefaultsStore::value each time, so nothing is cached
 * here.
 */
#include "foundation/SettingsDefaults.h"

#include <algorithm>
#include <cmath>

#include "foundation/DefaultsStore.h"

namespace tamb {

JSONValue::Object boolSettingDefaults()
{
    JSONValue::Object defaults;
    for (const auto &[key, value] : kBoolSettingDefaults) defaults[std::string(key)] = JSONValue(value);
    return defaults;
}

void registerBoolSettingDefaults(DefaultsStore &defaults)
{
    defaults.registerDefaults(boolSettingDefaults());
}

bool boolDefault(const DefaultsStore &defaults, std::string_view key, bool fallback)
{
    const std::optional<JSONValue> value = defaults.value(key);
    if (!value) return fallback;
    if (const auto flag = value->asBool()) return *flag;
    // Reached when the value is no Bool: 1 reads as true and 0 as false, while 2 or 0.5 drops
    // through to the fallback.
    if (value->isNumber()) {
        const double number = *value->asNumber();
        if (number == 0) return false;
        if (number == 1) return true;
    }
    return fallback;
}

bool isBoolSetting(std::string_view key)
{
    return std::ranges::any_of(kBoolSettingDefaults, [key](const auto &entry) { return entry.first == key; });
}

double editorFontSize(const DefaultsStore &defaults)
{
    const std::optional<JSONValue> value = defaults.value(kEditorFontSizeKey);
    if (!value || !value->isNumber()) return kDefaultEditorFontSize;
    // Returned without clamping; the limits apply only when stepping.
    const double size = *value->asNumber();
    return std::isfinite(size) ? size : kDefaultEditorFontSize;
}

double steppedEditorFontSize(double current, int step)
{
    // std::clamp would pass NaN through, hence the check first. From 28 a step of +1 stays at 28;
    // from 40 a step of -1 gives 28.
    const double base = std::isfinite(current) ? current : kDefaultEditorFontSize;
    return std::clamp(base + step, kMinimumEditorFontSize, kMaximumEditorFontSize);
}

} // namespace tamb
