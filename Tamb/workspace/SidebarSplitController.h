#pragma once

namespace tamb {

// What the window model asks of the split view that hosts the sidebar
// beside the panes. The window's split view implements it and registers
// with AppModel::setSplitController for as long as it exists. Widths are
// in points; the sidebar is the split's first column. Main thread only.
class SidebarSplitController {
public:
    virtual ~SidebarSplitController() = default;

    // Whether the split holds a sidebar column at all.
    virtual bool hasSidebarItem() const = 0;
    virtual bool isSidebarCollapsed() const = 0;
    // Collapses or shows the sidebar at once, without an animation of its
    // own; showing it brings back the width the divider was last placed at.
    virtual void setSidebarCollapsed(bool collapsed) = 0;
    // The sidebar column's current width (0 while collapsed); none when the
    // split has no columns yet.
    virtual double sidebarWidth() const = 0;
    virtual bool hasArrangedColumns() const = 0;
    // Places the divider so the sidebar is `width` wide (remembered for a
    // collapsed sidebar).
    virtual void placeDivider(double width) = 0;
    // Lays the columns out now rather than on the next pass.
    virtual void layoutNow() = 0;
    // The user's collapse toggle (animated where the split animates).
    virtual void toggleSidebar() = 0;
    // Whether the keyboard focus is inside the sidebar column.
    virtual bool sidebarHasFocus() const = 0;
};

} // namespace tamb
