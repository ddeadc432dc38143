/*
 * Runs the completion popup: it ranks the items against the typed prefix, shows them in a panel
 * inside the editor's window and fetches missing details for the selected row. A filter call
 * replaces the model's rows, then refreshes the detail and places the panel. A selection change
 * shows what is known at once and starts a delay, after which resolveSelected asks for the rest.
 * Filtering and placing need a context; dismiss drops it and hides the panel. Callbacks reach the
 * controller through a shared holder that the destructor empties.
 */
#include "editor/completion/CompletionController.h"

#include "editor/completion/CompletionListView.h"
#include "editor/completion/PopupRowList.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "look/glass/TambGlass.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/textview/TextView.h"

#include <QScrollBar>

#include <algorithm>
#include <chrono>

namespace tamb {

// Callbacks capture a weak reference to m_alive, never `this`, since the model's hooks, a timer or
// a late answer may run when the controller is gone. Each one checks both the lock and the pointer
// inside.
CompletionController::CompletionController()
    : m_alive(std::make_shared<CompletionController *>(this))
{
    std::weak_ptr<CompletionController *> alive = m_alive;
    model.onSelectionChange = [alive] {
        if (const auto strong = alive.lock(); strong && *strong) (*strong)->selectionDidChange();
    };
    model.onRowTap = [alive](const LSPCompletionItem &item) {
        if (const auto strong = alive.lock(); strong && *strong && (*strong)->onAccept) (*strong)->onAccept(item);
    };
}

CompletionController::~CompletionController()
{
    *m_alive = nullptr;
    // The holder is emptied before the timer and the view go, so a callback that runs during the
    // teardown finds no controller.
    if (m_resolveDebounce) m_resolveDebounce->cancel();
    if (m_view) delete m_view.data();
}

// Returns a copy, so the item stays valid when the model's rows are replaced.
std::optional<LSPCompletionItem> CompletionController::selectedItem() const
{
    const CompletionRanking::Ranked *row = model.selectedRow();
    if (!row) return std::nullopt;
    return row->item;
}

bool CompletionController::isPanelVisible() const { return m_view && m_view->isVisible(); }

PopupRowList *CompletionController::panel() const { return m_view ? m_view->list() : nullptr; }

QWidget *CompletionController::documentationPane() const { return m_view ? m_view->documentationPane() : nullptr; }

void CompletionController::filter(const std::string &prefix)
{
    if (!context) return;
    auto ranked = CompletionRanking::rank(items, prefix, CompletionRanking::popupCap);
    if (ranked.empty()) {
        // Dismissing also drops the context and the items, so later filter calls do nothing until
        // a context is set again.
        dismiss();
        return;
    }
    // Keeps the selected candidate selected while it survives the
    // narrowing, and runs selectionDidChange.
    model.replaceRows(std::move(ranked));
    refreshDetail();
    reposition();
    // Any delay started while the rows were replaced is cancelled and begun anew here, so at most
    // one is pending.
    selectionDidChange();
}

void CompletionController::refreshDetail()
{
    const auto item = selectedItem();
    std::optional<std::string> detail, documentation;
    if (item) {
        detail = item->detail;
        documentation = item->documentation;
        // A resolved answer replaces only the fields it carries: an item with detail "int" and an
        // answer with documentation alone still shows "int".
        if (const auto found = resolved.find(item->id); found != resolved.end()) {
            if (found->second.first) detail = found->second.first;
            if (found->second.second) documentation = found->second.second;
        }
    }
    // Unchanged texts stop here, which spares the panel a new layout on each call.
    if (detail == model.detail() && documentation == model.documentation()) return;
    model.setDetail(std::move(detail));
    model.setDocumentation(std::move(documentation));
    // The pane's height changed.
    if (isPanelVisible()) reposition();
}

void CompletionController::selectionDidChange()
{
    refreshDetail();
    if (m_resolveDebounce) m_resolveDebounce->cancel();
    m_resolveDebounce.reset();
    const auto item = selectedItem();
    // An item already answered or being asked about starts no new delay, so moving back and forth
    // over it sends one request.
    if (!item || !item->canResolve() || resolved.count(item->id) || resolveInFlight.count(item->id)) return;
    // Asked only where the selection rests.
    std::weak_ptr<CompletionController *> alive = m_alive;
    m_resolveDebounce = mainQueue().asyncAfter(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(resolveDelay)),
        [alive] {
            auto strong = alive.lock();
            if (strong && *strong) (*strong)->resolveSelected();
        },
        clock);
}

