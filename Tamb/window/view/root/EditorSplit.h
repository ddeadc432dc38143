#pragma once

#include <QtWidgets/QSplitter>

#include <memory>

#include "workspace/SidebarSplitController.h"

namespace tamb {

class AppModel;
class DetailView;
class SidebarView;

// The two columns of a workspace window side by side: the sidebar and the
// panes. It is the window model's split controller: it carries out the
// model's requests to collapse the sidebar or place its divider, and tells
// the model when the user collapses or resizes it. Main thread only.
class EditorSplit final : public QSplitter, public SidebarSplitController {
public:
    EditorSplit(std::shared_ptr<AppModel> model, SidebarView *sidebar, DetailView *detail, QWidget *parent = nullptr);
    ~EditorSplit() override;

    SidebarView *sidebar() const { return m_sidebar; }
    DetailView *detail() const { return m_detail; }

    // SidebarSplitController
    bool hasSidebarItem() const override { return m_sidebar != nullptr; }
    bool isSidebarCollapsed() const override { return sidebarCollapsed(); }
    void setSidebarCollapsed(bool collapsed) override;
    double sidebarWidth() const override { return sizes().value(0); }
    bool hasArrangedColumns() const override { return count() > 0; }
    void placeDivider(double width) override;
    void layoutNow() override;
    void toggleSidebar() override;
    bool sidebarHasFocus() const override;

    bool sidebarCollapsed() const;
    // The width the sidebar comes back at when shown.
    int restoredWidth() const { return m_sidebarWidth; }

private:
    std::shared_ptr<AppModel> m_model;
    SidebarView *m_sidebar;
    DetailView *m_detail;
    int m_sidebarWidth = 230;
};

} // namespace tamb
