#pragma once

#include <QtWidgets/QAbstractScrollArea>

#include <functional>

namespace tamb {

class QuickOpenState;

// The rows of quick open, drawn by hand: only the visible ones are laid
// out, each 30 high between spacers of 12. A click selects the row and
// opens it at once. Main thread only.
class QuickOpenList final : public QAbstractScrollArea {
public:
    QuickOpenList(QuickOpenState &state, std::function<void()> onOpen, QWidget *parent = nullptr);

    // The content height (rows and spacers) and the height shown (at most
    // 390).
    int contentHeight() const;
    int preferredHeight() const;
    void contentChanged();
    // The row at a viewport point; -1 for none.
    int rowAt(const QPoint &point) const;
    QRect rowRect(int row) const;
    // Scrolls just enough for the new selection and its neighbour in the
    // direction of travel.
    void followSelection(int oldIndex, int newIndex);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateRange();

    QuickOpenState &m_state;
    std::function<void()> m_onOpen;
};

} // namespace tamb
