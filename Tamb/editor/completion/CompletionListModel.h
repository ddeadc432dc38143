#pragma once

#include "foundation/Observable.h"
#include "language/CompletionRanking.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

// What the completion list shows: the ranked candidates, the selected one
// and that candidate's detail line and documentation. The popup controller
// writes it; the list view observes it and reports clicks through
// `onRowTap`. Writes that store an equal selection, detail or documentation
// tell nobody; a write of the rows always tells. Main thread only.
class CompletionListModel {
public:
    const std::vector<CompletionRanking::Ranked> &rows() const { return m_rows; }
    // An index outside `rows` means nothing is selected.
    int selectedIndex() const { return m_selectedIndex.get(); }
    const std::optional<std::string> &detail() const { return m_detail.get(); }
    const std::optional<std::string> &documentation() const { return m_documentation.get(); }

    void setSelectedIndex(int index) { m_selectedIndex.set(index); }
    void setDetail(std::optional<std::string> detail) { m_detail.set(std::move(detail)); }
    void setDocumentation(std::optional<std::string> documentation) { m_documentation.set(std::move(documentation)); }

    // The row at `selectedIndex`, when that index lies inside the rows.
    const CompletionRanking::Ranked *selectedRow() const;

    // Stores new rows, keeping the selected candidate selected where it
    // survives (else the first row), then runs `onSelectionChange`.
    void replaceRows(std::vector<CompletionRanking::Ranked> rows);
    // Moves the selection by `delta`, wrapping around at either end, then
    // runs `onSelectionChange`. Without rows nothing happens.
    void moveSelection(int delta);

    // Run after every replaceRows and every move of the selection.
    std::function<void()> onSelectionChange;
    // Run when a row is clicked.
    std::function<void(const LSPCompletionItem &)> onRowTap;

    Signal<> rowsChanged;
    Signal<> selectionChanged;
    // The detail or the documentation changed.
    Signal<> detailsChanged;

    CompletionListModel();
    CompletionListModel(const CompletionListModel &) = delete;
    CompletionListModel &operator=(const CompletionListModel &) = delete;

private:
    std::vector<CompletionRanking::Ranked> m_rows;
    ObservedValue<int> m_selectedIndex{0};
    ObservedValue<std::optional<std::string>> m_detail;
    ObservedValue<std::optional<std::string>> m_documentation;
    Connection m_selectionForward;
    Connection m_detailForward;
    Connection m_documentationForward;
};

} // namespace tamb
