#pragma once

#include <QtWidgets/QLayout>

#include <vector>

namespace tamb {

// A layout's items, owned in the order they were added; the layout that
// derives from it says only where they go (sizeHint, setGeometry…).
class ItemListLayout : public QLayout {
public:
    explicit ItemListLayout(QWidget *parent = nullptr) : QLayout(parent) {}
    ~ItemListLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

protected:
    const std::vector<QLayoutItem *> &items() const { return m_items; }

private:
    std::vector<QLayoutItem *> m_items;
};

} // namespace tamb
