/*
 * Turns stored defaults into one settings value, with fallbacks for absent keys. read gathers the
 * values, and readsKey tells a caller whether a changed key matters to them, so the two must name
 * the same keys. The theme IDs carry the accent token where it counts, which makes a change of
 * accent show up when two settings are compared.
 */
#include "workspace/EditorColumnSettings.h"

#include "foundation/DefaultsStore.h"
#include "foundation/SettingsDefaults.h"

#include <cstdlib>
#include <cstring>

namespace tamb {

EditorColumnSettings EditorColumnSettings::read(const DefaultsStore &defaults, bool forceBlame)
{
    EditorColumnSettings settings;
    settings.lineHighlight = boolDefault(defaults, "lineHighlightEnabled", false);
    settings.bracketMatching = boolDefault(defaults, "bracketMatchingEnabled", true);
    settings.wrapLines = boolDefault(defaults, "wrapLinesEnabled", false);
    settings.showLineNumbers = boolDefault(defaults, "showLineNumbers", true);
    // The flag can only turn blame on; without it the stored choice stands.
    settings.showInlineBlame = boolDefault(defaults, "showInlineBlame", false) || forceBlame;
    settings.fastCaret = defaults.integer("textCaretSpeed", 0) == 1;
    settings.fontSize = editorFontSize(defaults);
    const std::string fontName = defaults.string("editorFontName").value_or("system");
    // The editor's family becomes empty for "system", while terminalFontName below keeps the word.
    settings.fontFamily = fontName == "system" ? std::string() : fontName;
    const std::string accent = defaults.string("accentColorToken").value_or("");
    settings.lightThemeID = resolvedThemeID(defaults.string("lightSyntaxTheme").value_or("catppuccin-latte"), accent);
    settings.darkThemeID = resolvedThemeID(defaults.string("darkSyntaxTheme").value_or("bluloco-dark"), accent);
    settings.terminalFontName = defaults.string("terminalFontName").value_or("system");
    settings.terminalOptionAsMeta = boolDefault(defaults, "terminalOptionAsMeta", false);
    return settings;
}

bool EditorColumnSettings::readsKey(std::string_view key)
{
    static constexpr std::string_view keys[] = {
        "lineHighlightEnabled", "bracketMatchingEnabled", "wrapLinesEnabled", "showLineNumbers",
        "showInlineBlame",      "textCaretSpeed",         "editorFontSize",   "editorFontName",
        "accentColorToken",     "lightSyntaxTheme",       "darkSyntaxTheme",  "terminalFontName",
        "terminalOptionAsMeta",
    };
    for (const std::string_view each : keys)
        if (key == each) return true;
    return false;
}

std::string EditorColumnSettings::resolvedThemeID(const std::string &stored, const std::string &accentToken)
{
    // With the token "blue" this gives "system-accent·blue"; with none stored the ID ends in the
    // dot.
    if (stored == "system-accent") return stored + "\u00b7" + accentToken;
    return stored;
}

bool forceBlameFlag()
{
    // The initialiser runs on the first call only, so a later change of the environment isn't
    // seen.
    static const bool flag = [] {
        const char *value = std::getenv("TAMB_FORCE_BLAME");
        return value && std::strcmp(value, "1") == 0;
    }();
    return flag;
}

} // namespace tamb
