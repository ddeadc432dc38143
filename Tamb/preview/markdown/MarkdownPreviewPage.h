#pragma once

#include "editor/model/OpenLanding.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamb {

class AttrString;
class MarkdownProse;
struct AssistantOpenActions;

// The page inside the markdown preview's scroll view: the rendered prose
// in a column of at most `columnLimit` points, centred, with the pane's
// chrome above it. A press on a link or an image opens it on release
// (unless dragged); elsewhere a press and drag selects, Shift extends,
// Ctrl+C copies and Ctrl+A selects all. Main thread.
class MarkdownPreviewPage final : public QWidget {
public:
    explicit MarkdownPreviewPage(QWidget *parent = nullptr);
    ~MarkdownPreviewPage() override;

    void setProse(std::unique_ptr<MarkdownProse> prose, std::shared_ptr<const AssistantOpenActions> open);
    MarkdownProse *prose() const { return m_prose.get(); }
    void setMetrics(double columnLimit, double topInset, double bottomInset, bool dark);
    // Lays the page out for the viewport's width; its height follows.
    void layOut(int width);
    QPointF columnOrigin() const;
    double columnWidth() const { return m_columnWidth; }

    // The selection, in offsets of the prose's shown text.
    std::pair<int, int> selection() const { return {std::min(m_anchor, m_caret), std::max(m_anchor, m_caret)}; }
    std::optional<std::string> selectedText() const;
    void select(int from, int to);
    void clearSelection() { select(0, 0); }

    // The link and the image under a point of the page.
    std::optional<std::string> linkAt(QPointF point) const;
    bool imageAt(QPointF point) const;
    // Shows every image of the text under the point in the image window,
    // starting at the one pressed.
    void openImagesAt(QPointF point);

    // Any press on the page, before anything else happens.
    std::function<void()> onPress;

    static constexpr double slop = 4;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QPointF proseLocal(QPointF point) const { return point - columnOrigin(); }

    std::unique_ptr<MarkdownProse> m_prose;
    std::shared_ptr<const AssistantOpenActions> m_open;
    double m_columnLimit = 790;
    double m_topInset = 0;
    double m_bottomInset = 0;
    double m_columnWidth = 0;
    bool m_dark = false;
    int m_anchor = 0;
    int m_caret = 0;
    // A press on a link or an image, acted on at its release.
    std::optional<QPointF> m_pressAt;
    std::optional<std::string> m_pressedLink;
    bool m_pressedImage = false;
    bool m_selecting = false;
};

} // namespace tamb
