#pragma once

#include "foundation/view/ItemListLayout.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <string>
#include <vector>

namespace tamb {

// A layout that lays its items left to right and wraps them onto further
// rows, the same gap between items and between rows.
class FlowLayout final : public ItemListLayout {
public:
    explicit FlowLayout(QWidget *parent, int spacing);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    int m_gap;
};

// A commit's decorations as small tinted chips that wrap: a tag's name in
// teal, a branch's (the name a pointer points at) in the accent colour.
class RefChips final : public QWidget {
public:
    explicit RefChips(QWidget *parent = nullptr);
    void setRefs(const std::vector<std::string> &refs);
    // The chips' labels, in order.
    std::vector<std::string> labels() const;
    // The tag chips' colour: teal, darkened in a light appearance.
    static QColor tagColor(bool dark);
};

} // namespace tamb
