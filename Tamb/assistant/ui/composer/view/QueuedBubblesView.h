#pragma once

#include <QtWidgets/QWidget>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Observable.h"

namespace tamb {

class AssistantState;

// The messages waiting in a chat's send queue (less the one being edited),
// as dimmed right-aligned bubbles over the composer: a click edits one in
// the composer, its round button removes it. While the queue is held and
// no turn runs, a "Resume" row comes first. Main thread.
class QueuedBubblesView final : public QWidget {
public:
    // The widest a bubble grows.
    static constexpr int maxBubbleWidth = 812;

    explicit QueuedBubblesView(std::shared_ptr<AssistantState> state, QWidget *parent = nullptr);
    ~QueuedBubblesView() override;

    // The bubble rectangles, in order, and the resume row's (empty when
    // hidden), for hit tests.
    const std::vector<QRect> &bubbleRects() const { return m_bubbles; }
    QRect resumeRect() const { return m_resume; }
    // A bubble's width for text of natural width `textWidth` in a view
    // `available` wide.
    static int bubbleWidth(double textWidth, int available);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void reload();
    QRect removeRect(const QRect &bubble) const;

    std::shared_ptr<AssistantState> m_state;
    std::vector<std::string> m_ids;
    std::vector<QString> m_texts;
    std::vector<int> m_imageCounts;
    std::vector<QRect> m_bubbles;
    QRect m_resume;
    int m_height = 0;
    Connection m_stateChanged;
};

} // namespace tamb
