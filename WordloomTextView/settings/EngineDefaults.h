#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace wordloom {

// A user setting as the engine reads it: a number or a text.
using EngineDefaultValue = std::variant<double, std::string>;

// The settings the engine reads under the keys of the platform it came
// from ("NSTextInsertionPointBlinkPeriodOn", "NSTextInsertionPointBlinkPeriodOff",
// "NSTextKillRingSize"). The embedding application installs a provider
// that answers from its own settings store. Without one, the desktop's
// settings answer: a cursor flash time of 0 reads as a blink period of 0
// (no blink); every other key is absent. Main thread only.
class EngineDefaults {
public:
    using Provider = std::function<std::optional<EngineDefaultValue>(std::string_view key)>;

    static std::optional<EngineDefaultValue> value(std::string_view key);
    // The value as a number; a text or a missing key is absent.
    static std::optional<double> number(std::string_view key);
    // Installs `provider`; an empty function restores the desktop answers.
    static void setProvider(Provider provider);
};

} // namespace wordloom
