#pragma once

#include <QPointer>

#include <memory>

class QMenu;

namespace tamb {

// A shown menu is its parent's child, and an entry may close the chat whose
// view is that parent: the menu is deleted when done unless it went with
// its parent first.
struct MenuRelease {
    QPointer<QMenu> menu;
    void operator()(QMenu *) const;
};
using OwnedMenu = std::unique_ptr<QMenu, MenuRelease>;

} // namespace tamb
