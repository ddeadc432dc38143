/*
 * Keeps one block view per identity and rebuilds it only when its stamp changes, so a view's state
 * lasts across passes over the rows. Each call to view marks its entry as used, and sweep drops
 * the unmarked entries and clears the marks, so it belongs after a full round of view calls.
 * execBlockMenu shows the menu that a block view describes.
 */
#include "assistant/ui/view/TranscriptBlockHost.h"

#include "assistant/ui/view/AssistantOpenActions.h"

#include <QMenu>
#include <QWidget>

namespace tamb {

TranscriptBlockHost::TranscriptBlockHost(QWidget *canvas)
    : m_canvas(canvas)
    , m_open(AssistantOpenActions::defaults())
{
}

TranscriptBlockHost::~TranscriptBlockHost() = default;

std::shared_ptr<AssistantBlockView> TranscriptBlockHost::view(const std::string &identity, const std::string &stamp, const MessageBlock &block,
                                                              const ChatMessage &message, BlockViewContext context)
{
    Held &held = m_views[identity];
    held.used = true;
    if (held.view && held.stamp == stamp) return held.view;
    // A block view may keep this callback longer than the canvas lives; the QPointer then reads
    // null and the repaint does nothing.
    QPointer<QWidget> canvas = m_canvas;
    context.repaint = [canvas] {
        if (canvas) canvas->update();
    };
    // Open actions given by the caller win over the host's defaults.
    if (!context.open) context.open = m_open;
    context.relayout = m_relayout;
    context.rowIdentity = identity;
    held.view = makeAssistantBlockView(block, message, context, m_motion);
    held.stamp = stamp;
    ++m_builds;
    return held.view;
}

void TranscriptBlockHost::sweep()
{
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (!it->second.used) {
            // The motion entries go first, since their key is read from the map entry that is
            // erased next.
            m_motion.headers.erase(it->first);
            m_motion.labels.erase(it->first);
            it = m_views.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
}

namespace {

void addItems(QMenu &menu, const std::vector<BlockMenuItem> &items)
{
    for (const BlockMenuItem &item : items) {
        switch (item.kind) {
        case BlockMenuItem::Kind::Separator: menu.addSeparator(); break;
        case BlockMenuItem::Kind::Submenu: addItems(*menu.addMenu(item.title), item.children); break;
        case BlockMenuItem::Kind::Plain:
        case BlockMenuItem::Kind::Toggle: {
            QAction *action = menu.addAction(item.title);
            if (item.kind == BlockMenuItem::Kind::Toggle) {
                action->setCheckable(true);
                action->setChecked(item.checked);
            }
            // The action is copied into the connection; an item without one is still listed, and
            // choosing it does nothing.
            const auto run = item.action;
            QObject::connect(action, &QAction::triggered, [run] {
                if (run) run();
            });
            break;
        }
        }
    }
}

} // namespace

bool execBlockMenu(AssistantBlockView &view, QWidget *parent, const QPoint &globalPosition)
{
    const std::vector<BlockMenuItem> items = view.menuItems();
    // False tells the caller that no menu was shown, so it can offer another one.
    if (items.empty()) return false;
    QMenu menu(parent);
    addItems(menu, items);
    // exec blocks until the menu closes, so the view paints as open for just that time, with a
    // repaint requested on either side.
    view.setMenuOpen(true);
    if (parent) parent->update();
    menu.exec(globalPosition);
    view.setMenuOpen(false);
    if (parent) parent->update();
    return true;
}

} // namespace tamb
