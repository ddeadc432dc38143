/*
 * Turns the stored recent folders into a dropdown and sends the picked one to the router. A toggle
 * builds a fresh menu from the filtered and link-resolved paths, and remembers it until it hides,
 * so a second toggle closes it instead of opening another. Picking an entry reads the modifier
 * keys and the window's state to choose between this window and a new one. Actions hold the
 * window's model weakly, so a pick does nothing once the model is gone.
 */
#include "shell/WorkspaceMenu.h"
#include "foundation/view/PlainText.h"

#include "foundation/DefaultsStore.h"
#include "foundation/PathComponents.h"
#include "shell/MenuBarView.h"
#include "shell/MenuRouter.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileIconProvider>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

#include <set>
#include <sys/stat.h>

namespace tamb::shell {

namespace {

// Closes the open menu on the key that opened it (Switch Workspace's).
class CloseOnToggleKey final : public QObject {
public:
    using QObject::QObject;
    // Casts `watched` to QMenu unchecked, so this filter may be installed on a QMenu only.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Looked up once, at the first key press that gets here, and kept for the rest of the
            // run.
            static const std::optional<Shortcut> toggle = applicationShortcut("switchWorkspace");
            const std::optional<KeyChord> chord = keyChordFor(*key);
            // Both the character and the whole modifier set must match: the same key with an extra
            // modifier goes on to the menu as usual.
            if (toggle && chord && chord->characters == std::u16string(1, toggle->key) && chord->modifiers == toggle->modifiers) {
                static_cast<QMenu *>(watched)->close();
                return true;
            }
        }
        return false;
    }
};

// The window glyph of the marked entries: a small window (its frame and
// title bar) at the right end of the row, in the secondary text colour, in
// the column the entries' shortcut text keeps free.
class WorkspaceDropdown final : public QMenu {
public:
    using QMenu::QMenu;
    // Set per action in makeMenu. An action without it, such as the separator or Open, reads as
    // false and gets no glyph.
    static constexpr const char *glyphProperty = "tambWindowGlyph";
    static constexpr QSizeF glyphSize{14, 11};

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class draws the rows first; the glyphs go on top and would be painted over in
        // the other order.
        QMenu::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int rightMargin = style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, this) + 8;
        for (QAction *action : actions()) {
            if (!action->property(glyphProperty).toBool()) continue;
            const QRect row = actionGeometry(action);
            if (!row.isValid() || !event->rect().intersects(row)) continue;
            const QColor ink = action == activeAction() ? palette().color(QPalette::HighlightedText)
                                                        : palette().color(QPalette::Disabled, QPalette::WindowText);
            // With a right margin of 8, a row whose right edge is 199 and whose centre is at y 11
            // gets a frame from x 177 to 191 and from y 6 to 17.
            const QRectF frame(row.right() - rightMargin - glyphSize.width(), row.center().y() - glyphSize.height() / 2 + 0.5,
                               glyphSize.width(), glyphSize.height());
            painter.setPen(QPen(ink, 1.2));
            painter.setBrush(Qt::NoBrush);
            // The inset is half the pen's 1.2 width, which keeps the stroke inside the frame.
            painter.drawRoundedRect(frame.adjusted(0.6, 0.6, -0.6, -0.6), 2, 2);
            painter.fillRect(QRectF(frame.left() + 0.6, frame.top() + 0.6, frame.width() - 1.2, 3), ink);
        }
    }
};

} // namespace

std::vector<std::string> WorkspaceMenu::recentFolderURLs(const DefaultsStore &defaults, std::string_view key, bool folders)
{
    std::vector<std::string> kept;
    for (const auto &path : defaults.stringArray(key).value_or(std::vector<std::string>{})) {
        struct stat info {};
        // stat follows links, so a link to a folder counts as a folder. A path that cannot be
        // reached is left out of the result only; the stored list stays as it is.
        if (path.empty() || ::stat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode) == folders) kept.push_back(path);
    }
    return kept;
}

std::vector<WorkspaceMenu::Entry> WorkspaceMenu::entries(const std::optional<std::string> &current,
                                                         const std::optional<std::vector<std::string>> &openFolders,
                                                         const MenuRouter &router, const DefaultsStore &defaults)
{
    // Every path compared here is resolved first, so a folder reached through a link still matches
    // the same folder opened directly.
    const std::optional<std::string> currentPath = current ? std::optional(resolvedPath(*current)) : std::nullopt;
    std::set<std::string> open;
    // An empty list is not the same as none: it marks nothing as open, while nullopt asks the
    // router's windows.
    if (openFolders) {
        for (const auto &folder : *openFolders) open.insert(resolvedPath(folder));
    } else {
        for (const auto &model : router.models())
            if (model->root()) open.insert(resolvedPath(model->root()->url));
    }
    std::vector<Entry> result;
    for (const auto &path : recentFolderURLs(defaults, "recentFolders")) {
        Entry entry;
        entry.url = resolvedPath(path);
        entry.isCurrent = currentPath && *currentPath == entry.url;
        // The router's windows include the current one, so its folder is in `open` too and has to
        // be excluded here.
        entry.isOpenElsewhere = !entry.isCurrent && open.contains(entry.url);
        result.push_back(std::move(entry));
    }
    return result;
}

