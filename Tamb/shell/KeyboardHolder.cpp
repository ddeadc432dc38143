/*
 * Works out which widget in a window menu commands should act for, and whether that widget lies in
 * a given pane's editor or diff. The pane checks fetch the pane's content view, cast it to the
 * kind they want and compare its text or body with the holder. The model checks first resolve the
 * window and the pane, then go through the pane checks. A null at any of these steps makes the
 * check false.
 */
#include "shell/KeyboardHolder.h"

#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/view/EditorTextView.h"
#include "foundation/ChildSearch.h"
#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffPaneView.h"
#include "shell/AppDelegate.h"
#include "shell/MenuBarView.h"
#include "shell/WorkspaceWindow.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "workspace-tools/quick-open/view/QuickOpenPanel.h"
#include "workspace/AppModel.h"

#include <QtWidgets/QApplication>

namespace tamb::shell {

namespace {

bool holds(const QWidget *view, const QWidget *holder)
{
    // Focus on a child inside the view counts as the view holding the keyboard.
    return view && holder && (view == holder || view->isAncestorOf(holder));
}

QWidget *paneContent(const WorkspaceWindow &window, const EditorPane &pane)
{
    ContentView *content = window.content();
    EditorColumn *column = content && content->detail() ? content->detail()->column(pane.id) : nullptr;
    return column ? column->contentView() : nullptr;
}

} // namespace

QWidget *keyboardHolder(const WorkspaceWindow &window)
{
    // The focus widget belongs to the whole application, so the window test below is what turns
    // away one in another window.
    QWidget *holder = window.menuBarView() ? window.menuBarView()->keyboardHolder() : QApplication::focusWidget();
    if (!holder || holder->window() != &window) return nullptr;
    // Quick open gives the keyboard back to the view it took it from
    // before its command runs; while it is shown it chooses for that view.
    if (const auto *quickOpen = findChildOfType<QuickOpenPanel>(&window, Qt::FindDirectChildrenOnly);
        quickOpen && holds(quickOpen->view(), holder)) {
        // A lender that is gone or sits in another window gives null, not quick open's own field,
        // so no command acts on the chooser's text.
        QWidget *lender = quickOpen->keyboardLender();
        return lender && lender->window() == &window ? lender : nullptr;
    }
    return holder;
}

bool editorHoldsKeyboard(const WorkspaceWindow &window, const EditorPane &pane)
{
    // The cast gives null for a pane without a column and for content of another kind, and both
    // answer false.
    const auto *editor = dynamic_cast<NativeEditorView *>(paneContent(window, pane));
    return editor && holds(editor->textView(), keyboardHolder(window));
}

bool diffHoldsKeyboard(const WorkspaceWindow &window, const EditorPane &pane)
{
    const auto *diff = dynamic_cast<DiffPaneView *>(paneContent(window, pane));
    return diff && holds(diff->body(), keyboardHolder(window));
}

bool documentEditorHoldsKeyboard(const AppDelegate &delegate, const AppModel &model)
{
    const WorkspaceWindow *window = delegate.windowOf(model);
    auto pane = model.activeDocumentPane();
    return window && pane && editorHoldsKeyboard(*window, *pane);
}

bool frontDiffHoldsKeyboard(const AppDelegate &delegate, const AppModel &model)
{
    const WorkspaceWindow *window = delegate.windowOf(model);
    auto pane = model.activePane();
    return window && pane && diffHoldsKeyboard(*window, *pane);
}

} // namespace tamb::shell
