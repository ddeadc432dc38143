#pragma once

#include "window/root/WindowFrameMath.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace tamb {

// An invisible probe that reports the frame it covers in window coordinates
// (origin bottom-left of the window's content, y up) on every size change,
// every move and whenever it comes into a shown window, also when the frame
// did not change: receivers compare with what they stored. It takes no
// clicks; they reach whatever lies beneath. Until it is in a shown window,
// or while it has no receiver, it reports nothing.
class WindowFrameReader final : public QWidget {
public:
    using Receiver = std::function<void(const FrameRect &)>;

    explicit WindowFrameReader(QWidget *parent = nullptr);
    // Replacing the receiver reports nothing by itself; the next pass
    // reports to the new receiver only.
    void setOnChange(Receiver receiver) { m_onChange = std::move(receiver); }
    // Reports now (a layout pass of the owner).
    void report();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Receiver m_onChange;
};

} // namespace tamb
