#pragma once

#include <memory>

#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

#include "workspace-tools/file-index/WorkspaceFileIndex.h"

namespace tamb {

class PopupCardBackground;

class PopupRowList;

// The popup of files matching an "@" mention in the chat composer: one row
// per ranked file with its icon, its name (the matched letters bold) and
// its folder, at most eight 22-point rows in view, 460 points wide, on the
// popup card. The composer moves the selection and takes the choice.
class FileMentionMenuView final : public QWidget {
public:
    static constexpr int menuWidth = 460;
    static constexpr int visibleRows = 8;

    explicit FileMentionMenuView(QWidget *parent = nullptr);
    ~FileMentionMenuView() override;
    // The card's corner radius.
    static constexpr double cornerRadius = 8;

    void setRows(std::vector<WorkspaceFileIndex::Item> rows);
    const std::vector<WorkspaceFileIndex::Item> &rows() const { return m_rows; }
    // An index outside the rows highlights nothing.
    void setSelectedIndex(int index);
    std::optional<int> highlightedRow() const;
    std::function<void(const WorkspaceFileIndex::Item &)> onSelect;

    // min(rows, 8) × 22 + 8.
    static int heightFor(size_t rows);
    PopupRowList *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<WorkspaceFileIndex::Item> m_rows;
    PopupRowList *m_list;
    std::unique_ptr<PopupCardBackground> m_card;
};

} // namespace tamb
