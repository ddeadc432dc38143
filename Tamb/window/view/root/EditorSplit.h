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
// the model when the user collapses or resizes it. The sidebar is present
// only while the window has a folder, 192 to 360 points wide; a double
// click on its divider puts it back at 230, and when it collapses the
// keyboard goes back to the editor (checked every 0.02 s, 21 times, while
// the sidebar still holds it). Main thread only.
class EditorSplit final : public QSplitter, public SidebarSplitController {
public:
    EditorSplit(std::shared_ptr<AppModel> model, SidebarView *sidebar, DetailView *detail, QWidget *parent = nullptr);
    ~EditorSplit() override;

    SidebarView *sidebar() const { return m_sidebar; }
    DetailView *detail() const { return m_detail; }

    // SidebarSplitController
    bool hasSidebarItem() const override;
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
    static constexpr int minimumSidebarWidth = 192;
    static constexpr int maximumSidebarWidth = 360;
    static constexpr int standardSidebarWidth = 230;
    // Shows the sidebar column exactly while the model has a folder.
    void syncSidebarItem();
    // The divider's double click.
    void resetSidebarWidth();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Without a frame the split draws nothing of its own (its dividers are
    // widgets of their own), so the paints that pass through it on their
    // way to a column (each frame of live ink there) open no painter here.
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleFocusHandOff(int retries);
    void handOffFocus(int retries);

    std::shared_ptr<AppModel> m_model;
    bool m_wasCollapsed = false;
    std::shared_ptr<EditorSplit *> m_self = std::make_shared<EditorSplit *>(this);
    SidebarView *m_sidebar;
    DetailView *m_detail;
    int m_sidebarWidth = 230;
};

} // namespace tamb
