#pragma once

#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <string>
#include <vector>

namespace tamb {

// A layout that lays its items left to right and wraps them onto further
// rows, the same gap between items and between rows.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget *parent, int spacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    std::vector<QLayoutItem *> m_items;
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
