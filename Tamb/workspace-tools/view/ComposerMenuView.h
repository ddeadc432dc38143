#pragma once

#include <memory>

#include <QtWidgets/QWidget>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QRectF;

namespace tamb {

class PopupCardBackground;

class PopupRowList;

struct PopupRow;

// What the chat composer's popups of choices share: a list of 22-point
// rows on the popup card with its shadow, at most eight rows in view, a
// fixed width, and no keyboard of its own (the composer moves the
// selection and takes the choice). A menu says how one of its rows is
// drawn and what a click on one chooses.
class ComposerMenuView : public QWidget {
public:
    static constexpr int visibleRows = 8;
    // The card's corner radius.
    static constexpr double cornerRadius = 8;

    ~ComposerMenuView() override;

    // min(rows, 8) × 22 + 8.
    static int heightFor(size_t rows);
    std::optional<int> highlightedRow() const;
    PopupRowList *list() const { return m_list; }

protected:
    ComposerMenuView(QWidget *parent, const QString &objectName, int menuWidth);

    // A new set of rows: the menu takes their height and draws them again.
    void showRows(size_t count);
    // The row drawn active and scrolled into view; none highlights nothing.
    void highlight(std::optional<int> row);
    bool isDark() const;

    // The row at `index` (one of the rows) as it is drawn; the menu marks
    // it active when it is the highlighted one.
    virtual PopupRow rowAt(int index, bool active, bool dark) const = 0;
    // A click on the row at `index` (one of the rows).
    virtual void choose(int index) = 0;

    void paintEvent(QPaintEvent *event) override;

private:
    int m_menuWidth;
    PopupRowList *m_list;
    std::unique_ptr<PopupCardBackground> m_card;
};

// A composer menu over a list of rows of its own type.
template <typename Row> class ComposerMenuOf : public ComposerMenuView {
public:
    void setRows(std::vector<Row> rows)
    {
        m_rows = std::move(rows);
        showRows(m_rows.size());
    }
    const std::vector<Row> &rows() const { return m_rows; }

protected:
    using ComposerMenuView::ComposerMenuView;

    std::vector<Row> m_rows;
};

} // namespace tamb
