#pragma once

#include <string>
#include <string_view>

namespace tamb {

class DefaultsStore;

// The editor settings every pane column is built with, read from the
// application's defaults store. A change of any stored value re-renders
// every pane with the new value.
struct EditorColumnSettings {
    bool lineHighlight = false;
    bool bracketMatching = true;
    bool wrapLines = false;
    bool showLineNumbers = true;
    bool showInlineBlame = false;
    bool fastCaret = false;
    double fontSize = 12.0;
    // The editor font family; empty for the system font.
    std::string fontFamily;
    std::string lightThemeID = "catppuccin-latte";
    std::string darkThemeID = "bluloco-dark";
    // The terminal's font ("system" or a family; its size is fontSize) and
    // whether Alt with a letter sends the shell's Meta binding.
    std::string terminalFontName = "system";
    bool terminalOptionAsMeta = false;

    // `forceBlame`: the process was started with TAMB_FORCE_BLAME=1.
    static EditorColumnSettings read(const DefaultsStore &defaults, bool forceBlame);
    // Whether `read` reads the defaults key.
    static bool readsKey(std::string_view key);
    // The theme the accent-coloured choice resolves to: "system-accent",
    // a middle dot and the stored accent token; other ids unchanged.
    static std::string resolvedThemeID(const std::string &stored, const std::string &accentToken);
    const std::string &themeID(bool dark) const { return dark ? darkThemeID : lightThemeID; }

    friend bool operator==(const EditorColumnSettings &, const EditorColumnSettings &) = default;
};

// TAMB_FORCE_BLAME is "1"; read once per process.
bool forceBlameFlag();

} // namespace tamb
