#pragma once

#include "git/diff/DiffDocument.h"
#include "git/diff/DiffExpansion.h"
#include "git/diff/view/DiffRowGeometry.h"
#include "look/scroll/ChromeInsetScrollView.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

namespace tamb {

// The column beside a diff's text: each row's old and new line numbers,
// tinted for added and removed rows over the row's wash and edges; a hunk
// row shows its context expander (an arrow), or "⋯" when it has none. It
// widens when the largest line number gains a digit.
class DiffGutterView final : public QWidget, public ScrollViewFixedOverlay, public DiffRowColumn {
public:
    explicit DiffGutterView(DiffRowGeometry *body);

    QWidget *columnWidget() override { return this; }

    // The width the numbers of the body's rows need: two columns of
    // `digits` digit widths, 8 points before, between and after them.
    int neededWidth() const override;
    int digits() const;
    qreal digitWidth() const;
    // Where the old and the new column end (numbers are right-aligned).
    qreal oldRight() const { return 8 + digits() * digitWidth(); }
    qreal newRight() const { return oldRight() + 8 + digits() * digitWidth(); }

    // The expanders of the rows shown, asked on every paint pass, and what
    // a click on one does.
    std::function<std::vector<DiffExpansion::Expander>()> expanders;
    std::function<void(const DiffExpansion::Expander &)> onExpand;

    // Expanders drawn by the last paint pass, with where they can be
    // clicked (gutter coordinates).
    struct ExpanderHit {
        QRectF rect;
        DiffExpansion::Expander expander;
    };
    const std::vector<ExpanderHit> &expanderHits() const { return m_hits; }
    // The expanders of the rows in view now, where they can be clicked;
    // each paint pass and each click takes them anew.
    std::vector<ExpanderHit> visibleHits() const;
    // The spoken label of an expander: "Expand 20 lines up", "Expand 3
    // hidden lines".
    static QString expanderLabel(DiffExpansion::Direction direction, int lower, int upper);
    // The colour of a row kind's numbers, and of the hunk ellipsis.
    static QColor numberColour(DiffDocument::Row::Kind kind, bool dark);
    static QColor ellipsisColour(bool dark);
    static QColor expanderColour(bool dark);
    // Beside the sidebar, the washes and edges fade out toward the left
    // edge over the first 36 points (the numbers do not).
    void setFadesAtSidebar(bool fades);
    bool fadesAtSidebar() const { return m_fadesAtSidebar; }
    // Where a hunk row's mark is centred: over the digits its neighbours
    // show in the new column.
    qreal expanderCenterX(size_t row) const;
    // The size of an arrow's ink at a point size, and how much larger the
    // double arrow is drawn so that it stands 1.21 times as tall as the
    // single ones.
    static QSizeF symbolInkSize(DiffExpansion::Direction direction, qreal pointSize);
    static qreal arrowScale();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    DiffRowGeometry *m_body;
    std::vector<ExpanderHit> m_hits;
    bool m_fadesAtSidebar = false;
};

} // namespace tamb