void CompletionController::resolveSelected()
{
    // The delay has run out, so its handle is dropped. The conditions are tested again because the
    // selection and the stored answers may have changed while it ran.
    m_resolveDebounce.reset();
    const auto item = selectedItem();
    if (!item || !item->canResolve() || resolved.count(item->id) || resolveInFlight.count(item->id) || !onResolve) return;
    const Uuid id = item->id;
    // The id is recorded before the call, because onResolve may answer at once and the callback
    // discards an answer whose id is not in this set.
    resolveInFlight.insert(id);
    std::weak_ptr<CompletionController *> alive = m_alive;
    onResolve(*item, [alive, id](LSPCompletionItem::Details details) {
        auto strong = alive.lock();
        if (!strong || !*strong) return;
        CompletionController &self = **strong;
        // A list installed since does not know this item.
        if (!self.resolveInFlight.erase(id)) return;
        // Remembered even when empty, so it is not asked again.
        self.resolved[id] = std::move(details);
        self.refreshDetail();
    });
}

void CompletionController::makePanel(QWidget *window, bool dark)
{
    // A child of the editor's window, so that it moves with it and never
    // takes the keyboard from the text.
    m_view = new CompletionListView(model, dark, window);
    m_view->hide();
    std::weak_ptr<CompletionController *> alive = m_alive;
    m_view->onAppearanceChange = [alive] {
        const auto strong = alive.lock();
        if (!strong || !*strong) return;
        CompletionController &self = **strong;
        if (!self.isPanelVisible()) return;
        self.reposition();
        // Same scheme, new colours (a desktop palette or accent change).
        if (self.m_view) self.m_view->refresh();
    };
}

void CompletionController::reposition()
{
    if (!textView || !textView->window() || !context) return;
    wordloom::TextLayoutManager *layout = textView->layoutManager();
    const auto anchor = layout ? layout->rectForOffset(wordloom::TextOffset(context->anchor)) : std::nullopt;
    // The anchor's rectangle is widened by one unit on each side, so a rectangle without width can
    // still count as visible. Once the anchor is scrolled out of view, the popup closes.
    if (!anchor || !textView->visibleRect().intersects(anchor->adjusted(-1, -1, 1, 1))) {
        dismiss();
        return;
    }
    QWidget *window = textView->window();
    // Drawn for the appearance of the editor's window.
    const bool dark = TambGlass::isDark(*window);
    // The panel is made on first use and kept through dismissals. Later calls pass on a changed
    // colour scheme or just ask for a repaint.
    if (!m_view) makePanel(window, dark);
    else if (m_hostedDark && *m_hostedDark != dark) m_view->setColorScheme(dark);
    else m_view->update();
    m_hostedDark = dark;

    // The panel is a child of the window, so both anchor points are converted from the viewport's
    // coordinates to the window's.
    const QPoint top = textView->viewport()->mapTo(window, textView->viewportPoint(anchor->topLeft()).toPoint());
    const QPoint bottom = textView->viewport()->mapTo(window, textView->viewportPoint(anchor->bottomLeft()).toPoint());
    const int height = m_view->fitTo(panelMaxHeight);
    int y = bottom.y() + 4;
    // No room below: the list opens above the line.
    if (y + height > window->height()) y = top.y() - height - 4;
    // The inner maximum keeps the upper bound at 0 or more when the window is narrower than the
    // panel; std::clamp needs its bounds in order.
    const int x = std::clamp(top.x() - 30, 0, std::max(window->width() - panelWidth, 0));
    m_view->setGeometry(x, y, panelWidth, height);
    m_view->show();
    m_view->raise();
}

// Closes the popup but keeps the view for reuse. The resolved answers and the requests under way
// are left alone, so an answer arriving after the close is still stored.
void CompletionController::dismiss()
{
    if (m_resolveDebounce) m_resolveDebounce->cancel();
    m_resolveDebounce.reset();
    context.reset();
    items.clear();
    if (m_view) m_view->hide();
}

void CompletionController::moveSelection(int delta) { model.moveSelection(delta); }

} // namespace tamb
