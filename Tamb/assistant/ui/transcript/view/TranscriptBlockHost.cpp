/*
 * Keeps the block views of a transcript by identity and builds the menus they offer. `view` reuses
 * a held view while its stamp matches and otherwise makes one, filling in the callbacks the
 * context needs; `sweep` then clears out what is no longer used. The free functions turn block
 * menu items into Qt actions, either merged into an existing text menu or shown as a menu of their
 * own.
 */
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "foundation/view/PlainText.h"

#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"

#include "look/glyphs/FileGlyphs.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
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
    // Marked before the stamp is checked, so a reused view and a rebuilt one both count as used at
    // the next sweep.
    held.used = true;
    // An entry without a view never matches, so a build that gave null is tried again on the next
    // call.
    if (held.view && held.stamp == stamp) return held.view;
    QPointer<QWidget> canvas = m_canvas;
    // The callback can outlive the canvas, so it holds a guarded pointer that turns null when the
    // widget is destroyed.
    context.repaint = [canvas] {
        if (canvas) canvas->update();
    };
    // `context` is this call's own copy. A caller's `open` and row identity are kept and only
    // filled in when empty, while `repaint` and `relayout` are always replaced.
    if (!context.open) context.open = m_open;
    context.relayout = m_relayout;
    if (context.rowIdentity.empty()) context.rowIdentity = identity;
    held.view = makeAssistantBlockView(block, message, context, m_motion);
    if (held.view) held.view->setReleaseScrollFollow(context.releaseScrollFollow);
    held.stamp = stamp;
    ++m_builds;
    return held.view;
}

void TranscriptBlockHost::sweep(const std::function<bool(const std::string &row)> &rowStands)
{
    // Without a predicate the motion states are left alone and only the views are swept.
    if (rowStands) m_motion.sweep(rowStands);
    sweepUnused(m_views);
}

