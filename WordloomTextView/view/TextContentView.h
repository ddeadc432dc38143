#pragma once

#include "WordloomTextView/render/FragmentViewHost.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace wordloom {

// A diagnostic hook told of every display invalidation of a content view:
// the rectangle and the return addresses of the call stack, innermost
// first. Empty unless a debugging tool installs it. Main thread only.
struct TextContentDirtyProbe {
    static std::function<void(const QRectF &, const std::vector<void *> &)> onDirty;
};

// The child of every text view that paints the visible line fragments: the
// layout manager places fragment view records in it, and it draws them
// back to front. It draws nothing of its own and lets every mouse event
// through to the text view beneath.
class TextContentView final : public QWidget, public FragmentViewHost {
public:
    // The widest content view whose fragments are flattened into its own
    // layer on the platform this engine came from; kept as a flag here,
    // since one widget always paints all of them.
    static constexpr double maxFlattenedWidth = 10000;

    explicit TextContentView(QWidget *parent = nullptr);
    // Made with a frame: flattened when the frame is at most
    // maxFlattenedWidth wide.
    explicit TextContentView(const QRect &frame, QWidget *parent = nullptr);
    ~TextContentView() override;

    void setNeedsDisplayInRect(const QRectF &rect) override;
    // Marks the whole view (reported to the probe when `needsDisplay`).
    void setNeedsDisplay(bool needsDisplay);

    bool drawsSubviewsIntoLayer() const { return m_flattened; }
    void setDrawsSubviewsIntoLayer(bool flattened) { m_flattened = flattened; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_flattened = true;
};

} // namespace wordloom
