#pragma once

#include <QRect>
#include <QScrollBar>

#include <optional>

namespace wordloom {

// A scroll bar that is drawn again only when what it shows moved, and then
// only where: a key that adds a line to a long document changes the range
// by a line, which leaves the slider on the same pixels or moves it by one,
// and a plain QScrollBar repaints its whole groove for every such change.
class SteadyScrollBar : public QScrollBar {
public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What a paint of the bar depends on besides its size, hover and press
    // (each of which repaints it on its own).
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool scrolls = false;
        friend bool operator==(const Look &, const Look &) = default;
    };
    Look look() const;
    // The part of the bar drawn differently in the two looks.
    QRect changedArea(const Look &from, const Look &to) const;

    static QEvent::Type lookCheckEvent();

    std::optional<Look> m_painted;
    bool m_lookCheckPosted = false;
};

} // namespace wordloom
