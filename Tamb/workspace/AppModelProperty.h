#pragma once

namespace tamb {

// The observed properties of a window's model, which its `changed` signal
// names.
enum class AppModelProperty {
    Root, SelectedURL, SidebarMode, ShowIgnoredFiles, CompactFolders, Panes, ActivePaneID,
    ActiveDocumentPaneID, Layout, PanesResizing, PaneDropTarget, CollapsedPanes, Warning,
    GitStatusGeneration, LaunchOpenSettled, SidebarCollapsed, Prompts, PaneWindowFrames,
    RenamingURL, Dialog, Clipboard, SidebarRevealTarget, SidebarFocusRequest, AssistantRevealRequest,
    AssistantRenameTarget, AssistantResolveGeneration, FormattingStatus, RunTasks, RunTaskReveal, InstallTasks, InstallOutputTarget,
};

} // namespace tamb
