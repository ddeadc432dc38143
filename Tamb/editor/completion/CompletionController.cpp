#include "editor/completion/CompletionController.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/textview/TextView.h"

#include <QListWidget>
#include <QScrollBar>

#include <algorithm>

namespace tamb {

CompletionController::CompletionController() = default;

CompletionController::~CompletionController()
{
    if (m_panel) delete m_panel.data();
}

std::optional<LSPCompletionItem> CompletionController::selectedItem() const
{
    if (m_selected < 0 || m_selected >= int(m_rows.size())) return std::nullopt;
    return m_rows[size_t(m_selected)].item;
}

bool CompletionController::isPanelVisible() const { return m_panel && m_panel->isVisible(); }

void CompletionController::filter(const std::string &prefix)
{
    m_rows = CompletionRanking::rank(items, prefix, CompletionRanking::popupCap);
    if (m_rows.empty()) {
        dismiss();
        return;
    }
    m_selected = 0;
    showRows();
    reposition();
}

void CompletionController::showRows()
{
    if (!textView || !textView->window()) return;
    if (!m_panel) {
        // A child of the editor's window, so it moves with it and never
        // takes the keyboard from the text.
        m_panel = new QListWidget(textView->window());
        m_panel->setFocusPolicy(Qt::NoFocus);
        m_panel->setUniformItemSizes(true);
        m_panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QObject::connect(m_panel, &QListWidget::itemClicked, m_panel, [this](QListWidgetItem *clicked) {
            const int row = m_panel->row(clicked);
            if (row < 0 || row >= int(m_rows.size()) || !onAccept) return;
            const LSPCompletionItem item = m_rows[size_t(row)].item;
            onAccept(item);
        });
    }
    m_panel->clear();
    for (const auto &row : m_rows) m_panel->addItem(QString::fromStdString(row.item.label));
    m_panel->setCurrentRow(m_selected);
}

void CompletionController::reposition()
{
    if (!textView || !textView->window() || !context || !m_panel) return;
    wordloom::TextLayoutManager *layout = textView->layoutManager();
    const auto anchor = layout ? layout->rectForOffset(wordloom::TextOffset(context->anchor)) : std::nullopt;
    if (!anchor || !textView->visibleRect().intersects(anchor->adjusted(-1, -1, 1, 1))) {
        dismiss();
        return;
    }
    QWidget *window = textView->window();
    const QPoint top = textView->viewport()->mapTo(window, textView->viewportPoint(anchor->topLeft()).toPoint());
    const QPoint bottom = textView->viewport()->mapTo(window, textView->viewportPoint(anchor->bottomLeft()).toPoint());
    const int rowHeight = std::max(m_panel->sizeHintForRow(0), 1);
    const int height = std::min(panelMaxHeight, rowHeight * int(m_rows.size()) + 2 * m_panel->frameWidth());
    int y = bottom.y() + 4;
    // No room below: the list opens above the line.
    if (y + height > window->height()) y = top.y() - height - 4;
    const int x = std::clamp(top.x() - 30, 0, std::max(window->width() - panelWidth, 0));
    m_panel->setGeometry(x, y, panelWidth, height);
    m_panel->show();
    m_panel->raise();
}

void CompletionController::dismiss()
{
    context.reset();
    items.clear();
    if (m_panel) m_panel->hide();
}

void CompletionController::moveSelection(int delta)
{
    if (m_rows.empty()) return;
    const int count = int(m_rows.size());
    m_selected = ((m_selected + delta) % count + count) % count;
    if (m_panel) m_panel->setCurrentRow(m_selected);
}

} // namespace tamb