WorkspaceMenuController::WorkspaceMenuController(MenuRouter &router) : m_router(router) {}

WorkspaceMenuController::~WorkspaceMenuController()
{
    // The pointer is null when no menu is shown or the menu is already gone. Deferred deletion
    // keeps the menu alive until control is back in the event loop.
    if (m_openMenu) m_openMenu->deleteLater();
}

QMenu *WorkspaceMenuController::makeMenu(AppModel &model)
{
    auto *menu = new WorkspaceDropdown;
    const std::optional<std::string> current = model.root() ? std::optional(model.root()->url) : std::nullopt;
    const std::vector<WorkspaceMenu::Entry> entries = WorkspaceMenu::entries(current, std::nullopt, m_router, m_router.defaults());
    if (entries.empty()) menu->addAction(QStringLiteral("No Recent Folders"))->setEnabled(false);
    QFileIconProvider icons;
    // Needs a model owned by a shared_ptr; otherwise the weak pointer is empty and picking a
    // folder does nothing.
    std::weak_ptr<AppModel> weak = model.weak_from_this();
    for (const auto &entry : entries) {
        QString title = literalTitle(QString::fromStdString(lastPathComponent(entry.url)));
        // The shortcut column lines the glyphs of the marked entries up.
        const bool glyph = entry.isCurrent || entry.isOpenElsewhere;
        // QMenu puts the text after a tab in the shortcut column, so the blanks widen the menu by
        // the space the glyph is painted in.
        if (glyph) title += QLatin1Char('\t') + QString::fromUtf8(WorkspaceMenu::windowGlyphColumn.data(), qsizetype(WorkspaceMenu::windowGlyphColumn.size()));
        QAction *action = menu->addAction(icons.icon(QFileIconProvider::Folder), title);
        action->setProperty(WorkspaceDropdown::glyphProperty, glyph);
        action->setData(QString::fromStdString(entry.url));
        std::string tip = entry.url;
        if (entry.isOpenElsewhere) tip += WorkspaceMenu::openElsewhereSuffix;
        action->setToolTip(plainToolTip(QString::fromStdString(tip)));
        if (entry.isCurrent) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        const std::string url = entry.url;
        QObject::connect(action, &QAction::triggered, menu, [this, weak, url] {
            if (auto strong = weak.lock()) openRecent(url, *strong, QApplication::keyboardModifiers());
        });
    }
    menu->setToolTipsVisible(true);
    menu->addSeparator();
    QAction *openOther = menu->addAction(QStringLiteral("Open\u2026"));
    QObject::connect(openOther, &QAction::triggered, menu, [this] {
        // The panel is modal: it runs once the menu has finished with the
        // key or click that chose it, since the closed menu is deleted by
        // then and must not be returned into.
        QTimer::singleShot(0, &m_guard, [this] {
            if (m_router.runOpenPanel) m_router.runOpenPanel();
        });
    });
    // The menu is the filter's parent and frees it.
    menu->installEventFilter(new CloseOnToggleKey(menu));
    return menu;
}

void WorkspaceMenuController::toggle()
{
    auto strong = model.lock();
    if (!strong || !anchor || !anchor->window() || !anchor->isVisible()) return;
    if (m_openMenu) {
        // Closing emits aboutToHide, whose handler below clears m_openMenu and disposes of the
        // menu.
        m_openMenu->close();
        return;
    }
    QMenu *menu = makeMenu(*strong);
    m_openMenu = menu;
    // Connected before the popup so that no hide is missed. QMenu hides before it triggers the
    // chosen action, so deleting the menu at once would destroy that action before its handler
    // ran.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this, menu] {
        if (m_openMenu == menu) m_openMenu = nullptr;
        menu->deleteLater();
    });
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
}

void WorkspaceMenuController::openRecent(const std::string &url, AppModel &model, Qt::KeyboardModifiers modifiers)
{
    // Tested first: any one of these keys asks for a new window, even when this one is empty.
    if (modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) {
        m_router.openFolderURL(url, MenuRouter::Target::NewWindow);
        return;
    }
    if (model.root()) {
        m_router.openFolderURL(url, model);
        return;
    }
    if (model.isEmptyWindow()) {
        m_router.openFolderURL(url, model);
        return;
    }
    // Reached by a window that has no folder but is not empty: it keeps what it shows, and the
    // folder opens in a new window.
    m_router.openFolderURL(url, MenuRouter::Target::NewWindow);
}

} // namespace tamb::shell
