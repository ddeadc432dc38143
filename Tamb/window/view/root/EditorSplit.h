#pragma once

#include <QtWidgets/QSplitter>

#include <memory>

namespace tamb {

class AppModel;
class DetailView;
class SidebarView;

// The two columns of a workspace window side by side: the sidebar and the
// panes. It carries out the model's requests to collapse the sidebar or
// set its width, and tells the model when the user collapses or resizes it.
// Main thread only.
class EditorSplit final : public QSplitter {
public:
    EditorSplit(std::shared_ptr<AppModel> model, SidebarView *sidebar, DetailView *detail, QWidget *parent = nullptr);
    ~EditorSplit() override;

    SidebarView *sidebar() const { return m_sidebar; }
    DetailView *detail() const { return m_detail; }
    void setSidebarCollapsed(bool collapsed);
    bool sidebarCollapsed() const;
    void setSidebarWidth(double width);

private:
    std::shared_ptr<AppModel> m_model;
    SidebarView *m_sidebar;
    DetailView *m_detail;
    int m_sidebarWidth = 230;
};

} // namespace tamb
