#pragma once

#include <QtWidgets/QWidget>

#include <memory>

#include "sidebar/view/SidebarPane.h"

namespace tamb {

class Clock;
class DispatchQueue;
class FileOutlineView;
class FileOutlineWorkspace;
class SidebarFilterField;

// The Files mode's content: the outline of the workspace folder over a
// filter field that narrows it to the files whose names hold the text.
class FileTreeView final : public QWidget {
public:
    FileTreeView(std::shared_ptr<FileOutlineWorkspace> model, SidebarServices services, QWidget *parent = nullptr, Clock *clock = nullptr,
                 DispatchQueue *queue = nullptr);
    ~FileTreeView() override;

    FileOutlineView *outline() const { return m_outline; }
    SidebarFilterField *filter() const { return m_filter; }

private:
    FileOutlineView *m_outline;
    SidebarFilterField *m_filter;
};

} // namespace tamb
