#pragma once

#include <optional>
#include <string_view>

#include "foundation/RawValues.h"

namespace tamb {

// The page the sidebar shows; the raw names are what workspace records store.
enum class SidebarMode { Files, Search, Git, Run, Assistant };

inline std::string_view rawName(SidebarMode mode)
{
    switch (mode) {
    case SidebarMode::Files: return "files";
    case SidebarMode::Search: return "search";
    case SidebarMode::Git: return "git";
    case SidebarMode::Run: return "run";
    case SidebarMode::Assistant: return "assistant";
    }
    return "files";
}
// Exactly one of the five names (case-sensitive); anything else is none.
inline std::optional<SidebarMode> sidebarModeFromRaw(std::string_view raw)
{
    return memberForRaw({SidebarMode::Files, SidebarMode::Search, SidebarMode::Git, SidebarMode::Run, SidebarMode::Assistant},
                        raw, [](SidebarMode each) { return rawName(each); });
}
// Files and git list files; starting a rename from them keeps the page.
inline bool isFileList(SidebarMode mode) { return mode == SidebarMode::Files || mode == SidebarMode::Git; }

} // namespace tamb
