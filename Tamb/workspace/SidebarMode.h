#pragma once

#include <optional>
#include <string_view>

namespace tamb {

// The page the sidebar shows; the raw names are what workspace records store.
enum class SidebarMode { Files, Search, Git, Run, Assistant };

std::string_view rawName(SidebarMode mode);
// Exactly one of the five names (case-sensitive); anything else is none.
std::optional<SidebarMode> sidebarModeFromRaw(std::string_view raw);
// Files and git list files; starting a rename from them keeps the page.
inline bool isFileList(SidebarMode mode) { return mode == SidebarMode::Files || mode == SidebarMode::Git; }

} // namespace tamb
