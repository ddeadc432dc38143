#pragma once

#include <memory>

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "assistant/config/SlashCommandRanking.h"

namespace tamb {

class PopupCardBackground;

class PopupRowList;

// The popup of slash commands matching what is typed after "/" or "$" in
// the chat composer: one row per ranked command with its name (the matched
// letters bold) after the prefix, its argument hint and its description,
// at most eight 22-point rows in view, 360 points wide, on the popup card.
// The composer moves the selection and takes the choice.
class SlashCommandMenuView final : public QWidget {
public:
    static constexpr int menuWidth = 360;
    static constexpr int visibleRows = 8;

    explicit SlashCommandMenuView(QWidget *parent = nullptr);
    ~SlashCommandMenuView() override;
    // The card's corner radius.
    static constexpr double cornerRadius = 8;

    void setRows(std::vector<SlashCommandRanking::Ranked> rows);
    const std::vector<SlashCommandRanking::Ranked> &rows() const { return m_rows; }
    // The row whose command has the name of the row at `index` is drawn
    // active and scrolled into view; an index outside the rows highlights
    // nothing.
    void setSelectedIndex(int index);
    std::optional<int> highlightedRow() const;
    std::function<void(const SlashCommand &)> onSelect;

    // min(rows, 8) × 22 + 8.
    static int heightFor(size_t rows);
    PopupRowList *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<SlashCommandRanking::Ranked> m_rows;
    PopupRowList *m_list;
    std::unique_ptr<PopupCardBackground> m_card;
};

} // namespace tamb
