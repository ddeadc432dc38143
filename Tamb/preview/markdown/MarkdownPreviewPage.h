#pragma once

#include "assistant/ui/transcript/view/LinkTextView.h"

#include <memory>

namespace tamb {

// The page inside the markdown preview's scroll view: the rendered prose
// in a column of at most `columnLimit` points, centred, with the pane's
// chrome above it; the prose's links, images and selection behave as in
// every rendered prose view (LinkTextView). Main thread.
class MarkdownPreviewPage final : public LinkTextView {
public:
    explicit MarkdownPreviewPage(QWidget *parent = nullptr);
    ~MarkdownPreviewPage() override;

    void setMetrics(double columnLimit, double topInset, double bottomInset, bool dark);
    // Lays the page out for the viewport's width; its height follows.
    void layOut(int width);
    QPointF columnOrigin() const;
    double columnWidth() const { return m_columnWidth; }
    double topInset() const { return m_topInset; }

    // Shows every image of the text under the point in the image window,
    // starting at the one pressed.
    void openImagesAt(QPointF point) override;

protected:
    QPointF proseOrigin() const override { return columnOrigin(); }
    std::optional<ImageDrag> imageDrag(QPointF point) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double m_columnLimit = 790;
    double m_topInset = 0;
    double m_bottomInset = 0;
    double m_columnWidth = 0;
    bool m_dark = false;
};

} // namespace tamb