QIcon blockMenuIcon(const std::string &symbol, const QColor &ink, double devicePixelRatio)
{
    if (symbol.empty() || !FileGlyphs::hasSymbol(symbol)) return {};
    // Sized in device pixels but painted in logical ones: at a ratio of 2 the pixmap has twice the
    // side, and the centre below is still half of `blockMenuIconSize`.
    QPixmap image(QSize(blockMenuIconSize, blockMenuIconSize) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FileGlyphs::paintSymbol(painter, symbol, QPointF(blockMenuIconSize / 2.0, blockMenuIconSize / 2.0), blockMenuIconSize,
                            FileIcon::Weight::Regular, ink);
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    return QIcon(image);
}

namespace {

// The menu's own text colour, so the symbol reads as its title does.
QIcon entryIcon(const BlockMenuItem &item, const QWidget *menu)
{
    const QPalette palette = menu ? menu->palette() : QGuiApplication::palette();
    const double ratio = menu ? menu->devicePixelRatioF() : qApp->devicePixelRatio();
    return blockMenuIcon(item.symbol, palette.color(QPalette::Text), ratio);
}

// A toggle shows its check; choosing the action runs the item's action, if it has one.
void bindMenuAction(QAction *action, const BlockMenuItem &item)
{
    if (item.kind == BlockMenuItem::Kind::Toggle) {
        action->setCheckable(true);
        action->setChecked(item.checked);
    }
    // Copied out because the connection outlives `item`, which may be a local of the caller's
    // loop.
    const auto run = item.action;
    QObject::connect(action, &QAction::triggered, [run] {
        if (run) run();
    });
}

void addItems(QMenu &menu, const std::vector<BlockMenuItem> &items)
{
    for (const BlockMenuItem &item : items) {
        switch (item.kind) {
        case BlockMenuItem::Kind::Separator: menu.addSeparator(); break;
        case BlockMenuItem::Kind::Submenu: addItems(*menu.addMenu(literalTitle(item.title)), item.children); break;
        case BlockMenuItem::Kind::Plain:
        case BlockMenuItem::Kind::Toggle: {
            QAction *action = menu.addAction(literalTitle(item.title));
            action->setIcon(entryIcon(item, &menu));
            bindMenuAction(action, item);
            break;
        }
        }
    }
}

QAction *menuAction(QObject *parent, const BlockMenuItem &item)
{
    auto *action = new QAction(literalTitle(item.title), parent);
    if (item.kind == BlockMenuItem::Kind::Separator) action->setSeparator(true);
    else action->setIcon(entryIcon(item, qobject_cast<const QWidget *>(parent)));
    bindMenuAction(action, item);
    return action;
}

} // namespace

void mergeBlockMenuItems(QMenu &menu, const std::vector<BlockMenuItem> &items, bool atTop)
{
    if (items.empty()) return;
    // The list as it stood before anything is inserted; the positions below refer to it.
    const QList<QAction *> existing = menu.actions();
    QAction *copy = nullptr;
    for (QAction *action : existing)
        if (action->objectName() == QLatin1String("edit-copy")) {
            copy = action;
            break;
        }
    std::vector<QAction *> made;
    for (const BlockMenuItem &item : items) {
        BlockMenuItem shown = item;
        // Keeps the menu from showing two entries named "Copy" when the text menu already has its
        // own.
        if (copy && shown.title == QLatin1String("Copy")) shown.title = QStringLiteral("Copy Block");
        made.push_back(menuAction(&menu, shown));
    }
    if (copy && !atTop) {
        const int at = int(existing.indexOf(copy));
        // Inserting each action before the same neighbour keeps the items' order: Copy, Select All
        // with A and B becomes Copy, A, B, Select All. A null neighbour, when Copy is last,
        // appends them.
        QAction *before = at + 1 < existing.size() ? existing[at + 1] : nullptr;
        for (QAction *action : made) menu.insertAction(before, action);
        return;
    }
    QAction *first = existing.isEmpty() ? nullptr : existing.first();
    for (QAction *action : made) menu.insertAction(first, action);
    // Parts the block's items from the text menu's, unless a separator already stands there or the
    // menu was empty.
    if (first && !first->isSeparator()) menu.insertSeparator(first);
}

void stripStandardTextMenuItems(QMenu &menu)
{
    // `actions()` returns a list by value, so removing from the menu does not disturb the loop.
    for (QAction *action : menu.actions()) {
        const QString name = action->objectName();
        if (name == QLatin1String("edit-cut") || name == QLatin1String("edit-paste")) {
            menu.removeAction(action);
            action->deleteLater();
        }
    }
    QList<QAction *> actions = menu.actions();
    // Taking entries out can leave separators at the edges or side by side. The index stays put
    // after a removal, since the next action moves into its place.
    for (qsizetype index = 0; index < actions.size();) {
        QAction *action = actions[index];
        const bool doubled = index > 0 && actions[index - 1]->isSeparator();
        if (action->isSeparator() && (index == 0 || index + 1 == actions.size() || doubled)) {
            menu.removeAction(action);
            actions.removeAt(index);
            continue;
        }
        ++index;
    }
    // The pass above can leave one at the end: in Copy, separator, separator the first is kept as
    // neither last nor doubled, and becomes last once the second goes.
    while (!actions.isEmpty() && actions.last()->isSeparator()) {
        menu.removeAction(actions.last());
        actions.removeLast();
    }
}

// The view is taken by value so that it stays alive while the menu runs its own event loop, even
// if its host drops it meanwhile.
bool execBlockMenu(std::shared_ptr<AssistantBlockView> view, QWidget *parent, const QPoint &globalPosition)
{
    if (!view) return false;
    const std::vector<BlockMenuItem> items = view->menuItems();
    if (items.empty()) return false;
    // The parent may be destroyed while the menu is open, so it is checked before each update.
    QPointer<QWidget> shown = parent;
    // Owns the actions and submenus that `menu` is made from. Declared first, it is destroyed
    // after `menu`.
    QMenu entries;
    addItems(entries, items);
    const auto menu = TranscriptCanvasView::makeMenu(parent, entries.actions());
    view->setMenuOpen(true);
    if (shown) shown->update();
    // Blocks until the menu closes, so the open mark covers just the time it is up.
    menu->exec(globalPosition);
    view->setMenuOpen(false);
    if (shown) shown->update();
    return true;
}

} // namespace tamb
