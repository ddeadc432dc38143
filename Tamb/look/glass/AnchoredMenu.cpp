#include "look/glass/AnchoredMenu.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

namespace tamb {

namespace {

constexpr int menuGap = 4;

} // namespace

QPoint anchoredMenuPosition(const QRect &anchor, const QSize &menu, const QRect &room)
{
    // QRect::bottom() is the last row inside; the anchor's lower edge is
    // the row after it.
    const int anchorBottom = anchor.top() + anchor.height();
    const int roomBelow = room.bottom() - anchorBottom;
    const int roomAbove = anchor.top() - room.top();
    if (roomBelow < menu.height() + menuGap && roomBelow < roomAbove) return {anchor.left(), anchor.top() - menu.height() - menuGap};
    return {anchor.left(), anchorBottom + menuGap};
}

AnchoredMenu::AnchoredMenu(QWidget *anchor, std::function<QMenu *(QWidget *)> build)
    : m_anchor(anchor)
    , m_build(std::move(build))
{
}

AnchoredMenu::~AnchoredMenu()
{
    // The menu closes with its anchor.
    if (m_menu) m_menu->deleteLater();
}

void AnchoredMenu::press()
{
    if (m_pressing) return;
    m_pressing = true;
    // One press, however many events it brings, opens one menu.
    QTimer::singleShot(0, m_anchor, [this] { m_pressing = false; });
    if (m_menu) {
        m_menu->close();
        return;
    }
    if (!m_build || !m_anchor->window()) return;
    QMenu *menu = m_build(m_anchor);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The click that closes the menu over its anchor does not open it again.
    menu->setAttribute(Qt::WA_NoMouseReplay);
    m_menu = menu;
    // The anchor draws itself pressed while its menu shows.
    m_anchor->update();
    QObject::connect(menu, &QMenu::aboutToHide, m_anchor, [anchor = m_anchor] { anchor->update(); });
    const QRect anchor(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    menu->popup(anchoredMenuPosition(anchor, menu->sizeHint(), m_anchor->window()->geometry()));
}

} // namespace tamb
