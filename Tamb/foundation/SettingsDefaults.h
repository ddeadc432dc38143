#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "foundation/JSONValue.h"

namespace tamb {

class DefaultsStore;

// The application's on/off settings and their registered defaults, in
// table order.
inline constexpr std::array<std::pair<std::string_view, bool>, 17> kBoolSettingDefaults{{
    {"autoCloseBrackets", true},
    {"preserveCaseEnabled", false},
    {"showLineNumbers", true},
    {"bracketMatchingEnabled", true},
    {"lineHighlightEnabled", false},
    {"wrapLinesEnabled", false},
    {"markdownOpensInPreview", false},
    {"compactFolders", true},
    {"showIgnoredFiles", true},
    {"showInlineBlame", false},
    {"diffIgnoresWhitespace", false},
    {"formatOnSave", true},
    {"showAvatars", true},
    {"terminalOptionAsMeta", false},
    {"terminalAudibleBell", true},
    {"terminalNotifications", true},
    {"assistantFullWidthTranscript", false},
}};

inline constexpr std::string_view kEditorFontSizeKey = "editorFontSize";
inline constexpr double kDefaultEditorFontSize = 12;
inline constexpr double kMinimumEditorFontSize = 8;
inline constexpr double kMaximumEditorFontSize = 28;

// The table as the map handed to the defaults store's registration.
JSONValue::Object boolSettingDefaults();
// Registers the table. Registered values only answer keys the user never
// set and are never written to the settings file; every new window
// registers them again with the same values.
void registerBoolSettingDefaults(DefaultsStore &defaults);

// The Bool stored (or registered) under `key`, or `fallback` when there is
// none or it is no Bool (a number counts only when it is exactly 0 or 1).
// Every read of a setting of the table goes through here, so a text value
// ("no") reads the same everywhere: as no Bool at all.
bool boolDefault(const DefaultsStore &defaults, std::string_view key, bool fallback);
// Whether `key` is one of the table's settings.
bool isBoolSetting(std::string_view key);
// The number under "editorFontSize", or 12 when there is none or it is not
// a finite number.
double editorFontSize(const DefaultsStore &defaults);
// The size one step larger (+1) or smaller (-1), kept within 8 to 28.
double steppedEditorFontSize(double current, int step);

} // namespace tamb
