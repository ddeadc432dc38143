#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <string>

#include "foundation/Observable.h"

namespace tamb {

class FileRowWorkspace;
struct SidebarServices;


// The workspace's name and a switcher chevron: a press opens the recent
// folders below it at once (the press is not repeated while it lasts); its
// context menu, while a folder is open, makes a file or folder at the top,
// opens a terminal there, shows the folder or copies its path.
class SidebarTitleButton final : public QWidget {
public:
    SidebarTitleButton(std::shared_ptr<FileRowWorkspace> model, SidebarServices services, QWidget *parent = nullptr);
    ~SidebarTitleButton() override;

    QString title() const;
    bool hovered() const { return m_hovered; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRectF titleRect() const;

    std::shared_ptr<FileRowWorkspace> m_model;
    std::function<void(QWidget *)> m_toggleMenu;
    std::function<void(const std::string &)> m_showInFileManager;
    bool m_hovered = false;
    bool m_pressing = false;
    Connection m_changed;
};

} // namespace tamb
