/*
 * Builds the context menu of a file or folder row in two steps: entries computes a plain list from
 * the path and the model's present state, and makeMenu turns that list into a QMenu. Each action
 * holds its own copies of the path and of the model pointer or services, so it can run after
 * entries has returned. titles applies the same choice of alternates as makeMenu but yields text,
 * which lets the menu be checked without widgets.
 */
#include "workspace-tools/view/FileRowMenu.h"

#include "foundation/PathComponents.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>

#include "editor/model/EditorTab.h"
#include "language/DependencyInstall.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileOperations.h"
#include "workspace-tools/view/FileRowWorkspace.h"

namespace tamb::FileRowMenu {

namespace {

// Leaves kind at Item and isAlternate at false, so the lists made by entries hold no alternates
// and look the same with or without Alt.
Entry item(std::string title, std::string symbol, std::function<void()> action, bool enabled = true)
{
    Entry entry;
    entry.title = std::move(title);
    entry.symbol = std::move(symbol);
    entry.enabled = enabled;
    entry.action = std::move(action);
    return entry;
}

Entry separator()
{
    Entry entry;
    entry.kind = Entry::Kind::Separator;
    return entry;
}

} // namespace

std::vector<Entry> entries(const std::string &url, bool isDirectory, const std::shared_ptr<FileRowWorkspace> &model,
                           const Services &services)
{
    std::vector<Entry> list;
    // Without a model there is nothing to act on, and the list is empty, with no separators
    // either.
    if (!model) return list;
    // Captured by value in the actions, this shared pointer keeps the model alive for as long as
    // an entry or a menu made from it exists.
    const std::shared_ptr<FileRowWorkspace> held = model;
    if (isDirectory) {
        // The services are copied into the action, and an unset openAsWorkspace makes the click do
        // nothing.
        list.push_back(item("Open as Workspace", "macwindow", [services, url] {
            if (services.openAsWorkspace) services.openAsWorkspace(FileOperations::containingDirectory(url));
        }));
        list.push_back(item("New File\u2026", "doc.badge.plus", [held, url] { held->setDialog(TreeDialog::newFile(url)); }));
        list.push_back(item("New Folder\u2026", "folder.badge.plus", [held, url] { held->setDialog(TreeDialog::newFolder(url)); }));
    } else {
        list.push_back(item("Open", "rectangle.badge.plus", [held, url] { held->openFromRow(url, FileRowWorkspace::Open::InPlace); }));
        list.push_back(item("Open in New Tab", "plus.rectangle.on.rectangle",
                            [held, url] { held->openFromRow(url, FileRowWorkspace::Open::NewTab); }));
        // Files of preview kind 2 get no preview entry; the other kinds do.
        if (previewKind(url) != 2)
            list.push_back(item("Open Preview", "doc.richtext", [held, url] { held->openFromRow(url, FileRowWorkspace::Open::Preview); }));
        // Shown when DependencyInstall recognises the file as a manifest. The open folder's path
        // goes along, or nullopt when no folder is open.
        if (DependencyInstall::forManifest(url, held->root() ? std::optional<std::string>(held->root()->url) : std::nullopt))
            list.push_back(item("Install Dependencies", "shippingbox", [held, url] { held->installDependencies(url); }));
    }
    list.push_back(separator());
    list.push_back(item("Cut", "scissors", [held, url] { held->cutToClipboard(url); }));
    list.push_back(item("Copy", "doc.on.doc", [held, url] { held->copyToClipboard(url); }));
    // Pasting needs a folder as its target. canPaste is read once, while the list is built, so the
    // entry does not follow later clipboard changes.
    if (isDirectory) list.push_back(item("Paste", "doc.on.clipboard", [held, url] { held->paste(url); }, held->canPaste()));
    list.push_back(item("Duplicate", "plus.square.on.square", [held, url] { held->duplicateItem(url); }));
    if (!isDirectory)
        list.push_back(item("Save", "square.and.arrow.down", [held, url] {
            // saveActiveDocument takes no path and saves whichever document is active. The check
            // made when the menu was built may be stale by the click, so it is repeated to avoid
            // saving another file.
            if (held->isDirtyActiveDocument(url)) held->saveActiveDocument();
        }, held->isDirtyActiveDocument(url)));
    list.push_back(separator());
    list.push_back(item("Copy Name", "", [held, url] { held->copyText(lastPathComponent(url)); }));
    list.push_back(item("Copy Path", "", [held, url] { held->copyPath(url); }));
    // Always in the menu: a right click with Alt held is the window
    // manager's on Linux, so an Alt alternate could never be reached.
    list.push_back(item("Copy Relative Path", "", [held, url] { held->copyRelativePath(url); }));
    list.push_back(separator());
    list.push_back(item("Rename", "pencil", [held, url] { held->beginRename(url); }));
    list.push_back(item("Move\u2026", "arrow.forward.folder", [held, url] { held->beginMove(url); }));
    list.push_back(item("Move to Trash", "trash", [held, url] { held->requestTrash(url); }));
    list.push_back(separator());
    list.push_back(item("Open in Terminal", "terminal", [held, url] { held->openTerminalIn(FileOperations::containingDirectory(url)); }));
    // A service given by the caller wins; otherwise the function at the end of this namespace
    // opens the folder.
    list.push_back(item("Show in File Manager", "folder", [services, url] {
        if (services.showInFileManager) services.showInFileManager(url);
        else showInFileManager(url);
    }));
    return list;
}

std::vector<std::string> titles(const std::vector<Entry> &list, bool alternates)
{
    std::vector<std::string> out;
    for (size_t index = 0; index < list.size(); ++index) {
        const Entry &entry = list[index];
        if (entry.kind == Entry::Kind::Separator) {
            out.push_back("-");
            continue;
        }
        // An alternate directly follows the entry it replaces. For A followed by its alternate B,
        // the result is A without Alt and B with it; an entry with no alternate after it appears
        // in both cases.
        const bool replacedByNext = index + 1 < list.size() && list[index + 1].isAlternate;
        if (entry.isAlternate != alternates && (entry.isAlternate || replacedByNext)) continue;
        out.push_back(entry.title);
    }
    return out;
}

QMenu *makeMenu(const std::vector<Entry> &list, bool alternates, QWidget *parent)
{
    // A parent given here owns the menu; with a null parent the caller must delete it.
    auto *menu = new QMenu(parent);
    for (size_t index = 0; index < list.size(); ++index) {
        const Entry &entry = list[index];
        if (entry.kind == Entry::Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        // The same rule as in titles; the two must change together, or the checked titles differ
        // from the menu shown.
        const bool replacedByNext = index + 1 < list.size() && list[index + 1].isAlternate;
        if (entry.isAlternate != alternates && (entry.isAlternate || replacedByNext)) continue;
        QAction *action = menu->addAction(QString::fromStdString(entry.title));
        action->setEnabled(entry.enabled);
        // Copied because the list may be gone when the action is triggered.
        auto run = entry.action;
        // The menu is the connection's context, so the closure goes away with it. Calling an empty
        // std::function would throw, hence the test.
        QObject::connect(action, &QAction::triggered, menu, [run] {
            if (run) run();
        });
    }
    return menu;
}

// Goes through a local file URL, which escapes characters such as "#" that would otherwise be read
// as URL syntax.
void showInFileManager(const std::string &path)
{
    // The folder that holds the item; a folder itself opens as it is.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(FileOperations::containingDirectory(path))));
}

} // namespace tamb::FileRowMenu
