/*
 * Stores a layout's items and deletes those still held at destruction; an item taken out belongs
 * to the caller.
 */
#include "foundation/view/ItemListLayout.h"

namespace tamb {

ItemListLayout::~ItemListLayout()
{
    for (QLayoutItem *item : m_items) delete item;
}

void ItemListLayout::addItem(QLayoutItem *item) { m_items.push_back(item); }

// Null outside the range is what ends a loop over a layout's items.
QLayoutItem *ItemListLayout::itemAt(int index) const { return index >= 0 && index < count() ? m_items[size_t(index)] : nullptr; }

QLayoutItem *ItemListLayout::takeAt(int index)
{
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem *item = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

} // namespace tamb
