/*
 * Keeps the popup's ranked rows and selected index, and passes changes of the selection, detail
 * and documentation on to its listeners.
 */
#include "editor/completion/CompletionListModel.h"

namespace tamb {

CompletionListModel::CompletionListModel()
{
    m_selectionForward = m_selectedIndex.changed.connect([this](const int &, const int &) { selectionChanged(); });
    m_detailForward = m_detail.changed.connect(
        [this](const std::optional<std::string> &, const std::optional<std::string> &) { detailsChanged(); });
    m_documentationForward = m_documentation.changed.connect(
        [this](const std::optional<std::string> &, const std::optional<std::string> &) { detailsChanged(); });
}

const CompletionRanking::Ranked *CompletionListModel::selectedRow() const
{
    const int index = selectedIndex();
    // The index may be 0 while there are no rows, hence the bounds check.
    return index >= 0 && index < int(m_rows.size()) ? &m_rows[size_t(index)] : nullptr;
}

void CompletionListModel::replaceRows(std::vector<CompletionRanking::Ranked> rows)
{
    std::optional<Uuid> kept;
    // The id is copied because the row it comes from is replaced below; a candidate no longer
    // listed sends the selection to the first row.
    if (const CompletionRanking::Ranked *selected = selectedRow()) kept = selected->item.id;
    int index = 0;
    if (kept)
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].item.id == *kept) {
                index = int(i);
                break;
            }
    // Observers of either change find the new rows and the new selection
    // in place.
    m_rows = std::move(rows);
    setSelectedIndex(index);
    rowsChanged();
    // Called even for an unchanged index, which may now name another candidate.
    if (onSelectionChange) onSelectionChange();
}

void CompletionListModel::moveSelection(int delta)
{
    if (m_rows.empty()) return;
    const int count = int(m_rows.size());
    // With five rows, -1 from row 0 gives 4.
    setSelectedIndex(((selectedIndex() + delta) % count + count) % count);
    if (onSelectionChange) onSelectionChange();
}

} // namespace tamb
